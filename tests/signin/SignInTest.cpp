// Control-mode sign-in against kit-made program directories with the real embedded engine.
#include <QRegularExpression>

#include "SignInFixture.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

// One row of a refusal check: the two fields as typed and the box text that must follow. The
// pointers are only borrowed, so a string built at run time has to outlive its row.
struct Attempt {
    const char* login;
    const char* password;
    const char* message;  // expected box text, nullptr: accepted
};

// Signs in with a fresh TSignIn on the caller's Program and checks that the refusal left no trace
// beyond one box: no running test, no results file, no log line.
void ExpectRefused(Program& p, const Attempt& a) {
    TSignIn s(p.Env());
    const TEnterOutcome o = s.EnterNext(U(a.login), U(a.password));
    EXPECT_EQ(o, TEnterOutcome::Stay) << a.login;
    // ASSERT, because the next lines index entries[0]. A failure leaves this function before the
    // clear at its end, so later rows of the same loop would count this row's boxes too.
    ASSERT_EQ(p.sink.entries.size(), 1u) << a.login;
    EXPECT_EQ(p.sink.entries[0].text, U(a.message)) << a.login;
    EXPECT_EQ(p.sink.entries[0].caption, U("Ошибка"));
    EXPECT_FALSE(p.ctx.Run.TestInProgress());
    EXPECT_TRUE(p.ResFiles().isEmpty()) << "no results file for a refused sign-in";
    EXPECT_EQ(p.NewLog(), QString()) << "refusals are not logged";
    // The rows share one Program, so without this the second row would find two entries and fail
    // the size check.
    p.sink.entries.clear();
}

TEST(SignIn, RefusalsShowTheirMessageAndWriteNothing) {
    Program p("control");
    ASSERT_TRUE(p.started);
    // The rows fix which check answers first. A login of three blanks counts as filled in and
    // fails as unknown, so the empty-field check does not trim. "ALPHA1" fails on the password
    // because only the login is lower-cased. "o''neil" must not pass for o'neil, and quotes in a
    // login are ordinary characters. "СТУДЕНТ1" is Cyrillic, so lower-casing it does not give
    // student1.
    const Attempt cases[] = {
        {"", "alpha1", "Не все поля заполнены"},
        {"student1", "", "Не все поля заполнены"},
        {"", "", "Не все поля заполнены"},
        {"nobody", "alpha1", "Вы не прошли идентификацию"},
        {"student1", "alpha2", "Вы не прошли аутентификацию"},
        {"student1", "ALPHA1", "Вы не прошли аутентификацию"},
        {"student1", "alpha", "Вы не прошли аутентификацию"},
        {"student2", "o''neil", "Вы не прошли аутентификацию"},
        {"' or 1=1 --", "x", "Вы не прошли идентификацию"},
        {"student1' --", "alpha1", "Вы не прошли идентификацию"},
        {"stu\"dent1", "alpha1", "Вы не прошли идентификацию"},
        {"СТУДЕНТ1", "alpha1", "Вы не прошли идентификацию"},
        {"   ", "alpha1", "Вы не прошли идентификацию"},
    };
    for (const Attempt& a : cases) ExpectRefused(p, a);
}

TEST(SignIn, LoginLongerThanTheColumnIsUnknownWithoutAnError) {
    Program p("control");
    // Kept in a named string because the row below holds only its c_str() pointer.
    const std::string longLogin(200, 'a');
    const Attempt a{longLogin.c_str(), "alpha1", "Вы не прошли идентификацию"};
    ExpectRefused(p, a);
}

// Follows one accepted sign-in from the typed text through the student record to the contents of
// the new file. The name can be written out in full because p.Env() supplies a fixed date, 7 March
// 2025, and a fixed GUID.
TEST(SignIn, ValidStudentGetsANewResultsFileNamedByDateAndGuid) {
    Program p("control");
    TSignIn s(p.Env());
    QString shown;
    ASSERT_EQ(s.EnterNext(U("  Student1 \t"), U("alpha1"), &shown), TEnterOutcome::Accepted)
        << p.Texts().join("|").toStdString();
    EXPECT_EQ(shown, U("student1"));
    EXPECT_TRUE(p.sink.entries.empty());
    EXPECT_EQ(p.ResFiles(), QStringList{"2025_03_07_0A1B2C3D4E5F60718293A4B5C6D7E8F9.res"});
    EXPECT_EQ(p.ctx.ResFileName, p.ResBase() + "/2025_03_07_0A1B2C3D4E5F60718293A4B5C6D7E8F9.res");
    EXPECT_TRUE(p.resDb.connected());
    EXPECT_TRUE(p.ctx.Run.TestInProgress());

    // Text in the record is held as CP1251 bytes, so Cyrillic fields are converted before
    // comparing, while pure ASCII ones have the same bytes either way and are compared directly.
    const TStudentRecord& st = p.ctx.Student;
    EXPECT_EQ(st.UserLogin, "student1");
    EXPECT_EQ(FromCp1251(st.UserFio), U("Иванов Иван Иванович"));
    EXPECT_EQ(st.SpecKod, "010400");
    EXPECT_EQ(FromCp1251(st.SpecName), U("Прикладная математика и информатика"));
    EXPECT_EQ(FromCp1251(st.GroupName), U("ПМ-101"));
    EXPECT_EQ(FromCp1251(st.SubjName), U("Физика"));
    EXPECT_EQ(FromCp1251(st.GosSubjName), U("Физика"));
    EXPECT_EQ(st.SubjId, 1);
    EXPECT_EQ(st.PimId, 1);
    EXPECT_EQ(st.SpecPimId, 1);
    EXPECT_EQ(st.VuzKod, 1001);
    EXPECT_EQ(st.TestMode, "total");
    EXPECT_EQ(st.SolTime, 60);
    EXPECT_EQ(st.CycleId, 2);
    EXPECT_EQ(st.TestSetKeys.size(), 14u) << "one key per task set of the structure";
    for (const std::string& k : st.TestSetKeys) EXPECT_EQ(k.size(), 8u);
    // Acceptance only prepares this line, with the full path of the results file in it; the log
    // itself is still untouched.
    EXPECT_EQ(FromCp1251(p.ctx.SessionStartMessage),
              U("Зарегистрирован вход student1 (файл: ") + QString::fromStdString(p.ctx.ResFileName) + ")");
    EXPECT_EQ(p.NewLog(), QString()) << "the sign-in line is written when the test starts";

    // The new file is the blank copy, accepted and stamped.
    p.resDb.detach();
    // A second connection to the file, opened only after the program's own one has let go of it.
    ResFile f(p.ctx.ResFileName);
    auto v = f.Rows("select resversion, dalmirotversion from versions");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].bytes("resversion"), "res1.7");
    EXPECT_EQ(v[0].bytes("dalmirotversion"), "t5.3.0");
    // Signing in alone adds no student to the results file.
    EXPECT_TRUE(f.Rows("select id from r_fios").empty());
}

// Two sessions in one Program, with an apostrophe in the first password and Cyrillic letters in
// the second. The second session also shows that an existing results file is used again.
TEST(SignIn, ApostropheAndCyrillicPasswords) {
    Program p("control");
    {
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U("student2"), U("o'neil")), TEnterOutcome::Accepted)
            << p.Texts().join("|").toStdString();
        EXPECT_EQ(p.ctx.Student.PartTgrps, "y");
        EXPECT_EQ(p.ctx.Student.SolTime, 25) << "the group's own time limit";
        EXPECT_EQ(FromCp1251(p.ctx.Student.GosSubjName), U("Общая физика"));
    }
    // The first acceptance left a test in progress; the run is set idle by hand so that the second
    // session starts from rest.
    p.ctx.Run.Phase = RunPhase::Idle;
    {
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U("student3"), U("ммт2")), TEnterOutcome::Accepted)
            << p.Texts().join("|").toStdString();
        const TStudentRecord& st = p.ctx.Student;
        EXPECT_EQ(st.TestMode, "mmt");
        EXPECT_EQ(st.SolTime, 80);
        EXPECT_EQ(st.GosSubjName, "");
        EXPECT_EQ(st.CycleId, 2) << "both subjects of the task groups are in cycle 2";
    }
    EXPECT_EQ(p.ResFiles().size(), 1) << "the second session goes into the file made for the first";
}

// The counterpart of the cycle check for student3 above: with both subjects in cycle 2 the record
// says 2, and with one of them moved to cycle 1 there is no common value, so it says 0. The time
// limit stays at 80.
TEST(SignIn, MultiSubjectTestOverTwoCyclesHasCycleZero) {
    kamkit::KitOptions o;
    o.extraSql = {"UPDATE s_subjs SET cycleid = 1 WHERE id = 4"};
    Program p("control", o);
    TSignIn s(p.Env());
    ASSERT_EQ(s.EnterNext(U("student3"), U("ммт2")), TEnterOutcome::Accepted);
    EXPECT_EQ(p.ctx.Student.CycleId, 0);
    EXPECT_EQ(p.ctx.Student.SolTime, 80);
}

// The subject's name in the state standard: the first row of the student's subject and speciality,
// the subject's own name when there is none or it is empty.
TEST(SignIn, StandardsSubjectNameIsTheFirstRowOfTheSubjectAndSpeciality) {
    struct Case {
        const char* name;
        std::vector<std::string> sql;
        const char* expected;
    };
    // In "first of two" the existing row is renamed and a second one is inserted after it, so the
    // expected name shows that the later row is ignored. The last two cases reach the fallback by
    // different ways, a missing row and a row with an empty name.
    const std::vector<Case> cases = {
        {"own row",
         {W("UPDATE s_goscontents SET subjname = 'Физика ГОС' WHERE subjid = 1 AND speckod = '010400'")},
         "Физика ГОС"},
        {"first of two",
         {W("UPDATE s_goscontents SET subjname = 'Первая' WHERE subjid = 1 AND speckod = '010400'"),
          W("INSERT INTO s_goscontents (subjid, speckod, subjname) VALUES (1, '010400', 'Вторая')")},
         "Первая"},
        {"other speciality only",
         {"DELETE FROM s_goscontents WHERE subjid = 1 AND speckod = '010400'"},
         "Физика"},
        {"empty name",
         {"UPDATE s_goscontents SET subjname = '' WHERE subjid = 1 AND speckod = '010400'"},
         "Физика"},
    };
    // The SQL is part of the kit's options, so each case needs a program directory of its own. The
    // trace names the case, since the ASSERT below ends the whole test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kamkit::KitOptions o;
        o.extraSql = c.sql;
        Program p("control", o);
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
        EXPECT_EQ(FromCp1251(p.ctx.Student.GosSubjName), U(c.expected));
    }
}

TEST(SignIn, CyrillicLoginIsFoundFromCapitalsAndBlanks) {
    kamkit::KitOptions o;
    o.extraSql = {W("UPDATE p_fios SET name = 'иванов-ё' WHERE id = 1")};
    Program p("control", o);
    TSignIn s(p.Env());
    QString shown;
    // Ё is the letter to watch: in CP1251 it lies outside the unbroken run А to Я, so lower-casing
    // by that range alone would miss it and the login would not be found.
    ASSERT_EQ(s.EnterNext(U(" \tИВАНОВ-Ё  "), U("alpha1"), &shown), TEnterOutcome::Accepted)
        << p.Texts().join("|").toStdString();
    EXPECT_EQ(shown, U("иванов-ё"));
    EXPECT_EQ(p.ctx.Student.UserLogin, W("иванов-ё"));
}

// The blob begins with the key text, and what follows is cut into keys of 8 bytes. Nothing after
// the key text gives an empty list and still signs in. Twenty bytes give ABCDEFGH and 12345678,
// and the remaining "wxyz" is dropped.
TEST(SignIn, KeyBlobOfExactlyTheKeyTextAndOfTwentyMoreBytes) {
    const std::string extra = "ABCDEFGH12345678wxyz";  // two keys and four trailing bytes
    kamkit::KitOptions o;
    // The key text is the password with its apostrophes doubled, so o'neil appears here as the
    // seven bytes o''neil.
    o.extraSql = {SetKeysSql(1, "alpha1", "alpha1"), SetKeysSql(2, "o''neil", "o''neil" + extra)};
    Program p("control", o);
    {
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
        EXPECT_TRUE(p.ctx.Student.TestSetKeys.empty());
    }
    {
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U("student2"), U("o'neil")), TEnterOutcome::Accepted);
        EXPECT_EQ(p.ctx.Student.TestSetKeys, (std::vector<std::string>{"ABCDEFGH", "12345678"}));
    }
}

// The limit of 56 applies to the key text after doubling, not to the typed password: 28
// apostrophes make 56 bytes and pass, while 29 make 58 and fail just as 57 plain letters do.
TEST(SignIn, KeyTextOfFiftySixBytesSignsInAndFiftySevenTakesTheCode22Path) {
    const std::string p56(56, 'k');
    const std::string q28(28, '\'');  // doubled: 56 bytes of key text
    kamkit::KitOptions o;
    o.extraSql = {SetKeysSql(1, p56, p56), SetKeysSql(2, q28 + q28, q28 + q28)};
    {
        // One started program at a time: the engine's file routines serve one task database.
        Program p("control", o);
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), QString::fromStdString(p56)), TEnterOutcome::Accepted);
        TSignIn s2(p.Env());
        EXPECT_EQ(s2.EnterNext(U("student2"), QString::fromStdString(q28)), TEnterOutcome::Accepted);
    }
    for (const std::string& pw : {std::string(57, 'k'), std::string(29, '\'')}) {
        Program q("control", o);
        TSignIn s(q.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), QString::fromStdString(pw)), TEnterOutcome::Ending);
        EXPECT_TRUE(q.sink.terminateRequested);
        EXPECT_EQ(q.Texts(), QStringList{U("Код 22. Ошибка при проверке логина пароля.")});
        // The log line carries the cause after the message; the box shows the message alone.
        EXPECT_TRUE(q.NewLog().contains(U("Код 22. Ошибка при проверке логина пароля. Invalid key size")))
            << q.NewLog().toStdString();
        EXPECT_FALSE(q.ctx.Run.TestInProgress());
    }
}

// A NULL blob is treated as a damaged task base, not as a wrong password, so the outcome is Ending
// instead of Stay and no results file is made.
TEST(SignIn, EmptyKeyBlobEndsTheProgramWithCode141) {
    kamkit::KitOptions o;
    o.extraSql = {"UPDATE p_fios SET tsetskeys = NULL WHERE id = 1"};
    Program p("control", o);
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    const QString m = U("Код 14.1. База тестовых заданий (base.kam) повреждена.");
    EXPECT_EQ(p.Texts(), QStringList{m});
    EXPECT_TRUE(p.NewLog().contains(m));
    EXPECT_FALSE(p.log.isOpen());
    EXPECT_TRUE(p.sink.terminateRequested);
    EXPECT_TRUE(p.ResFiles().isEmpty());
}

TEST(SignIn, RelogAfterCancelReplacesTheSubjectName) {
    // The second student's subject has no state-standard row: its own name is shown.
    kamkit::KitOptions o;
    o.extraSql = {"DELETE FROM s_goscontents WHERE subjid = 1 AND speckod = '140100'"};
    Program p("control", o);
    TSignIn a(p.Env());
    ASSERT_EQ(a.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_EQ(FromCp1251(p.ctx.Student.GosSubjName), U("Физика"));
    // Both students end up with "Физика", so a value left over from the first would go unnoticed.
    // This text belongs to neither and must be overwritten.
    p.ctx.Student.GosSubjName = W("Прежнее название");
    TSignIn b(p.Env());
    ASSERT_EQ(b.EnterNext(U("student2"), U("o'neil")), TEnterOutcome::Accepted);
    EXPECT_EQ(FromCp1251(p.ctx.Student.GosSubjName), U("Физика"));
}

TEST(SignIn, NormaliseLogin) {
    // Control characters, DEL and the no-break space are trimmed like blanks. The \x01 escape ends
    // at the S only because S is no hex digit; a login starting with a to f would be swallowed by
    // it.
    EXPECT_EQ(NormaliseLogin(U(" \t\r\n\x01Student1\x7f \u00a0")), U("student1"));
    EXPECT_EQ(NormaliseLogin(U("ПЕТРОВ Ёж")), U("петров ёж"));
    EXPECT_EQ(NormaliseLogin(U("a b")), U("a b")) << "inner blanks stay";
}

// The GUID loses its braces and hyphens. Month and day are padded to two digits, but the year is
// not: 987 stays three digits long.
TEST(SignIn, ResultsFileNameForm) {
    EXPECT_EQ(ResFileNameFor(QDate(2025, 1, 9), "{12345678-9ABC-DEF0-1234-56789ABCDEF0}"),
              "2025_01_09_123456789ABCDEF0123456789ABCDEF0.res");
    EXPECT_EQ(ResFileNameFor(QDate(987, 12, 31), "{00000000-0000-0000-0000-000000000000}"),
              "987_12_31_00000000000000000000000000000000.res");
}

TEST(SignIn, RealGuidsGiveDistinctWellFormedNames) {
    Program p("control");
    // Built by hand because p.Env() would bring the fixed date and GUID; the members left out keep
    // their defaults.
    SignInEnv e{p.ctx, p.log, p.sink, p.taskDb, p.resDb, &p.sleeper};  // platform GUID and date
    TSignIn s(e);
    ASSERT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    const QStringList files = p.ResFiles();
    ASSERT_EQ(files.size(), 1);
    const QDate d = QDate::currentDate();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1_%2_%3_[0-9A-F]{32}\\.res$")
                                       .arg(d.year())
                                       .arg(d.month(), 2, 10, QLatin1Char('0'))
                                       .arg(d.day(), 2, 10, QLatin1Char('0')))
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
}

// After the exit path both databases and the log are closed, and the closing line is the last in
// the log, so it has to be written before the log is shut.
TEST(SignIn, ExitPathLogsAndClosesEverything) {
    Program p("control");
    TSignIn s(p.Env());
    ASSERT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    SignInEnv e = p.Env();
    RunExitPath(e);
    EXPECT_TRUE(p.ctx.ExitRequested);
    EXPECT_FALSE(p.taskDb.connected());
    EXPECT_FALSE(p.resDb.connected());
    EXPECT_FALSE(p.log.isOpen());
    EXPECT_TRUE(p.NewLog().endsWith(U("Работа программы завершена\r\n"))) << p.NewLog().toStdString();
}

}  // namespace
}  // namespace dm::test
