// The program version is written once, in project(VERSION): the sources take it from the generated
// build settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Version.h"

namespace {

namespace fs = std::filesystem;

// Reads every regular file under both folders whatever its extension, so the version in a comment
// or a resource fails too.
TEST(Version, NoSourceWritesTheVersionItself) {
    const std::string version = DM_VERSION;
    // Two dots mean three parts, as in 1.2.3; the assertion stops the test before a shorter string
    // is searched for.
    ASSERT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    for (const char* top : {"src", "tools"})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(DM_SOURCE_DIR) / top)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str().find(version), std::string::npos)
                << e.path().string() << " writes " << version;
        }
}

TEST(Version, TheStampIsTheVersionAfterAT) {
    EXPECT_EQ(std::string(dm::kProgramVersion), DM_VERSION);
    // For version 1.2.3 the stamp must be t1.2.3, with nothing between or after.
    EXPECT_EQ(std::string(dm::kProgramVersionStamp), std::string("t") + DM_VERSION);
}

}  // namespace
