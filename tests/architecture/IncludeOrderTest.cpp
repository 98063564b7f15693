// The include order ARCHITECTURE.md gives holds for every include of src/ and tools/; the check itself
// over small trees, one include each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DbTestEnv.h"
#include "IncludeOrder.h"

namespace dm::arch {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives empty text, from which
// OrderFromArchitecture gets an empty order.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The small trees are checked with these same rules: the order comes from the ARCHITECTURE.md of
// the real tree, not from the tree under test, so the cases use the real folder and tool names.
// The tool paths must match exactly, as they are compared whole with the path relative to the
// root.
Rules TreeRules() {
    Rules r;
    r.order = OrderFromArchitecture(ReadAll(fs::path(DM_SOURCE_DIR) / "ARCHITECTURE.md"));
    r.qtIncludeDir = DM_QT_INCLUDE_DIR;
    // The robot student drives the real main window.
    r.windowTools = {"tools/robot/Robot.cpp", "tools/robot/Robot.h", "tools/robot/RobotMain.cpp"};
    // The room's console: a window of its own over the core.
    r.qtWidgetTools = {"tools/room/RoomWindow.cpp", "tools/room/RoomWindow.h", "tools/room/RoomMain.cpp"};
    return r;
}

// Pins the parsed order, lowest folder first. Adding, renaming or moving a core folder in the
// document means changing this list too, and a changed order can also turn the results in kCases.
TEST(IncludeOrder, ArchitectureGivesTheOrderOfTheCoreFolders) {
    EXPECT_EQ(TreeRules().order, (std::vector<std::string>{"common", "platform", "content", "db", "assembly",
                                                           "signin", "screen", "results", "app"}));
}

TEST(IncludeOrder, EveryIncludeOfTheTreeKeepsTheOrder) {
    const std::vector<Violation> found = Violations(DM_SOURCE_DIR, TreeRules());
    // ADD_FAILURE does not stop the test, so one run lists every violation.
    for (const Violation& v : found) ADD_FAILURE() << v.text();
}

// The file decides which rules apply; the line is the whole include directive as written. The
// included header is never created: quoted includes are judged by path, and Qt headers are looked
// up in qtIncludeDir.
struct Case {
    const char* file;
    const char* line;
    bool allowed;
};

// One file with one include line in a fresh tree: whether the check lets it pass.
class OneInclude : public ::testing::TestWithParam<Case> {};

TEST_P(OneInclude, PassesOnlyWhereTheOrderAllowsIt) {
    const Case& c = GetParam();
    // The generated tests are numbered, so the trace tells which row failed.
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    test::TempDir dir("arch");
    const fs::path file = fs::path(dir.path()) / c.file;
    // An output stream creates the file but not its folders.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "// a file\n#pragma once\n\n" << c.line << "\n";
    const std::vector<Violation> found = Violations(dir.path(), TreeRules());
    if (c.allowed) {
        for (const Violation& v : found) ADD_FAILURE() << v.text();
    } else {
        // Stops here on any other count, since the lines below read found[0].
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].file, c.file);
        EXPECT_EQ(found[0].line, 4);
        EXPECT_FALSE(found[0].why.empty());
    }
}

// Common has rank 0 and db rank 3, so db may include common and the reverse is refused. The
// results forms may not take the signin forms although signin is lower, because the forms of other
// folders are open only to those of the top folder, app. RoomWindow.cpp may include <QTableWidget>
// and RoomModel.cpp may not, as only the first is listed in qtWidgetTools.
const Case kCases[] = {
    // The core, one way.
    {"src/db/Database.cpp", "#include \"common/EventLog.h\"", true},
    {"src/db/Database.cpp", "#include \"db/Prepared.h\"", true},
    {"src/common/EventLog.h", "#include \"db/Database.h\"", false},
    {"src/common/EventLog.h", "  #  include \"platform/Platform.h\"", false},
    {"src/results/Completion.cpp", "#include \"app/Config.h\"", false},
    {"src/db/Database.cpp", "#include \"Prepared.h\"", false},
    // The session guard beside the sign-in or beside the running test.
    {"src/signin/SessionGuard.cpp", "#include \"db/GuardedWrite.h\"", true},
    {"src/screen/AnswerSave.cpp", "#include \"signin/SessionGuard.h\"", true},
    {"src/screen/AnswerSave.cpp", "#include \"screen/SessionGuard.h\"", true},
    {"src/signin/SignIn.cpp", "#include \"screen/SessionGuard.h\"", false},
    // No window code in the core.
    {"src/db/Database.cpp", "#include \"widgets/HtmlView.h\"", false},
    {"src/app/Startup.cpp", "#include \"app/forms/MainForm.h\"", false},
    {"src/db/Database.cpp", "#include <QWidget>", false},
    {"src/db/Database.cpp", "#include <QPainter>", false},
    {"src/db/Database.cpp", "#include <QtGui/QImage>", false},
    {"src/db/Database.cpp", "#include <QtWidgets>", false},
    {"src/db/Database.cpp", "#include <QString>", true},
    {"src/db/Database.cpp", "#include <QtCore/QString>", true},
    {"src/db/Database.cpp", "#include <QtMath>", true},
    {"src/db/Database.cpp", "#include <vector>", true},
    {"src/db/Database.cpp", "#include <firebird/Interface.h>", true},
    // The widgets: above the core, below the forms.
    {"src/widgets/HtmlView.cpp", "#include \"content/TaskContent.h\"", true},
    {"src/widgets/HtmlView.cpp", "#include \"widgets/HtmlImageNames.h\"", true},
    {"src/widgets/HtmlView.cpp", "#include <QTextBrowser>", true},
    {"src/widgets/HtmlView.cpp", "#include \"screen/forms/TestingScreen.h\"", false},
    {"src/widgets/Artwork.cpp", "#include \"app/forms/MainForm.h\"", false},
    // The forms: their own folder and below, the widgets; the top folder's forms take every form.
    {"src/screen/forms/TestingScreen.cpp", "#include \"screen/forms/TaskPresenter.h\"", true},
    {"src/screen/forms/TestingScreen.cpp", "#include \"signin/SignIn.h\"", true},
    {"src/screen/forms/TestingScreen.cpp", "#include \"widgets/FormLook.h\"", true},
    {"src/screen/forms/TestingScreen.cpp", "#include <QPainter>", true},
    {"src/screen/forms/TestingScreen.cpp", "#include \"app/forms/MainForm.h\"", false},
    {"src/screen/forms/TestingScreen.cpp", "#include \"results/Completion.h\"", false},
    {"src/results/forms/Thanks.cpp", "#include \"signin/forms/enter.h\"", false},
    {"src/signin/forms/enter.cpp", "#include \"results/forms/Thanks.h\"", false},
    {"src/app/forms/MainForm.cpp", "#include \"signin/forms/SignInLoop.h\"", true},
    {"src/dalmirot.cpp", "#include \"app/forms/MainForm.h\"", true},
    {"src/dalmirot.cpp", "#include \"MainForm.h\"", false},
    // The tools: the core only, their own files beside it; the window tools anything.
    {"tools/kamkit/lib/Kit.cpp", "#include \"content/CryptUnit.h\"", true},
    {"tools/kamkit/lib/Kit.cpp", "#include \"Materials.h\"", true},
    {"tools/kamkit/lib/Kit.cpp", "#include \"widgets/Artwork.h\"", false},
    {"tools/station/Station.cpp", "#include \"screen/forms/TestSession.h\"", false},
    {"tools/results/ReportFormat.cpp", "#include <QImage>", false},
    {"tools/robot/Robot.cpp", "#include \"app/forms/MainForm.h\"", true},
    {"tools/robot/Robot.cpp", "#include <QWidget>", true},
    {"tools/room/RoomWindow.cpp", "#include <QTableWidget>", true},
    {"tools/room/RoomWindow.cpp", "#include \"widgets/FormLook.h\"", false},
    {"tools/room/RoomWindow.cpp", "#include \"app/forms/MainForm.h\"", false},
    {"tools/room/RoomModel.cpp", "#include <QTableWidget>", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OneInclude, ::testing::ValuesIn(kCases));

TEST(IncludeOrder, AFolderOfSrcTheOrderDoesNotPlaceFails) {
    test::TempDir dir("arch");
    fs::create_directories(fs::path(dir.path()) / "src/extra");
    std::ofstream(fs::path(dir.path()) / "src/extra/Thing.cpp") << "#include <vector>\n";
    const std::vector<Violation> found = Violations(dir.path(), TreeRules());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "src/extra/Thing.cpp");
    EXPECT_EQ(found[0].line, 0);
}

}  // namespace
}  // namespace dm::arch
