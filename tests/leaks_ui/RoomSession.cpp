/*
 * Builds a testing room from the demo materials and drives the real main window through it by
 * simulated clicks and typing, so that tests can look for the room's known secrets in what the run
 * leaves. The room is made once and shared: the program directory, the search patterns and the run
 * all take their secrets from it. RunRoomSession needs a fresh directory from MakeRoomProgramDir,
 * and its second station resumes the session that its first one left there.
 */
#include "RoomSession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "../flow_ui/FlowUi.h"
#include "DbTestEnv.h"
#include "Kit.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace fs = std::filesystem;

namespace dm::test {

namespace {

// Passwords of every kind the sign-in takes: Cyrillic, a quote (its key text doubles it), mixed.
const char* const kPasswords[] = {"Жёлтый-ключ-7q", "o'Брайен-42-pw", "ммт-Секрет-3x"};

// Only the manifest is rewritten, with the passwords above; pictures, tasks and preambles are
// links to the demo. The links cannot be made twice under one root, so this must run once per
// process, as TheRoom sees to.
Room MakeRoom() {
    Room room;
    room.enginePassword = "Eng1ne-Pa55-Xq";
    room.pageKey = "PageKey-9f3Z-of-the-room";
    const fs::path demo = fs::path(DM_SOURCE_DIR) / "demo";
    const fs::path dir = fs::path(Private().root) / "materials";
    fs::create_directories(dir / "control");
    fs::create_directory_symlink(demo / "pictures", dir / "pictures");
    for (const char* sub : {"tasks", "preambles"})
        fs::create_directory_symlink(demo / "control" / sub, dir / "control" / sub);

    QFile in(QString::fromStdString((demo / "control" / "manifest.json").string()));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the demo manifest");
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray students = root.value("students").toArray();
    // Keeps kPasswords[i] in range below, as it has three entries.
    if (students.size() != 3) throw std::runtime_error("the demo has three students");
    for (qsizetype i = 0; i < students.size(); ++i) {
        QJsonObject s = students[i].toObject();
        RoomStudent st;
        st.login = s.value("login").toString().toStdString();
        st.password = QString::fromUtf8(kPasswords[i]);
        st.typed = st.password.toUtf8();
        s.insert("password", st.password);
        // toObject() gave a copy, so the changed student has to be put back, and the array
        // likewise into root.
        students[i] = s;
        room.students.push_back(st);
    }
    root.insert("students", students);
    for (const QJsonValue& g : root.value("tsetgroups").toArray())
        for (const QJsonValue& p : g.toObject().value("preambles").toArray())
            room.preambleIds.push_back(p.toObject().value("id").toInt());
    QFile out(QString::fromStdString((dir / "control" / "manifest.json").string()));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0)
        throw std::runtime_error("cannot write the room's manifest");
    room.materials = (dir / "control").string();
    return room;
}

void MouseClick(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

// Answers the task at position pos through its controls.
void Answer(TTestSession& s, int pos) {
    TaskPresenter& tp = s.screen().presenter();
    const TTestModel& m = s.model();
    // A position is not a task index: if ShowOrder[2] is 5, position 2 is answered by
    // TaskTypes[5]. A failed ASSERT in a branch leaves only this function, and AnswerRange goes
    // on.
    switch (m.TaskTypes[m.ShowOrder[static_cast<std::size_t>(pos)]]) {
        case kTaskSingleChoice:
            ASSERT_FALSE(tp.SingleChoiceBoxes.empty());
            MouseClick(tp.SingleChoiceBoxes.back());
            break;
        case kTaskMultiChoice:
            ASSERT_FALSE(tp.MultiChoiceBoxes.empty());
            MouseClick(tp.MultiChoiceBoxes.front());
            break;
        case kTaskOrdering:
        case kTaskMatching:
            ASSERT_GE(tp.RankButtons.size(), 2u);
            MouseClick(tp.RankButtons[1]);
            MouseClick(tp.RankButtons[0]);
            break;
        default:
            ASSERT_NE(tp.AnswerEdit, nullptr);
            TypeText(tp.AnswerEdit, QStringLiteral("42,5"));
    }
}

// Visits and answers the positions [from, to), a few ticks on each; the move to `to` saves the last.
void AnswerRange(TTestSession& s, int from, int to) {
    // With 0 and 4, positions 0 to 3 are answered and the final click opens 4, so `to` must have a
    // button too.
    for (int p = from; p < to; ++p) {
        s.screen().navigation().buttons().at(static_cast<std::size_t>(p))->click();
        // Station removed the tick source, so the test's ticks come only from these calls.
        for (int t = 0; t < 3; ++t) s.Timer1Timer();
        Answer(s, p);
    }
    s.screen().navigation().buttons().at(static_cast<std::size_t>(to))->click();
}

struct Station {
    std::unique_ptr<TMainForm> w;
    RecordingSleeper pauses;
    explicit Station(const std::string& prog)
        : w(std::make_unique<TMainForm>(prog, std::vector<std::string>{})) {
        EXPECT_TRUE(w->ctx().StartupOk);
        w->services().ticks = nullptr;  // ticks by direct calls
        w->services().sleeper = &pauses;
    }
    ~Station() { EXPECT_TRUE(pauses.pauses.empty()) << "a write failed"; }
};

// The end through the button: the question (answered by the box answerer), the questionnaire with
// its first option ticked, the thank-you window, then `next`.
void EndWithQuestionnaire(Station& st, UiScript& e) {
    // The handlers keep a reference to this object, so the window must outlive the script's run.
    TEndOfTest& end = *st.w->endOfTest();
    e.when(end.FormEnd(), [&end] {
        QTest::mouseClick(end.FormEnd()->Boxes().at(0).at(0), Qt::LeftButton);
        Click(end.FormEnd()->EzRgnBtn1);
    });
    e.when(end.ThanksForm(), [&end] { Click(end.ThanksForm()->EzRgnBtn1); });
}

}  // namespace

const Room& TheRoom() {
    static const Room room = MakeRoom();
    return room;
}

std::string MakeRoomProgramDir() {
    const Room& room = TheRoom();
    kamkit::KitOptions o;
    o.pageKey = room.pageKey;
    o.enginePassword = room.enginePassword;
    return MakeProgramDir(room.materials, o);
}

std::vector<Needle> RoomNeedles(const Room& room) {
    std::vector<Needle> n;
    AddTextNeedles(n, "engine password", QString::fromStdString(room.enginePassword));
    for (const RoomStudent& s : room.students) {
        AddTextNeedles(n, "password of " + s.login, s.password);
        // Differs from the password only where there is a quote: o'Брайен-42-pw is also sought as
        // o''Брайен-42-pw.
        AddTextNeedles(n, "key text of " + s.login,
                       QString(s.password).replace(QStringLiteral("'"), QStringLiteral("''")));
    }
    AddBinaryNeedles(n, "base key", std::string(BaseKey()));
    for (std::int32_t id : room.preambleIds)
        AddBinaryNeedles(n, "record key of preamble " + std::to_string(id), RecordKey(std::to_string(id)));
    // Added as bytes, so it is sought raw and in hexadecimal, not in UTF-16.
    AddBinaryNeedles(n, "page key", room.pageKey);
    return n;
}

void RunRoomSession(const std::string& prog, RoomRun& run) {
    const Room& room = TheRoom();
    const RoomStudent& first = room.students.at(0);
    const RoomStudent& second = room.students.at(1);
    {
        Station a(prog);
        UiScript s;
        ScriptSignIn(s, *a.w, first.login.c_str(), first.typed.constData());
        ShowAndWaitForTest(*a.w, s);
        // Copied now, because the window and its context go at the end of this block.
        run.setKeys = a.w->ctx().Student.TestSetKeys;
        AnswerRange(*a.w->session(), 0, 4);
    }  // the station dies in the middle of the test

    Station b(prog);
    BoxAnswerer boxes;  // the recovery and the end question: Yes
    {
        UiScript s;
        ScriptSignIn(s, *b.w, first.login.c_str(), first.typed.constData());
        ShowAndWaitForTest(*b.w, s);
    }
    // Used for both students: the calls below rely on the window keeping the same session object
    // after the second sign-in.
    TTestSession& session = *b.w->session();
    // Starts at 4, where station A stopped after its last click had saved position 3.
    AnswerRange(session, 4, 7);
    if (run.whileRunning) run.whileRunning();
    {
        UiScript e;
        EndWithQuestionnaire(b, e);
        ScriptSignIn(e, *b.w, second.login.c_str(), second.typed.constData());
        // Posted, not called: a direct click would run its handler before the wait with its time
        // limit had begun. The script is filled first, as the questionnaire and the next sign-in
        // come up within that wait.
        QTimer::singleShot(0, b.w->session()->screen().ButtonEnd,
                           [&b] { b.w->session()->screen().ButtonEnd->click(); });
        // Both conditions are needed: the script being done does not show that the second
        // student's test is on the screen. A failure returns here, leaving boxes and resFile
        // unset.
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.done() && b.w->ctx().Run.TestScreenShown(); }, kHangMs));
    }
    // Appended, so the first student's keys from station A stay in the list.
    for (const std::string& k : b.w->ctx().Student.TestSetKeys) run.setKeys.push_back(k);
    AnswerRange(session, 0, 3);
    {
        UiScript e;
        EndWithQuestionnaire(b, e);
        auto* loop = b.w->findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
        ASSERT_NE(loop, nullptr);
        // No third student signs in: the sign-in window that follows the end is rejected, which
        // lets the script finish.
        e.when(loop->FormEnter, [] { UiScript::rejectAll(); });
        QTimer::singleShot(0, b.w->session()->screen().ButtonEnd,
                           [&b] { b.w->session()->screen().ButtonEnd->click(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.done(); }, kHangMs));
    }
    run.boxes = boxes.texts;
    run.resFile = b.w->ctx().ResFileName;
}

}  // namespace dm::test
