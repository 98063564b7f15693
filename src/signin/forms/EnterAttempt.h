// The end of an attempt of «Далее» on an entry form.
#pragma once

#include <functional>

#include "signin/SignIn.h"

class QDialog;

namespace dm {

// Accepts the form, takes the exit path, ends it, or leaves it open, as the outcome says.
void FinishAttempt(QDialog& form, TEnterOutcome o, const std::function<void()>& exitPath);

}  // namespace dm
