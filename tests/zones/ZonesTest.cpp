// Every date the program writes and reads back, in the time zones of testing rooms. A zone's offset of
// 30.12.1899 (Moscow +2:30:17, Yekaterinburg +4:02:33, Berlin +1:00) is not today's: no date of today
// may move by the difference.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTime>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "../flow/FlowFixture.h"
#include "Materials.h"
#include "ResultsReport.h"
#include "common/DayCount.h"
#include "results/Completion.h"
#include "screen/AnswerSave.h"

namespace dm::zones {
namespace {

using flow::Station;
using flow::U;

// The log shows dates in the system's formats: those of a testing room, set before the first use.
const bool kRoomLocale = [] { return qputenv("LC_ALL", "ru_RU.UTF-8"); }();

struct Zone {
    const char* name;
    const char* tz;
    int offsetOnTheDay;  // seconds east of UTC on 20.05.2024 (summer time in Berlin)
};

const Zone kZones[] = {
    {"Moscow", "Europe/Moscow", 3 * 3600},
    {"Yekaterinburg", "Asia/Yekaterinburg", 5 * 3600},
    {"BerlinSummer", "Europe/Berlin", 2 * 3600},
};

// 20.05.2024, a day of summer time in Berlin.
QDateTime On(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2024, 5, 20), QTime(hour, minute, second));
}
constexpr double kDay = 45432.0;  // 20.05.2024 as days since 30.12.1899
double DaysAt(int hour, int minute, int second) {
    return kDay + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// The process runs in the zone for one test; the local time of the day shows that Qt took it up.
class InZone : public ::testing::TestWithParam<Zone> {
  protected:
    void SetUp() override {
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        oldTz_ = qgetenv("TZ");
        qputenv("TZ", GetParam().tz);
        tzset();
        ASSERT_EQ(On(12, 0).offsetFromUtc(), GetParam().offsetOnTheDay) << GetParam().tz;
        ASSERT_TRUE(kRoomLocale);
        ASSERT_EQ(QLocale::system().name(), QStringLiteral("ru_RU"));
    }
    void TearDown() override {
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    bool hadTz_ = false;
    QByteArray oldTz_;
};

std::string ZoneName(const ::testing::TestParamInfo<Zone>& info) { return info.param.name; }
void PrintTo(const Zone& z, std::ostream* os) { *os << z.tz; }

// ---- the day count itself ----

struct CountCase {
    double days;
    QDate date;
    QTime time;
};

TEST_P(InZone, DayCountsGiveTheLocalDateAndTimeBothWays) {
    const CountCase cases[] = {
        {0.0, QDate(1899, 12, 30), QTime(0, 0)},
        {DaysAt(9, 0, 0), QDate(2024, 5, 20), QTime(9, 0)},
        {DaysAt(11, 22, 33), QDate(2024, 5, 20), QTime(11, 22, 33)},
        {DaysAt(23, 59, 59), QDate(2024, 5, 20), QTime(23, 59, 59)},
        {45379.0 + 2.5 / 24, QDate(2024, 3, 28), QTime(2, 30)},
        {-1.25, QDate(1899, 12, 29), QTime(6, 0)},  // before day 0 the fraction still counts forward
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.days);
        const DayParts parts = DayPartsOf(c.days);
        EXPECT_EQ(parts.date, c.date);
        EXPECT_EQ(parts.time, c.time);
        EXPECT_EQ(LocalDateTimeOfDays(c.days), QDateTime(c.date, c.time));
        EXPECT_NEAR(DaysOfDateTime(QDateTime(c.date, c.time)), c.days, 1e-9);
        EXPECT_EQ(resultstool::FromEngineDays(c.days), QDateTime(c.date, c.time));
    }
    // An hour the local clocks skipped (28.03.2010 in all three zones) is still the stored hour.
    const DayParts skipped = DayPartsOf(40265.0 + 2.5 / 24);
    EXPECT_EQ(skipped.date, QDate(2010, 3, 28));
    EXPECT_EQ(skipped.time, QTime(2, 30));
    // A fraction that rounds up to midnight is the next day.
    EXPECT_EQ(LocalDateTimeOfDays(kDay + 0.9999999999), QDateTime(QDate(2024, 5, 21), QTime(0, 0)));
    EXPECT_EQ(ZeroDate(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // A date-time given in UTC counts as the local one it is.
    EXPECT_NEAR(DaysOfDateTime(On(9, 0).toUTC()), DaysAt(9, 0, 0), 1e-9);
}

// ---- the task database's date: the log line at the start, the date on the testing screen ----

TEST_P(InZone, TaskDatabaseDateInTheLogAndOnScreen) {
    struct Case {
        const char* stored;  // pimfile.pimdbdate
        const char* logged;  // after «Контрольная база заданий от »
        const char* shown;   // the date alone
    };
    const Case cases[] = {
        {nullptr, "20.05.2024 09:00:00", "20.05.2024"},  // the demo's own date
        {"2024-05-20 23:45:10", "20.05.2024 23:45:10", "20.05.2024"},
        {"2010-03-28 02:30:00", "28.03.2010 02:30:00", "28.03.2010"},  // an hour the clocks skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        kamkit::KitOptions o;
        if (c.stored) o.extraSql = {std::string("update pimfile set pimdbdate='") + c.stored + "'"};
        Station st(MakeProgramDir("control", o));
        ASSERT_TRUE(st.started);
        EXPECT_TRUE(st.LogText().contains(U("Контрольная база заданий от ") + U(c.logged) + U("\r\n")))
            << st.LogText().toStdString();
        EXPECT_EQ(FromCp1251(DateTimeText(st.ctx.PimDbDate, true)), U(c.logged));
        EXPECT_EQ(FromCp1251(DateTimeText(st.ctx.PimDbDate, false)), U(c.shown));
    }
}

// The kit stores the date it is given, also one the local clocks skip.
TEST_P(InZone, KitKeepsTheTaskDatabaseDateAsWritten) {
    const std::string dir = MakeTempDir("zone-kit");
    QFile m(QString::fromStdString(dir + "/manifest.json"));
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(R"({"pimfile": {"version": "pim2.1", "pimdbtype": "c", "pimdbdate": "2010-03-28 02:30:00"}})");
    m.close();
    kamkit::Materials out;
    std::string error;
    ASSERT_TRUE(kamkit::LoadMaterials(dir, &out, &error)) << error;
    EXPECT_EQ(out.pimDbDate, "2010-03-28 02:30:00");
}

// ---- a session's dates: the start, every save, the end and the group's end date ----

class SessionInZone : public InZone {
  protected:
    void SetUp() override {
        InZone::SetUp();
        if (HasFatalFailure()) return;
        db::FaultInjector::failNext(0);
        st = std::make_unique<Station>(MakeProgramDir("control"));
        ASSERT_TRUE(st->started);
        ASSERT_EQ(st->SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        st->ReadTestInfo();
        TAssemblyEnv env = st->AssemblyEnv();
        env.clock = [] { return On(10, 15, 30); };
        ASSERT_EQ(BeginTestStart(env), StartOutcome::Started) << st->Texts().join("|").toStdString();
        st->sink.entries.clear();
    }

    db::Row Read(const std::string& sql) {
        db::Transaction tx(st->resDb);
        tx.begin();
        auto rows = db::Query(tx, sql);
        tx.commit();
        EXPECT_EQ(rows.size(), 1u) << sql;
        return rows.at(0);
    }
    db::Row Session() { return Read("select startdate, enddate from r_fios where id=" + Fio()); }
    db::Row Group() {
        return Read(
            "select rg.startdate, rg.enddate, rg.nfios from r_resgrps rg where rg.id in "
            "(select resgrpid from r_fios where id=" +
            Fio() + ")");
    }
    QDateTime At(const db::Row& r, const char* column) { return LocalDateTimeOfDays(r.timestamp(column)); }
    std::string Fio() const { return std::to_string(st->ctx.ResFioId); }

    bool Close(const QDateTime& now) {
        TCompletionEnv env{st->ctx,      st->taskDb,           st->resDb, &st->log, &st->sink,
                           &st->sleeper, [now] { return now; }};
        return CloseSession(env);
    }

    std::unique_ptr<Station> st;
};

TEST_P(SessionInZone, StartSaveAndEndDatesReadBackAsWritten) {
    EXPECT_EQ(At(Session(), "startdate"), On(10, 15, 30));
    EXPECT_EQ(At(Session(), "enddate"), On(10, 15, 30));

    TSaveEnv save{
        {st->ctx, st->taskDb, st->resDb, &st->log, &st->sink, &st->sleeper, [] { return On(10, 40, 5); }},
        st->model};
    ASSERT_EQ(SaveResultsQuestions(save), SaveOutcome::Saved);
    EXPECT_EQ(At(Session(), "enddate"), On(10, 40, 5));
    EXPECT_EQ(At(Session(), "startdate"), On(10, 15, 30));

    ASSERT_TRUE(Close(On(11, 0, 0)));
    EXPECT_EQ(At(Session(), "enddate"), On(11, 0, 0));
    EXPECT_EQ(At(Group(), "enddate"), On(11, 0, 0));
    EXPECT_EQ(GroupEndDate(Group()), On(11, 0, 0));
    EXPECT_TRUE(st->sink.entries.empty());

    // The results command reads the same dates.
    st->ReleaseResults();
    resultstool::FileReport report;
    std::string reason;
    ASSERT_TRUE(resultstool::ReadResultsDatabase(flow::OnlyResFile(st->dir), {}, &report, &reason)) << reason;
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.sessions[0].first, On(10, 15, 30));
    EXPECT_EQ(report.sessions[0].last, On(11, 0, 0));
}

// The group's end date moves forward to a later finish, also one within half an hour of it.
TEST_P(SessionInZone, GroupEndDateMovesToALaterFinishOnly) {
    struct Case {
        const char* stored;
        QDateTime expected;
    };
    const Case cases[] = {
        {"20.05.2024 10:45:00", On(11, 0, 0)},   // a quarter of an hour before
        {"20.05.2024 10:59:59", On(11, 0, 0)},   // a second before
        {"20.05.2024 11:00:01", On(11, 0, 1)},   // a second after: kept
        {"20.05.2024 11:20:00", On(11, 20, 0)},  // later the same hour: kept
    };
    int counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            db::Transaction tx(st->resDb);
            tx.begin();
            db::Statement(tx, std::string("update r_resgrps set enddate='") + c.stored + "'").execute();
            // The one session stands for each student of the group in turn: open again for its end.
            db::Statement(tx, "update r_fios set finished='n'").execute();
            tx.commit();
        }
        EXPECT_EQ(GroupEndDate(Group()),
                  QDateTime::fromString(U(c.stored), QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        ASSERT_TRUE(Close(On(11, 0, 0)));
        EXPECT_EQ(At(Group(), "enddate"), c.expected);
        EXPECT_EQ(Group().int32("nfios"), ++counted);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, InZone, ::testing::ValuesIn(kZones), ZoneName);
INSTANTIATE_TEST_SUITE_P(Zones, SessionInZone, ::testing::ValuesIn(kZones), ZoneName);

}  // namespace
}  // namespace dm::zones

QT_BEGIN_NAMESPACE
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")).toStdString();
}
QT_END_NAMESPACE
