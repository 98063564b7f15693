/*
 * Carries a student from typed login and password to an open results database and a filled session
 * record. EnterNext cleans and stores the credentials, lets ChooseResults pick the server database
 * or a results file, and turns the result into what the form does next. CheckUser reads the
 * student's row and uses the password to unseal the test-set keys. Both work on login_, password_
 * and the shared session context, so the credentials must be set before a check runs.
 */
#include "signin/SignIn.h"

#include <exception>
#include <optional>

#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "content/BuildSettings.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"
#include "db/Database.h"

namespace dm {
namespace {

const char kCaptionError[] = "Ошибка";

void ShowError(MessageSink& sink, const char* text) {
    sink.show(MsgKind::Error, U8(kCaptionError), U8(text), MsgButtons::Ok);
}

bool IsEdgeJunk(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control || c.isNull(); }

}  // namespace

void StudentFromRow(const db::Row& r, TStudentRecord& s) {
    s.UserId = r.int32("users_id");
    s.VuzKod = r.int32("users_vuzkod");
    s.SpecKod = r.bytes("users_speckod");
    s.Contingent = r.int32("contingent");
    s.GroupName = r.bytes("groupsname");
    s.CycleId = r.int32("cycleid");
    s.SubjId = r.int32("subjid");
    s.PimId = r.int32("pimid_users");
    s.TestMode = r.bytes("testmode");
    s.PartTgrps = r.bytes("part_tgrps");
    s.SubjName = r.bytes("users_pimid_name");
    // A group marked "y" brings its own time from p_groups; otherwise the time comes from the
    // t_pims row.
    s.SolTime = s.PartTgrps == "y" ? r.int32("part_tgrps_soltime") : r.int32("soltime");
    s.SpecPimId = r.int32("specpimid");
    s.UserFio = Recode(r.bytes("fio"));
    s.SpecName = r.bytes("spec_name");
}

// Narrows the half-open range [b, e) from both ends and copies what is left. For two blanks,
// "AbC1" and a tab, b stops at 2 and e at 6, giving "abc1"; blank input ends with b equal to e and
// gives an empty string.
QString NormaliseLogin(const QString& typed) {
    qsizetype b = 0, e = typed.size();
    while (b < e && IsEdgeJunk(typed[b])) ++b;
    while (e > b && IsEdgeJunk(typed[e - 1])) --e;
    return typed.mid(b, e - b).toLower();
}

// Runs in one transaction on the task database: find the row by login, unseal the keys with the
// password, then settle the cycle and subject name. The student record is filled before the
// password is checked, so after cuBadPassword it already holds that row's data.
TCheckUserResult TSignIn::CheckUser(bool BeforeResFile) {
    TSessionContext& ctx = env_.ctx;
    TStudentRecord& s = ctx.Student;
    TCheckUserResult result = cuOk;
    ctx.SecRemained = 0;

    db::Transaction tx(env_.taskDb);
    tx.begin();
    std::optional<db::Row> row;
    bool tooLong = false;
    {
        db::Statement st(tx, kStudentQuery);
        // A login longer than the column cannot belong to any student (and cannot be bound).
        const unsigned maxLogin = st.textParameterBytes(0);
        // A limit of 0 turns the length check off. The size counts Windows-1251 bytes, one per
        // character.
        tooLong = maxLogin > 0 && login_.size() > maxLogin;
        if (!tooLong) {
            st.bindBytes(0, login_);
            row = st.first();
        }
    }
    if (tooLong) {
        tx.rollback();
        ShowError(*env_.sink, "Вы не прошли идентификацию");
        return cuUnknownLogin;
    }
    if (!row) {
        ShowError(*env_.sink, "Вы не прошли идентификацию");
        return cuUnknownLogin;
    }
    const db::Row& r = *row;
    StudentFromRow(r, s);

    const std::string blob = r.blob("tsetskeys");
    // The result is still cuOk on this fatal path, so a caller has to look at env_.Ending() as
    // well, as EnterNext does.
    if (blob.empty()) {
        const QString m = U8("Код 14.1. База тестовых заданий (base.kam) повреждена.");
        EndFatally(env_.log, env_.sink, PlainFatal(m));
        return result;
    }

    if (!OpenTestSetKeys(blob, db::EscapeQuotes(password_), s.TestSetKeys)) {
        ShowError(*env_.sink, "Вы не прошли аутентификацию");
        return cuBadPassword;
    }

    // In this mode the cycle comes from the student's own subjects: a single cycle is taken,
    // several give 0, and none leaves the value from the row. The time set by StudentFromRow is
    // replaced by 80.
    if (s.TestMode == "mmt") {
        const auto rows =
            db::Query(tx,
                      "SELECT ss.cycleid FROM p_fios pf INNER JOIN p_tgrps pt ON pt.pfioid = pf.id "
                      "INNER JOIN p_cyclesubjs pc ON pc.id = pt.pcyclesubjid INNER JOIN s_subjs ss "
                      "ON ss.id = pc.subjid WHERE pf.id=" +
                          std::to_string(s.UserId) + " GROUP BY ss.cycleid");
        if (rows.size() == 1)
            s.CycleId = rows[0].int32("cycleid");
        else if (rows.size() > 1)
            s.CycleId = 0;
        s.SolTime = 80;
        s.GosSubjName.clear();
    } else {
        s.GosSubjName = r.bytes("gossubjname");
        if (s.GosSubjName.empty()) s.GosSubjName = s.SubjName;
    }
    tx.commit();
    ctx.PrevFinished.clear();

    if (!BeforeResFile) return CheckEarlierSession();
    return result;
}

// The key text serves both as cipher key and as the expected start of the plain text. With 6 bytes
// of key text and a 24-byte blob, keys are read at offsets 6 and 14; the last 2 bytes are too
// short for another.
bool OpenTestSetKeys(std::string_view blob, std::string_view keyText, std::vector<std::string>& keys) {
    std::string plain(blob.size(), '\0');
    {
        BlowfishCbc cipher;
        cipher.InitCipher(keyText.data(), keyText.size() * 8,
                          build::kContentIv);  // "Invalid key size" above 56
        cipher.DecryptCbc(blob.data(), plain.data(), blob.size());
        cipher.BurnCipher();
    }
    const std::size_t L = keyText.size();
    if (blob.size() < L || plain.compare(0, L, keyText) != 0) return false;
    // Cleared only after the start has matched, so a wrong password leaves the caller's earlier
    // keys in place.
    keys.clear();
    for (std::size_t off = L; off + 8 <= plain.size(); off += 8) keys.push_back(plain.substr(off, 8));
    return true;
}

TEnterOutcome TSignIn::EnterNext(const QString& login, const QString& password, QString* shownLogin) {
    if (login.isEmpty() || password.isEmpty()) {
        ShowError(*env_.sink, "Не все поля заполнены");
        return TEnterOutcome::Stay;
    }
    TSessionContext& ctx = env_.ctx;
    try {
        const QString norm = NormaliseLogin(login);
        // Set before the check, so the field shows the normalised login even when the attempt
        // fails.
        if (shownLogin) *shownLogin = norm;
        SetCredentials(ToCp1251(norm), ToCp1251(password));
        const TResOpenResult r = ChooseResults(true);
        // Must come before the switch: after a fatal message the result code alone does not tell
        // that the program is ending.
        if (env_.Ending()) return TEnterOutcome::Ending;
        switch (r) {
            case rorRecovered:
            case rorReady:
                ctx.Student.UserLogin = login_;
                ctx.SessionStartMessage = ToCp1251(U8("Зарегистрирован вход ")) + login_;
                if (r == rorRecovered) ctx.SessionStartMessage += ToCp1251(U8(" (сеанс восстановлен)"));
                ctx.SessionStartMessage += ToCp1251(U8(" (файл: ")) + PathText(ctx.ResFileName) + ")";
                ctx.Run.Phase = RunPhase::SignedIn;
                return TEnterOutcome::Accepted;
            case rorFailed:
                return TEnterOutcome::ExitProgram;
            // Both rorStay and rorRefused end here and leave the form open.
            default:
                return TEnterOutcome::Stay;
        }
    } catch (const std::exception& e) {
        EndFatally(env_.log, env_.sink,
                   {U8("Код 22. Ошибка при проверке логина пароля. ") + QString::fromLocal8Bit(e.what()),
                    U8("Код 22. Ошибка при проверке логина пароля."), MsgKind::Plain, QString()});
        return TEnterOutcome::Ending;
    }
}

TResOpenResult TSignIn::ChooseResults(bool identify) {
    TSessionContext& ctx = env_.ctx;
    if (!ctx.ServerPrefix.empty()) {
        const TResOpenResult r = OpenResFile(ctx.ResDatabaseName, identify);
        ctx.ResFileName = ctx.ResDatabaseName;
        return r;
    }
    return FindResFile(identify);
}

// Each connection is tested first, so this also works when one of them is not open. ExitRequested
// is what makes TSignInLoop::Run close the main window once the form has ended.
void RunExitPath(SignInEnv& env) {
    if (db::IsConnectionAlive(env.taskDb)) env.taskDb.detach();
    if (db::IsConnectionAlive(env.resultsDb)) env.resultsDb.detach();
    LogAndClose(*env.log, U8("Работа программы завершена"));
    env.ctx.ExitRequested = true;
}

}  // namespace dm
