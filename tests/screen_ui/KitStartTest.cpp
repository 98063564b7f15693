// From sign-in on a kit-made program directory to the testing screen: the real start-up, sign-in,
// assembly and start records, then every task of the drawn test shown with its controls.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextDocument>

#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "app/Startup.h"
#include "app/forms/MainForm.h"
#include "assembly/TestAssembly.h"
#include "common/EventLog.h"
#include "db/GuardedWrite.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm {
namespace {

using NoSleep = test::RecordingSleeper;

// Each stage runs on what the one before left behind: startup and sign-in work on ctx, the form is
// built from ctx, and the test start fills the model that the screen then shows. ASSERT stops the
// test where later steps would have nothing valid to work on; EXPECT lets the remaining checks
// run.
TEST(KitStart, SignedInStudentSeesEveryTaskOfTheDrawnTest) {
    const std::string dir = MakeProgramDir("control");
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection startupDb;
    db::Connection resDb;
    NoSleep sleeper;
    ASSERT_TRUE(RunStartup(dir, {}, ctx, log, sink, startupDb));
    SignInEnv se(ctx, log, sink, startupDb, resDb, &sleeper);
    // A fixed GUID and clock keep the sign-in the same on every run.
    se.newGuid = [] { return std::string("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"); };
    se.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(0, 0)); };
    TSignIn signIn(se);
    ASSERT_EQ(signIn.EnterNext(QStringLiteral("student1"), QStringLiteral("alpha1")),
              TEnterOutcome::Accepted);
    ASSERT_TRUE(sink.entries.empty());

    auto form = TMainForm::WithContext(ctx);
    form->resize(1280, 800);
    db::ConnectParams kp;
    // Read only after sign-in has been accepted, from the context that startup and sign-in were
    // given.
    kp.database = ctx.KamDatabaseName;
    kp.password = ctx.EnginePassword;
    form->taskDb().attach(kp);
    TTestModel model;
    TImageCache cache;
    {
        // This block ends before the detach calls below, so the screen and the services that refer
        // to the connections are gone by then.
        TServices services{form->ctx(), form->taskDb(), resDb, &log, &sink, &sleeper, {}};
        TestingScreen screen(services, *form, form->bitmaps(), model, cache);
        // The form outlives the screen captured here by reference, so the hook is cleared before
        // the block ends.
        form->paintTestingScreen = [&screen](QPainter& p) { screen.Paint(p); };
        TAssemblyEnv env{services, model, {}};
        std::vector<int> progress;
        // The hooks have to be in place before BeginTestStart, which is handed env.
        env.hooks.beginProgress = [&](int max) { screen.BeginProgress(max); };
        env.hooks.progress = [&](int p) {
            progress.push_back(p);
            screen.SetProgress(p);
        };
        env.hooks.resetCountdownCaptions = [&] { screen.ResetCountdownCaptions(); };
        env.hooks.generateLabels = [&] { screen.GenerateLabels(); };
        screen.ShowProgressCentred();
        ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
        EXPECT_FALSE(progress.empty());
        EXPECT_EQ(screen.ProgressBar2->value(), 10);
        screen.InitMainWindowObjects();

        const std::size_t n = model.TaskCount();
        // With no tasks the loop below would run zero times and check nothing.
        ASSERT_GT(n, 0u);
        EXPECT_EQ(screen.navigation().buttons().size(), n);
        EXPECT_EQ(screen.Label3->text(), QStringLiteral("Заданий: %1").arg(n));
        EXPECT_EQ(screen.Label6->text(), QStringLiteral("Дано ответов: 0"));
        TaskPresenter& tp = screen.presenter();
        bool sawPicture = false;
        for (std::size_t pos = 0; pos < n; ++pos) {
            screen.navigation().buttons()[pos]->click();
            ASSERT_EQ(model.CurrentPos, static_cast<int>(pos));
            // Position is the place on the panel, while types and answers are indexed by slot, so
            // the slot is looked up after each click.
            const int slot = model.CurrentSlot();
            const int type = model.TaskTypes[slot];
            SCOPED_TRACE("position " + std::to_string(pos) + " type " + std::to_string(type));
            EXPECT_FALSE(screen.Questions->document()->toPlainText().trimmed().isEmpty());
            const std::size_t options = model.TaskAnswers[slot].size();
            // Types 1 and 6 take a typed answer; any other type needs one viewer per option, so
            // four options mean four viewers.
            if (type == 1 || type == 6) {
                EXPECT_NE(tp.AnswerEdit, nullptr);
            } else {
                EXPECT_EQ(tp.AnswerViewers.size(), options);
                for (HtmlView* v : tp.AnswerViewers) EXPECT_FALSE(v->document()->toPlainText().isEmpty());
            }
            // Both sides are bools: type 2 has option viewers but must have no hint viewer, while
            // 3, 4 and 5 must have one.
            EXPECT_EQ(tp.AnswerHintViewer != nullptr, type >= 3 && type <= 5);
            // Stays true once the cache has held an image at any position.
            sawPicture = sawPicture || !cache.empty();
            // Each save overwrites the last, so the file keeps the latest such position.
            if (!cache.empty()) form->grab().save(QStringLiteral("/tmp/screen_kit.png"));
        }
        EXPECT_TRUE(sawPicture);
        EXPECT_TRUE(sink.entries.empty()) << (sink.entries.empty() ? "" : sink.entries[0].text.toStdString());
        form->paintTestingScreen = nullptr;
    }
    form->taskDb().detach();
    resDb.detach();
    startupDb.detach();
}

}  // namespace
}  // namespace dm
