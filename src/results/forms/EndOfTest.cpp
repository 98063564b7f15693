#include "results/forms/EndOfTest.h"

#include "app/forms/MainForm.h"
#include "assembly/TestModel.h"
#include "results/Completion.h"
#include "results/Questionnaire.h"
#include "results/ResultTexts.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"

namespace dm {

TEndOfTest::TEndOfTest(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("EndOfTest"));
}

MessageSink* TEndOfTest::sink() const { return sink_ ? sink_ : &form_.sink(); }

TServices TEndOfTest::services() const {
    return {form_.ctx(), form_.taskDb(), form_.resultsDb(), &form_.log(), sink(), sleeper_, now_};
}

bool TEndOfTest::ending() const { return sink()->terminateRequested; }

void TEndOfTest::CreateFormEnd() {
    if (formEnd_ || !UsesQuestionnaireWindow(form_.ctx())) return;
    std::vector<TAnkQuests> quests = LoadQuestionnaire(form_.taskDb(), form_.ctx().QuestionnaireId);
    formEnd_ = new TFormEnd(form_.bitmaps(), std::move(quests), &form_);
    formEnd_->setObjectName(QStringLiteral("FormEnd"));
    formEnd_->save = [this](const TAnkTicks& ticks) {
        TServices s = services();
        return SaveQuestionnaire(s, formEnd_->AnkQuests(), ticks);
    };
    created_ << QStringLiteral("TFormEnd");
}

void TEndOfTest::CreateClosingWindows() {
    if (!formEndDemo_) {
        formEndDemo_ = new TFormEndDemo(form_.bitmaps(), &form_);
        formEndDemo_->setObjectName(QStringLiteral("FormEndDemo"));
        created_ << QStringLiteral("TFormEndDemo");
    }
    if (!thanks_) {
        thanks_ = new TThanksForm(form_.bitmaps(), &form_);
        thanks_->setObjectName(QStringLiteral("ThanksForm"));
        created_ << QStringLiteral("TThanksForm");
    }
}

bool TEndOfTest::Run(const TTestModel& model, const std::string& keptLogin) {
    TSessionContext& ctx = form_.ctx();
    TCompletionEnv env = services();
    if (!CloseSession(env)) return false;
    LogTestEnd(&form_.log(), keptLogin);
    form_.PaintNow();

    const TResultValues values = ResultValuesOf(ctx, model);
    if (UsesQuestionnaireWindow(ctx)) {
        CreateFormEnd();
        formEnd_->setValues(values);
        if (formEnd_->exec() != QDialog::Accepted || ending()) return false;
    } else {
        CreateClosingWindows();
        formEndDemo_->setValues(values);
        formEndDemo_->exec();
        if (ending()) return false;
    }

    if (form_.resultsDb().connected()) form_.resultsDb().detach();
    CreateClosingWindows();
    thanks_->exec();
    // Cleared once the thank-you window has closed: an activation of the main window between the two
    // windows must not start the next sign-in under it.
    ctx.Run.Phase = RunPhase::Idle;
    return !ending();
}

}  // namespace dm
