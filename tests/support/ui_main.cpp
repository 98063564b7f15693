// Entry of the window tests: a real QApplication on the offscreen platform; the engine stops before
// the program's destructors run.
#include <gtest/gtest.h>

#include <QApplication>

#include "db/Database.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    dm::db::ShutdownEngine();
    return failed;
}
