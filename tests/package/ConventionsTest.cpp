// Debian's conventions for the package: every command answers --help and --version without a display,
// its manual page, the copyright file and the changelog, the hardened programs, lintian without an
// error, and the windows' captions drawn whole with only the fonts the package depends on.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PackageKit.h"
#include "ProgramDir.h"

namespace dm::test {
namespace {

// Each name serves as the file name in Bin(), as the first word of the --version output and as the
// manual page's name, so a command added here needs all three in the package.
const char* const kCommands[] = {"dalmirot", "kamkit", "dalmirot-results", "dalmirot-station-setup",
                                 "dalmirot-room"};

// The trailing slash lets a command's name be appended directly. The first call in a process
// unpacks the package.
std::string Bin() { return UnpackedPackage() + "/opt/dalmirot/bin/"; }

// Runs a packed command as on a console: no display, no platform chosen.
CommandResult Console(const std::string& command, const std::string& arg) {
    // With /dev/null as its input, a command that reads gets end of file at once instead of
    // hanging the test. The argument goes to the shell unquoted, so it must be a plain word such
    // as --help.
    return Sh("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quoted(Bin() + command) + " " + arg +
              " </dev/null");
}

TEST(Conventions, EveryCommandAnswersVersionAndHelpWithoutADisplay) {
    for (const char* c : kCommands) {
        const CommandResult v = Console(c, "--version");
        EXPECT_EQ(v.exitCode, 0) << c << ": " << v.output;
        // The whole output is compared, and Sh merges stderr into it, so a stray warning on either
        // stream fails here.
        EXPECT_EQ(v.output, std::string(c) + " " + DM_VERSION + "\n") << c;
        const CommandResult h = Console(c, "--help");
        EXPECT_EQ(h.exitCode, 0) << c << ": " << h.output;
        // rfind with position 0 can match only at the very start, so this asks whether the text
        // begins with the words. The other tests use the same form.
        EXPECT_EQ(h.output.rfind("usage: ", 0), 0u) << c << ": " << h.output;
        EXPECT_NE(h.output.find("--version"), std::string::npos) << c;
        EXPECT_NE(h.output.find("exit status: 0 "), std::string::npos) << c << " documents no exit codes";
    }
}

TEST(Conventions, EveryCommandHasAManualPageWithItsExitStatus) {
    for (const char* c : kCommands) {
        const std::string page = UnpackedPackage() + "/usr/share/man/man1/" + c + ".1.gz";
        // ASSERT leaves the whole test, so after a missing page the remaining commands go
        // unchecked.
        ASSERT_TRUE(Facts(page).exists) << page;
        const CommandResult text = Sh("zcat " + Quoted(page));
        ASSERT_EQ(text.exitCode, 0) << text.output;
        EXPECT_NE(text.output.find(".SH EXIT STATUS"), std::string::npos) << c;
        EXPECT_NE(text.output.find(std::string("\"dalmirot ") + DM_VERSION + "\""), std::string::npos) << c;
        // groff's own warnings about the page, none expected.
        const CommandResult render = Sh("zcat " + Quoted(page) + " | groff -man -Tutf8 -ww -z");
        // The pipeline's exit status is groff's; that zcat can read the page was settled above.
        // With -z groff prints no formatted text, so whatever output is left is a complaint.
        EXPECT_EQ(render.exitCode, 0) << c;
        EXPECT_EQ(render.output, "") << c;
    }
}

TEST(Conventions, CopyrightIsMachineReadableAndTheChangelogNamesThisVersion) {
    const std::string doc = UnpackedPackage() + "/usr/share/doc/dalmirot/";
    const std::string copyright = ReadAll(doc + "copyright");
    EXPECT_EQ(
        copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u);
    // The newlines in the patterns tie a field to the start of its line; the holder's name may
    // stand anywhere.
    for (const char* field : {"\nFiles: *\n", "\nCopyright: ", "Dalmirot developers", "\nLicense: Expat\n"})
        EXPECT_NE(copyright.find(field), std::string::npos) << field;
    const std::string license = ReadAll(std::string(DM_SOURCE_DIR) + "/LICENSE");
    EXPECT_EQ(license.rfind("MIT License\n", 0), 0u);
    EXPECT_NE(license.find("Dalmirot developers"), std::string::npos);
    const CommandResult log = Sh("zcat " + Quoted(doc + "changelog.Debian.gz"));
    ASSERT_EQ(log.exitCode, 0) << log.output;
    // Matching at position 0 makes this version the newest entry, not merely one that is mentioned
    // somewhere.
    EXPECT_EQ(log.output.rfind(std::string("dalmirot (") + DM_DEB_VERSION + ") ", 0), 0u) << log.output;
    // dpkg-parsechangelog is given an unpacked copy, and its answer shows that the entry also
    // parses, beyond the plain text match above.
    const std::string plain = MakeTempDir("changelog") + "/changelog";
    WriteAll(plain, log.output);
    const CommandResult parsed = Sh("dpkg-parsechangelog -l " + Quoted(plain) + " -S Version");
    EXPECT_EQ(parsed.output, std::string(DM_DEB_VERSION) + "\n");
}

std::vector<std::string> Programs() {
    std::vector<std::string> out;
    // Programs are told by their first four bytes, so scripts in the folder are left out. The
    // literal is in two pieces because a \x escape takes every hex digit that follows: written as
    // one, the E would join 7f.
    for (const auto& e : std::filesystem::directory_iterator(Bin()))
        if (ReadAll(e.path().string())
                .rfind("\x7f"
                       "ELF",
                       0) == 0)
            out.push_back(e.path().string());
    return out;
}

TEST(Conventions, ProgramsArePositionIndependentWithFullRelroAndTheStackProtector) {
    const std::vector<std::string> programs = Programs();
    // Without a minimum, an empty list would let the loop below pass without checking anything.
    ASSERT_GE(programs.size(), 4u);
    for (const std::string& exe : programs) {
        // A position-independent program has the ELF type DYN; one linked to a fixed address shows
        // EXEC.
        EXPECT_NE(Sh("readelf -hW " + Quoted(exe)).output.find("DYN ("), std::string::npos)
            << exe << ": no PIE";
        EXPECT_NE(Sh("readelf -lW " + Quoted(exe)).output.find("GNU_RELRO"), std::string::npos) << exe;
        // Full RELRO takes both the segment checked above and binding at start-up, since lazy
        // binding must keep part of the offset table writable. The linker can record this in
        // either of two dynamic entries, which readelf prints differently, so one of them is
        // enough.
        const std::string dynamic = Sh("readelf -dW " + Quoted(exe)).output;
        EXPECT_TRUE(dynamic.find("BIND_NOW") != std::string::npos ||
                    dynamic.find("Flags: NOW") != std::string::npos)
            << exe << ": bound lazily";
        // The dynamic symbols are read because they remain in a stripped program.
        const std::string symbols = Sh("readelf --dyn-syms -W " + Quoted(exe)).output;
        EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << exe << ": no stack protector";
        // The buffer checks need optimisation: a Debug tree builds without them.
        if (std::string(DM_BUILD_TYPE) != "Debug") {
            // The @ begins the symbol's version, so this matches names ending in _chk, such as
            // __memcpy_chk@GLIBC, but not __stack_chk_fail, which is found in every build type.
            EXPECT_NE(symbols.find("_chk@"), std::string::npos) << exe << ": not built with _FORTIFY_SOURCE";
        }
    }
}

TEST(Conventions, LintianFindsNoErrorAndTheOptTreeIsOverriddenWithItsReason) {
    const std::string overrides = ReadAll(UnpackedPackage() + "/usr/share/lintian/overrides/dalmirot");
    // The leading newline means that the override cannot be the file's first line, which fits the
    // next check: a comment opens the file.
    EXPECT_NE(overrides.find("\ndalmirot: dir-or-file-in-opt"), std::string::npos) << overrides;
    EXPECT_EQ(overrides.rfind("# ", 0), 0u) << "the reason comes first";
    // Overridden tags are listed too ("O:"), which lintian's exit status then counts: its lines judge.
    const CommandResult l = Sh("lintian --show-overrides " + Quoted(BuiltPackage()));
    int errors = 0;
    for (const QString& line : QString::fromStdString(l.output).split('\n')) {
        // Warnings and overridden tags pass. A breakdown inside lintian counts as an error, as it
        // need not produce any "E: " line.
        const bool error =
            line.startsWith(QStringLiteral("E: ")) || line.contains(QStringLiteral("internal error"));
        errors += error;
        EXPECT_FALSE(error) << line.toStdString();
    }
    EXPECT_EQ(errors, 0) << l.output;
    // Output without any tags would pass the loop above; this line shows that lintian did examine
    // the package and applied the override.
    EXPECT_NE(l.output.find("O: dalmirot: dir-or-file-in-opt"), std::string::npos) << l.output;
}

// A font configuration holding only the folders of fonts the package depends on.
std::string DeclaredFontsConfig(std::set<std::string>* packages) {
    // The names come from the built package's own control data, so a font dropped from the
    // dependencies disappears from the configuration too.
    const CommandResult depends = Sh("dpkg-deb -f " + Quoted(BuiltPackage()) + " Depends");
    std::set<std::string> dirs;
    for (const QString& item : QString::fromStdString(depends.output).split(',', Qt::SkipEmptyParts)) {
        // An item like " fonts-liberation (>= 2)" is trimmed and cut at the first blank, giving
        // "fonts-liberation".
        const std::string name = item.trimmed().section(' ', 0, 0).toStdString();
        if (name.rfind("fonts-", 0) != 0) continue;
        packages->insert(name);
        // dpkg -L knows only packages installed on the testing machine, so the fonts must be
        // installed there. Cutting the last part of each path leaves its folder, and the set keeps
        // a folder once however many fonts it holds.
        for (const QString& f : QString::fromStdString(Sh("dpkg -L " + Quoted(name)).output).split('\n'))
            if (f.endsWith(QStringLiteral(".ttf"))) dirs.insert(f.section('/', 0, -2).toStdString());
    }
    const std::string home = MakeTempDir("fontconf");
    // The file includes no other configuration, so fonts elsewhere on the machine stay invisible.
    // The cache goes in the temporary folder as well.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& d : dirs) xml += "  <dir>" + d + "</dir>\n";
    xml += "  <cachedir>" + home + "/cache</cachedir>\n</fontconfig>\n";
    WriteAll(home + "/fonts.conf", xml);
    return home + "/fonts.conf";
}

TEST(Conventions, TheWindowsCaptionsFitWithOnlyTheDeclaredFonts) {
    std::set<std::string> packages;
    const std::string config = DeclaredFontsConfig(&packages);
    EXPECT_TRUE(packages.count("fonts-liberation")) << "the windows ask for Liberation Sans first";
    // Asking fontconfig first separates a missing font from a caption that does not fit.
    const CommandResult listed = Sh("FONTCONFIG_FILE=" + Quoted(config) + " fc-list : family");
    EXPECT_NE(listed.output.find("Liberation Sans"), std::string::npos) << listed.output;
    const CommandResult run = Sh("FONTCONFIG_FILE=" + Quoted(config) +
                                 " DM_CAPTION_FAMILY='Liberation Sans' QT_QPA_PLATFORM=offscreen " +
                                 Quoted(DM_FLOW_UI_EXE) + " --gtest_filter='CaptionFit.*'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A filter that matches no test also exits with 0, so the count is checked too. It must be
    // changed when a CaptionFit test is added or removed.
    EXPECT_NE(run.output.find("[  PASSED  ] 2 tests"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace dm::test
