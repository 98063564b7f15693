// A temporary file left in ResBase by a run killed while making a results file does not stop a sign-in.
#include <QDir>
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

// Leftovers are removed at the next sign-in, whether or not it makes a file; other files stay.
TEST(ResLeftover, TheNextSignInRemovesTheLeftovers) {
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "beside a results file" : "in an empty ResBase");
        Program p("control");
        if (withFile) MakeBlankRes(p, "2024_01_01_A.res");
        WriteJunk(p.ResBase() + "/2024_02_01_B.res.part");
        WriteJunk(p.ResBase() + "/notes.txt");
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(p.ResBase() + "/2024_02_01_B.res.part")));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(p.ResBase() + "/notes.txt")));
    }
}

// A blank copy the engine cannot open (the key file spoilt after the start-up's check): Код 16 with
// the engine's text in the log, and no file left in ResBase.
TEST(ResLeftover, ACopyTheEngineCannotOpenIsNotLeft) {
    Program p("control");
    {
        QFile f(QString::fromStdString(p.dir + "/dalmirot.bin"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(14));  // the blank follows the 14-byte header
        f.write(QByteArray(1024, 'x'));
    }
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    EXPECT_EQ(p.Texts(), QStringList{U("Код 16. Ошибка подключения к базе результатов (*.res).")});
    EXPECT_TRUE(p.sink.terminateRequested);
    EXPECT_TRUE(p.ResFiles().isEmpty()) << p.ResFiles().join(",").toStdString();
    EXPECT_TRUE(QDir(QString::fromStdString(p.ResBase())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(p.NewLog().contains(U("Код 16. Ошибка подключения к базе результатов (*.res). ") + "file "))
        << p.NewLog().toStdString();
}

}  // namespace
}  // namespace dm::test
