/*
 * Translates the outcome of a sign-in attempt into a dialog result; for ExitProgram it only calls
 * exitPath, so closing the form is left to that callback.
 */
#include "signin/forms/EnterAttempt.h"

#include <QDialog>

namespace dm {

void FinishAttempt(QDialog& form, TEnterOutcome o, const std::function<void()>& exitPath) {
    switch (o) {
        case TEnterOutcome::Accepted:
            form.accept();
            break;
        case TEnterOutcome::ExitProgram:
            exitPath();
            break;
        case TEnterOutcome::Ending:
            form.done(QDialog::Rejected);
            break;
        case TEnterOutcome::Stay:
            break;
    }
}

}  // namespace dm
