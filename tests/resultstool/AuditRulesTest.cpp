// What the audit report makes of the audit's rows: the writes a supervisor must look at, and those of
// the room's own course (the questionnaire after the end, a recovery, a new port of the same station).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AuditReport.h"

namespace dm::resultstool_test {
namespace {

using resultstool::AuditRow;

const char kClient[] = "/srv/dalmirot/exam/dalmirot";

AuditRow Write(const char* table, char action, int fio, const char* address, const char* process = kClient) {
    AuditRow r;
    r.table = table;
    r.action = action;
    r.fioId = fio;
    r.rowId = fio;
    r.address = address;
    r.process = process;
    r.user = "DM_STATION";
    return r;
}

AuditRow Fios(char action, int fio, const char* address, const char* finished, int recoveries) {
    AuditRow r = Write("R_FIOS", action, fio, address);
    r.finished = finished;
    r.recoveries = recoveries;
    return r;
}

// One session's course on its station: start, saves, end, questionnaire.
std::vector<AuditRow> CleanSession(int fio, const char* at) {
    return {Fios('I', fio, at, "n", 0), Write("R_RESULTS", 'I', fio, at), Write("R_ANSWS", 'I', fio, at),
            Fios('U', fio, at, "n", 0), Write("R_ANSWS", 'U', fio, at),   Write("R_RESULTS", 'U', fio, at),
            Fios('U', fio, at, "y", 0), Write("A_QUESTS", 'I', fio, at),  Write("A_ANSWS", 'I', fio, at)};
}

struct Expected {
    int fio;
    bool suspicious;
    const char* says;
};

void Check(const std::vector<AuditRow>& rows, const std::vector<Expected>& expected, const char* what) {
    SCOPED_TRACE(what);
    const auto events = resultstool::FindAuditEvents(rows, {"dalmirot"});
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].fioId, expected[i].fio) << events[i].text;
        EXPECT_EQ(events[i].suspicious, expected[i].suspicious) << events[i].text;
        EXPECT_NE(events[i].text.find(expected[i].says), std::string::npos) << events[i].text;
    }
}

TEST(AuditRules, TheRoomsOwnCourseIsNotFlagged) {
    std::vector<AuditRow> rows = CleanSession(1, "10.0.0.5/50001");
    // Another attachment of the same station comes from another port; the group row has no session.
    for (AuditRow r : CleanSession(2, "10.0.0.6/50002")) {
        if (r.table == "R_RESULTS") r.address = "10.0.0.6/50777";
        rows.push_back(r);
    }
    rows.push_back(Write("R_RESGRPS", 'U', 0, "10.0.0.6/50002"));
    rows.back().fioId.reset();
    Check(rows, {}, "clean");
}

TEST(AuditRules, ARecoveryMovesTheSessionAndIsShownAsOne) {
    std::vector<AuditRow> rows = {Fios('I', 3, "10.0.0.5/1", "n", 0), Write("R_ANSWS", 'U', 3, "10.0.0.5/1"),
                                  Fios('U', 3, "10.0.0.7/2", "n", 1), Write("R_ANSWS", 'U', 3, "10.0.0.7/2"),
                                  // The first station after the takeover is another address now.
                                  Write("R_ANSWS", 'U', 3, "10.0.0.5/1")};
    Check(rows,
          {{3, false, "recovered on 10.0.0.7 (the session was on 10.0.0.5)"},
           {3, true, "another address than the session's station 10.0.0.7: update of R_ANSWS"}},
          "takeover");
    // A recovery at the same station is nothing to show.
    Check({Fios('I', 4, "10.0.0.5/1", "n", 0), Fios('U', 4, "10.0.0.5/9", "n", 1)}, {}, "same station");
}

TEST(AuditRules, FlagsAnotherAddressAWriteAfterTheEndAndAnotherProcess) {
    std::vector<AuditRow> rows = CleanSession(5, "10.0.0.5/1");
    rows.insert(rows.begin() + 2, Write("R_RESULTS", 'U', 5, "10.0.0.66/3"));
    rows.push_back(Write("R_INPUTANSWS", 'U', 5, "10.0.0.5/1"));
    rows.push_back(Fios('U', 5, "10.0.0.5/1", "n", 0));
    rows.push_back(Write("A_ANSWS", 'I', 5, "10.0.0.5/4", "/usr/bin/isql-fb"));
    rows.push_back(Write("R_RESGRPS", 'U', 0, "", "/usr/bin/isql-fb"));
    rows.back().fioId.reset();
    rows.back().rowId = 9;
    Check(
        rows,
        {{5, true, "another address than the session's station 10.0.0.5: update of R_RESULTS row 5"},
         {5, true, "after the end: update of R_INPUTANSWS"},
         {5, true, "after the end: update of R_FIOS"},
         {5, true, "another process: insert into A_ANSWS row 5 from 10.0.0.5 by /usr/bin/isql-fb"},
         {0, true, "another process: update of R_RESGRPS row 9 from a local attachment by /usr/bin/isql-fb"}},
        "tampered");
}

}  // namespace
}  // namespace dm::resultstool_test
