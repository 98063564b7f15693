// The coded failures of the sign-in: each ends the program (the sink told to end, which is exit code 1
// in the running program), shows its one box and logs its line with the cause after it, the cause's
// line breaks as CR LF.
#include <QFile>
#include <functional>

#include "SignInFixture.h"
#include "signin/Rehearsal.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

struct EndingCase {
    const char* name;
    const char* materials;
    std::function<TEnterOutcome(Program& p)> run;
    const char* box;
    const char* logLine;  // the cause follows it
};

TEnterOutcome ControlSignIn(Program& p) { return TSignIn(p.Env()).EnterNext(U("student1"), U("alpha1")); }

const EndingCase kCases[] = {
    {"DamagedResultsFile", "control",
     [](Program& p) {
         QFile f(QString::fromStdString(p.ResBase() + "/2025_01_01_A.res"));
         EXPECT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(8192, 'z'));
         f.close();
         return ControlSignIn(p);
     },
     "Код 16. Ошибка подключения к базе результатов (*.res).",
     "Код 16. Ошибка подключения к базе результатов (*.res). file "},
    {"TaskDatabaseGoneAtTheSignIn", "control",
     [](Program& p) {
         p.taskDb.detach();
         return ControlSignIn(p);
     },
     "Код 22. Ошибка при проверке логина пароля.", "Код 22. Ошибка при проверке логина пароля. database"},
    {"TaskDatabaseGoneAtTheRehearsalEntry", "rehearsal",
     [](Program& p) {
         const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
         EXPECT_FALSE(l.SpecCodes.empty());
         EXPECT_FALSE(l.SubjIds.empty());
         p.taskDb.detach();
         return TRehearsalEntry(p.Env(), l).EnterNext(0, 0, U("Пётр"));
     },
     "Код 23. Ошибка при проверке наличия тестовых материалов.",
     "Код 23. Ошибка при проверке наличия тестовых материалов. database"},
};

class CodedEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CodedEnding, EndsLoggedWithItsCause) {
    const EndingCase& c = GetParam();
    Program p(c.materials);
    EXPECT_EQ(c.run(p), TEnterOutcome::Ending);
    EXPECT_EQ(p.Texts(), QStringList{U(c.box)});
    EXPECT_TRUE(p.sink.terminateRequested);
    const QString log = p.NewLog();
    EXPECT_TRUE(log.contains(U(c.logLine))) << log.toStdString();
    EXPECT_FALSE(log.contains(U("Работа программы завершена"))) << "not the exit path";
    for (qsizetype i = log.indexOf('\n'); i >= 0; i = log.indexOf('\n', i + 1))
        EXPECT_EQ(log[i - 1], QLatin1Char('\r')) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, CodedEnding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm::test
