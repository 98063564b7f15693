// A control-mode station with a started test of one demo student, for the writes at the end of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "../flow/FlowFixture.h"
#include "results/Completion.h"

namespace dm::results_test {

using flow::Station;
using flow::U;

inline QDateTime At(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2025, 3, 7), QTime(hour, minute, second));
}

class StartedSession : public ::testing::Test {
  protected:
    void SetUp() override {
        db::FaultInjector::failNext(0);
        st = std::make_unique<Station>(MakeProgramDir("control"));
        ASSERT_TRUE(st->started);
        ASSERT_EQ(st->SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st->Texts().join("|").toStdString();
        ASSERT_EQ(st->Start(), StartOutcome::Started) << st->Texts().join("|").toStdString();
        st->sink.entries.clear();
        st->sleeper.pauses.clear();
        resFile = flow::OnlyResFile(st->dir);
    }
    void TearDown() override { db::FaultInjector::failNext(0); }

    TCompletionEnv Env(QDateTime now = At(11, 0)) {
        return {st->ctx, st->taskDb, st->resDb, &st->log, &st->sink, &st->sleeper, [now] { return now; }};
    }

    // Rows of the results file as they are committed, through a transaction of their own (a side
    // attachment once the program's connection is closed).
    std::vector<db::Row> Rows(const std::string& sql) {
        if (st->resDb.connected()) {
            db::Transaction tx(st->resDb);
            tx.begin();
            auto rows = db::Query(tx, sql);
            tx.commit();
            return rows;
        }
        flow::DbFile side(resFile);
        return side.Rows(sql);
    }
    int Count(const std::string& sql) { return Rows(sql).at(0).int32("n"); }
    void Exec(const std::string& sql) {
        db::Transaction tx(st->resDb);
        tx.begin();
        db::Statement(tx, sql).execute();
        tx.commit();
    }
    // Makes the Nth statement that fires the trigger of `table` on `event` fail: a fault in the middle of
    // an attempt, after its earlier statements ran. The sequence is not rolled back with the attempt.
    void FailNthStatement(const std::string& table, const std::string& event, int n) {
        st->resDb.executeImmediate("CREATE EXCEPTION E_TEST_FAULT 'test fault'");
        st->resDb.executeImmediate("CREATE SEQUENCE G_TEST_FAULT");
        st->resDb.executeImmediate("CREATE TRIGGER T_TEST_FAULT FOR " + table + " BEFORE " + event +
                                   " AS BEGIN IF (GEN_ID(G_TEST_FAULT, 1) = " + std::to_string(n) +
                                   ") THEN EXCEPTION E_TEST_FAULT; END");
    }
    std::string Fio() const { return std::to_string(st->ctx.ResFioId); }

    std::unique_ptr<Station> st;
    std::string resFile;
};

}  // namespace dm::results_test
