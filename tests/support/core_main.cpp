// Entry of the widget-free tests: the engine stops before the program's destructors run.
#include <gtest/gtest.h>

#include "db/Database.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    dm::db::ShutdownEngine();
    return failed;
}
