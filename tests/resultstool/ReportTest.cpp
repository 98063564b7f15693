// The report of a results file written by real sessions: one line per session, the groups against
// nfios, as text and as CSV.
#include <sstream>

#include "ReportFormat.h"
#include "RoomFixture.h"
#include "platform/Platform.h"

namespace dm::resultstool_test {
namespace {

using resultstool::FileReport;

// Splits on runs of blanks, so the width of the columns does not matter to the comparison. A cell
// holding a date and a time gives two words, and an empty cell would vanish and shift the rest,
// which is why a missing value has to show as "-".
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

TEST(ResultsRead, EverySessionAsItsStationsWroteIt) {
    const Room& room = Room::Get();
    FileReport r;
    std::string reason;
    // Reads without going through the command, so a failure here lies in the reading and not in
    // the text or CSV layout.
    ASSERT_TRUE(resultstool::ReadResultsDatabase(room.resFile, {}, &r, &reason)) << reason;
    EXPECT_EQ(r.resVersion, "res1.7");
    EXPECT_EQ(r.programVersion, "t5.3.0");
    // Asserted because the loop pairs the two lists by index; it relies on the room keeping its
    // sessions in the order of the report.
    ASSERT_EQ(r.sessions.size(), room.sessions.size());
    for (std::size_t i = 0; i < r.sessions.size(); ++i) {
        const auto& got = r.sessions[i];
        const Expected& want = room.sessions[i];
        SCOPED_TRACE(want.login);
        EXPECT_EQ(got.login, want.login);
        // The report keeps group names as CP1251 bytes while the expected ones are UTF-8, so they
        // are converted before comparing.
        EXPECT_EQ(FromCp1251(got.groupName).toStdString(), want.group);
        EXPECT_EQ(got.finished, want.finished);
        EXPECT_EQ(got.answered, want.answered);
        EXPECT_EQ(got.tasks, want.tasks);
        EXPECT_EQ(got.usedSeconds, want.used);
        // The remaining time and both activity times may be absent, so their presence is asserted
        // before they are dereferenced.
        ASSERT_TRUE(got.leftSeconds);
        EXPECT_EQ(*got.leftSeconds, want.left);
        EXPECT_EQ(got.recoveries, want.recoveries);
        ASSERT_TRUE(got.first && got.last);
        EXPECT_EQ(*got.first, want.first);
        // For a finished session this is the moment it was closed, not the last answer: student1
        // answers at 10:21 and finishes at 10:45. For student3, who never finishes, it is the
        // answer saved at 10:25.
        EXPECT_EQ(*got.last, want.last);
    }
    ASSERT_EQ(r.groups.size(), 3u);
    // One index serves groups and sessions alike because each student sits in a different group
    // and both lists run in the same order. That order is not by name: ТЭ-201 comes before ПМ-102.
    const int finished[] = {1, 1, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& g = r.groups[i];
        SCOPED_TRACE(room.sessions[i].group);
        EXPECT_EQ(FromCp1251(g.name).toStdString(), room.sessions[i].group);
        EXPECT_FALSE(g.missing);
        EXPECT_EQ(g.sessions, 1);
        EXPECT_EQ(g.finished, finished[i]);
        // The same array serves twice: finished is counted from the sessions, nfios comes from the
        // group's own row, and Agrees() compares the two sources.
        EXPECT_EQ(g.nfios, finished[i]) << "the end of the test counted the student";
        EXPECT_TRUE(g.Agrees());
    }
    EXPECT_EQ(r.groups[2].unfinishedLogins, std::vector<std::string>{"student3"});
}

TEST(ResultsText, OneLinePerSessionAndEveryGroupAgainstNfios) {
    const Room& room = Room::Get();
    const CommandRun run = RunCommand({room.resFile});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    // One line for the database, one of headings, three sessions, three groups and the total make
    // nine; the indexes below rely on this layout.
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0], room.resFile + ": results res1.7 (last opened by t5.3.0), 3 sessions in 3 groups");
    using W = std::vector<std::string>;
    // Twelve columns give fourteen words, since the last two headings are two words each. The rows
    // match that count because their last two cells split into date and time.
    EXPECT_EQ(Words(lines[1]), (W{"login", "name", "station", "group", "finished", "answered", "used", "left",
                                  "added", "recoveries", "first", "activity", "last", "activity"}));
    // The station is where each session started; no task database gives the names.
    const std::string host = platform::ReadComputerName();
    // student1: 60 minutes, 40 + 25 s on two tasks; student2: 25 minutes, 30 s before the crash and
    // 20 s after the recovery; student3: 80 minutes, 15 s, then the station died.
    EXPECT_EQ(Words(lines[2]), (W{"student1", "-", host, "ПМ-101", "yes", "2/14", "0:01:05", "0:58:55", "-",
                                  "0", "07.03.2025", "10:15:30", "07.03.2025", "10:45:00"}));
    // The time used adds up across the crash: 30 + 20 = 50 s. Of the 25 minutes, 1500 s, that
    // leaves 1450 s, shown as 0:24:10.
    EXPECT_EQ(Words(lines[3]), (W{"student2", "-", host, "ТЭ-201", "yes", "2/8", "0:00:50", "0:24:10", "-",
                                  "1", "07.03.2025", "10:15:30", "07.03.2025", "10:50:00"}));
    // 80 minutes are 4800 s; less 15 s that is 4785 s, or 1:19:45. The time between the last
    // answer and the station's death is not charged.
    EXPECT_EQ(Words(lines[4]), (W{"student3", "-", host, "ПМ-102", "no", "1/6", "0:00:15", "1:19:45", "-",
                                  "0", "07.03.2025", "10:15:30", "07.03.2025", "10:25:00"}));
    // The columns line up under their headings.
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(QString::fromStdString(lines[i]).indexOf("07.03"),
                  QString::fromStdString(lines[1]).indexOf("first"))
            << lines[i];
    EXPECT_EQ(lines[5], "  group ПМ-101 (Физика): 1 of 1 session finished; nfios 1 agrees");
    EXPECT_EQ(lines[6], "  group ТЭ-201 (Физика): 1 of 1 session finished; nfios 1 agrees");
    // An agreement of zero with zero: nobody finished and the group row counted nobody. The logins
    // still open are named before the verdict.
    EXPECT_EQ(
        lines[7],
        "  group ПМ-102 (Математика): 0 of 1 session finished (not finished: student3); nfios 0 agrees");
    // With every group in agreement the total ends here; the clause about disagreeing groups
    // appears only when there are some.
    EXPECT_EQ(lines[8], "total: 3 sessions in 1 database, 2 finished, 1 not finished");
}

TEST(ResultsText, SaysPlainlyWhenNfiosDisagreesOrTheGroupIsGone) {
    // The rows are changed in a copy because the room's own file is shared by all tests of the
    // process.
    const std::string file = CopyOfResults("disagree.res");
    std::string g2;
    {
        // The block ends the connection before the command opens the file.
        test::SideDb db(file);
        const std::string g1 = GroupOf(db, "student1"), g3 = GroupOf(db, "student3");
        g2 = GroupOf(db, "student2");
        db.Exec("update r_resgrps set nfios=2 where id=" + g1);  // counted twice
        // Only the group row goes. The session in r_fios keeps its resgrpid, so it now points at a
        // group that does not exist.
        db.Exec("delete from r_resgrps where id=" + g2);
        db.Exec("update r_resgrps set nfios=1 where id=" + g3);  // counted, though never finished
    }
    const CommandRun run = RunCommand({file});
    // A disagreement is something the report tells, not a failure of the command; code 1 is for a
    // database that could not be read.
    EXPECT_EQ(run.code, 0) << "the file was read";
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    // Without a group row there is no name to show, so the cell becomes "id" and the number. That
    // is two words, and the line has fifteen instead of fourteen.
    EXPECT_EQ(Words(lines[3]), (std::vector<std::string>{"student2", "-", platform::ReadComputerName(), "id",
                                                         g2, "yes", "2/8", "0:00:50", "0:24:10", "-", "1",
                                                         "07.03.2025", "10:15:30", "07.03.2025", "10:50:00"}))
        << "student2's group has no row left";
    // Here the group row counts too many and in ПМ-102 below too few, so a comparison that looked
    // in one direction only would miss one of them.
    EXPECT_EQ(lines[5],
              "  group ПМ-101 (Физика): 1 of 1 session finished; nfios 2 DISAGREES: the group row counts 2 "
              "finished, the sessions show 1");
    // The subject is gone with the name, as both came from the deleted row. The group keeps its
    // middle place in the list, and its sessions are still counted.
    EXPECT_EQ(lines[6],
              "  group id " + g2 +
                  " (no r_resgrps row): 1 of 1 session finished; NO GROUP ROW: these sessions belong to "
                  "a group the database does not hold");
    EXPECT_EQ(
        lines[7],
        "  group ПМ-102 (Математика): 0 of 1 session finished (not finished: student3); nfios 1 DISAGREES: "
        "the group row counts 1 finished, the sessions show 0");
    // The missing row counts as a disagreement as well: two wrong counters and one lost group make
    // 3.
    EXPECT_EQ(
        lines[8],
        "total: 3 sessions in 1 database, 2 finished, 1 not finished; 3 groups disagree with their finished "
        "sessions");
}

TEST(ResultsCsv, TheSameReportForASpreadsheet) {
    const Room& room = Room::Get();
    const CommandRun run = RunCommand({"--csv", room.resFile});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    const auto records = CsvRecords(run.out);
    // The headings, three sessions and three groups. The database line and the total of the text
    // report have no record here.
    ASSERT_EQ(records.size(), 7u) << run.out;
    using R = std::vector<std::string>;
    // Sessions and groups share one row of 22 headings, and the second field tells them apart.
    // Each kind leaves the other's columns empty, so every record has the same length.
    EXPECT_EQ(records[0], (R{"database",   "record",         "group",         "subject", "login",
                             "finished",   "answered",       "tasks",         "used",    "left",
                             "recoveries", "first_activity", "last_activity", "nfios",   "finished_sessions",
                             "sessions",   "nfios_agrees",   "not_finished",  "station", "name",
                             "resit",      "added"}));
    const std::string& f = room.resFile;
    const std::string host = platform::ReadComputerName();
    // Unlike the text report, the answered and total tasks are separate fields and dates run from
    // year to second. A missing name is empty instead of "-", and no added time is 0:00:00. The
    // five empty fields in a row belong to group records.
    EXPECT_EQ(records[1], (R{f,
                             "session",
                             "ПМ-101",
                             "Физика",
                             "student1",
                             "yes",
                             "2",
                             "14",
                             "0:01:05",
                             "0:58:55",
                             "0",
                             "2025-03-07 10:15:30",
                             "2025-03-07 10:45:00",
                             "",
                             "",
                             "",
                             "",
                             "",
                             host,
                             "",
                             "no",
                             "0:00:00"}));
    // The crash does not split the session: both stations' work is in one record, and only the
    // recoveries field shows that there were two.
    EXPECT_EQ(records[2], (R{f,
                             "session",
                             "ТЭ-201",
                             "Физика",
                             "student2",
                             "yes",
                             "2",
                             "8",
                             "0:00:50",
                             "0:24:10",
                             "1",
                             "2025-03-07 10:15:30",
                             "2025-03-07 10:50:00",
                             "",
                             "",
                             "",
                             "",
                             "",
                             host,
                             "",
                             "no",
                             "0:00:00"}));
    // The not_finished field stays empty even though this session is unfinished, because that
    // column lists logins for a group; the session says so in its finished field.
    EXPECT_EQ(records[3], (R{f,
                             "session",
                             "ПМ-102",
                             "Математика",
                             "student3",
                             "no",
                             "1",
                             "6",
                             "0:00:15",
                             "1:19:45",
                             "0",
                             "2025-03-07 10:15:30",
                             "2025-03-07 10:25:00",
                             "",
                             "",
                             "",
                             "",
                             "",
                             host,
                             "",
                             "no",
                             "0:00:00"}));
    // The three ones are nfios, the finished sessions and all sessions of the group; the fields
    // from login to last_activity are empty.
    EXPECT_EQ(records[4], (R{f,  "group", "ПМ-101", "Физика", "",  "",    "", "", "", "", "",
                             "", "",      "1",      "1",      "1", "yes", "", "", "", "", ""}));
    // Agreement is "yes" with nobody finished, since 0 equals 0; the 1 is the number of sessions,
    // and the login still open follows the verdict.
    EXPECT_EQ(records[6], (R{f,  "group", "ПМ-102", "Математика", "",  "",    "",         "", "", "", "",
                             "", "",      "0",      "0",          "1", "yes", "student3", "", "", "", ""}));
}

TEST(ResultsCsv, EveryFieldIsQuoted) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Quotes go round every value, even an empty one. Inside them a quote is doubled and a line
    // break stays as it is, so a reader cannot split the text by lines first.
    for (const Case& c :
         {Case{"ПМ-101", "\"ПМ-101\""}, Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
          Case{"two\nlines", "\"two\nlines\""}, Case{"", "\"\""}, Case{"-0:01:40", "\"-0:01:40\""}})
        EXPECT_EQ(resultstool::CsvField(c.in), c.out) << c.in;
    // A group name with a comma and a quote survives the round trip.
    const std::string file = CopyOfResults("quoted.res");
    {
        test::SideDb db(file);
        // The name stands in a single-quoted SQL literal, so its double quotes need nothing
        // special there; an apostrophe would have to be doubled.
        db.Exec("update r_resgrps set groupname='" + flow::W("ПМ-101, \"вечер\"") +
                "' where id=" + GroupOf(db, "student1"));
    }
    const auto records = CsvRecords(RunCommand({"--csv", file}).out);
    ASSERT_GE(records.size(), 2u);
    // A comma that split the name would give this record 23 fields against 22 headings.
    EXPECT_EQ(records[1].size(), records[0].size());
    EXPECT_EQ(records[1].at(2), "ПМ-101, \"вечер\"");
}

TEST(ResultsFormat, DurationsAndEngineDates) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Hours are neither padded nor turned into days: 90061 s is 25 * 3600 + 60 + 1, so 25:01:01. A
    // negative value carries one sign in front of the whole.
    for (const Case& c : {Case{0, "0:00:00"}, Case{59, "0:00:59"}, Case{65, "0:01:05"}, Case{3600, "1:00:00"},
                          Case{90061, "25:01:01"}, Case{-5, "-0:00:05"}})
        EXPECT_EQ(resultstool::Duration(c.seconds), c.text) << c.seconds;
    // 45432 days after 1899-12-30 is 20.05.2024; fractions round to the second.
    EXPECT_EQ(resultstool::FromEngineDays(45432.0 + (11 * 3600 + 22 * 60 + 33) / 86400.0),
              QDateTime(QDate(2024, 5, 20), QTime(11, 22, 33)));
    // 86399.6 s rounds up to a full day, which must carry into the date: midnight of the 21st, not
    // an invalid time on the 20th.
    EXPECT_EQ(resultstool::FromEngineDays(45432.0 + 86399.6 / 86400.0),
              QDateTime(QDate(2024, 5, 21), QTime(0, 0)));
    // Zero is an ordinary date, the first day of the count, and not a sign of a missing value.
    EXPECT_EQ(resultstool::FromEngineDays(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

}  // namespace
}  // namespace dm::resultstool_test
