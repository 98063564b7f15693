// A temporary file left in ResBase by a run killed while making a results file does not stop a sign-in.
#include <QFile>

#include "SignInFixture.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

void WriteJunk(const std::string& path) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(50000, 'z'));  // the first pages of a copy, cut off
}

int ForcedWritesOf(const std::string& path) {
    ResFile f(path);
    return f.Rows("select mon$forced_writes as fw from mon$database").at(0).int32("fw");
}

TEST(ResLeftover, SignInCreatesAProperFileBesideALeftover) {
    const std::string name = ResFileNameFor(QDate(2025, 3, 7), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    // A leftover of another run, and one under the very name this sign-in makes.
    for (const std::string& leftover : {std::string("2025_03_06_OTHER.res.part"), name + ".part"}) {
        SCOPED_TRACE(leftover);
        Program p("control");
        WriteJunk(p.ResBase() + "/" + leftover);
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
        EXPECT_TRUE(p.sink.entries.empty());
        EXPECT_EQ(p.ctx.ResFileName, p.ResBase() + "/" + name);
        EXPECT_EQ(p.ResFiles(), QStringList{QString::fromStdString(name)});
        p.resDb.detach();
        EXPECT_EQ(ResFile(p.ctx.ResFileName).Count("versions"), 1);
        EXPECT_EQ(ForcedWritesOf(p.ctx.ResFileName), 1) << "results files are written synchronously";
    }
}

TEST(ResLeftover, SignInFindsTheExistingFilePastALeftover) {
    Program p("control");
    const std::string a = MakeBlankRes(p, "2024_01_01_A.res");
    WriteJunk(p.ResBase() + "/2024_02_01_B.res.part");
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_TRUE(p.sink.entries.empty());
    EXPECT_EQ(p.ctx.ResFileName, a);
    EXPECT_EQ(p.ResFiles(), QStringList{"2024_01_01_A.res"});
}

}  // namespace
}  // namespace dm::test
