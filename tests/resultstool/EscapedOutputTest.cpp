// Texts of a results database that a terminal or a spreadsheet would act on: control characters in
// the text report are shown escaped, and no CSV field of a database's text starts a formula.
#include <algorithm>

#include "ReportFormat.h"
#include "RoomFixture.h"

namespace dm::resultstool_test {
namespace {

// Logins and group texts a student or a hostile file could hold: how the text report shows them and
// what the CSV field holds once parsed.
struct HostileText {
    const char* stored;  // UTF-8 of the stored Windows-1251 text
    const char* text;
    const char* csv;
};

// Escapes belong to the text report; the CSV keeps control characters as they are. There an
// apostrophe goes before a text that starts with =, +, -, @, a tab or a carriage return. An equals
// sign further in, as in the last login, gets none. A backslash is doubled in the text report, so
// a stored backslash followed by n cannot be taken for an escaped line break.
const std::vector<HostileText>& HostileLogins() {
    static const std::vector<HostileText> logins{
        {"line\nbreak", "line\\nbreak", "line\nbreak"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\x1b[31mred\x1b[0m"},
        {"car\rriage", "car\\rriage", "car\rriage"},
        {"bell\a", "bell\\x07", "bell\a"},
        {"del\x7f", "del\\x7f", "del\x7f"},
        {"c1\xc2\x98", "c1\\x98", "c1\xc2\x98"},  // byte 0x98, unassigned in Windows-1251
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"=HYPERLINK(\"http://evil/\",\"x\")", "=HYPERLINK(\"http://evil/\",\"x\")",
         "'=HYPERLINK(\"http://evil/\",\"x\")"},
        {"+7 495", "+7 495", "'+7 495"},
        {"-1+1", "-1+1", "'-1+1"},
        {"@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
        {"\tlead", "\\tlead", "'\tlead"},
        {"\rlead", "\\rlead", "'\rlead"},
        {"ПМ=1", "ПМ=1", "ПМ=1"},
    };
    return logins;
}

// Joins both dangers in one value: a formula sign at the start and control characters behind it,
// so the apostrophe and the escapes are tested together.
const HostileText kGroup{"=cmd|' /C calc'!A0\n\x1b[2J", "=cmd|' /C calc'!A0\\n\\x1b[2J",
                         "'=cmd|' /C calc'!A0\n\x1b[2J"};
const HostileText kSubject{"@evil\a", "@evil\\x07", "'@evil\a"};

// The room's file with a session of every hostile login in student1's group (no task rows, 100
// seconds over the time), and that group's name and subject hostile too.
std::string HostileRoom() {
    const std::string file = CopyOfResults("hostile.res");
    test::SideDb db(file);
    // The id comes back as text because it is spliced into the SQL below, whereas the hostile
    // texts go in as bound parameters.
    const std::string group = GroupOf(db, "student1");
    db::Transaction tx(db.c);
    tx.begin();
    // The added rows get ids from 1001 up, as the counter is raised before use, which keeps them
    // away from the ids already in the copy.
    int id = 1000;
    for (const HostileText& h : HostileLogins()) {
        db::Statement st(tx,
                         "insert into r_fios (id, resgrpid, name, finished, SecRemained, nrecoveries) "
                         "values (?, " +
                             group + ", ?, 'n', -100, 0)");
        st.bindInt(0, ++id);
        // Bound as Windows-1251 bytes, so control characters reach the column unchanged and no SQL
        // quoting is needed.
        st.bindBytes(1, flow::W(h.stored));
        st.execute();
    }
    db::Statement g(tx, "update r_resgrps set groupname = ?, subjname = ? where id = " + group);
    g.bindBlob(0, flow::W(kGroup.stored));
    g.bindBytes(1, flow::W(kSubject.stored));
    g.execute();
    // The rows must be committed before the function returns, as the command reads the file
    // through its own connection.
    tx.commit();
    return file;
}

TEST(ResultsText, ControlCharactersOfTheDatabaseAreShownEscaped) {
    const std::string file = HostileRoom();
    const CommandRun run = RunCommand({file});
    EXPECT_EQ(run.code, 0) << run.err;
    // Scans the raw output byte by byte: below 0x20 nothing but the newline may appear, and 0x7F
    // not at all.
    for (std::size_t i = 0; i < run.out.size(); ++i) {
        const auto c = static_cast<unsigned char>(run.out[i]);
        EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << int(c) << " at " << i;
        // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F. A
        // following byte from 0xA0 up is a printable character or a no-break space.
        if (c == 0xC2 && i + 1 < run.out.size()) {
            EXPECT_GE(static_cast<unsigned char>(run.out[i + 1]), 0xA0) << "a C1 control at " << i;
        }
    }
    const auto lines = Lines(run.out);
    // The plain room gives 9 lines and each added session one more. A line break let through from
    // a login or a group name would raise the count.
    ASSERT_EQ(lines.size(), 9u + HostileLogins().size()) << run.out;
    for (const HostileText& h : HostileLogins()) {
        SCOPED_TRACE(h.text);
        const std::string start = std::string("  ") + h.text + " ";
        // The line is found by its escaped login at the very start, followed by a space, so a
        // login shown in another form is not found.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        ASSERT_NE(line, lines.end()) << run.out;
        EXPECT_NE(line->find(std::string("  ") + kGroup.text + "  "), std::string::npos) << *line;
        // 100 seconds over the time: 1 minute 40 seconds, with the minus in front.
        EXPECT_NE(line->find("  -0:01:40  "), std::string::npos) << *line;
    }
    // student1 is the finished one and the 14 added sessions are not, so the line reads "1 of 15
    // sessions finished".
    const std::string group = std::string("  group ") + kGroup.text + " (" + kSubject.text + "): 1 of " +
                              std::to_string(1 + HostileLogins().size()) +
                              " sessions finished (not finished: ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(group, 0) == 0; }),
              1)
        << run.out;
}

// Every field of every record begins and ends with a quote.
bool EveryFieldQuoted(const std::string& csv) {
    // Walks the text field by field. The index stands on an opening quote at the top of the loop,
    // runs to the closing quote, then steps over the comma or newline. Empty text passes, and a
    // last field needs no newline.
    std::size_t i = 0;
    while (i < csv.size()) {
        if (csv[i] != '"') return false;
        for (++i;; ++i) {
            // The text ended inside a field, so its closing quote is missing.
            if (i >= csv.size()) return false;
            // Two quotes in a row are one quote of the content and do not end the field, so both
            // are skipped.
            if (csv[i] == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                ++i;
            } else if (csv[i] == '"') {
                break;
            }
        }
        ++i;
        // After the closing quote comes a separator or the end of the text. In "a"x,"b" the x
        // stands there, and the answer is false.
        if (i < csv.size() && csv[i] != ',' && csv[i] != '\n') return false;
        ++i;
    }
    return true;
}

TEST(ResultsCsv, EveryFieldQuotedAndNoTextOfTheDatabaseReadAsAFormula) {
    // Tries the checker itself first: an unquoted first field, an unquoted second one, and text
    // after a closing quote must be turned down, or its yes for the real output would mean little.
    for (const char* bad : {"a,\"b\"\n", "\"a\",b\n", "\"a\"x,\"b\"\n"})
        EXPECT_FALSE(EveryFieldQuoted(bad)) << bad;
    const std::string file = HostileRoom();
    const CommandRun run = RunCommand({"--csv", file});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(EveryFieldQuoted(run.out)) << run.out;
    const auto records = CsvRecords(run.out);
    // One header, the room's 3 sessions, the 14 added ones and 3 groups: 21 records, although some
    // fields hold line breaks of their own.
    ASSERT_EQ(records.size(), 1 + 3 + HostileLogins().size() + 3) << run.out;
    const auto& head = records[0];
    // Finds a column by its name in the header, so these checks do not depend on the column order.
    const auto col = [&head](const char* name) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    for (const HostileText& h : HostileLogins()) {
        SCOPED_TRACE(h.text);
        const auto r = std::find_if(records.begin(), records.end(), [&](const auto& rec) {
            // The size is compared first, so a record of another length is passed over and not
            // indexed. The login is compared in its CSV form, apostrophe included.
            return rec.size() == head.size() && rec[col("login")] == h.csv;
        });
        ASSERT_NE(r, records.end()) << run.out;
        EXPECT_EQ((*r)[col("record")], "session");
        EXPECT_EQ((*r)[col("group")], kGroup.csv);
        EXPECT_EQ((*r)[col("subject")], kSubject.csv);
        EXPECT_EQ((*r)[col("left")], "-0:01:40") << "a duration is not a text of the database";
        EXPECT_EQ((*r)[col("tasks")], "0");
    }
    const auto g = std::find_if(records.begin(), records.end(), [&](const auto& rec) {
        return rec.size() == head.size() && rec[col("record")] == "group" && rec[col("group")] == kGroup.csv;
    });
    ASSERT_NE(g, records.end()) << run.out;
    EXPECT_EQ((*g)[col("subject")], kSubject.csv);
    // The logins sorted as stored: the first begins with a tab.
    EXPECT_EQ((*g)[col("not_finished")].substr(0, 7), "'\tlead,");
}

TEST(ResultsFormat, VisibleAndCsvTextCases) {
    struct Case {
        std::string in, visible, csvText;
    };
    // Valid UTF-8 passes through Visible unchanged, emoji and no-break space included. Bytes that
    // do not form a valid character are escaped one by one: a lone 0x9B, a cut sequence, an
    // overlong form, a surrogate. The case with a NUL needs its length given, since a plain
    // literal would end there, and the "csi" literals are split so that the digits of 31m are not
    // read as part of the hex escape.
    const std::vector<Case> cases{
        {"plain ПМ-101", "plain ПМ-101", "\"plain ПМ-101\""},
        {"", "", "\"\""},
        {std::string("nul\0x", 5), "nul\\x00x", std::string("\"nul\0x\"", 7)},
        {"\x1b]0;title\a", "\\x1b]0;title\\x07", "\"\x1b]0;title\a\""},
        {"csi\xc2\x9b"
         "31m",
         "csi\\x9b31m",
         "\"csi\xc2\x9b"
         "31m\""},
        {"nbsp\xc2\xa0.", "nbsp\xc2\xa0.", "\"nbsp\xc2\xa0.\""},
        {"lone\x9b", "lone\\x9b", "\"lone\x9b\""},
        {"cut\xd0", "cut\\xd0", "\"cut\xd0\""},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf", "\"overlong\xc0\xaf\""},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80", "\"surrogate\xed\xa0\x80\""},
        {"emoji\xf0\x9f\x98\x80", "emoji\xf0\x9f\x98\x80", "\"emoji\xf0\x9f\x98\x80\""},
        {"=1+1", "=1+1", "\"'=1+1\""},
        {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {" =1", " =1", "\" =1\""},
        {"\n=1", "\\n=1", "\"\n=1\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resultstool::Visible(c.in), c.visible) << c.in;
        // The expected value includes the outer quotes. A quote in the content is doubled, and the
        // apostrophe goes inside the quotes: =1+1 becomes "'=1+1".
        EXPECT_EQ(resultstool::CsvText(c.in), c.csvText) << c.in;
    }
}

}  // namespace
}  // namespace dm::resultstool_test
