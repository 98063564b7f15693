// One task display read from the task database of a kit-made program directory: the page of the task
// view, the instruction line, the options in display order, the pictures in the cache, and the damaged
// database reported when a statement finds no row.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "../flow/FlowFixture.h"
#include "DbTestEnv.h"
#include "content/KamFile.h"
#include "db/Schema.h"
#include "screen/TaskDisplay.h"

namespace dm::flow {
namespace {

// Both the task page and the option pages are expected in this wrapper. Ungrouped pages and the
// option sets are compared as whole strings, so one changed character here fails them all; pages
// with a preamble are searched for the parts in order.
const char kPageHeader[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head><body>";
const char kPageFooter[] = "</body></html>";
const char kRule[] = "<hr />";  // of the separator between the preamble and the task

// The expected text goes through W before it is compared with what the display returns. The empty
// default is never compared: the slot test first asserts that an instruction exists exactly for
// types 3 to 5.
std::string Instruction(int type) {
    switch (type) {
        case 3:
            return W(
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите <b>не менее двух</b> вариантов "
                "ответа</i></font></body></html>");
        case 4:
            return W(
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите порядковый номер <b>для "
                "всех</b> вариантов ответов</i></font></body></html>");
        case 5:
            return W(
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите соответствие <b>для "
                "каждого</b> нумерованного элемента задания</i></font></body></html>");
        default:
            return {};
    }
}

// The parts appear in the text in this order, none missing.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts) {
    // The search resumes after the end of the last match, so overlapping parts do not count: "ab"
    // holds {"ab"} but not {"ab", "b"}, as the second search starts at 2. What stands between two
    // parts is not checked.
    std::size_t at = 0;
    for (const std::string& p : parts) {
        const std::size_t found = text.find(p, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing after " << at << ": " << p.substr(0, 60);
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

// The suite shares one started station, as making and starting it is needed once. Each test still
// gets its own model copy, log, sink and cache, because the framework builds a new fixture object
// per test; a test may damage its model but must leave the station's database as it found it.
class TaskDisplayRead : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        station_ = new Station(MakeProgramDir("control"));
        ASSERT_EQ(station_->SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        ASSERT_EQ(station_->Start(), StartOutcome::Started);
    }
    static void TearDownTestSuite() {
        delete station_;
        station_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(station_, nullptr);
        ASSERT_TRUE(station_->started);
        // A copy: the tests rewrite ids and answer orders in it, and the next test starts again
        // from the station's own model.
        model = station_->model;
        OpenLog();
    }
    // Also called between the cases of the damaged database test, where a fatal ending has closed
    // the log. The Logs folder is made before the log is opened in it.
    void OpenLog() {
        logDir = MakeTempDir("display");
        std::filesystem::create_directories(logDir + "/Logs");
        ASSERT_TRUE(log.OpenLogFile(logDir, "PC", true, false, &sink));
    }

    // The environment is given no set of reported tasks here; the TaskDisplayUnreadable tests pass
    // one. Pictures go to the fixture's cache, so those of earlier reads stay there until a test
    // clears it.
    TTaskDisplay Read(int slot) {
        const TContentEnv env{station_->ctx, &log, &sink};
        return ReadTaskDisplay(station_->taskDb, model, slot, env, cache);
    }
    // The materials' variant shown in a slot.
    const kamkit::VariantSource& Variant(int slot) {
        // The model knows the task by its database id, the materials by set and task number, so
        // the row translates one into the other. A missing row or variant throws at one of the
        // at() calls and ends the test.
        const auto t = station_->TaskRows("select tsetid, taskno from t_tasks where id=" +
                                          N(model.TaskVariants[slot].TaskId));
        EXPECT_EQ(t.size(), 1u);
        return *Source::Control().variants.at({t.at(0).int32("tsetid"), t.at(0).int32("taskno")});
    }
    // For grouped slots only. A preamble is found by the group of the task's set, taken from the
    // model, together with the task number, taken from the database; a slot with no such pair
    // throws.
    const kamkit::PreambleSource& Preamble(int slot) {
        const int taskNo =
            station_->TaskRows("select taskno from t_tasks where id=" + N(model.TaskVariants[slot].TaskId))
                .at(0)
                .int32("taskno");
        for (const auto& p : Source::Control().m.preambles)
            if (p.tsetGroupId == model.TaskLinks[slot].TSetGroupId && p.taskNo == taskNo) return p;
        throw std::runtime_error("no preamble of slot " + N(slot));
    }
    // Walks the slots by index, not in ShowOrder, and returns the first match. The -1 for no match
    // must be ruled out before the result is used as an index.
    int SlotWhere(const std::function<bool(int)>& wanted) const {
        for (std::size_t s = 0; s < model.TaskCount(); ++s)
            if (wanted(static_cast<int>(s))) return static_cast<int>(s);
        return -1;
    }
    bool Grouped(int slot) const { return model.TaskLinks[slot].TSetGroupId != 0; }
    // The file is in windows-1251 and is turned into UTF-8, so that the literals of this source
    // can be searched in it. A file that does not open gives an empty text, which makes a search
    // for an expected message fail.
    std::string LogText() const {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return FromCp1251(f.readAll().toStdString()).toStdString();
    }
    void ExpectPictures(const kamkit::HtmlSource& content) {
        for (const kamkit::PictureSource& p : content.pictures) {
            // The cache key is the path as a page names it: picture a.png is "PIC/a.png" without a
            // folder and "PIC/f/a.png" in folder f. The ASSERT below leaves just this helper, so
            // the calling test goes on after a missing picture.
            const std::string name = p.folder.empty() ? "PIC/" + p.name : "PIC/" + p.folder + "/" + p.name;
            const QByteArray* got = CachedImageStream(cache, name);
            ASSERT_NE(got, nullptr) << name;
            EXPECT_EQ(got->toStdString(), p.data) << name;
        }
    }

    static Station* station_;
    TTestModel model;
    std::string logDir;
    EventLog log;
    RecordingSink sink;
    TImageCache cache;
};

Station* TaskDisplayRead::station_ = nullptr;

TEST_F(TaskDisplayRead, EverySlotShowsItsTextInstructionAndOptionsInDisplayOrder) {
    for (std::size_t s = 0; s < model.TaskCount(); ++s) {
        const int slot = static_cast<int>(s);
        const int type = model.TaskTypes[s];
        SCOPED_TRACE("slot " + N(slot) + ", type " + N(type));
        // Without this, a picture left by an earlier slot would hide that the present read did not
        // fetch it.
        ClearImageCache(cache);
        const TTaskDisplay d = Read(slot);
        ASSERT_EQ(d.Status, TaskDisplayStatus::Ready);
        EXPECT_EQ(d.Slot, slot);
        EXPECT_EQ(d.TaskType, type);
        const kamkit::VariantSource& v = Variant(slot);

        // The page: header, [preamble, the separator's rule,] task, footer.
        if (Grouped(slot)) {
            // The separator brings markup of its own around the rule, so a grouped page is checked
            // for the order of its parts; a page without a preamble is compared whole, below.
            const kamkit::PreambleSource& pre = Preamble(slot);
            EXPECT_TRUE(
                InOrder(d.PageHtml, {kPageHeader, pre.content.html, kRule, v.content.html, kPageFooter}));
            ExpectPictures(pre.content);
        } else {
            EXPECT_EQ(d.PageHtml, kPageHeader + v.content.html + kPageFooter);
        }
        ExpectPictures(v.content);

        ASSERT_EQ(d.Instruction.has_value(), type >= 3 && type <= 5);
        if (d.Instruction) {
            EXPECT_EQ(*d.Instruction, Instruction(type));
        }

        // Option j is TaskAnswers[AnswerOrder[j]]; types 2-5 carry its page, the typed types none.
        ASSERT_EQ(d.Options.size(), model.AnswerOrder[s].size());
        // The options may be shown in another order than the materials list them, so their pages
        // are compared as multisets: order is ignored, but two options with the same text still
        // count as two.
        std::multiset<std::string> shown, stored;
        for (std::size_t j = 0; j < d.Options.size(); ++j) {
            EXPECT_EQ(d.Options[j].AnswerId, model.TaskAnswers[s][model.AnswerOrder[s][j]].AnswerId) << j;
            if (type == 1 || type == 6) {
                EXPECT_TRUE(d.Options[j].Html.empty()) << j;
                continue;
            }
            EXPECT_TRUE(InOrder(d.Options[j].Html, {kPageHeader, kPageFooter})) << j;
            shown.insert(d.Options[j].Html);
        }
        if (type != 1 && type != 6) {
            for (const auto& a : v.answers) stored.insert(kPageHeader + a.content.html + kPageFooter);
            EXPECT_EQ(shown, stored);
        }
    }
    // The streamed message is evaluated only when the check fails, that is when there is an entry,
    // so front() is not called on an empty list.
    EXPECT_TRUE(sink.entries.empty()) << sink.entries.front().text.toStdString();
    // Every kind of display came up.
    for (int type : {2, 3, 4, 5, 6})
        EXPECT_GE(SlotWhere([&](int s) { return model.TaskTypes[s] == type; }), 0) << type;
    EXPECT_GE(SlotWhere([&](int s) { return Grouped(s); }), 0);
}

// The display's reads give every row's contents of the materials byte for byte as the plain blob
// reads do; the options read of a task gives each of its rows once.
TEST_F(TaskDisplayRead, ContentReadsGiveTheBlobsBytesInlineOrAsBlobs) {
    // keys selects the ids to try, read is the statement of the display and plain the reference it
    // is held against. Each statement takes one parameter, the id.
    struct Shape {
        std::string keys, read, plain;
        bool rowsOfTheKey;  // many rows by the key, each compared by its own id
    };
    const std::vector<Shape> shapes = {
        {"select id from t_tasks", TaskContentReadSql(), kTaskContentSql, false},
        {"select id from t_tasks", TaskAnswersContentReadSql(), kAnswerContentSql, true},
        {"select tt.id from t_tasks tt join t_tsets ts on ts.id = tt.tsetid where ts.tsetgroupid <> 0",
         TaskPreambleReadSql(), kTaskPreambleSql, false},
    };
    int inlined = 0, options = 0;
    db::Transaction tx(station_->taskDb);
    tx.begin();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.read);
        const auto keys = db::Query(tx, shape.keys);
        ASSERT_FALSE(keys.empty());
        for (const db::Row& key : keys) {
            db::Statement read(tx, shape.read);
            read.bindInt(0, key.int32("id"));
            const auto rows = read.query();
            if (shape.rowsOfTheKey) {
                // Comparing with a plain count by task shows both a row lost and a row doubled in
                // the options read.
                EXPECT_EQ(
                    rows.size(),
                    db::Query(tx, "select id from t_answers where taskid=" + N(key.int32("id"))).size());
                options += static_cast<int>(rows.size());
            } else {
                EXPECT_LE(rows.size(), 1u);
            }
            for (const db::Row& r : rows) {
                db::Statement plain(tx, shape.plain);
                // The options read is asked by task id but the plain read by option id, so each
                // row supplies its own; in the other two shapes one id serves both.
                plain.bindInt(0, shape.rowsOfTheKey ? r.int32("id") : key.int32("id"));
                const auto p = plain.first();
                ASSERT_TRUE(p.has_value());
                // The read returns each content in two columns, the name with _i for bytes held in
                // the row and with _b for a blob, and at most one of them is not null. When both
                // are null the blob accessor is used on both sides, so a null content compares
                // alike.
                for (const char* column : {"HtmlImgCont", "HtmlContCmpr"}) {
                    const std::string c = column;
                    const std::string got = r.isNull(c + "_i") ? r.blob(c + "_b") : r.bytes(c + "_i");
                    EXPECT_EQ(got, p->blob(c)) << c << " of " << key.int32("id");
                    EXPECT_FALSE(!r.isNull(c + "_i") && !r.isNull(c + "_b"));
                    inlined += r.isNull(c + "_i") ? 0 : 1;
                    if (!r.isNull(c + "_b")) {
                        EXPECT_GT(r.blob(c + "_b").size(), std::size_t{kInlineContentBytes});
                    }
                }
            }
        }
    }
    tx.commit();
    // Guards against an empty pass: with no inline content or no option rows, the comparisons
    // above would have proved little.
    EXPECT_GT(inlined, 0);
    EXPECT_GT(options, 0);
}

// Contents around the inline size, null and empty among them: each read back byte for byte, in the
// row up to kInlineContentBytes and as a blob beyond.
TEST(TaskDisplayContent, ContentsOfEverySizeReadBackExactly) {
    test::TempDir dir("inline");
    db::Connection c;
    c.create(test::LocalDb(dir.file("t.kam")));
    for (const std::string& sql : db::TaskDatabaseDdl()) c.executeImmediate(sql);
    const std::size_t n = kInlineContentBytes;
    // The sizes sit on both sides of the limit: n must still come in the row and n + 1 must
    // already be a blob. The null and the empty content are separate cases.
    const std::vector<std::optional<std::size_t>> sizes = {std::nullopt, 0, 1, n - 1, n, n + 1, 5 * n};
    db::Transaction tx(c);
    tx.begin();
    // All tasks below belong to this one set. Its group 7 leads the preamble read from a task to
    // the group's row with the same task number.
    db::Statement(tx, "insert into t_tsets (id, TaskType, LinkNo, TSetGroupId) values (1, 1, 0, 7)")
        .execute();
    // 131 is odd, so any 256 bytes in a row contain each byte value once, zero included, and a
    // read that stops at a zero or converts characters is noticed. The seed shifts the pattern,
    // seed 1 giving 1, 132, 7, so non-empty contents of equal size differ between columns and
    // tables and a mix-up shows.
    const auto bytes = [](std::size_t size, int seed) {
        std::string b(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            b[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 256);
        return b;
    };
    const auto bind = [&](db::Statement& st, unsigned at, const std::optional<std::size_t>& size, int seed) {
        if (size)
            st.bindBlob(at, bytes(*size, seed));
        else
            st.bindNull(at);
    };
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const auto id = static_cast<std::int64_t>(k) + 1;
        // The sizes taken from the other end, so the two columns of a row mostly differ: row 1
        // pairs null with 5n, row 2 empty with n + 1, row 3 one byte with n, and row 4 has n - 1
        // twice. Over the seven rows each column still gets all the sizes.
        const auto& other = sizes[sizes.size() - 1 - k];
        db::Statement t(tx,
                        "insert into t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr, HtmlImgCont) "
                        "values (?, 1, ?, 1, ?, ?)");
        t.bindInt(0, id);
        // Task number, option id and preamble id all equal the task's id. That is why k + 1 can be
        // bound to both the display's read and the plain one below, although for options the first
        // expects a task id and the second an option id.
        t.bindInt(1, id);
        bind(t, 2, sizes[k], 1);
        bind(t, 3, other, 2);
        t.execute();
        db::Statement a(
            tx,
            "insert into t_answers (id, taskid, TrueFlg, HtmlContCmpr, HtmlImgCont) values (?, ?, 0, ?, ?)");
        a.bindInt(0, id);
        a.bindInt(1, id);
        bind(a, 2, other, 3);
        bind(a, 3, sizes[k], 4);
        a.execute();
        db::Statement g(tx,
                        "insert into t_tsetgrptasks (id, tsetgroupid, taskno, htmlcontcmpr, htmlimgcont) "
                        "values (?, 7, ?, ?, ?)");
        g.bindInt(0, id);
        g.bindInt(1, id);
        bind(g, 2, sizes[k], 5);
        bind(g, 3, other, 6);
        g.execute();
    }
    int blobs = 0, inlined = 0;
    for (const auto& [read, plain] :
         std::vector<std::pair<std::string, std::string>>{{TaskContentReadSql(), kTaskContentSql},
                                                          {TaskAnswersContentReadSql(), kAnswerContentSql},
                                                          {TaskPreambleReadSql(), kTaskPreambleSql}}) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            db::Statement r(tx, read), p(tx, plain);
            r.bindInt(0, static_cast<std::int64_t>(k) + 1);
            p.bindInt(0, static_cast<std::int64_t>(k) + 1);
            const auto got = r.first();
            const auto want = p.first();
            ASSERT_TRUE(got && want) << read;
            for (const std::string col : {"HtmlImgCont", "HtmlContCmpr"}) {
                const bool in = !got->isNull(col + "_i"), asBlob = !got->isNull(col + "_b");
                const std::string value = in ? got->bytes(col + "_i") : got->blob(col + "_b");
                EXPECT_EQ(value, want->blob(col)) << read << " " << col << " row " << k + 1;
                EXPECT_FALSE(in && asBlob);
                if (asBlob) {
                    EXPECT_GT(value.size(), n);
                }
                if (in) {
                    EXPECT_LE(value.size(), n);
                }
                blobs += asBlob ? 1 : 0;
                inlined += in ? 1 : 0;
            }
        }
    }
    tx.commit();
    // Three reads of two columns and seven sizes give 42 values: 12 blobs, 24 inline and the 6
    // nulls, which are in neither count. An empty content has to arrive as a value in the row; if
    // it came as null, the second count would drop to 18.
    EXPECT_EQ(blobs, 3 * 2 * 2);    // n + 1 and 5n, in both columns of the three reads
    EXPECT_EQ(inlined, 3 * 2 * 4);  // 0, 1, n - 1 and n; a null content comes in neither column
}

TEST_F(TaskDisplayRead, ReversedAnswerOrderReversesTheOptions) {
    const int slot =
        SlotWhere([&](int s) { return model.TaskTypes[s] == 2 && model.AnswerOrder[s].size() > 2; });
    ASSERT_GE(slot, 0);
    std::vector<std::uint8_t>& order = model.AnswerOrder[slot];
    // The station's order may be shuffled already, so it is first set to 0, 1, 2 and so on.
    // Straight option j is then TaskAnswers[j], and reversing three options gives 2, 1, 0.
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint8_t>(k);
    const TTaskDisplay straight = Read(slot);
    std::reverse(order.begin(), order.end());
    const TTaskDisplay reversed = Read(slot);
    ASSERT_EQ(straight.Options.size(), reversed.Options.size());
    const std::size_t n = straight.Options.size();
    for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(straight.Options[j].AnswerId, model.TaskAnswers[slot][j].AnswerId);
        EXPECT_EQ(reversed.Options[j].AnswerId, straight.Options[n - 1 - j].AnswerId);
        EXPECT_EQ(reversed.Options[j].Html, straight.Options[n - 1 - j].Html);
    }
    // An order entry naming no option is left out.
    order.push_back(static_cast<std::uint8_t>(n + 3));
    EXPECT_EQ(Read(slot).Options.size(), n);
}

TEST_F(TaskDisplayRead, PositionWithoutASlotShowsNothing) {
    // The nearest invalid slots on either side of the range. Such a slot is no error: nothing is
    // reported and no picture is cached.
    for (int slot : {-1, static_cast<int>(model.TaskCount())}) {
        const TTaskDisplay d = Read(slot);
        EXPECT_EQ(d.Status, TaskDisplayStatus::NoTask) << slot;
        EXPECT_TRUE(d.PageHtml.empty());
    }
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_TRUE(cache.empty());
}

struct MissingCase {
    const char* what;
    const char* message;                     // empty: no fatal ending
    // The damage is done to the model's ids, not to the database, so the shared station stays
    // usable and the statement simply looks for a row that is not there.
    std::function<int(TTestModel&)> damage;  // returns the slot to show
};

// By default it picks a task without a preamble, so that in the cases for a missing task or option
// no preamble read comes into play.
int FirstOfType(const TTestModel& m, int type, bool grouped = false) {
    for (std::size_t s = 0; s < m.TaskCount(); ++s)
        if (m.TaskTypes[s] == type && (m.TaskLinks[s].TSetGroupId != 0) == grouped)
            return static_cast<int>(s);
    return -1;
}

TEST_F(TaskDisplayRead, StatementFindingNoRowReportsTheDamagedDatabase) {
    const char* k143 = "Код 14.3. База тестовых заданий (base.kam) повреждена.";
    const char* k142 = "Код 14.2. База тестовых заданий (base.kam) повреждена.";
    const MissingCase cases[] = {
        {"no task row", k143,
         [](TTestModel& m) {
             const int s = FirstOfType(m, 3);
             m.TaskVariants[s].TaskId = 987654;
             return s;
         }},
        {"no preamble row (a set group the task's set does not have)", k142,
         [](TTestModel& m) {
             const int s = FirstOfType(m, 2);
             m.TaskLinks[s].TSetGroupId = 77;
             return s;
         }},
        {"no row of the last option", k143,
         [](TTestModel& m) {
             const int s = FirstOfType(m, 4);
             // The last option in display order, so the options before it do have their rows; the
             // result must nevertheless come back with no options at all.
             m.TaskAnswers[s][m.AnswerOrder[s].back()].AnswerId = 987654;
             return s;
         }},
        // The typed answer's option is never decoded: its missing row ends nothing.
        {"no option row of a typed answer", "",
         [](TTestModel& m) {
             const int s = FirstOfType(m, 6);
             m.TaskAnswers[s][0].AnswerId = 987654;
             return s;
         }},
    };
    // Each case starts from this copy, so the damage of one does not add to that of the next.
    const TTestModel started = model;
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        model = started;
        sink = RecordingSink();
        // The log is open on the first round, from SetUp, and closed after a fatal ending, so it
        // is closed here only if needed before a new one is opened.
        if (log.isOpen()) log.CloseLog();
        OpenLog();
        const int slot = c.damage(model);
        ASSERT_GE(slot, 0);
        const TTaskDisplay d = Read(slot);
        if (!*c.message) {
            EXPECT_EQ(d.Status, TaskDisplayStatus::Ready);
            EXPECT_EQ(d.Options.size(), model.AnswerOrder[slot].size());
            EXPECT_TRUE(sink.entries.empty());
            EXPECT_FALSE(sink.terminateRequested);
            continue;
        }
        EXPECT_EQ(d.Status, TaskDisplayStatus::Fatal);
        // A fatal display hands over nothing of what it had read by then: no page, no options and
        // no instruction.
        EXPECT_TRUE(d.PageHtml.empty());
        EXPECT_TRUE(d.Options.empty());
        EXPECT_FALSE(d.Instruction.has_value());
        ASSERT_EQ(sink.entries.size(), 1u);
        EXPECT_EQ(sink.entries[0].text, U(c.message));
        EXPECT_EQ(sink.entries[0].kind, MsgKind::Plain);
        EXPECT_TRUE(sink.terminateRequested);
        EXPECT_FALSE(log.isOpen());
        EXPECT_NE(LogText().find(c.message), std::string::npos);
    }
}

// The engine cannot read a task's rows (here: the task connection is gone): the engine's text is
// logged with the task's number and id and shown once per task of the test; later reads of the same
// task stay silent, another task is reported again.
TEST(TaskDisplayUnreadable, EachTaskIsLoggedAndShownOnce) {
    Station st(MakeProgramDir("control"));
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(st.Start(), StartOutcome::Started);
    const TTestModel model = st.model;
    ASSERT_GE(model.ShowOrder.size(), 2u);
    const std::string logDir = MakeTempDir("unreadable");
    std::filesystem::create_directories(logDir + "/Logs");
    EventLog log;
    RecordingSink sink;
    ASSERT_TRUE(log.OpenLogFile(logDir, "PC", true, false, &sink));
    // The caller owns this set and passes it with each read, so what has been reported is
    // remembered from one call to the next.
    std::set<int> reported;
    const TContentEnv env{st.ctx, &log, &sink, &reported};
    TImageCache cache;
    // Only after the start, which needs the task database itself.
    st.taskDb.detach();
    const int first = model.ShowOrder[0], second = model.ShowOrder[1];
    // Of the five reads, the first and the third meet a task for the first time and report it. The
    // other three are silent but still return Unreadable, so the status does not depend on whether
    // a message was shown.
    for (int slot : {first, first, second, first, second}) {
        const TTaskDisplay d = ReadTaskDisplay(st.taskDb, model, slot, env, cache);
        EXPECT_EQ(d.Status, TaskDisplayStatus::Unreadable);
    }
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[0].text, QStringLiteral("database is not connected"));
    EXPECT_EQ(sink.entries[0].kind, MsgKind::Error);
    QFile f(QString::fromStdString(log.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = FromCp1251(f.readAll().toStdString());
    // The number in the log is the position in ShowOrder counted from 1, not the slot, while the
    // id belongs to the slot shown there: position 0 is logged as task 1 with the id of slot
    // ShowOrder[0].
    for (int pos : {0, 1}) {
        const QString line =
            QString::fromUtf8("Ошибка чтения задания %1 (t_tasks.id=%2): database is not connected")
                .arg(pos + 1)
                .arg(model.TaskVariants[model.ShowOrder[pos]].TaskId);
        EXPECT_EQ(text.count(line), 1) << text.toStdString();
    }
}

// The plain pages of a station's base.kam, patched and encrypted again as the kit does.
class KamPages {
  public:
    // Holds the whole decrypted image in memory; the setters change just that copy, and the file
    // on disk stays as it was until Write.
    KamPages(std::string path, std::string pageKey) : path_(std::move(path)), key_(std::move(pageKey)) {
        QFile f(QString::fromStdString(path_));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        plain_ = DecryptKamImage(f.readAll().toStdString(), key_);
        // U16 multiplies the page number by pageSize_, which is still 0 here. Reading from page 0
        // gives the right offset all the same, so the size can be found with the same helper.
        pageSize_ = U16(0, 16);  // hdr_page_size
    }
    std::size_t pageSize() const { return pageSize_; }
    // The first pointer page of a relation (pag_type 4, ppg_relation, ppg_sequence 0); 0 when none.
    std::uint32_t PointerPage(int relationId) const {
        // Page 0 is the header, so the search starts at 1 and 0 is free to mean that none was
        // found. The bound admits whole pages only, which keeps the field reads inside the image.
        for (std::size_t p = 1; (p + 1) * pageSize_ <= plain_.size(); ++p)
            if (plain_[p * pageSize_] == 4 && U16(p, 26) == relationId && U32(p, 16) == 0)
                return static_cast<std::uint32_t>(p);
        return 0;
    }
    // Copied with memcpy because an offset in a string need not be aligned for an integer. The
    // value is taken in the byte order of the machine, and page and offset must lie within the
    // image.
    std::uint32_t U32(std::size_t page, std::size_t off) const {
        std::uint32_t v = 0;
        std::memcpy(&v, plain_.data() + page * pageSize_ + off, 4);
        return v;
    }
    void SetU32(std::size_t page, std::size_t off, std::uint32_t v) {
        std::memcpy(plain_.data() + page * pageSize_ + off, &v, 4);
    }
    // A fixed pattern, so the damage is the same on each run. It also overwrites the page's type
    // byte: the first two bytes become 13 and 252.
    void Garble(std::size_t page) {
        for (std::size_t i = 0; i < pageSize_; ++i)
            plain_[page * pageSize_ + i] = static_cast<char>((i * 7919u + 13u) & 0xFF);
    }
    void Write() const {
        {
            // The inner block closes the file, and so flushes it, before EncryptKamFile works on
            // the same path.
            QFile f(QString::fromStdString(path_));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(plain_.data(), static_cast<qint64>(plain_.size()));
        }
        std::string error;
        ASSERT_TRUE(EncryptKamFile(path_, key_, &error)) << error;
    }

  private:
    int U16(std::size_t page, std::size_t off) const {
        std::uint16_t v = 0;
        std::memcpy(&v, plain_.data() + page * pageSize_ + off, 2);
        return v;
    }
    std::string path_, key_, plain_;
    std::size_t pageSize_ = 0;
};

// A damaged T_TASKS of base.kam. Its pointer page naming itself as its first data page: the test
// starts, each task whose rows cannot be read is reported once, with its number in the log, and a
// second pass over every task shows and logs nothing more. That data page garbage: the start itself
// cannot read the rows and ends with its code.
TEST(TaskDisplayUnreadable, DamagedTaskPagesAreReportedOncePerTask) {
    for (const bool selfPointing : {true, false}) {
        SCOPED_TRACE(selfPointing ? "pointer page naming itself" : "first data page garbage");
        // Each variant gets a directory of its own, since the damage is written to the file and
        // would otherwise carry over.
        const std::string dir = MakeProgramDir("control");
        const std::string kam = dir + "/KamBase/base.kam";
        std::string pageKey;
        int relationId = 0;
        {
            // An undamaged station supplies the page key and the relation id of T_TASKS. The block
            // ends it before the database file is rewritten.
            Station probe(dir);
            ASSERT_TRUE(probe.started);
            pageKey = probe.ctx.PageKey;
            relationId = probe
                             .TaskRows(
                                 "select rdb$relation_id as id from rdb$relations where "
                                 "rdb$relation_name='T_TASKS'")[0]
                             .int32("id");
        }
        KamPages pages(kam, pageKey);
        ASSERT_EQ(pages.pageSize(), 4096u);
        const std::uint32_t pp = pages.PointerPage(relationId);
        ASSERT_NE(pp, 0u);
        // Read before the patch, which in the first variant overwrites this very entry: if the
        // pointer page is number 150, its entry 0 then holds 150.
        const std::uint32_t firstData = pages.U32(pp, 32);  // ppg_page[0]
        if (selfPointing)
            pages.SetU32(pp, 32, pp);
        else
            pages.Garble(firstData);
        pages.Write();

        Station st(dir);
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        const StartOutcome started = st.Start();
        if (!selfPointing) {
            // The start reads these rows itself: a coded ending, logged with the engine's text.
            EXPECT_EQ(started, StartOutcome::Fatal);
            ASSERT_EQ(st.sink.entries.size(), 1u);
            EXPECT_TRUE(st.sink.entries[0].text.startsWith(QString::fromUtf8("Код 11.")));
            EXPECT_TRUE(st.LogText().contains(
                QString::fromUtf8("Код 11. Ошибка инициализации сеанса тестирования. ")))
                << st.LogText().toStdString();
            continue;
        }
        // The start is expected to raise no box in this variant; if it does, the texts are printed
        // before the assertion below ends the test.
        for (const auto& e : st.sink.entries) ADD_FAILURE() << e.text.toStdString();
        ASSERT_EQ(started, StartOutcome::Started);
        const std::string logDir = MakeTempDir("damaged");
        std::filesystem::create_directories(logDir + "/Logs");
        EventLog log;
        RecordingSink sink;
        ASSERT_TRUE(log.OpenLogFile(logDir, "PC", true, false, &sink));
        std::set<int> reported;
        const TContentEnv env{st.ctx, &log, &sink, &reported};
        TImageCache cache;
        int unreadable = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t pos = 0; pos < st.model.ShowOrder.size(); ++pos) {
                const TTaskDisplay d =
                    ReadTaskDisplay(st.taskDb, st.model, st.model.ShowOrder[pos], env, cache);
                // Counted in the first pass only, so a task reported again in the second would
                // make the boxes and log lines outnumber the count.
                if (pass == 0 && d.Status == TaskDisplayStatus::Unreadable) ++unreadable;
                // Leaves the loop over positions, not the one over passes; the check after both
                // loops then fails the test.
                if (sink.terminateRequested) break;
            }
        EXPECT_FALSE(sink.terminateRequested);
        // With no unreadable task the equalities below would hold as 0 = 0 and show nothing.
        EXPECT_GT(unreadable, 0);
        EXPECT_EQ(static_cast<int>(sink.entries.size()), unreadable) << "one box per task";
        EXPECT_EQ(static_cast<int>(reported.size()), unreadable);
        QFile f(QString::fromStdString(log.path()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = FromCp1251(f.readAll().toStdString());
        EXPECT_EQ(static_cast<int>(text.count(QString::fromUtf8("Ошибка чтения задания "))), unreadable)
            << text.toStdString();
        for (const auto& e : sink.entries) EXPECT_TRUE(text.contains(e.text)) << e.text.toStdString();
    }
}

}  // namespace
}  // namespace dm::flow
