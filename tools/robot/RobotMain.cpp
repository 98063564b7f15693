// dmrobot: one seeded student at the real main window, offscreen.
// Usage: dmrobot --dir PROGRAM_DIR --login L --password P --seed N --journal FILE [--wait MIN MAX]
// Exit: 0 the test is over, 1 a coded ending or a refused sign-in, 2 bad use, 3 the start-up failed.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Robot.h"
#include "app/forms/MainForm.h"
#include "db/Database.h"

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // set later, the program would still look for a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);

    std::string dir;
    dm::robot::RobotOptions o;
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
            if (a[i] == "--dir")
                dir = a[i + 1];
            else if (a[i] == "--login")
                o.login = a[i + 1];
            else if (a[i] == "--password")
                o.password = a[i + 1];
            else if (a[i] == "--seed")
                o.seed = static_cast<std::uint32_t>(std::stoul(a[i + 1]));
            else if (a[i] == "--journal")
                o.journal = a[i + 1];
            else if (a[i] == "--wait" && i + 2 < a.size()) {
                o.minWaitMs = std::stoi(a[i + 1]);
                // --wait takes two values, so i moves one extra step here. With --wait at i = 4,
                // MIN is a[5], i becomes 5, MAX is a[6], and the loop's own step of 2 lands on
                // a[7].
                o.maxWaitMs = std::stoi(a[++i + 1]);
            } else
                throw std::invalid_argument(a[i]);
        }
    } catch (const std::exception& e) {
        // An unknown option name, a non-number and a number out of range for stoi or stoul all
        // throw a std::exception and end here.
        std::fprintf(stderr, "dmrobot: bad argument %s\n", e.what());
        return dm::robot::kBadUse;
    }
    // An empty password is let through, and equal wait bounds are valid: they give a fixed pause.
    if (dir.empty() || o.login.empty() || o.journal.empty() || o.maxWaitMs < o.minWaitMs) {
        std::fprintf(stderr, "usage: dmrobot --dir DIR --login L --password P --seed N --journal FILE\n");
        return dm::robot::kBadUse;
    }

    auto window = std::make_unique<dm::TMainForm>(dir, std::vector<std::string>{});
    if (!window->ctx().StartupOk) return dm::robot::kStartupFailed;
    std::unique_ptr<dm::robot::Robot> robot;
    try {
        robot = std::make_unique<dm::robot::Robot>(*window, o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dmrobot: %s\n", e.what());
        return dm::robot::kBadUse;
    }
    if (robot->finishedBefore()) return dm::robot::kDone;
    robot->start();
    const int rc = app.exec();
    const int code = rc != 0 ? dm::robot::kCodedEnding : robot->exitCode();
    // The robot keeps a reference to the window, so it goes first; the window goes before the
    // engine is shut down.
    robot.reset();
    window.reset();
    dm::db::ShutdownEngine();
    return code;
}
