// A results file that carries code of its own (triggers and the like, aimed at another station's file)
// is of another schema: the sign-in ends with code 13 before anything of the file runs.
#include <chrono>

#include "HostileDb.h"
#include "SignInFixture.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

// Compared whole against the single box text, and used as the prefix of the expected log line.
const char kCode13[] = "Код 13. Старая версия базы результатов (*.res).";

// Another station's results file, outside this station's ResBase.
struct OtherStation {
    // dir stands before file because members are initialised in the order they are declared, and
    // the initialiser of file calls dir.file().
    TempDir dir{"station2"};
    std::string file;
    explicit OtherStation(const Program& p) : file(dir.file("2025_03_07_B.res")) {
        if (!CreateBlankResBase(p.dir + "/dalmirot.bin", file)) ADD_FAILURE() << "blank copy failed";
    }
};

TEST(ForeignCode, ResultsFileWithCodeOfItsOwnEndsTheSignInWithCode13) {
    // Each plant gets a new Program and a new other station, so neither a trigger nor a row from
    // one plant can affect the next.
    for (const HostilePlant& plant : HostilePlants()) {
        SCOPED_TRACE(plant.name);
        Program p("control");
        OtherStation other(p);
        const std::string attacker = MakeBlankRes(p, "2025_03_07_A.res");
        plant.plant(attacker, other.file);
        // Counted after the planting and before the sign-in, so rows written by the planting
        // itself are not taken for rows written by the sign-in.
        const int planted = PlantedRows(other.file);
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
        EXPECT_EQ(p.Texts(), QStringList{U(kCode13)});
        // The cause is the path of the refused file, a colon and the plant's own found text, so
        // the line tells which file was refused and for what.
        EXPECT_TRUE(
            p.NewLog().contains(U(kCode13) + " " + QString::fromStdString(attacker) + ": " + U(plant.found)))
            << p.NewLog().toStdString();
        EXPECT_TRUE(p.sink.terminateRequested);
        EXPECT_FALSE(p.resDb.connected());
        EXPECT_FALSE(p.ctx.Run.TestInProgress());
        EXPECT_EQ(PlantedRows(other.file), planted) << "the other station's file was written";
    }
}

TEST(ForeignCode, AnEndlessOnConnectTriggerNeverRuns) {
    Program p("control");
    const std::string attacker = MakeBlankRes(p, "2025_03_07_A.res");
    PlantEndlessOnConnect(attacker);
    // A steady clock is used so that a change of the system time during the sign-in cannot alter
    // the measured span.
    const auto start = std::chrono::steady_clock::now();
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(p.Texts(), QStringList{U(kCode13)});
    EXPECT_TRUE(p.NewLog().contains(U(kCode13) + " ") && p.NewLog().contains(U(".res: trigger DM_FOREVER")))
        << p.NewLog().toStdString();
}

TEST(ForeignCode, ExtraTablesAndProceduresStayAllowed) {
    Program p("control");
    OtherStation other(p);
    const std::string file = MakeBlankRes(p, "2025_03_07_A.res");
    PlantIdleProcedure(file, other.file);
    TSignIn s(p.Env());
    // The counterpart of the refusals above: a procedure that nothing calls does not make the file
    // one of another schema, and the file is taken for the session.
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_TRUE(p.sink.entries.empty()) << p.Texts().join("|").toStdString();
    EXPECT_EQ(p.ctx.ResFileName, file);
    p.resDb.detach();
    EXPECT_EQ(PlantedRows(other.file), 0);
}

}  // namespace
}  // namespace dm::test
