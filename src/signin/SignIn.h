// Control-mode sign-in and the choice of the results database: identification and authentication of a
// student, the results files in ResBase (or the server database), their version check and stamp, and
// the earlier-session check with the recovery question. Widget-free; the sign-in forms call it.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "signin/SignInEnv.h"

namespace dm {

enum TCheckUserResult {
    cuOk = 0,
    cuUnknownLogin = 1,
    cuBadPassword = 2,
    cuAlreadyTested = 3,
    cuRecoveryDeclined = 4,
    cuRecovered = -1,
    cuNoEarlierSession = -2,
};

enum TResOpenResult {
    rorFailed = 0,
    rorStay = 1,
    rorRecovered = 2,
    rorReady = 3,
    rorRefused = -1,
};

// What the form does after "Далее".
enum class TEnterOutcome {
    Stay,         // a message has been shown (or nothing happened); the form stays open
    Accepted,     // signed in: close with the OK result
    ExitProgram,  // leave the program by the form's exit path
    Ending,       // a fatal message has been shown and the application told to end
};

// Trims blanks and control characters at both ends and lower-cases (Cyrillic included).
QString NormaliseLogin(const QString& typed);
// "2025_03_07_<32 hex digits>.res" from a date and a 38-character GUID text.
std::string ResFileNameFor(const QDate& date, const std::string& guidText);

inline constexpr char kResVersion[] = "res1.7";

class TSignIn {
  public:
    explicit TSignIn(SignInEnv env) : env_(std::move(env)) {}

    // The typed credentials as Windows-1251 bytes: the normalised login and the password as typed.
    void SetCredentials(const std::string& login, const std::string& password) {
        login_ = login;
        password_ = password;
    }

    // Identifies and authenticates the student and fills the student record; with BeforeResFile false
    // also runs the earlier-session check on the open results database. Database and cipher errors
    // propagate (the caller reports them as code 22).
    TCheckUserResult CheckUser(bool BeforeResFile);
    // The last step of CheckUser: the student's earlier session in the open results database.
    TCheckUserResult CheckEarlierSession();

    TResOpenResult OpenResFile(const std::string& path, bool identify);
    TResOpenResult FindResFile(bool identify);
    // Creates a results file from the blank copy, opens and checks it; empty after a fatal error.
    std::string CreateResFile();
    // On the open results connection: accepts "res1.7" and stamps the program version. False when
    // the file is refused (the program is ending); engine errors propagate.
    bool CheckResVersion();

    // "Далее" of the control-mode form: the typed login and password as Unicode. *shownLogin receives
    // the normalised login for the field once normalisation has run.
    TEnterOutcome EnterNext(const QString& login, const QString& password, QString* shownLogin = nullptr);

    SignInEnv& env() { return env_; }

  private:
    TResOpenResult ChooseResults(bool identify);
    void OpenResults(const std::string& path);

    SignInEnv env_;
    std::string resPath_;  // the results database last opened
    std::string login_;
    std::string password_;
};

// The test-set keys sealed in a student's tsetskeys blob: the blob decrypted with the key text of the
// typed password opens with that key text, then holds 8 bytes per key (a shorter rest is ignored).
// False, keys untouched, when it does not open so (a wrong password). Throws CipherError for a key
// text the cipher cannot take.
bool OpenTestSetKeys(std::string_view blob, std::string_view keyText, std::vector<std::string>& keys);

// The exit path of the sign-in forms: closes both connections when alive, logs
// "Работа программы завершена", closes the log and sets ExitRequested.
void RunExitPath(SignInEnv& env);

}  // namespace dm
