// The Debian package as dpkg sees it: its control fields, its files with owners and modes, and
// dependencies that name the Debian package of every library the programs load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PackageKit.h"
#include "ProgramDir.h"

namespace dm::test {
namespace {

// Asks dpkg-deb, dpkg and dpkg-query about the built package, parses the text they print into
// small structs and maps, and compares these with the expected fields, modes and dependencies.
// Field() feeds Depends() and DependedNames(), while NeededLibraries() and OwnerPackages() lead
// from the package's ELF programs to the names of the packages that own their libraries, which
// must be among the declared ones. The tests share one built and one unpacked package and only
// read them; whatever is installed or rebuilt goes into temporary folders. The two tests that
// install need root and skip themselves without it.
std::string Trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The name goes into the command line unquoted, so callers pass plain field names. A failed query
// is reported but does not end the test, since the ASSERT macros work only in functions returning
// void; the caller then gets dpkg-deb's message as the value.
std::string Field(const std::string& name) {
    const CommandResult r = Sh("dpkg-deb -f " + Quoted(BuiltPackage()) + " " + name);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Trimmed(r.output);
}

// "libc6 (>= 2.34)" becomes name "libc6", op ">=" and version "2.34".
struct Dependency {
    std::string name, op, version;  // op and version empty when unversioned
};

std::vector<Dependency> Depends() {
    std::vector<Dependency> out;
    // Skipping empty parts makes an empty Depends field an empty list instead of one dependency
    // without a name.
    for (const QString& item : QString::fromStdString(Field("Depends")).split(',', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        Dependency d;
        // In "libc6 (>= 2.34)" the bracket is at index 6, so the name is the first six characters,
        // "libc6 ", trimmed. Without a bracket indexOf gives -1 and the whole item is the name.
        const qsizetype open = t.indexOf('(');
        d.name = t.left(open < 0 ? t.size() : open).trimmed().toStdString();
        if (open >= 0) {
            // What follows the bracket is ">= 2.34)"; chopped(1) drops the closing bracket, and
            // the split leaves the operator and the version. Anything but two words leaves both
            // fields empty, which the users of the list take as unversioned.
            const QStringList c = t.mid(open + 1).chopped(1).trimmed().split(' ', Qt::SkipEmptyParts);
            if (c.size() == 2) d.op = c[0].toStdString(), d.version = c[1].toStdString();
        }
        out.push_back(d);
    }
    return out;
}

// A package may be listed twice, for instance with a lower and an upper bound; the set keeps one
// name, enough for asking whether it is declared at all.
std::set<std::string> DependedNames() {
    std::set<std::string> names;
    for (const Dependency& d : Depends()) names.insert(d.name);
    return names;
}

// The packages owning files, by path, in one query; each path is asked for with its /usr-merged twin.
std::map<std::string, std::string> OwnerPackages(const std::set<std::string>& paths) {
    std::string args;
    for (const std::string& p : paths) {
        // dpkg knows a file by the path its package recorded, while the loader may report the
        // other one on a merged system. "/usr/lib/x" is also asked for as "/lib/x" (substr(4) cuts
        // "/usr"), and "/lib/x" as "/usr/lib/x".
        const std::string twin = p.rfind("/usr/", 0) == 0 ? p.substr(4) : std::string("/usr").append(p);
        args += ' ';
        args += Quoted(p);
        args += ' ';
        args += Quoted(twin);
    }
    // The exit code of dpkg -S is not looked at: it is non-zero as soon as one path has no owner,
    // and of two twins usually only one is recorded.
    std::map<std::string, std::string> owners;
    // "pkg:arch: /path" or "pkg1, pkg2: /path"; paths no package holds are reported on stderr.
    for (const QString& line : QString::fromStdString(Sh("dpkg -S" + args).output).split('\n')) {
        // The separator is colon, blank and slash together, so the colon before the architecture
        // in "libc6:amd64: /lib/x" does not match. Lines without it are messages. The path starts
        // at sep + 2 to keep its slash.
        const qsizetype sep = line.indexOf(": /");
        if (sep < 0) continue;
        const std::string path = line.mid(sep + 2).trimmed().toStdString();
        // With several owners the first is taken, then its architecture is cut: "libc6:amd64,
        // libc6:i386" gives "libc6".
        const std::string pkg = line.left(sep).section(',', 0, 0).section(':', 0, 0).trimmed().toStdString();
        // The answer is stored under the path as it was asked for, even when dpkg named the twin,
        // so that callers can look up the loader's own path.
        for (const std::string& p : paths)
            if (path == p || path == (p.rfind("/usr/", 0) == 0 ? p.substr(4) : "/usr" + p)) owners[p] = pkg;
    }
    return owners;
}

// NEEDED libraries of an executable, each with the file the loader resolves it to.
std::map<std::string, std::string> NeededLibraries(const std::string& exe) {
    // Only the direct entries count. ldd also lists the libraries of libraries, and those are for
    // the packages in between to declare.
    std::set<std::string> needed;
    const CommandResult d = Sh("readelf -d " + Quoted(exe));
    // A line ending in "Shared library: [libc.so.6]" gives "libc.so.6]" after the first cut and
    // "libc.so.6" after the second.
    for (const QString& line : QString::fromStdString(d.output).split('\n'))
        if (line.contains("(NEEDED)")) needed.insert(line.section('[', 1).section(']', 0, 0).toStdString());
    std::map<std::string, std::string> out;
    const CommandResult l = Sh("ldd " + Quoted(exe));
    for (const QString& line : QString::fromStdString(l.output).split('\n')) {
        const QStringList w = line.trimmed().split(' ', Qt::SkipEmptyParts);
        if (w.isEmpty()) continue;
        // ldd prints either "libc.so.6 => /lib/libc.so.6 (0x...)" or, for the loader itself, just
        // "/lib64/ld-linux-x86-64.so.2 (0x...)". Taking the last path part gives a name comparable
        // with the NEEDED entry in both forms; the path is the third word when there is an arrow,
        // else the first.
        const std::string name = QString(w[0]).section('/', -1).toStdString();
        if (!needed.count(name)) continue;
        out[name] = w.size() >= 3 && w[1] == "=>" ? w[2].toStdString() : w[0].toStdString();
    }
    // A needed library that ldd did not list gets an empty path, for the caller to report.
    // try_emplace leaves the entries already found alone.
    for (const std::string& n : needed) out.try_emplace(n, std::string());
    return out;
}

std::string Architecture() { return Trimmed(Sh("dpkg --print-architecture").output); }

TEST(Package, IsNamedAfterTheProgramItsVersionAndTheMachine) {
    EXPECT_EQ(Field("Package"), "dalmirot");
    EXPECT_EQ(Field("Version"), DM_DEB_VERSION);
    // rfind with position 0 finds a match only at the very start. The hyphen belongs to the
    // prefix, so for version 5.3.0 the package version "5.3.0-1" passes and "5.3.01-1" does not.
    EXPECT_EQ(std::string(DM_DEB_VERSION).rfind(std::string(DM_VERSION) + "-", 0), 0u) << DM_DEB_VERSION;
    EXPECT_EQ(Field("Architecture"), Architecture());
    EXPECT_EQ(std::filesystem::path(BuiltPackage()).filename().string(),
              std::string("dalmirot_") + DM_DEB_VERSION + "_" + Architecture() + ".deb");
    EXPECT_FALSE(Field("Description").empty());
    // "Name <address>", an address mail can reach: not on this machine.
    const QString maintainer = QString::fromStdString(Field("Maintainer"));
    // The part after the @ needs a dot and must end in small letters, so a bare host name such as
    // root@machine is turned down.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[a-z]+>$"))
                    .match(maintainer)
                    .hasMatch())
        << maintainer.toStdString();
    EXPECT_FALSE(maintainer.contains(QStringLiteral("localhost"))) << maintainer.toStdString();
}

// One line of `dpkg-deb -c`: "drwxr-xr-x root/root 0 2026-01-01 00:00 ./opt/dalmirot/", a link with
// " -> target" after it.
struct Entry {
    std::string perms, owner, path, target;
};

// Entries are keyed by path without the trailing slash that tar listings give folders, so a test
// can name a folder and a file in the same way; Entry::path keeps the slash.
std::map<std::string, Entry> Contents() {
    std::map<std::string, Entry> out;
    const CommandResult r = Sh("dpkg-deb -c " + Quoted(BuiltPackage()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const QString& line : QString::fromStdString(r.output).split('\n', Qt::SkipEmptyParts)) {
        const QStringList w = line.split(' ', Qt::SkipEmptyParts);
        // Permissions, owner, size, date, time and path make six words, hence the path at index 5.
        // A link has eight, with the arrow at 6 and the target at 7.
        if (w.size() < 6) continue;
        Entry e{w[0].toStdString(), w[1].toStdString(), w[5].toStdString(),
                w.size() >= 8 && w[6] == "->" ? w[7].toStdString() : std::string()};
        std::string key = e.path;
        // "./opt/dalmirot/" becomes "./opt/dalmirot", and the package's top folder "./" becomes
        // ".".
        if (key.size() > 1 && key.back() == '/') key.pop_back();
        out[key] = e;
    }
    return out;
}

TEST(Package, InstallsUnderOptWithRootOwnershipAndPlainModes) {
    const std::map<std::string, Entry> contents = Contents();
    // The loop below would check nothing on an empty listing.
    ASSERT_FALSE(contents.empty());
    // Outside /opt/dalmirot only the folders and files Debian's conventions ask for.
    const std::set<std::string> debianPaths = {"./usr",
                                               "./usr/bin",
                                               "./usr/share",
                                               "./usr/share/doc",
                                               "./usr/share/doc/dalmirot",
                                               "./usr/share/doc/dalmirot/copyright",
                                               "./usr/share/doc/dalmirot/changelog.Debian.gz",
                                               "./usr/share/man",
                                               "./usr/share/man/man1",
                                               "./usr/share/lintian",
                                               "./usr/share/lintian/overrides",
                                               "./usr/share/lintian/overrides/dalmirot",
                                               "./usr/share/icons",
                                               "./usr/share/icons/hicolor",
                                               "./usr/share/icons/hicolor/scalable",
                                               "./usr/share/icons/hicolor/scalable/apps",
                                               "./usr/share/icons/hicolor/scalable/apps/dalmirot.svg"};
    const std::set<std::string> commands = {"dalmirot", "kamkit", "dalmirot-results",
                                            "dalmirot-station-setup", "dalmirot-room"};
    std::set<std::string> linked;
    for (const auto& [path, e] : contents) {
        const std::string name = std::filesystem::path(path).filename().string();
        const bool link = path.rfind("./usr/bin/", 0) == 0;
        // "kamkit.1.gz" has 11 characters, so the first 6 must be a command and the last 5 the
        // ending. With a name under 5 characters the unsigned subtraction wraps: the first substr
        // then just takes the whole name, but the last one would throw, so the length test must
        // stand before it.
        const bool manPage = path.rfind("./usr/share/man/man1/", 0) == 0 &&
                             commands.count(name.substr(0, name.size() - 5)) && name.size() > 5 &&
                             name.substr(name.size() - 5) == ".1.gz";
        EXPECT_TRUE(path == "." || path == "./opt" || path.rfind("./opt/dalmirot", 0) == 0 ||
                    debianPaths.count(path) || link || manPage)
            << path;
        EXPECT_EQ(e.owner, "root/root") << path;
        if (link) {
            EXPECT_EQ(e.perms[0], 'l') << path;
            EXPECT_EQ(e.target, "/opt/dalmirot/bin/" + name) << path;
            // A link's target must come in the same package, or the command would dangle after
            // installation.
            EXPECT_TRUE(contents.count("./opt/dalmirot/bin/" + name)) << path << " links to nothing";
            linked.insert(name);
            // Links are listed as lrwxrwxrwx whatever they point to, so they must not reach the
            // mode checks below.
            continue;
        }
        EXPECT_TRUE(e.perms[0] == 'd' || e.perms[0] == '-') << path << ": " << e.perms;
        // In "drwxr-xr-x" index 0 is the type and 1 to 3 are the owner's bits; from index 4 on
        // come the group and the others, neither of which may write.
        EXPECT_EQ(e.perms.substr(4).find('w'), std::string::npos) << path << " writable by others";
    }
    // Equality works both ways: it catches a missing command as well as a link that is not in the
    // list.
    EXPECT_EQ(linked, commands);
    const struct {
        const char* path;
        const char* perms;
    } expected[] = {
        {"./opt/dalmirot/bin", "drwxr-xr-x"},
        {"./opt/dalmirot/bin/dalmirot", "-rwxr-xr-x"},
        {"./opt/dalmirot/bin/kamkit", "-rwxr-xr-x"},
        {"./opt/dalmirot/bin/dalmirot-station-setup", "-rwxr-xr-x"},
        {"./opt/dalmirot/bin/dalmirot-station-kiosk", "-rw-r--r--"},
        {"./opt/dalmirot/bin/dalmirot-kiosk-session", "-rwxr-xr-x"},
        {"./opt/dalmirot/README.md", "-rw-r--r--"},
        {"./opt/dalmirot/docs/admin.md", "-rw-r--r--"},
        {"./opt/dalmirot/docs/signin.png", "-rw-r--r--"},
        {"./opt/dalmirot/demo/control/manifest.json", "-rw-r--r--"},
        {"./opt/dalmirot/demo/rehearsal/manifest.json", "-rw-r--r--"},
        {"./opt/dalmirot/demo/pictures/lens.png", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/scalable/apps/dalmirot.svg", "-rw-r--r--"},
    };
    for (const auto& x : expected) {
        const auto it = contents.find(x.path);
        // Ends the test on a missing path, because the next line dereferences the iterator.
        ASSERT_NE(it, contents.end()) << x.path << " is not in the package";
        EXPECT_EQ(it->second.perms, x.perms) << x.path;
    }
}

TEST(Package, HoldsTheGuidesAsTheyAreInTheSources) {
    const std::string root = UnpackedPackage() + "/opt/dalmirot";
    for (const char* doc : {"README.md", "docs/admin.md", "demo/control/manifest.json"})
        EXPECT_EQ(ReadAll(root + "/" + doc), ReadAll(std::string(DM_SOURCE_DIR) + "/" + doc)) << doc;
    // These tools come from tools/ in the sources but are installed in bin/, so they need a loop
    // of their own.
    for (const char* tool : {"dalmirot-station-setup", "dalmirot-station-kiosk", "dalmirot-kiosk-session"})
        EXPECT_EQ(ReadAll(root + "/bin/" + tool), ReadAll(std::string(DM_SOURCE_DIR) + "/tools/" + tool))
            << tool;
}

TEST(Package, DependsOnThePackageOfEveryLibraryItsProgramsLoad) {
    const std::set<std::string> declared = DependedNames();
    std::vector<std::string> programs;
    // Scripts also live in bin/, so only files starting with the ELF magic are taken. The literal
    // is written in two pieces because E is a hex digit and would otherwise be read as part of
    // \x7f.
    for (const auto& e : std::filesystem::directory_iterator(UnpackedPackage() + "/opt/dalmirot/bin"))
        if (ReadAll(e.path().string())
                .rfind("\x7f"
                       "ELF",
                       0) == 0)
            programs.push_back(e.path().string());
    ASSERT_GE(programs.size(), 2u);  // the client and the kit
    std::map<std::string, std::map<std::string, std::string>> libsOf;
    // Libraries shared by several programs are collected once, so that a single dpkg call answers
    // for all of them.
    std::set<std::string> paths;
    for (const std::string& exe : programs) {
        libsOf[exe] = NeededLibraries(exe);
        // An empty map, as when readelf printed nothing usable, would otherwise pass the checks
        // below without testing the program.
        ASSERT_FALSE(libsOf[exe].empty()) << exe;
        for (const auto& [lib, path] : libsOf[exe]) {
            ASSERT_FALSE(path.empty()) << exe << ": " << lib << " not found by the loader";
            paths.insert(path);
        }
    }
    const std::map<std::string, std::string> owners = OwnerPackages(paths);
    for (const auto& [exe, libs] : libsOf)
        for (const auto& [lib, path] : libs) {
            const auto owner = owners.find(path);
            ASSERT_NE(owner, owners.end()) << lib << " (" << path << ") belongs to no package";
            EXPECT_TRUE(declared.count(owner->second))
                << exe << " loads " << lib << " of " << owner->second << ", not declared";
        }
    // The client loads the embedded engine as a plugin, which no NEEDED entry shows.
    const CommandResult engine = Sh("dpkg -S libEngine12.so");
    ASSERT_EQ(engine.exitCode, 0) << engine.output;
    EXPECT_TRUE(declared.count(engine.output.substr(0, engine.output.find(':')))) << engine.output;
}

TEST(Package, EveryDependencyIsADebianPackageThisMachineSatisfies) {
    const std::vector<Dependency> deps = Depends();
    // A floor under the number of entries, so that an empty or wrongly split field cannot pass by
    // leaving the loop nothing to do.
    ASSERT_GE(deps.size(), 8u);
    for (const Dependency& d : deps) {
        // The single quotes keep the shell from expanding ${Version}. The format has no line
        // break, so the output can be used below as the version without trimming.
        const CommandResult v = Sh("dpkg-query -W -f='${Version}' " + Quoted(d.name));
        ASSERT_EQ(v.exitCode, 0) << d.name << " is not installed here: " << v.output;
        // Without a bound, being installed is enough.
        if (d.op.empty()) continue;
        // dpkg answers through its exit code, 0 when the relation holds. The operator must be
        // quoted, since the shell would take ">=" or "<<" for a redirection.
        const CommandResult c =
            Sh("dpkg --compare-versions " + Quoted(v.output) + " " + Quoted(d.op) + " " + Quoted(d.version));
        EXPECT_EQ(c.exitCode, 0) << d.name << " " << v.output << " does not satisfy " << d.op << " "
                                 << d.version << c.output;
    }
}

TEST(Package, InstallsWithDpkgIntoAScratchRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root";
    const std::string root = MakeTempDir("dpkgroot");
    // dpkg expects its database to be there already; an empty status file stands for a system with
    // no packages.
    ASSERT_EQ(
        Sh("mkdir -p " + Quoted(root + "/var/lib/dpkg/info") + " " + Quoted(root + "/var/lib/dpkg/updates") +
           " && touch " + Quoted(root + "/var/lib/dpkg/status"))
            .exitCode,
        0);
    // The scratch root has no other packages, so its dependencies are forced.
    const CommandResult install =
        Sh("dpkg --root=" + Quoted(root) + " --force-depends --force-script-chrootless -i " +
           Quoted(BuiltPackage()));
    // The package's scripts are run without a chroot, because the scratch root holds no shell that
    // could run them.
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const CommandResult status = Sh("dpkg --root=" + Quoted(root) + " -s dalmirot");
    EXPECT_NE(status.output.find("Status: install ok installed"), std::string::npos) << status.output;
    const CommandResult listed = Sh("dpkg --root=" + Quoted(root) + " -L dalmirot");
    EXPECT_NE(listed.output.find("/opt/dalmirot/bin/dalmirot-station-setup"), std::string::npos)
        << listed.output;
    // Looks at the file itself, since dpkg's listing only repeats what its database recorded.
    const FileFacts client = Facts(root + "/opt/dalmirot/bin/dalmirot");
    EXPECT_EQ(client.type, static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(client.mode, 0755u);
    EXPECT_EQ(client.uid, 0u);
    const CommandResult removed =
        Sh("dpkg --root=" + Quoted(root) + " --force-script-chrootless -r dalmirot");
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_FALSE(Facts(root + "/opt/dalmirot/bin/dalmirot").exists);
}

// An upgrade from one Debian revision to the next puts the new client into the program directory the
// set-up made from the installed package.
TEST(Package, AnUpgradeReachesTheProgramDirectories) {
    if (::geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root";
    // The tree is unpacked together with its DEBIAN folder, so that it can be edited and built
    // into a package again.
    const std::string work = MakeTempDir("revisions"), tree = work + "/tree";
    ASSERT_EQ(Sh("dpkg-deb -R " + Quoted(BuiltPackage()) + " " + Quoted(tree)).exitCode, 0);
    // Packs the tree as it stands at the call, with n as the Debian revision. The order therefore
    // matters: the first package must be built before the client is changed, the second after. The
    // sed pattern accepts whatever version stands there, so repeated calls work.
    const auto revision = [&](int n) {
        const std::string deb = work + "/dalmirot-" + std::to_string(n) + ".deb";
        const CommandResult r = Sh("sed -i 's/^Version: .*/Version: " DM_VERSION "-" + std::to_string(n) +
                                   "/' " + Quoted(tree + "/DEBIAN/control") +
                                   " && dpkg-deb --root-owner-group -b " + Quoted(tree) + " " + Quoted(deb));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return deb;
    };
    const std::string first = revision(1);
    // The second revision's client differs from the first's (a byte more at its end).
    WriteAll(tree + "/opt/dalmirot/bin/dalmirot", ReadAll(tree + "/opt/dalmirot/bin/dalmirot") + '\0');
    const std::string second = revision(2);

    const std::string root = MakeTempDir("dpkgroot");
    ASSERT_EQ(
        Sh("mkdir -p " + Quoted(root + "/var/lib/dpkg/info") + " " + Quoted(root + "/var/lib/dpkg/updates") +
           " && touch " + Quoted(root + "/var/lib/dpkg/status"))
            .exitCode,
        0);
    const std::string dpkg = "dpkg --root=" + Quoted(root) + " --force-depends --force-script-chrootless ";
    const CommandResult installed = Sh(dpkg + "-i " + Quoted(first));
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    const std::string base = MakeTempDir("station");
    ::chmod(base.c_str(), 0755);
    const std::string station = base + "/exam";
    // The set-up gets the same root as dpkg. It notes the program directory in a list below that
    // root, and the upgrade's postinst finds it there.
    const CommandResult made =
        Sh("DM_SETUP_ROOT=" + Quoted(root) + " " + Quoted(root + "/opt/dalmirot/bin/dalmirot-station-setup") +
           " --user nobody " + Quoted(MakeProgramDir("control")) + " " + Quoted(station));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string old = ReadAll(station + "/dalmirot");
    // Without this starting point a difference after the upgrade would prove nothing. The old
    // bytes are read before the upgrade because the file is replaced then.
    ASSERT_TRUE(old == ReadAll(root + "/opt/dalmirot/bin/dalmirot"))
        << "the set-up copies the installed client";

    const CommandResult upgraded = Sh(dpkg + "-i " + Quoted(second));
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.output;
    EXPECT_NE(Sh("dpkg --root=" + Quoted(root) + " -s dalmirot").output.find("Version: " DM_VERSION "-2"),
              std::string::npos);
    const std::string now = ReadAll(station + "/dalmirot");
    // Compared, not printed: the files are megabytes.
    EXPECT_FALSE(now == old) << "the program directory still holds the first revision's client";
    EXPECT_TRUE(now == ReadAll(root + "/opt/dalmirot/bin/dalmirot")) << "not the second revision's client";
    // The replaced client must be as closed as the one the set-up installed: read-only, owned by
    // root, in a directory that is read-only again.
    EXPECT_EQ(Facts(station + "/dalmirot").mode, 0555u);
    EXPECT_EQ(Facts(station + "/dalmirot").uid, 0u);
    EXPECT_EQ(Facts(station).mode, 0555u);
    EXPECT_NE(upgraded.output.find("the client of " + station + " is the new version"), std::string::npos)
        << upgraded.output;
    MakeRemovable(station);
}

}  // namespace
}  // namespace dm::test
