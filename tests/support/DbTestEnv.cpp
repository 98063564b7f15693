#include "DbTestEnv.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace dm::test {

namespace {

struct Root {
    std::string path;
    Root() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/dmtest-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create the test temp folder");
        path = templ;
        db::PrepareEngineEnvironment(path + "/lock");
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& DbTestRoot() {
    static Root root;
    return root.path;
}

TempDir::TempDir(const std::string& prefix) {
    std::string templ = DbTestRoot() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temp folder");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

db::ConnectParams LocalDb(const std::string& file) {
    db::ConnectParams p;
    p.database = file;
    p.user = "SYSDBA";
    p.password = "masterkey";
    return p;
}

}  // namespace dm::test
