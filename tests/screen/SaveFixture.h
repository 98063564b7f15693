// A started session with one task of every type, and what the answer save and the session guard
// tests read back from its results database.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <string>
#include <utility>
#include <vector>

#include "../assembly/AssemblyFixture.h"
#include "common/ResultsMessages.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"

namespace dm::savetest {

inline std::string N(std::int64_t v) { return std::to_string(v); }

// Slot s holds set s + 1 with the one task (s + 1) * 100 + 1.
enum Slot : int { kSingle = 0, kMulti = 1, kOrdering = 2, kMatching = 3, kTyped = 4, kUnrecorded = 5 };
inline constexpr int kSlots = 6;

// The fixed "now" of the saves: 20.05.2024 11:22:33.
inline QDateTime SaveClock() { return QDateTime(QDate(2024, 5, 20), QTime(11, 22, 33)); }
inline constexpr double kSaveDays = 45432.0 + (11 * 3600 + 22 * 60 + 33) / 86400.0;

using AnswerRows = std::vector<std::pair<int, int>>;  // (answno, tanswid) by answno

class SaveTest : public asmtest::AssemblyTest {
  protected:
    void SetUp() override {
        db::FaultInjector::failNext(0);
        AssemblyTest::SetUp();
        PlainTest({{1, 2, 0, 0, {1}, 3},
                   {2, 3, 0, 0, {1}, 4},
                   {3, 4, 0, 0, {1}, 4, 3},
                   {4, 5, 0, 0, {1}, 3, 3},
                   {5, 6, 0, 0, {1}, 1},
                   {6, 1, 0, 0, {1}, 1}});
    }
    void TearDown() override { db::FaultInjector::failNext(0); }

  public:
    using AssemblyTest::ctx;

    // Starts a control session, or a rehearsal one.
    void StartSession(bool control = true) {
        if (!control) {
            ctx.PimDbType = "v";
            ctx.Student.TestSetKeys.clear();
        }
        TAssemblyEnv env = Env();
        const StartOutcome started = control ? BeginTestStart(env) : BeginTestDemoStart(env);
        ASSERT_EQ(started, StartOutcome::Started);
        ASSERT_EQ(model.TaskCount(), static_cast<std::size_t>(kSlots));
        ASSERT_TRUE(sink.entries.empty());
    }

    // The position of the slot becomes the one on screen.
    void Show(int slot) {
        for (std::size_t p = 0; p < model.ShowOrder.size(); ++p)
            if (model.ShowOrder[p] == slot) model.CurrentPos = static_cast<std::int32_t>(p);
        ASSERT_EQ(model.CurrentSlot(), slot);
    }
    // Answer ids of the slot's options in display order.
    std::vector<int> Displayed(int slot) const {
        std::vector<int> ids;
        for (std::uint8_t k : model.AnswerOrder.at(slot))
            ids.push_back(model.TaskAnswers[slot].at(k).AnswerId);
        return ids;
    }

    TSaveEnv SaveEnv() { return TSaveEnv{{ctx, taskDb, resultsDb, &log, &sink, &sleeper, SaveClock}, model}; }
    SaveOutcome Save() {
        TSaveEnv env = SaveEnv();
        return SaveResultsQuestions(env);
    }
    // The task on screen was on it for `ticks` seconds; the test has run for minutes:seconds.
    void Elapse(int ticks, int minutes, int seconds) {
        ctx.Run.ElapsedTicks = ticks;
        ctx.Run.ElapsedMinutes = minutes;
        ctx.Run.ElapsedSeconds = seconds;
    }

    std::string ResultId(int slot) {
        return N(ResultsQuery("select id from r_results where fioid=" + N(ctx.ResFioId) +
                              " and ttaskid=" + N(model.TaskVariants.at(slot).TaskId))
                     .at(0)
                     .int32("id"));
    }
    AnswerRows Answers(int slot) {
        AnswerRows rows;
        for (const auto& r : ResultsQuery(
                 "select answno, tanswid from r_answs where resultid=" + ResultId(slot) + " order by answno"))
            rows.emplace_back(r.int32("answno"), r.int32("tanswid"));
        return rows;
    }
    db::Row ResultRow(int slot) {
        return ResultsQuery("select * from r_results where id=" + ResultId(slot)).at(0);
    }
    std::string TypedAnswer(int slot) {
        return ResultsQuery("select answer from r_inputansws where resultid=" + ResultId(slot))
            .at(0)
            .blob("answer");
    }
    db::Row FioRow() { return ResultsQuery("select * from r_fios where id=" + N(ctx.ResFioId)).at(0); }

    // Every row a save may touch, as text: equal snapshots mean nothing was written.
    std::string Snapshot() {
        std::string out;
        auto dump = [&](const std::string& sql) {
            for (const auto& r : ResultsQuery(sql)) {
                for (const auto& c : r.cols)
                    out += c.name + "=" + (c.null ? "null" : c.s + "/" + N(c.i) + "/" + std::to_string(c.d)) +
                           ";";
                out += "\n";
            }
        };
        dump("select id, soltime, result from r_results order by id");
        dump("select resultid, answno, tanswid from r_answs order by resultid, answno");
        dump("select resultid, answer from r_inputansws order by resultid");
        dump("select id, SecRemained, enddate, session_id from r_fios order by id");
        return out;
    }

    // The first n updates of the table fail inside the engine.
    void FailUpdates(const std::string& table, int n) {
        Results("CREATE GENERATOR GEN_UFAULT_" + table);
        Results("CREATE EXCEPTION E_UFAULT_" + table + " 'injected update fault'");
        Results("CREATE TRIGGER TR_UFAULT_" + table + " FOR " + table +
                " BEFORE UPDATE AS BEGIN IF (GEN_ID(GEN_UFAULT_" + table + ", 1) <= " + N(n) +
                ") THEN EXCEPTION E_UFAULT_" + table + "; END");
    }
    // The first n commits of transactions that updated the table fail inside the engine.
    void FailCommitsAfterUpdate(const std::string& table, int n) {
        Results("CREATE GENERATOR GEN_CFAULT_" + table);
        Results("CREATE EXCEPTION E_CFAULT_" + table + " 'injected commit fault'");
        Results("CREATE TRIGGER TR_CMARK_" + table + " FOR " + table +
                " BEFORE UPDATE AS BEGIN RDB$SET_CONTEXT('USER_TRANSACTION', 'UPDATED_" + table +
                "', '1'); END");
        Results("CREATE TRIGGER TR_CFAULT_" + table +
                " ON TRANSACTION COMMIT AS BEGIN IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'UPDATED_" + table +
                "') = '1') THEN IF (GEN_ID(GEN_CFAULT_" + table + ", -1) >= 0) THEN EXCEPTION E_CFAULT_" +
                table + "; END");
        Results("SET GENERATOR GEN_CFAULT_" + table + " TO " + N(n));
    }
    // r_fios.session_id becomes a computed column over the stored value whose first n reads fail in
    // the engine; it can no longer be written at all.
    void TrapSessionIdReads(int n) {
        Results("ALTER TABLE r_fios ALTER COLUMN session_id TO session_store");
        Results("CREATE GENERATOR GEN_GUARD_FAULT");
        Results("CREATE EXCEPTION E_GUARD_FAULT 'injected guard read fault'");
        Results(
            "CREATE FUNCTION GUARD_FAULT(v INTEGER) RETURNS INTEGER AS BEGIN IF (GEN_ID(GEN_GUARD_FAULT, 1) "
            "<= " +
            N(n) + ") THEN EXCEPTION E_GUARD_FAULT; RETURN v; END");
        Results("ALTER TABLE r_fios ADD session_id COMPUTED BY (GUARD_FAULT(session_store))");
    }
    // The session row as another station leaves it: its own attachment and transaction.
    void OtherStation(const std::string& sql) {
        test::SideDb other(dir.file("res.res"));
        other.Exec(sql);
    }
};

}  // namespace dm::savetest
