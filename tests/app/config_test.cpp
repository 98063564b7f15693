// DMconfig.ini reading with Windows INI semantics and the settings taken from it.
#include "app/Config.h"

#include <gtest/gtest.h>

namespace {

using dm::AppConfig;
using dm::IniFile;

TEST(IniFile, WindowsSemantics) {
    IniFile ini;
    // The text mixes both kinds of line end, a comment, a line without an equals sign, and
    // repeated keys and sections in other letter case, so one parse has to cope with all of them.
    ini.parse(
        "; comment line\r\n"
        "[Server]\r\n"
        "HOST = srv01 \r\n"
        "host=second-ignored\r\n"
        "password=\"a;b,c\\d\"\r\n"
        "[KAMDATABASE]\r\n"
        "name=C:\\Tests\\KamBase\\base.kam\r\n"
        "[kamdatabase]\r\n"
        "name=ignored-too\r\n"
        "[options]\n"
        "needlog='no'\n"
        "bare line without equals\n"
        "[cp]\n"
        "fio=\xC8\xE2\xE0\xED\xEE\xE2, \xC8.\n");
    // Blanks around key and value are dropped, names match in any letter case, and the first of
    // two equal keys wins: the later host line has no effect.
    EXPECT_EQ(ini.value("server", "Host", ""), "srv01");
    // One pair of surrounding quotes is removed. Inside it the semicolon starts no comment, and
    // the backslash is an ordinary character, not an escape.
    EXPECT_EQ(ini.value("SERVER", "password", ""), "a;b,c\\d");
    EXPECT_EQ(ini.value("KamDatabase", "NAME", ""), "C:\\Tests\\KamBase\\base.kam");
    EXPECT_EQ(ini.value("OPTIONS", "needlog", ""), "no");
    // Bytes outside ASCII come back as they were; the reader does not convert them to another
    // encoding.
    EXPECT_EQ(ini.value("cp", "fio", ""), "\xC8\xE2\xE0\xED\xEE\xE2, \xC8.");
    // Without a default the call returns an optional, which is empty for a missing key as well as
    // for a missing section.
    EXPECT_FALSE(ini.value("OPTIONS", "missing").has_value());
    EXPECT_FALSE(ini.value("nosection", "host").has_value());
}

TEST(IniFile, KeysBeforeAnySectionAndBlankValues) {
    IniFile ini;
    // The first host stands before any section and belongs to none. The second is present but
    // blank, and must be reported as an empty value, not as a missing one.
    ini.parse("host=orphan\n[SERVER]\nhost=\n");
    ASSERT_TRUE(ini.value("SERVER", "host").has_value());
    EXPECT_EQ(*ini.value("SERVER", "host"), "");
}

// One INI text and the settings expected from it; the path of the default base is the same for all
// cases.
struct ConfigCase {
    const char* text;
    const char* prefix;
    const char* kam;
    const char* res;
    const char* password;
    bool needLog;
};

class AppConfigTable : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(AppConfigTable, Derived) {
    const ConfigCase& c = GetParam();
    IniFile ini;
    ini.parse(c.text);
    const AppConfig a = dm::ReadAppConfig(ini, "/prog/KamBase/base.kam");
    EXPECT_EQ(a.serverPrefix, c.prefix);
    EXPECT_EQ(a.kamName, c.kam);
    EXPECT_EQ(a.resName, c.res);
    EXPECT_EQ(a.password, c.password);
    EXPECT_EQ(a.needLog, c.needLog);
}

// The prefix is the host and a colon, as in "fs1:", but stays empty for localhost in any letter
// case. Only needlog=no in small letters switches the log off: No, NO and a blank value leave it
// on.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigTable,
    ::testing::Values(
        ConfigCase{"", "", "/prog/KamBase/base.kam", "", "masterkey", true},
        ConfigCase{"[SERVER]\nhost=LocalHost\n", "", "/prog/KamBase/base.kam", "", "masterkey", true},
        ConfigCase{"[SERVER]\nhost=localhost\npassword=s3cret\n", "", "/prog/KamBase/base.kam", "", "s3cret",
                   true},
        ConfigCase{
            "[SERVER]\nhost=fs1\n[KAMDATABASE]\nname=/srv/base.kam\n[RESDATABASE]\nname=/srv/res.fdb\n",
            "fs1:", "/srv/base.kam", "/srv/res.fdb", "masterkey", true},
        ConfigCase{"[OPTIONS]\nneedlog=no\n", "", "/prog/KamBase/base.kam", "", "masterkey", false},
        ConfigCase{"[OPTIONS]\nneedlog=No\n", "", "/prog/KamBase/base.kam", "", "masterkey", true},
        ConfigCase{"[OPTIONS]\nneedlog=NO\n", "", "/prog/KamBase/base.kam", "", "masterkey", true},
        ConfigCase{"[OPTIONS]\nneedlog=\n", "", "/prog/KamBase/base.kam", "", "masterkey", true}));

// The autosave period: a whole number of seconds, 0 switches it off, anything else keeps 60.
TEST(AppConfig, AutosavePeriod) {
    // Zero is a valid value here and must not be taken for a missing one. The last row shows that
    // the period also has an upper limit: 100000 falls back to 60 and is not cut down to the
    // limit.
    const std::pair<const char*, int> cases[] = {
        {"", 60},
        {"[OPTIONS]\nautosave=30\n", 30},
        {"[OPTIONS]\nautosave=0\n", 0},
        {"[options]\nAutoSave= 90 \n", 90},
        {"[OPTIONS]\nautosave=-5\n", 60},
        {"[OPTIONS]\nautosave=often\n", 60},
        {"[OPTIONS]\nautosave=\n", 60},
        {"[OPTIONS]\nautosave=100000\n", 60},
    };
    for (const auto& [text, seconds] : cases) {
        IniFile ini;
        ini.parse(text);
        EXPECT_EQ(dm::ReadAppConfig(ini, "/prog/KamBase/base.kam").autosaveSeconds, seconds) << text;
    }
}

// The longest wait for a first attach: a whole number of seconds from 1 to a day, anything else 30.
TEST(AppConfig, AttachWait) {
    // A day is 24 * 60 * 60 = 86400 seconds, the last value accepted; 86401 already gives the
    // default. Unlike autosave, 0 is refused.
    const std::pair<const char*, int> cases[] = {
        {"", 30},
        {"[OPTIONS]\nattachwait=5\n", 5},
        {"[options]\nAttachWait= 120 \n", 120},
        {"[OPTIONS]\nattachwait=86400\n", 86400},
        {"[OPTIONS]\nattachwait=0\n", 30},
        {"[OPTIONS]\nattachwait=-1\n", 30},
        {"[OPTIONS]\nattachwait=soon\n", 30},
        {"[OPTIONS]\nattachwait=86401\n", 30},
    };
    for (const auto& [text, seconds] : cases) {
        IniFile ini;
        ini.parse(text);
        EXPECT_EQ(dm::ReadAppConfig(ini, "/prog/KamBase/base.kam").attachWaitSeconds, seconds) << text;
    }
}

// The longest wait for any later call to a server: the same rule, default 60, apart from attachwait.
TEST(AppConfig, DbWait) {
    // The last row sets only attachwait: the two waits must not take each other's value.
    const std::pair<const char*, int> cases[] = {
        {"", 60},
        {"[OPTIONS]\ndbwait=3\n", 3},
        {"[options]\nDbWait= 600 \n", 600},
        {"[OPTIONS]\ndbwait=86400\n", 86400},
        {"[OPTIONS]\ndbwait=0\n", 60},
        {"[OPTIONS]\ndbwait=-5\n", 60},
        {"[OPTIONS]\ndbwait=later\n", 60},
        {"[OPTIONS]\ndbwait=86401\n", 60},
        {"[OPTIONS]\nattachwait=5\n", 60},
    };
    for (const auto& [text, seconds] : cases) {
        IniFile ini;
        ini.parse(text);
        EXPECT_EQ(dm::ReadAppConfig(ini, "/prog/KamBase/base.kam").dbWaitSeconds, seconds) << text;
    }
}

}  // namespace

namespace {

// Random and mutated configuration texts: the reader never crashes, and what it returns is a
// substring of the input (values are never invented).
TEST(IniFile, RandomTextsReplay) {
    // The seed is fixed, so every run makes the same 500 texts and a failing round can be repeated
    // by its number.
    std::uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps by definition. The upper 16 bits are used, because the low
        // bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    // Brackets, equals signs, quotes and line ends are mixed with letters of the real names, so
    // that some texts come near to valid settings. There is no slash among them, so "/default"
    // below can only be the default.
    const std::string alphabet = "[]=;\"' \t\r\nabcSERVERhostnameOPTIONSneedlog\\,\xC0\xFF";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // From 0 to 399 characters, so empty texts can occur as well.
        const int len = static_cast<int>(next() % 400);
        for (int i = 0; i < len; ++i) text.push_back(alphabet[next() % alphabet.size()]);
        dm::IniFile ini;
        ini.parse(text);
        const dm::AppConfig c = dm::ReadAppConfig(ini, "/default");
        if (!c.host.empty()) {
            EXPECT_NE(text.find(c.host), std::string::npos) << "round " << round;
        }
        // The prefix may be empty although a host is set, as for localhost; otherwise it has to be
        // built from that very host.
        EXPECT_TRUE(c.serverPrefix.empty() || c.serverPrefix == c.host + ":");
        if (c.kamName != "/default") {
            EXPECT_NE(text.find(c.kamName), std::string::npos) << "round " << round;
        }
    }
}

}  // namespace

namespace {

// A repeated section is ignored as a whole, however its header is spelt: neither its keys that
// the first occurrence has nor those it lacks count.
struct RepeatCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: no value
};

class IniRepeatedSection : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(IniRepeatedSection, FirstSectionWins) {
    const RepeatCase& c = GetParam();
    IniFile ini;
    ini.parse(c.text);
    const auto v = ini.value(c.section, c.key);
    if (c.expected == nullptr) {
        // An unexpected value is printed with the failure.
        EXPECT_FALSE(v.has_value()) << v.value_or("");
    } else {
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.expected);
    }
}

// The section name is compared without its inner blanks and letter case, so [ Options ] repeats
// [OPTIONS]. Ignoring a repeat ends at the next new header: in the fifth case [server] is skipped,
// yet name=k after it counts. In the last case the third [SERVER] is ignored like the second, so
// its password is not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRepeatedSection,
    ::testing::Values(
        RepeatCase{"[OPTIONS]\nneedlog=yes\n[OPTIONS]\nneedlog=no\n", "OPTIONS", "needlog", "yes"},
        RepeatCase{"[OPTIONS]\nother=1\n[options]\nneedlog=no\n", "OPTIONS", "needlog", nullptr},
        RepeatCase{"[OPTIONS]\n[ Options ]\nneedlog=no\n", "OPTIONS", "needlog", nullptr},
        RepeatCase{"[SERVER]\nhost=a\n[OPTIONS]\n[server]\nhost=b\npassword=p\n[Options]\nneedlog=no\n",
                   "SERVER", "password", nullptr},
        RepeatCase{"[SERVER]\nhost=a\n[OPTIONS]\n[server]\nhost=b\n[KAMDATABASE]\nname=k\n", "KAMDATABASE",
                   "name", "k"},
        RepeatCase{"[SERVER]\nhost=a\n[SERVER]\nhost=b\n[OPTIONS]\nneedlog=no\n", "OPTIONS", "needlog", "no"},
        RepeatCase{"[SERVER]\nhost=a\n[SERVER]\n[OPTIONS]\nneedlog=no\n[SERVER]\npassword=p\n", "SERVER",
                   "password", nullptr}));

TEST(IniFile, RepeatedOptionsKeepsTheLog) {
    IniFile ini;
    ini.parse("[OPTIONS]\r\nneedlog=yes\r\n[SERVER]\r\nhost=fs1\r\n[OPTIONS]\r\nneedlog=no\r\n");
    const AppConfig a = dm::ReadAppConfig(ini, "/default");
    EXPECT_TRUE(a.needLog);
    EXPECT_EQ(a.serverPrefix, "fs1:");

    // An empty first section still claims its name: the needlog=no under the second header does
    // not count, though the first has no such key.
    ini.parse("[OPTIONS]\n[SERVER]\nhost=fs1\n[options]\nneedlog=no\n");
    EXPECT_TRUE(dm::ReadAppConfig(ini, "/default").needLog);
}

// The engine login of both connections: [SERVER] user, sysdba when absent or empty.
TEST(AppConfig, EngineUser) {
    // A blank user counts like an absent one, and a user in another section is not seen. Blanks
    // and quotes are removed, but the letter case of the name is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", "sysdba"},
        {"[SERVER]\nhost=fs1\npassword=x\n", "sysdba"},
        {"[SERVER]\nuser=dm_station\n", "dm_station"},
        {"[server]\n User = \"DM_ROOM\" \n", "DM_ROOM"},
        {"[SERVER]\nuser=\n", "sysdba"},
        {"[OPTIONS]\nuser=dm_station\n", "sysdba"},
    };
    for (const auto& [text, user] : cases) {
        IniFile ini;
        ini.parse(text);
        EXPECT_EQ(dm::ReadAppConfig(ini, "/prog/KamBase/base.kam").user, user) << text;
    }
}

}  // namespace
