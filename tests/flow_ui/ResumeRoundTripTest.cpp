// A session left without its end and taken up again through the real main window: the answers of
// every task type, the time left and the controls come back as saved; a session whose time ran out
// ends at once; and two stations on one server, where the station that lost the session writes nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "common/Cp1251.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

// Runs the real window on a results database, then signs the same student in from a second window
// and compares what comes back with what was saved. Client is one run of the program, Take copies
// its model into a Snapshot, and AnswerRows reads the session's rows through a separate SideDb
// connection, so screen, model and database are checked against each other. Moving to another task
// is what saves, so the tests take their baselines after a move and treat later ticks as unsaved.
// The resume tests destroy the first Client before starting the second; the two-station test keeps
// both alive.
const QString kRecovery = QStringLiteral("Ранее ваш сеанс тестирования был прерван! Восстановить?");

// One run of the program on a program directory: the real window, pauses recorded, the countdown
// driven by direct ticks.
struct Client {
    std::unique_ptr<TMainForm> w;
    // The session and the end of the test are given this member's address, so a Client has to stay
    // where it was constructed. An empty list at the end of a test shows that no write had to be
    // retried.
    RecordingSleeper pauses;

    explicit Client(const std::string& prog)
        : w(std::make_unique<TMainForm>(prog, std::vector<std::string>{})) {
        EXPECT_TRUE(w->ctx().StartupOk);
        w->services().ticks = nullptr;  // ticks by direct calls
        w->services().sleeper = &pauses;
    }
    TTestSession& session() { return *w->session(); }
    TTestModel& model() { return session().model(); }
    TaskPresenter& presenter() { return session().screen().presenter(); }
    TSessionContext& ctx() { return w->ctx(); }
    void start(const char* login, const char* password) {
        UiScript s;
        ScriptSignIn(s, *w, login, password);
        ShowAndWaitForTest(*w, s);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) session().Timer1Timer();
    }
    void go(int pos) { session().screen().navigation().buttons().at(static_cast<std::size_t>(pos))->click(); }
    int typeAt(int pos) const {
        const TTestModel& m = w->session()->model();
        return m.TaskTypes[m.ShowOrder[static_cast<std::size_t>(pos)]];
    }
    int remaining() const {
        const TSessionContext& c = w->ctx();
        return c.Student.SolTime * 60 - c.Run.ElapsedMinutes * 60 - c.Run.ElapsedSeconds;
    }
};

void MouseClick(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

// The answer state of a model as saved: multiple choices as sets (the boxes follow the drawn order).
struct Snapshot {
    // Holds slots in screen order, while the other lists of the snapshot are indexed by slot.
    std::vector<std::uint8_t> showOrder;
    std::vector<int> taskIds, solTimes, answered;
    std::vector<std::int32_t> single;
    std::vector<std::set<std::int32_t>> multi;
    std::vector<std::vector<std::int32_t>> ranks, freeRanks;
    std::vector<std::string> inputs;
    // Compares all the members, so a field added here also has to be filled in Take, or it will be
    // equal on both sides whatever the model holds.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const TTestModel& m) {
    Snapshot s;
    s.showOrder = m.ShowOrder;
    for (const TTaskVariant& v : m.TaskVariants) {
        s.taskIds.push_back(v.TaskId);
        s.solTimes.push_back(v.SolTime);
        s.answered.push_back(v.Answered);
    }
    s.single = m.SingleChoice;
    for (const auto& ids : m.MultiChoice) {
        // Empty places (-1) are dropped and order is ignored: {7, -1, 9} and {9, 7, -1} both give
        // {7, 9}.
        std::set<std::int32_t> set;
        for (std::int32_t id : ids)
            if (id != -1) set.insert(id);
        s.multi.push_back(set);
    }
    s.ranks = m.RankChoice;
    s.freeRanks = m.FreeRanks;
    s.inputs = m.InputAnswers;
    return s;
}

// Writes a column as name=text|integer|double, or name=null, so a null stays distinct from a zero.
// With s "a", i 4 and d 0 the value part is "a|4|0.000000".
std::string Text(const db::Row& r) {
    std::string t;
    for (const db::Row::Col& c : r.cols)
        t += c.name + "=" + (c.null ? "null" : c.s + "|" + std::to_string(c.i) + "|" + std::to_string(c.d)) +
             " ";
    return t;
}

// Every answer row of the session, keyed by task, each as text; the task skipped is left out.
std::map<int, std::vector<std::string>> AnswerRows(SideDb& side, int fioId, int skipTaskId = 0) {
    std::map<int, std::vector<std::string>> out;
    const std::string f = std::to_string(fioId);
    // The row's own id is among the columns, so a result deleted and inserted again under a new id
    // shows up as a change even if its values are the same.
    for (const db::Row& r :
         side.Rows("select id, ttaskid, taskno, soltime, result from r_results where fioid=" + f)) {
        const int task = r.int32("ttaskid");
        if (task == skipTaskId) continue;
        const std::string id = std::to_string(r.int32("id"));
        out[task].push_back(Text(r));
        // The order by makes the lists comparable between two readings, since a database promises
        // no row order without it.
        for (const db::Row& a :
             side.Rows("select answno, tanswid from r_answs where resultid=" + id + " order by answno"))
            out[task].push_back(Text(a));
        for (const db::Row& a : side.Rows("select answer from r_inputansws where resultid=" + id))
            out[task].push_back(Text(a));
    }
    return out;
}

// Answers the task on screen through its controls; the answer depends on the position so that
// tasks of one type differ.
void AnswerThroughControls(Client& c, int pos) {
    TaskPresenter& tp = c.presenter();
    switch (c.typeAt(pos)) {
        case kTaskSingleChoice:
            ASSERT_FALSE(tp.SingleChoiceBoxes.empty());
            // The remainder keeps the index inside the list and varies the choice: position 5 with
            // four boxes takes box 1.
            MouseClick(tp.SingleChoiceBoxes[static_cast<std::size_t>(pos) % tp.SingleChoiceBoxes.size()]);
            break;
        case kTaskMultiChoice: {
            ASSERT_GE(tp.MultiChoiceBoxes.size(), 2u);
            MouseClick(tp.MultiChoiceBoxes[0]);
            MouseClick(tp.MultiChoiceBoxes.back());
            // Needs more than three boxes: with two, box 1 is also the last one and this click
            // would clear it, and with three all of them would be ticked. With five boxes,
            // position 4 ticks 0, 4 and 1, and position 5 only 0 and 4.
            if (tp.MultiChoiceBoxes.size() > 3 && pos % 2 == 0) MouseClick(tp.MultiChoiceBoxes[1]);
            break;
        }
        case kTaskOrdering:
        case kTaskMatching:
            // Two ranks given, the first one taken back and given again: ranks 1 and 2 stand.
            ASSERT_GE(tp.RankButtons.size(), 2u);
            // Button 1 takes rank 1 and button 0 rank 2; the third click gives rank 2 back, and
            // the fourth must bring 2 again and not 3.
            MouseClick(tp.RankButtons[1]);
            MouseClick(tp.RankButtons[0]);
            MouseClick(tp.RankButtons[0]);
            MouseClick(tp.RankButtons[0]);
            EXPECT_EQ(tp.RankButtons[1]->text(), QStringLiteral("1"));
            EXPECT_EQ(tp.RankButtons[0]->text(), QStringLiteral("2"));
            break;
        case kTaskTypedAnswer:
        case kTaskTypedUnrecorded:
            ASSERT_NE(tp.AnswerEdit, nullptr);
            // The text carries the position, "43" at position 3, so answers swapped between two
            // typed tasks would be noticed.
            TypeText(tp.AnswerEdit, QString::number(40 + pos));
            EXPECT_EQ(tp.AnswerEdit->text(), QString::number(40 + pos));
            break;
        default:
            FAIL() << "type " << c.typeAt(pos);
    }
}

// The controls of the task on screen show the saved state of its slot.
void ExpectControlsShow(Client& c, const Snapshot& s, int pos) {
    const int slot = c.model().ShowOrder[static_cast<std::size_t>(pos)];
    TaskPresenter& tp = c.presenter();
    SCOPED_TRACE("position " + std::to_string(pos) + ", type " + std::to_string(c.typeAt(pos)));
    switch (c.typeAt(pos)) {
        case kTaskSingleChoice:
            ASSERT_FALSE(tp.SingleChoiceBoxes.empty());
            // All the boxes are compared, so a mark too many fails as well as a missing one. The
            // tag holds the answer id.
            for (GlyphCheckBox* b : tp.SingleChoiceBoxes)
                EXPECT_EQ(b->isChecked(), b->tag() == s.single[slot]);
            break;
        case kTaskMultiChoice:
            ASSERT_FALSE(tp.MultiChoiceBoxes.empty());
            for (GlyphCheckBox* b : tp.MultiChoiceBoxes)
                EXPECT_EQ(b->isChecked(), s.multi[slot].count(b->tag()) == 1);
            break;
        case kTaskOrdering:
        case kTaskMatching: {
            ASSERT_FALSE(tp.RankButtons.empty());
            const auto& ranks = s.ranks[slot];
            for (PictureButton* b : tp.RankButtons) {
                // A button's rank is the place of its answer id plus one: with ranks {12, 9, -1},
                // tag 9 shows "2" and a tag not in the list shows no text.
                const auto it = std::find(ranks.begin(), ranks.end(), b->tag());
                EXPECT_EQ(b->text(), it == ranks.end() ? QString() : QString::number(it - ranks.begin() + 1));
            }
            break;
        }
        default:
            ASSERT_NE(tp.AnswerEdit, nullptr);
            EXPECT_EQ(tp.AnswerEdit->text(), FromCp1251(s.inputs[slot]));
    }
}

TEST(Resume, EveryAnswerAndTheTimeLeftComeBackAsSaved) {
    const std::string prog = MakeProgramDir("control");
    // These values outlive the first client, which is destroyed at the end of the block without
    // ending its session.
    Snapshot saved;
    int fioId = 0;
    int savedRemaining = 0;
    std::string resFile;
    {
        Client a(prog);
        a.start("student1", "alpha1");
        const int n = static_cast<int>(a.model().ShowOrder.size());
        ASSERT_EQ(n, 14);
        std::set<int> types;
        for (int p = 0; p < n; ++p) {
            // Position 0 is already on screen after the start. From then on, each move saves the
            // task answered in the round before.
            if (p > 0) a.go(p);
            // Gives 1, 2, 3, 1 and so on, so that neighbouring tasks hold different times and a
            // mix-up between them shows.
            a.ticks(p % 3 + 1);
            AnswerThroughControls(a, p);
            types.insert(a.typeAt(p));
        }
        EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 6}));
        // Time after the answer counts too: position 13 had 13 % 3 + 1 = 2 seconds and now has 4.
        // The whole run comes to 27 + 2 = 29 seconds.
        a.ticks(2);
        a.go(0);  // saves the last task
        // Has to stand between the saving move and the seven extra ticks, so that it describes
        // what the database holds.
        saved = Take(a.model());
        savedRemaining = a.remaining();
        fioId = a.ctx().ResFioId;
        resFile = a.ctx().ResFileName;
        // Counted but never saved: lost with the station.
        a.ticks(7);
        EXPECT_TRUE(a.pauses.pauses.empty()) << "no write failed";
    }
    SideDb side(resFile);
    // Checked before the second client exists, so a wrong value here points to the save and not to
    // the recovery.
    EXPECT_EQ(side.Rows("select SecRemained from r_fios where id=" + std::to_string(fioId))
                  .at(0)
                  .int32("SecRemained"),
              savedRemaining);
    const auto before = AnswerRows(side, fioId);

    Client b(prog);
    // Must exist before the sign-in, whose recovery question opens a modal box. With no `yes`
    // function set, it is answered Yes.
    BoxAnswerer boxes;
    b.start("student1", "alpha1");
    EXPECT_EQ(boxes.texts, QStringList{kRecovery});
    ASSERT_EQ(b.ctx().ResFioId, fioId) << "the same session goes on";
    EXPECT_TRUE(Take(b.model()) == saved) << "the model comes back as saved";
    EXPECT_EQ(b.model().CurrentPos, 0);
    EXPECT_EQ(b.remaining(), savedRemaining) << "the time of the last save, not the ticks after it";

    // Every task shows its saved answer; a display without a change writes no answer.
    const int n = static_cast<int>(saved.showOrder.size());
    // Each move also saves the task being left, but no ticks were counted, so even the solution
    // times in the rows must stay as they were.
    for (int p = 0; p < n; ++p) {
        if (p > 0) b.go(p);
        ExpectControlsShow(b, saved, p);
    }
    EXPECT_FALSE(b.ctx().Run.AnswerChanged);
    EXPECT_EQ(AnswerRows(side, fioId), before) << "visiting the tasks changed their rows";

    // A task not answered (the typed one whose text is not kept): a save adds its time, nothing else.
    int untouched = -1;
    for (int p = 0; p < n && untouched < 0; ++p)
        if (b.typeAt(p) == kTaskTypedUnrecorded) untouched = p;
    ASSERT_GE(untouched, 0);
    b.go(untouched);
    b.ticks(3);
    const int slot = saved.showOrder[static_cast<std::size_t>(untouched)];
    const int taskId = saved.taskIds[static_cast<std::size_t>(slot)];
    // Read after the move to the untouched task, so that the save of the task left before it is
    // already part of the baseline.
    const auto othersBefore = AnswerRows(side, fioId, taskId);
    // Only a move to a different position saves, hence position 1 when the task itself sits at 0.
    b.go(untouched == 0 ? 1 : 0);
    EXPECT_EQ(AnswerRows(side, fioId, taskId), othersBefore);
    const auto row = side.Rows("select soltime, result from r_results where fioid=" + std::to_string(fioId) +
                               " and ttaskid=" + std::to_string(taskId));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].int32("soltime"), saved.solTimes[static_cast<std::size_t>(slot)] + 3);
    EXPECT_TRUE(row[0].isNull("result"));
    EXPECT_EQ(side.Rows("select SecRemained from r_fios where id=" + std::to_string(fioId))
                  .at(0)
                  .int32("SecRemained"),
              savedRemaining - 3);
    EXPECT_TRUE(b.pauses.pauses.empty()) << "no write failed";
}

// Tasks that hold time and no time left: the resumed session ends at once, without the end question,
// through the result and thank-you windows, finished and counted once.
TEST(Resume, NoTimeLeftEndsAtOnceWithoutTheQuestion) {
    const std::string prog = MakeProgramDir("control");
    int fioId = 0;
    std::string resFile;
    {
        Client a(prog);
        a.start("student1", "alpha1");
        a.ticks(4);
        a.go(1);
        fioId = a.ctx().ResFioId;
        resFile = a.ctx().ResFileName;
    }
    SideDb side(resFile);
    side.Exec("update r_fios set SecRemained=0 where id=" + std::to_string(fioId));

    Client b(prog);
    BoxAnswerer boxes;
    TEndOfTest& end = *b.w->endOfTest();
    ASSERT_NE(end.FormEnd(), nullptr);
    auto* loop = b.w->findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    UiScript s;
    ScriptSignIn(s, *b.w, "student1", "alpha1");
    s.when(end.FormEnd(), [&] { Click(end.FormEnd()->EzRgnBtn1); });
    s.when(end.ThanksForm(), [&] { Click(end.ThanksForm()->EzRgnBtn1); });
    s.when(loop->FormEnter, [] { UiScript::rejectAll(); });
    b.w->resize(1280, 800);
    b.w->show();
    b.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done(); }, kHangMs));
    EXPECT_EQ(boxes.texts, QStringList{kRecovery}) << "no end question";
    EXPECT_FALSE(b.ctx().Run.TestScreenShown());
    EXPECT_FALSE(b.session().countdownRunning());

    const auto fios = side.Rows("select id, finished, resgrpid, SecRemained from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].int32("id"), fioId);
    EXPECT_EQ(fios[0].bytes("finished"), "y");
    EXPECT_EQ(fios[0].int32("SecRemained"), 0);
    EXPECT_EQ(side.Rows("select sum(nfios) as n from r_resgrps").at(0).int32("n"), 1);
    EXPECT_EQ(side.Rows("select nfios from r_resgrps where id=" + std::to_string(fios[0].int32("resgrpid")))
                  .at(0)
                  .int32("nfios"),
              1);
    EXPECT_EQ(side.Rows("select sum(soltime) as n from r_results where fioid=" + std::to_string(fioId))
                  .at(0)
                  .int32("n"),
              4)
        << "the time up adds no time";
}

// A program directory whose configuration points at the results database on the server.
std::string ServerProgramDir(const FbServer& server, const std::string& resPath) {
    kamkit::KitOptions o;
    o.encryptBase = false;  // the server reads the task database itself
    const std::string dir = MakeProgramDir("control", o);
    // Replaces the directory's configuration; binary mode keeps the \r\n line ends exactly as
    // written. The database names are plain paths, with the host given separately.
    std::ofstream f(dir + "/DMconfig.ini", std::ios::binary | std::ios::trunc);
    f << "[SERVER]\r\nhost=" << server.host() << "\r\npassword=" << server.password()
      << "\r\n\r\n[KAMDATABASE]\r\nname=" << dir
      << "/KamBase/base.kam\r\n\r\n[RESDATABASE]\r\nname=" << resPath
      << "\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\n";
    return dir;
}

// A file that cannot be opened gives a null string, in which the caller's count of the logged
// message is 0 and its check fails.
QString FileText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray b = f.readAll();
    return FromCp1251(std::string(b.constData(), static_cast<std::size_t>(b.size())));
}

// Two stations on one server: B's recovery takes the session from A; A's next move ends A with Код 18
// and writes nothing of what A held since; B goes on saving, with a new session value on every move.
TEST(TwoStations, TheRecoveringStationTakesTheSession) {
    FbServer* server = nullptr;
    DM_SHARED_SERVER_OR_SKIP(server);
    static int n = 0;
    const std::string resPath = server->dataDir() + "/stations-" + std::to_string(++n) + ".res";
    const std::string progA = ServerProgramDir(*server, resPath);
    const std::string progB = ServerProgramDir(*server, resPath);
    ASSERT_TRUE(CreateBlankResBase(progA + "/dalmirot.bin", resPath));

    Client a(progA);
    RecordingSink sinkA;
    a.w->services().sink = &sinkA;
    a.start("student1", "alpha1");
    ASSERT_EQ(a.ctx().ResFileName, server->prefix() + resPath);
    SideDb side(a.ctx().ResFileName, server->password());
    const int fioId = a.ctx().ResFioId;
    const std::string fio = std::to_string(fioId);

    // Two single-choice tasks: A answers the first and moves to the second.
    std::vector<int> singles;
    for (int p = 0; p < static_cast<int>(a.model().ShowOrder.size()); ++p)
        if (a.typeAt(p) == kTaskSingleChoice) singles.push_back(p);
    ASSERT_GE(singles.size(), 2u);
    a.go(singles[0]);
    a.ticks(2);
    MouseClick(a.presenter().SingleChoiceBoxes.at(0));
    const int answerId = a.presenter().SingleChoiceBoxes.at(0)->tag();
    a.go(singles[1]);

    Client b(progB);
    BoxAnswerer boxes;
    b.start("student1", "alpha1");
    EXPECT_EQ(boxes.texts, QStringList{kRecovery});
    ASSERT_EQ(b.ctx().ResFioId, fioId);
    const int slot0 = b.model().ShowOrder[static_cast<std::size_t>(singles[0])];
    EXPECT_EQ(b.model().SingleChoice[static_cast<std::size_t>(slot0)], answerId) << "A's saved answer";
    EXPECT_EQ(b.model().TaskVariants[static_cast<std::size_t>(slot0)].SolTime, 2);

    // A answers after the recovery and moves: nothing of it reaches the database.
    const auto rowsBefore = AnswerRows(side, fioId);
    const auto fiosBefore = Text(side.Rows("select * from r_fios where id=" + fio).at(0));
    a.ticks(5);
    MouseClick(a.presenter().SingleChoiceBoxes.back());
    ASSERT_TRUE(a.ctx().Run.AnswerChanged);
    sinkA.entries.clear();
    MouseClick(a.session().screen().ButtonNext);
    ASSERT_EQ(sinkA.entries.size(), 1u);
    EXPECT_EQ(sinkA.entries[0].text,
              QStringLiteral("Код 18. Ошибка. Зафиксирован ввод Вашего логина и пароля с "
                             "другого компьютера!\r\nСеанс тестирования прерван.\r\n"
                             "Обратитесь к ответственному за проведение тестирования."));
    EXPECT_TRUE(sinkA.terminateRequested);
    EXPECT_FALSE(a.session().countdownRunning());
    EXPECT_EQ(AnswerRows(side, fioId), rowsBefore) << "A wrote after losing the session";
    EXPECT_EQ(Text(side.Rows("select * from r_fios where id=" + fio).at(0)), fiosBefore);
    const QString logA = FileText(a.w->log().path());
    EXPECT_EQ(logA.count(QStringLiteral(
                  "Код 18. Ошибка. Зафиксирован ввод Вашего логина и пароля с другого компьютера!")),
              1)
        << logA.toStdString();
    EXPECT_FALSE(logA.contains(QStringLiteral("Сеанс тестирования прерван")))
        << "only the first line is logged";

    // B goes on: every move saves and changes the session value.
    std::set<int> values{
        side.Rows("select session_id from r_fios where id=" + fio).at(0).int32("session_id")};
    for (int k = 0; k < 3; ++k) {
        b.ticks(3);
        const int pos = b.model().CurrentPos;
        const int slot = b.model().ShowOrder[static_cast<std::size_t>(pos)];
        const int sol = b.model().TaskVariants[static_cast<std::size_t>(slot)].SolTime;
        MouseClick(b.session().screen().ButtonNext);
        ASSERT_EQ(b.model().CurrentPos, pos + 1);
        const auto r =
            side.Rows("select soltime from r_results where fioid=" + fio + " and ttaskid=" +
                      std::to_string(b.model().TaskVariants[static_cast<std::size_t>(slot)].TaskId));
        EXPECT_EQ(r.at(0).int32("soltime"), sol + 3);
        const int value =
            side.Rows("select session_id from r_fios where id=" + fio).at(0).int32("session_id");
        EXPECT_EQ(value, b.ctx().SessionCheckValue);
        EXPECT_TRUE(values.insert(value).second) << "move " << k << " kept the session value";
    }
    EXPECT_EQ(boxes.texts, QStringList{kRecovery}) << "B showed no other box";
    EXPECT_TRUE(b.pauses.pauses.empty());
}

}  // namespace
}  // namespace dm::test
