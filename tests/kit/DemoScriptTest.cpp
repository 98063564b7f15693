// scripts/demo over this build tree's client and kit, without a display: it makes the program directory
// and keeps its results files, unless --fresh asks for a clean start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "ProgramDir.h"

namespace {

struct ScriptRun {
    // Stays -1 if the script does not start or finish in time, which no expected exit code
    // matches.
    int exitCode = -1;
    QString output;
};

ScriptRun Demo(const QString& out, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DM_DEMO_BUILD", QStringLiteral(DM_BINARY_DIR));
    env.insert("DM_DEMO_OUT", out);
    // Both display variables go, so the script takes its path without a display even when the
    // tests run on a desktop.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DM_SOURCE_DIR "/scripts/demo"), args);
    ScriptRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits again after the kill so that the process has ended before its QProcess is
        // destroyed.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// A missing folder also gives an empty list, so an empty result alone does not show that ResBase
// exists.
QStringList ResFiles(const QString& out) { return QDir(out + "/ResBase").entryList({"*.res"}, QDir::Files); }

// QFile creates no folders, so a script run must have made ResBase and Logs first. A failed ASSERT
// leaves this helper but not the calling test.
void Plant(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("results of an earlier day");
}

TEST(DemoScript, KeepsTheResultsFilesUnlessFresh) {
    const QString out = QString::fromStdString(MakeTempDir("demo-script")) + "/prog";

    ScriptRun r = Demo(out, {"--fresh", "rehearsal"});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/dalmirot"));
    EXPECT_TRUE(QFile::exists(out + "/KamBase/base.kam"));
    EXPECT_TRUE(r.output.contains("xvfb-run")) << "says how to run it without a display";

    Plant(out + "/ResBase/PC1_2024_05_20.res");
    Plant(out + "/Logs/PC1.log");
    r = Demo(out, {"rehearsal"});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_EQ(ResFiles(out), QStringList{"PC1_2024_05_20.res"}) << "a plain run keeps the results";

    // Here the option follows the mode, while the first run put it before; both orders must be
    // accepted.
    r = Demo(out, {"rehearsal", "--fresh"});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(ResFiles(out).isEmpty());
    EXPECT_TRUE(QFile::exists(out + "/Logs/PC1.log")) << "only the results go";
    EXPECT_TRUE(QFile::exists(out + "/KamBase/base.kam"));

    // A near miss of --fresh must end with the usage text and code 2, not be ignored or taken as a
    // mode.
    r = Demo(out, {"--refresh"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.output.contains("usage: scripts/demo [--fresh] [control|rehearsal]"))
        << r.output.toStdString();
}

}  // namespace
