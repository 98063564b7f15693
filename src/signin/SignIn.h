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

namespace db {
class Row;
}  // namespace db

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

// The student's row of a login (its one parameter) on the task file, with the group, programme and
// the subject's name in the speciality's state standard (gossubjname).
inline constexpr char kStudentQuery[] =
    "SELECT pf.id AS users_id, pf.fio AS fio, pv.vuzkod AS users_vuzkod, ps.speckod AS users_speckod, "
    "sp.n_spec AS spec_name, pg.name AS groupsname, tp.subjid AS subjid, su.name AS users_pimid_name, "
    "tp.cycleid AS cycleid, psp.pimid AS pimid_users, psp.id AS specpimid, pg.contingent AS contingent, "
    "psp.testmode AS testmode, pg.part_tgrps AS part_tgrps, pg.soltime AS part_tgrps_soltime, "
    "tp.soltime AS soltime, pf.tsetskeys AS tsetskeys, "
    // The subject's name in the state standard of the student's speciality, as its own read found it.
    "(SELECT FIRST 1 g.subjname FROM s_goscontents g WHERE g.subjid = coalesce(tp.subjid, 0) "
    "AND g.speckod = coalesce(ps.speckod, '')) AS gossubjname "
    "FROM p_fios pf "
    "INNER JOIN p_groups pg ON pg.id = pf.pgroupid "
    "INNER JOIN p_specpims psp ON psp.id = pg.pspecpimid "
    "INNER JOIN p_specs ps ON ps.id = psp.pspecid "
    "INNER JOIN p_vuzes pv ON pv.id = ps.pvuzid "
    "LEFT JOIN s_subjs su ON su.id = psp.subjid "
    "LEFT JOIN t_pims tp ON tp.id = psp.pimid "
    "INNER JOIN s_specs sp ON sp.kod = ps.speckod "
    "WHERE pf.name = ?";
// The fields of ctx.Student the row gives, but the test-set keys and the standard's subject name.
void StudentFromRow(const db::Row& r, TStudentRecord& s);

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
