/*
 * Runs the closing sequence of a test as a chain of modal windows, with Run() as the driver. The
 * session is closed first, then either the questionnaire window or the plain result window is
 * shown, then the results connection is dropped and the thank-you window follows. Windows are made
 * on first need and kept as children of the host, so later runs only give them new values. Since
 * exec() spins its own event loop, the termination flag is read again after each window.
 */
#include "results/forms/EndOfTest.h"

#include <QWidget>

#include "assembly/TestModel.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "results/Completion.h"
#include "results/Questionnaire.h"
#include "results/ResultTexts.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"

namespace dm {

TEndOfTest::TEndOfTest(TServices& services, QWidget& host, const Bitmaps& bitmaps)
    : QObject(&host), services_(services), host_(host), bitmaps_(bitmaps) {
    setObjectName(QStringLiteral("EndOfTest"));
}

bool TEndOfTest::ending() const { return services_.sink->terminateRequested; }

void TEndOfTest::CreateFormEnd() {
    // An existing window is kept, so the questionnaire is loaded once, with the QuestionnaireId
    // current at that first call.
    if (formEnd_ || !UsesQuestionnaireWindow(services_.ctx)) return;
    std::vector<TAnkQuests> quests = LoadQuestionnaire(services_.taskDb, services_.ctx.QuestionnaireId);
    formEnd_ = new TFormEnd(bitmaps_, std::move(quests), &host_);
    formEnd_->setObjectName(QStringLiteral("FormEnd"));
    formEnd_->save = [this](const TAnkTicks& ticks) {
        return SaveQuestionnaire(services_, formEnd_->AnkQuests(), ticks);
    };
    created_ << QStringLiteral("TFormEnd");
}

void TEndOfTest::CreateClosingWindows() {
    if (!formEndDemo_) {
        formEndDemo_ = new TFormEndDemo(bitmaps_, &host_);
        formEndDemo_->setObjectName(QStringLiteral("FormEndDemo"));
        created_ << QStringLiteral("TFormEndDemo");
    }
    if (!thanks_) {
        thanks_ = new TThanksForm(bitmaps_, &host_);
        thanks_->setObjectName(QStringLiteral("ThanksForm"));
        created_ << QStringLiteral("TThanksForm");
    }
}

bool TEndOfTest::Run(const TTestModel& model, const std::string& keptLogin) {
    TSessionContext& ctx = services_.ctx;
    // The early false returns leave Run.Phase untouched; it becomes Idle only after the thank-you
    // window.
    if (!CloseSession(services_)) return false;
    LogTestEnd(services_.log, keptLogin);
    host_.repaint();

    const TResultValues values = ResultValuesOf(ctx, model);
    if (UsesQuestionnaireWindow(ctx)) {
        // Creation tests the same condition as this branch, so formEnd_ is set afterwards.
        CreateFormEnd();
        formEnd_->setValues(values);
        if (formEnd_->exec() != QDialog::Accepted || ending()) return false;
    } else {
        CreateClosingWindows();
        formEndDemo_->setValues(values);
        formEndDemo_->exec();
        if (ending()) return false;
    }

    if (services_.resultsDb.connected()) services_.resultsDb.detach();
    // Does nothing after the plain result window; after the questionnaire this may be the first
    // call that creates the thank-you window.
    CreateClosingWindows();
    thanks_->exec();
    // Cleared once the thank-you window has closed: an activation of the main window between the two
    // windows must not start the next sign-in under it.
    ctx.Run.Phase = RunPhase::Idle;
    return !ending();
}

}  // namespace dm
