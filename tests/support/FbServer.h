// A private Firebird server for one test process: its own root folder (configuration, security
// database with a random SYSDBA password, lock folder), listening on a free loopback port.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace dm::test {

class FbServer {
  public:
    // The server binary of the installed package.
    static constexpr const char* kServerBinary = "/usr/sbin/firebird";

    // The process's server, started on the first call; null with the reason when it cannot run
    // (*missing is set when the binary or the package's files are absent, not for a failed start).
    // Stopped when the process ends.
    static FbServer* Shared(std::string* why, bool* missing = nullptr);

    // Starts a server whose root is folder (a fresh temp folder when empty); throws
    // std::runtime_error when it does not come up.
    explicit FbServer(std::string folder = {}, std::string extraConfig = {});
    ~FbServer();  // stops the server
    FbServer(const FbServer&) = delete;
    FbServer& operator=(const FbServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1/PORT", the host text of the configuration file.
    std::string host() const;
    // host() + ":", put before a database path on the server.
    std::string prefix() const { return host() + ":"; }
    const std::string& password() const { return password_; }
    // A folder for database files the server reads and writes.
    const std::string& dataDir() const { return dataDir_; }
    // The server's firebird.conf (extraConfig of the constructor at its end).
    std::string configPath() const { return root_ + "/firebird.conf"; }
    // What the server wrote to its standard output and error (for failure messages).
    std::string output() const;

    void stop();  // idempotent
    bool running() const { return pid_ > 0; }
    // The server's process id (-1 when stopped), for a test that kills it as a crash would.
    pid_t pid() const { return pid_; }
    // Stops the server if it is still there (reaping a killed one) and starts it again on the same
    // port with the same root, so that clients reach it under the same host; throws when it does not
    // come up.
    void restart();

  private:
    void prepareRoot();
    void writeConfig(int port);
    bool launch(int port, std::string* why);

    std::string root_;     // FIREBIRD of the server
    std::string lockDir_;  // FIREBIRD_LOCK of the server
    std::string dataDir_;
    std::string extraConfig_;
    std::string password_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace dm::test

// Inside a test or its SetUp: the process's server into var; the test is skipped when this machine
// has no Firebird server and fails when the server does not start.
#define DM_SHARED_SERVER_OR_SKIP(var)                                         \
    do {                                                                      \
        std::string dmWhy_;                                                   \
        bool dmMissing_ = false;                                              \
        (var) = ::dm::test::FbServer::Shared(&dmWhy_, &dmMissing_);           \
        if (!(var)) {                                                         \
            if (dmMissing_) GTEST_SKIP() << "no Firebird server: " << dmWhy_; \
            FAIL() << dmWhy_;                                                 \
        }                                                                     \
    } while (0)
