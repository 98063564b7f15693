// The end of a real started test in the main window: the session closed, the log lines, the result
// window of the mode, the results connection closed before the thank-you window, the next student.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <memory>
#include <set>

#include "../flow/FlowFixture.h"
#include "../signin_ui/UiScript.h"
#include "app/forms/MainForm.h"
#include "common/ResultsMessages.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"
#include "signin/Rehearsal.h"
#include "widgets/GlyphCheckBox.h"

namespace dm::test {
namespace {

using flow::U;
using flow::W;

// The main window over a kit-made program directory, its student signed in and the test started
// through the same routines the windows call; the window itself stays hidden.
struct EndStation {
    // The order of the members matters: w is built from dir, and services takes the context and
    // databases of w and the addresses of sink and sleeper, so it is declared after them. The end
    // object comes last, in the body, when all of these exist.
    explicit EndStation(const char* materials) : dir(MakeProgramDir(materials)), w(dir, {}) {
        end = new TEndOfTest(services, w, w.bitmaps());
    }

    // The sign-in works on the main window's own context and databases, so the student it accepts
    // is the one that Run later finds there. Messages and pauses go to the recorders instead of
    // the screen and the clock.
    SignInEnv Env() {
        SignInEnv e{w.ctx(), w.log(), sink, w.taskDb(), w.resultsDb(), &sleeper};
        e.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(0, 0)); };
        return e;
    }
    ::testing::AssertionResult Begin(StartOutcome o) {
        // A start that fails carries the recorded messages into the assertion, so the test output
        // tells why.
        if (o != StartOutcome::Started) return ::testing::AssertionFailure() << Texts().toStdString();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Start(const char* login, const char* password) {
        // A station can run several students in turn, so nothing of the previous test may remain
        // in the model.
        model = TTestModel{};
        TSignIn s(Env());
        if (s.EnterNext(U(login), U(password)) != TEnterOutcome::Accepted)
            return ::testing::AssertionFailure() << "sign-in: " << Texts().toStdString();
        // The subject names are read after the sign-in, which sets the student in the context, and
        // before the start. The result windows take their subject list from them.
        model.TaskSubjectNames = PrepareTestInfo(w.taskDb(), w.ctx()).TaskSubjectNames;
        TAssemblyEnv a{{w.ctx(), w.taskDb(), w.resultsDb(), &w.log(), &sink, &sleeper, {}}, model, {}};
        return Begin(BeginTestStart(a));
    }
    ::testing::AssertionResult StartRehearsal() {
        model = TTestModel{};
        TRehearsalEntry entry(Env(), LoadRehearsalLists(w.taskDb(), w.ctx().PimDbType));
        const auto& l = entry.lists();
        // A rehearsal has no login and password: the entry takes positions in the loaded lists, so
        // the speciality is looked up by its code and the subject by its id. -1 stays if the
        // materials lack one of them.
        int spec = -1, subj = -1;
        for (std::size_t i = 0; i < l.SpecCodes.size(); ++i)
            if (l.SpecCodes[i] == "010400") spec = static_cast<int>(i);
        for (std::size_t i = 0; i < l.SubjIds.size(); ++i)
            if (l.SubjIds[i] == 1) subj = static_cast<int>(i);
        if (entry.EnterNext(spec, subj, QString()) != TEnterOutcome::Accepted)
            return ::testing::AssertionFailure() << "entry: " << Texts().toStdString();
        TAssemblyEnv a{{w.ctx(), w.taskDb(), w.resultsDb(), &w.log(), &sink, &sleeper, {}}, model, {}};
        return Begin(BeginTestDemoStart(a));
    }
    // The login is copied before it is emptied in the context and handed over separately. The log
    // line must therefore be written from the argument; taken from the context it would have no
    // name.
    bool Run() {
        const std::string login = w.ctx().Student.UserLogin;
        w.ctx().Student.UserLogin.clear();
        return end->Run(model, login);
    }

    // The texts of all messages so far, for failure output.
    QString Texts() const {
        QStringList t;
        for (const auto& e : sink.entries) t << e.text;
        return t.join("|");
    }
    // The file is read again at each call and without translating line ends, so tests can look for
    // the exact \r\n pairs. A file that cannot be opened gives an empty text.
    QString LogText() {
        QFile f(QString::fromStdString(w.log().path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    // The query runs over an attachment of its own, so it sees what was committed and still works
    // after the program has closed its results connection.
    std::vector<db::Row> Rows(const std::string& sql) {
        flow::DbFile side(flow::OnlyResFile(dir));
        return side.Rows(sql);
    }
    // The query has to name its number n and return at least one row; at(0) throws on an empty
    // result.
    int Count(const std::string& sql) { return Rows(sql).at(0).int32("n"); }

    std::string dir;
    TMainForm w;
    RecordingSink sink;
    RecordingSleeper sleeper;
    // The services of the end: this station's sink, pauses and clock.
    TServices services{w.ctx(), w.taskDb(), w.resultsDb(), &w.log(), &sink, &sleeper, [] {
                           return QDateTime(QDate(2025, 3, 7), QTime(11, 30, 0));
                       }};
    TTestModel model;
    TEndOfTest* end = nullptr;
};

// A real click in the middle of the box, so the tick takes the same path as a user's.
void Tick(GlyphCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

// How often each window of the end was shown and closed.
struct Shown {
    // To be made after the windows are created, because a window that does not exist yet is
    // recorded as null. The counts come in the order questionnaire window, rehearsal result
    // window, thank-you window; -1 means the window was never created, 0 that it was never closed.
    explicit Shown(TEndOfTest& e) {
        for (QDialog* d : {static_cast<QDialog*>(e.FormEnd()), static_cast<QDialog*>(e.FormEndDemo()),
                           static_cast<QDialog*>(e.ThanksForm())})
            spies.push_back(d ? std::make_unique<QSignalSpy>(d, &QDialog::finished) : nullptr);
    }
    std::vector<int> counts() const {
        std::vector<int> c;
        for (const auto& s : spies) c.push_back(s ? static_cast<int>(s->count()) : -1);
        return c;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST(EndOfTest, LumoControlTestEndsWithTheQuestionnaireThenThanks) {
    EndStation st("control");
    ASSERT_TRUE(st.w.ctx().StartupOk);
    ASSERT_TRUE(st.Start("student1", "alpha1"));
    EXPECT_TRUE(st.end->CreationOrder().isEmpty()) << "no window before they are asked for";
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    EXPECT_EQ(st.end->CreationOrder(), (QStringList{"TFormEnd", "TFormEndDemo", "TThanksForm"}));
    ASSERT_NE(st.end->FormEnd(), nullptr);
    EXPECT_FALSE(st.end->FormEnd()->isVisible());
    EXPECT_EQ(st.end->FormEnd()->AnkQuests().size(), 5u) << "the demo questionnaire";
    // No task is answered in this test, so the count is put straight into the run for the window
    // to pick up.
    st.w.ctx().Run.AnsweredCount = 3;
    Shown shown(*st.end);

    UiScript s;
    bool resultsOpenAtQuestionnaire = false, resultsClosedAtThanks = false, inProgressAtThanks = false;
    TFormEnd* f = st.end->FormEnd();
    // The actions are registered before Run, because Run comes back only when the windows have
    // been closed. What holds just at that moment is kept in flags and checked afterwards.
    s.when(f, [&] {
        resultsOpenAtQuestionnaire = st.w.resultsDb().connected();
        EXPECT_EQ(f->values().TaskCount, 14);
        EXPECT_EQ(f->values().AnsweredCount, 3);
        EXPECT_EQ(f->values().GosSubjName, st.w.ctx().Student.GosSubjName);
        // The window for several subjects is 493 high; a single subject takes 25 off.
        EXPECT_EQ(f->height(), 468) << "one subject line";
        // Three ticks over two questions: the last option of the first, then the first and last
        // options of the second. The other three questions stay empty.
        Tick(f->Boxes()[0].back());
        Tick(f->Boxes()[1].front());
        Tick(f->Boxes()[1].back());
        // Without an active window Qt may report no focus widget; the key then goes to the window
        // itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f;
        QTest::keyClick(target, Qt::Key_Return);  // Enter acts as OK
    });
    // By the time of the thank-you window the results connection must be closed, but the test must
    // still count as in progress. Run clears that only after this window.
    s.when(st.end->ThanksForm(), [&] {
        resultsClosedAtThanks = !st.w.resultsDb().connected();
        inProgressAtThanks = st.w.ctx().Run.TestInProgress();
        Click(st.end->ThanksForm()->EzRgnBtn1);
    });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(shown.counts(), (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(resultsOpenAtQuestionnaire);
    EXPECT_TRUE(resultsClosedAtThanks);
    EXPECT_TRUE(inProgressAtThanks) << "the sign-in cannot start under the thank-you window";
    EXPECT_FALSE(st.w.ctx().Run.TestInProgress());
    EXPECT_FALSE(st.w.resultsDb().connected());
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().toStdString();

    const QString log = st.LogText();
    EXPECT_TRUE(log.contains(U(" student1 завершил тестирование\r\n\r\n"))) << log.toStdString();
    const std::string fio = std::to_string(st.w.ctx().ResFioId);
    EXPECT_EQ(st.Rows("select finished from r_fios where id=" + fio).at(0).bytes("finished"), "y");
    EXPECT_EQ(st.Count("select nfios as n from r_resgrps"), 1);
    const auto& q = st.end->FormEnd()->AnkQuests();
    // Sorted by id, the answers come in the order they were stored, question by question and
    // option by option, so they can be compared by index with the ticks above.
    const auto answers = st.Rows(
        "select q.fioid, q.ankquestid, a.qankanswid from a_answs a inner join a_quests q "
        "on q.id=a.questid order by a.id");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].int32("qankanswid"), q[0].Answers.back().Id);
    EXPECT_EQ(answers[1].int32("qankanswid"), q[1].Answers.front().Id);
    EXPECT_EQ(answers[2].int32("qankanswid"), q[1].Answers.back().Id);
    EXPECT_EQ(answers[2].int32("ankquestid"), q[1].Id);
    EXPECT_EQ(answers[0].int32("fioid"), st.w.ctx().ResFioId);
    // One row for each question that has a tick, not for each tick: three answers, two questions.
    EXPECT_EQ(st.Count("select count(*) as n from a_quests"), 2);

    // The next student of the run sees the questionnaire blank and, ticking nothing, adds no row.
    ASSERT_TRUE(st.Start("student2", "o'neil"));
    UiScript s2;
    TAnkTicks seen;
    // The same window object is shown again, so ticks left over from the first student would be
    // seen here and stored under the second.
    s2.when(f, [&] {
        seen = f->Ticks();
        Click(f->EzRgnBtn1);
    });
    s2.when(st.end->ThanksForm(), [&] { Click(st.end->ThanksForm()->EzRgnBtn1); });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& row : seen)
        for (bool t : row) EXPECT_FALSE(t);
    EXPECT_EQ(st.Count("select count(*) as n from a_quests"), 2);
    EXPECT_TRUE(st.LogText().contains(U(" student2 завершил тестирование\r\n\r\n")));
}

TEST(EndOfTest, RetriedQuestionnaireWriteStoresEveryTickOfTheWindow) {
    EndStation st("control");
    ASSERT_TRUE(st.Start("student1", "alpha1"));
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    // The first attempt writes a question and an option, then fails on the next option.
    for (const char* ddl : {"CREATE EXCEPTION E_TEST_FAULT 'test fault'", "CREATE SEQUENCE G_TEST_FAULT",
                            "CREATE TRIGGER T_TEST_FAULT FOR a_answs BEFORE INSERT AS BEGIN "
                            "IF (GEN_ID(G_TEST_FAULT, 1) = 2) THEN EXCEPTION E_TEST_FAULT; END"})
        st.w.resultsDb().executeImmediate(ddl);
    UiScript s;
    TFormEnd* f = st.end->FormEnd();
    TAnkTicks ticked;
    s.when(f, [&] {
        Tick(f->Boxes()[1][0]);
        Tick(f->Boxes()[1][1]);
        Tick(f->Boxes()[2].back());
        // Copied before the click, since the window has lost its ticks by the time Run returns.
        ticked = f->Ticks();
        Click(f->EzRgnBtn1);
    });
    bool blankAtThanks = false;
    // The ticks must survive the failed attempt, or the retry would store less, and be gone once
    // the write is committed.
    s.when(st.end->ThanksForm(), [&] {
        blankAtThanks = true;
        for (const auto& row : f->Ticks())
            for (bool t : row) blankAtThanks = blankAtThanks && !t;
        Click(st.end->ThanksForm()->EzRgnBtn1);
    });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    EXPECT_EQ(st.sleeper.pauses.size(), 1u) << "one failed attempt";
    EXPECT_TRUE(st.sink.entries.empty());
    EXPECT_TRUE(blankAtThanks) << "cleared once committed";
    const auto& q = f->AnkQuests();
    // Multisets keep duplicates, so a row stored twice by the two attempts would show up as a
    // difference.
    std::multiset<std::pair<int, int>> expected, stored;
    for (std::size_t i = 0; i < q.size(); ++i)
        for (std::size_t k = 0; k < q[i].Answers.size(); ++k)
            if (ticked[i][k]) expected.insert({q[i].Id, q[i].Answers[k].Id});
    for (const auto& r : st.Rows("select q.ankquestid, a.qankanswid from a_answs a inner join a_quests q "
                                 "on q.id=a.questid"))
        stored.insert({r.int32("ankquestid"), r.int32("qankanswid")});
    // Guards against two empty sets comparing equal.
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(stored, expected);
}

TEST(EndOfTest, MultiSubjectTestShowsTheTallerQuestionnaireWithEachSubjectOnce) {
    EndStation st("control");
    ASSERT_TRUE(st.Start("student3", "ммт2"));
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    UiScript s;
    TFormEnd* f = st.end->FormEnd();
    s.when(f, [&] {
        EXPECT_EQ(f->height(), 493);
        EXPECT_EQ(f->EzRgnBtn1->y(), 452);
        // Six tasks carry two subjects; the values still hold one name per task, so the repeats
        // are dropped here as the window's texts do.
        EXPECT_EQ(SubjectsOnce(f->values().TaskSubjectNames),
                  (std::vector<std::string>{W("Информатика"), W("Математический анализ")}));
        EXPECT_EQ(f->values().TaskCount, 6);
        Click(f->EzRgnBtn1);
    });
    s.when(st.end->ThanksForm(), [&] { Click(st.end->ThanksForm()->EzRgnBtn1); });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    EXPECT_TRUE(s.done());
}

struct ModeCase {
    const char* name;
    const char* actMode;
    bool hasQuestionnaire;
};

class ControlTestWithoutQuestionnaire : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ControlTestWithoutQuestionnaire, EndsWithTheRehearsalResultWindow) {
    EndStation st("control");
    // Both settings have to be in place before CreateFormEnd, which decides from them whether to
    // create the questionnaire window at all.
    st.w.ctx().ActMode = GetParam().actMode;
    st.w.ctx().HasQuestionnaire = GetParam().hasQuestionnaire;
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    EXPECT_EQ(st.end->FormEnd(), nullptr);
    EXPECT_EQ(st.end->CreationOrder(), (QStringList{"TFormEndDemo", "TThanksForm"}));
    ASSERT_TRUE(st.Start("student1", "alpha1"));
    Shown shown(*st.end);
    UiScript s;
    TFormEndDemo* d = st.end->FormEndDemo();
    s.when(d, [&] {
        EXPECT_EQ(d->values().TaskCount, 14);
        EXPECT_EQ(d->values().GosSubjName, st.w.ctx().Student.GosSubjName);
        EXPECT_TRUE(st.w.resultsDb().connected());
        Click(d->EzRgnBtn1);
    });
    bool closedAtThanks = false;
    s.when(st.end->ThanksForm(), [&] {
        closedAtThanks = !st.w.resultsDb().connected();
        Click(st.end->ThanksForm()->EzRgnBtn1);
    });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    // The questionnaire window does not exist, hence -1; the other two were closed once each.
    EXPECT_EQ(shown.counts(), (std::vector<int>{-1, 1, 1}));
    EXPECT_TRUE(closedAtThanks);
    EXPECT_EQ(st.Count("select nfios as n from r_resgrps"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlTestWithoutQuestionnaire,
                         ::testing::Values(ModeCase{"OtherProgramme", "ko", true},
                                           ModeCase{"NoQuestionnaire", "lumo", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EndOfTest, RehearsalTestEndsWithTheRehearsalResultWindow) {
    EndStation st("rehearsal");
    ASSERT_TRUE(st.w.ctx().StartupOk);
    ASSERT_FALSE(st.w.ctx().ControlMode());
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    EXPECT_EQ(st.end->CreationOrder(), (QStringList{"TFormEndDemo", "TThanksForm"}));
    ASSERT_TRUE(st.StartRehearsal());
    // Taken before Run, which empties it in the context; the rehearsal entry supplied this login,
    // so the test cannot know it beforehand.
    const std::string login = st.w.ctx().Student.UserLogin;
    Shown shown(*st.end);
    UiScript s;
    TFormEndDemo* d = st.end->FormEndDemo();
    s.when(d, [&] {
        EXPECT_EQ(d->values().TaskCount, static_cast<int>(st.model.ShowOrder.size()));
        Click(d->EzRgnBtn1);
    });
    s.when(st.end->ThanksForm(), [&] { Click(st.end->ThanksForm()->EzRgnBtn1); });
    ASSERT_TRUE(st.Run()) << st.Texts().toStdString();
    EXPECT_EQ(shown.counts(), (std::vector<int>{-1, 1, 1}));
    EXPECT_TRUE(st.LogText().contains(FromCp1251(login) + U(" завершил тестирование\r\n\r\n")));
    EXPECT_EQ(st.Rows("select finished from r_fios").at(0).bytes("finished"), "y");
}

TEST(EndOfTest, FailedSessionCloseEndsTheProgramBeforeAnyWindow) {
    EndStation st("control");
    ASSERT_TRUE(st.Start("student1", "alpha1"));
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    Shown shown(*st.end);
    {
        // Closing the session counts the student in r_resgrps. With its rows deleted and
        // committed, each attempt to close fails.
        db::Transaction tx(st.w.resultsDb());
        tx.begin();
        db::Statement(tx, "delete from r_resgrps").execute();
        tx.commit();
    }
    EXPECT_FALSE(st.Run());
    EXPECT_EQ(shown.counts(), (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(st.sink.entries.size(), 1u);
    EXPECT_EQ(st.sink.entries[0].text, msg::Code4Box());
    EXPECT_TRUE(st.sink.terminateRequested);
    // One pause between attempts and none after the last: four pauses are five attempts.
    EXPECT_EQ(st.sleeper.pauses.size(), 4u);
    EXPECT_FALSE(st.LogText().contains(U("завершил тестирование")));
    // The student's row is unchanged, so no failed attempt left a half-closed session behind.
    EXPECT_EQ(st.Rows("select finished from r_fios").at(0).bytes("finished"), "n");
}

TEST(EndOfTest, FailedQuestionnaireWriteEndsTheProgramWithoutThanks) {
    EndStation st("control");
    ASSERT_TRUE(st.Start("student1", "alpha1"));
    st.end->CreateFormEnd();
    st.end->CreateClosingWindows();
    Shown shown(*st.end);
    UiScript s;
    TFormEnd* f = st.end->FormEnd();
    s.when(f, [&] {
        // A tick is needed, because a blank questionnaire stores no rows.
        Tick(f->Boxes()[1][1]);
        // Set only now, when the session is already closed, so the faults hit the questionnaire
        // write alone. Five faults use up all five attempts.
        db::FaultInjector::failNext(5);
        Click(f->EzRgnBtn1);
    });
    EXPECT_FALSE(st.Run());
    // The injector is shared by the whole process; faults left over would hit later statements and
    // tests.
    db::FaultInjector::failNext(0);
    EXPECT_EQ(shown.counts(), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(st.sink.entries.size(), 1u);
    EXPECT_EQ(st.sink.entries[0].text, msg::Code5Box());
    EXPECT_EQ(st.sleeper.pauses.size(), 4u);
    for (int ms : st.sleeper.pauses) EXPECT_LT(ms, 700);
    EXPECT_TRUE(st.LogText().contains(U("Код 5. Ошибка сохранения результатов анкеты. injected fault")));
    EXPECT_EQ(st.Count("select count(*) as n from a_quests"), 0);
    EXPECT_EQ(st.Rows("select finished from r_fios").at(0).bytes("finished"), "y")
        << "the session was closed before the questionnaire";
}

}  // namespace
}  // namespace dm::test
