// The questionnaire: read from the task database, laid out in two columns, and its ticks written in one
// guarded write with the short pauses.
#include <algorithm>
#include <set>

#include "ResultsFixture.h"
#include "common/Cp1251.h"
#include "common/ResultsMessages.h"
#include "results/Questionnaire.h"

namespace dm::results_test {
namespace {

class QuestionnaireWrite : public StartedSession {
  protected:
    // The checks on the demo data are preconditions of the tests below, which tick options by
    // fixed index: question 0 must take one option, and question 1 must take several and have at
    // least two.
    void SetUp() override {
        StartedSession::SetUp();
        // A failed ASSERT in the base's SetUp only returns from that function, so without this
        // check the code below would go on with a session that was not started.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(st->ctx.HasQuestionnaire);
        quests = LoadQuestionnaire(st->taskDb, st->ctx.QuestionnaireId);
        ASSERT_GE(quests.size(), 2u);
        ASSERT_EQ(quests[0].QuestType, kAnkOneOption) << "the demo's first question takes one option";
        ASSERT_NE(quests[1].QuestType, kAnkOneOption);
        ASSERT_GE(quests[1].Answers.size(), 2u);
    }
    // Gives the ticks the shape of quests: t[i][k] belongs to quests[i].Answers[k]. A question
    // without options gets an empty row, so the indexes stay in step.
    TAnkTicks NoTicks() const {
        TAnkTicks t;
        for (const auto& q : quests) t.emplace_back(q.Answers.size(), false);
        return t;
    }
    // (ankquestid, qankanswid) of every a_answs row, with the a_quests row it hangs on.
    std::multiset<std::pair<int, int>> Stored() {
        // A multiset keeps duplicates, so an option stored twice by a retry makes the comparison
        // fail. The inner join leaves out an answer without its question row; a plain count of
        // a_answs is needed to notice that.
        std::multiset<std::pair<int, int>> s;
        for (const auto& r : Rows("select q.ankquestid, a.qankanswid from a_answs a "
                                  "inner join a_quests q on q.id=a.questid"))
            s.insert({r.int32("ankquestid"), r.int32("qankanswid")});
        return s;
    }
    // Translates tick positions into the database ids that the write stores. The ticks must have
    // the shape NoTicks() gives, because the indexes are not checked.
    std::multiset<std::pair<int, int>> Expected(const TAnkTicks& t) const {
        std::multiset<std::pair<int, int>> s;
        for (std::size_t i = 0; i < quests.size(); ++i)
            for (std::size_t k = 0; k < quests[i].Answers.size(); ++k)
                if (t[i][k]) s.insert({quests[i].Id, quests[i].Answers[k].Id});
        return s;
    }

    std::vector<TAnkQuests> quests;
};

TEST_F(QuestionnaireWrite, LoadsTheQuestionsAndOptionsOfTheTaskDatabase) {
    const auto& src = flow::Source::Control().m.questionnaires;
    ASSERT_EQ(src.size(), 1u);
    const auto& sq = src[0].questions;
    ASSERT_EQ(quests.size(), sq.size());
    // Declared outside the loop, so option ids must differ across the whole questionnaire and not
    // just within one question.
    std::set<int> answerIds;
    for (std::size_t i = 0; i < sq.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quests[i].Id, sq[i].id);
        EXPECT_EQ(quests[i].QuestNo, sq[i].questNo);
        EXPECT_EQ(quests[i].QuestType, sq[i].questType);
        EXPECT_EQ(quests[i].Text, sq[i].text);
        ASSERT_EQ(quests[i].Answers.size(), sq[i].answers.size());
        for (std::size_t k = 0; k < sq[i].answers.size(); ++k) {
            EXPECT_EQ(quests[i].Answers[k].Text, sq[i].answers[k]);
            EXPECT_TRUE(answerIds.insert(quests[i].Answers[k].Id).second) << "option ids are distinct";
        }
    }
    // An id with no questionnaire behind it gives an empty list rather than an error.
    EXPECT_TRUE(LoadQuestionnaire(st->taskDb, st->ctx.QuestionnaireId + 100).empty());
}

TEST_F(QuestionnaireWrite, OneQuestRowPerQuestionWithTicksAndOneAnswRowPerTick) {
    TAnkTicks t = NoTicks();
    // Three ticks on two questions: the first and last option of question 1, and the first option
    // of the last question. That makes two a_quests rows and three a_answs rows, provided the last
    // question is not question 1 itself.
    t[1].front() = t[1].back() = true;
    t.back()[0] = true;
    TCompletionEnv env = Env();
    ASSERT_TRUE(SaveQuestionnaire(env, quests, t));
    EXPECT_TRUE(st->sink.entries.empty());
    EXPECT_TRUE(st->sleeper.pauses.empty());

    // The order lets the rows be compared by position, which relies on question 1 having a lower
    // id than the last question.
    const auto rows = Rows("select fioid, vuzfioid, ankquestid from a_quests order by ankquestid");
    ASSERT_EQ(rows.size(), 2u) << "questions without a tick leave no row";
    for (const auto& r : rows) {
        EXPECT_EQ(r.int32("fioid"), st->ctx.ResFioId);
        EXPECT_EQ(r.int32("vuzfioid"), st->ctx.Student.VuzKod);
    }
    EXPECT_EQ(rows[0].int32("ankquestid"), quests[1].Id);
    EXPECT_EQ(rows[1].int32("ankquestid"), quests.back().Id);
    EXPECT_EQ(Stored(), Expected(t));
    // Counted without the join, so an answer row that hangs on no question would show up here as a
    // fourth.
    EXPECT_EQ(Count("select count(*) as n from a_answs"), 3);
}

TEST_F(QuestionnaireWrite, OneOptionQuestionNeverStoresTwoRows) {
    TAnkTicks t = NoTicks();
    // With each option ticked, only the first one is stored: the write itself keeps the rule of
    // one option and does not rely on the window for it.
    std::fill(t[0].begin(), t[0].end(), true);  // more ticks than its boxes allow
    TCompletionEnv env = Env();
    ASSERT_TRUE(SaveQuestionnaire(env, quests, t));
    EXPECT_EQ(Count("select count(*) as n from a_quests"), 1);
    EXPECT_EQ(Stored(), (std::multiset<std::pair<int, int>>{{quests[0].Id, quests[0].Answers[0].Id}}));
}

// An empty questionnaire is a success, not a failure: the call returns true, shows no message and
// leaves both tables empty.
TEST_F(QuestionnaireWrite, NothingTickedCommitsWithoutRows) {
    TCompletionEnv env = Env();
    ASSERT_TRUE(SaveQuestionnaire(env, quests, NoTicks()));
    EXPECT_EQ(Count("select count(*) as n from a_quests"), 0);
    EXPECT_EQ(Count("select count(*) as n from a_answs"), 0);
    EXPECT_TRUE(st->sink.entries.empty());
}

TEST_F(QuestionnaireWrite, RetriedAttemptStoresEveryTickOnce) {
    TAnkTicks t = NoTicks();
    t[0][1] = true;
    // With one tick on question 0 and two on question 1, the second a_answs insert is the first
    // one for question 1. By then the answer to question 0 is already written; if it survived the
    // failure, the retry would store its pair twice and the multisets would differ.
    t[1][0] = t[1][1] = true;
    // The first attempt writes its first question and option rows, then fails on the second option.
    FailNthStatement("a_answs", "INSERT", 2);
    TCompletionEnv env = Env();
    ASSERT_TRUE(SaveQuestionnaire(env, quests, t));
    ASSERT_EQ(st->sleeper.pauses.size(), 1u);
    EXPECT_EQ(Stored(), Expected(t));
    EXPECT_EQ(Count("select count(*) as n from a_quests"), 2);
}

TEST_F(QuestionnaireWrite, FiveFailuresEndWithCode5AfterShortPauses) {
    TAnkTicks t = NoTicks();
    t[0][0] = true;
    // Exactly as many faults as there are attempts. With four the last attempt would succeed, as
    // the test of the pause range relies on.
    db::FaultInjector::failNext(5);
    TCompletionEnv env = Env();
    EXPECT_FALSE(SaveQuestionnaire(env, quests, t));

    ASSERT_EQ(st->sleeper.pauses.size(), 4u);
    for (int ms : st->sleeper.pauses) {
        EXPECT_GE(ms, 200);
        EXPECT_LT(ms, 700);
    }
    ASSERT_EQ(st->sink.entries.size(), 1u);
    EXPECT_EQ(st->sink.entries[0].kind, MsgKind::Warning);
    EXPECT_EQ(st->sink.entries[0].caption, U("Ошибка"));
    // The box shows only the fixed text, closed by a carriage return, while the log line also
    // carries the cause, here the injected fault's own message.
    EXPECT_EQ(st->sink.entries[0].text, U("Код 5. Ошибка сохранения результатов анкеты.\r"));
    EXPECT_TRUE(st->sink.terminateRequested);
    EXPECT_TRUE(st->LogText().contains(U("Код 5. Ошибка сохранения результатов анкеты. injected fault")))
        << st->LogText().toStdString();
    EXPECT_EQ(Count("select count(*) as n from a_quests"), 0);
}

// The pauses are spread over the whole of 200..699 ms.
TEST_F(QuestionnaireWrite, PausesCoverTheRandomRange) {
    // Four faults per run make four pauses, and the fifth attempt succeeds. The sleeper keeps its
    // pauses from run to run, so ten runs leave 40 of them.
    std::vector<int> all;
    for (int run = 0; run < 10; ++run) {
        db::FaultInjector::failNext(4);
        TCompletionEnv env = Env();
        ASSERT_TRUE(SaveQuestionnaire(env, quests, NoTicks()));
    }
    all = st->sleeper.pauses;
    ASSERT_EQ(all.size(), 40u);
    // The inner bounds are loose on purpose of chance: if the 500 values are equally likely, about
    // 30 percent lie below 350 and as many above 550, so 40 draws miss either end less than once
    // in a million.
    const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
    EXPECT_GE(*lo, 200);
    EXPECT_LT(*lo, 350);
    EXPECT_LE(*hi, 699);
    EXPECT_GT(*hi, 550);
}

// Builds one question per count, with question ids from 1. Option ids run on across the questions:
// {2, 3} gives options 1 and 2, then 3, 4 and 5. Question texts stay empty.
std::vector<TAnkQuests> Questions(std::initializer_list<int> optionCounts) {
    std::vector<TAnkQuests> q;
    int id = 1;
    for (int n : optionCounts) {
        TAnkQuests x;
        x.Id = static_cast<std::int32_t>(q.size()) + 1;
        for (int k = 0; k < n; ++k) x.Answers.push_back({id++, "a"});
        q.push_back(x);
    }
    return q;
}

TEST(QuestionnaireLayout, FiveQuestionsStandInThreeRowsOfTwoColumns) {
    // A width of 782 halves to 391: the left column runs from 15 to 391, and the right one from
    // 416, 25 pixels past the middle, to 772, 10 short of the width. A question text has 33 pixels
    // of room, and each option adds 23.
    const auto places = LayoutQuestionnaire(Questions({2, 3, 1, 2, 2}), 782, 0);
    ASSERT_EQ(places.size(), 5u);
    // Row 1: both questions from 216 to 249; the right one's last option ends at 249 + 3 * 23.
    EXPECT_EQ(places[0].text.left, 15);
    EXPECT_EQ(places[0].text.right, 391);
    EXPECT_EQ(places[0].text.top, 216);
    EXPECT_EQ(places[0].text.bottom, 249);
    EXPECT_EQ(places[1].text.left, 416);
    EXPECT_EQ(places[1].text.right, 772);
    EXPECT_EQ(places[1].text.top, 216);
    ASSERT_EQ(places[1].options.size(), 3u);
    EXPECT_EQ(places[1].options[2].text.bottom, 318);
    // Row 2 starts 10 pixels below it; row 3 below the right question of row 2.
    EXPECT_EQ(places[2].text.top, 328);
    EXPECT_EQ(places[3].text.top, 328);
    // Row 2 has one option on the left and two on the right. Its texts end at 328 + 33 = 361, the
    // right question's options at 407, and so row 3 starts at 417.
    EXPECT_EQ(places[3].options.back().text.bottom, 361 + 2 * 23);
    EXPECT_EQ(places[4].text.top, 361 + 2 * 23 + 10);
    EXPECT_EQ(places[4].text.left, 15) << "the fifth stands alone in the left column";
}

// Each option is a gap of 5 pixels and a text of 18, which makes the step of 23. From 186 the
// question text ends at 219, the first option takes 224 to 242 and the second starts at 247.
// Option texts are indented by 20 from their question, and the box stands 18 to the left of the
// text in both columns.
TEST(QuestionnaireLayout, OptionsStackUnderTheirQuestionWithTheBoxBeforeTheText) {
    const auto places = LayoutQuestionnaire(Questions({2, 2}), 782, 30);
    ASSERT_EQ(places[0].options.size(), 2u);
    EXPECT_EQ(places[0].text.top, 186) << "30 pixels up with one subject line";
    const TAnkOptionPlace& o0 = places[0].options[0];
    const TAnkOptionPlace& o1 = places[0].options[1];
    EXPECT_EQ(o0.text.top, 224);
    EXPECT_EQ(o0.text.bottom, 242);
    EXPECT_EQ(o1.text.top, 247);
    EXPECT_EQ(o0.text.left, 35);
    EXPECT_EQ(o0.boxLeft, 17);
    EXPECT_EQ(o0.boxTop, o0.text.top);
    EXPECT_EQ(places[1].options[0].text.left, 391 + 45);
    EXPECT_EQ(places[1].options[0].boxLeft, 391 + 27);
}

// Both questions of a row share a top, and the next row starts 10 pixels below the lower of their
// two ends. A question without options ends with its text, at 249. For {1, 3} that compares 272
// with 318, so the next row starts at 328.
TEST(QuestionnaireLayout, RowStartsBelowTheTallerOfItsQuestions) {
    struct RowCase {
        std::vector<int> options;  // of the row's two questions and the next
        int nextTop;
    };
    const RowCase cases[] = {
        {{1, 3, 1}, 249 + 3 * 23 + 10},  // the right one is taller
        {{4, 1, 1}, 249 + 4 * 23 + 10},  // the left one is taller
        {{1, 0, 1}, 249 + 23 + 10},      // a right question without options
        {{0, 0, 1}, 249 + 10},           // neither has options: below their texts
    };
    for (const RowCase& c : cases) {
        // The trace shows the two option counts as digits: 13 stands for one option on the left
        // and three on the right.
        SCOPED_TRACE(c.options[0] * 10 + c.options[1]);
        std::vector<TAnkQuests> q;
        for (int n : c.options) q.push_back(Questions({n}).front());
        const auto places = LayoutQuestionnaire(q, 782, 0);
        EXPECT_EQ(places[2].text.top, c.nextTop);
        EXPECT_EQ(places[2].text.left, 15);
    }
}

TEST(QuestionnaireLayout, TallTextsPushWhatFollowsThemDown) {
    // Question texts of three lines (48 pixels) and an option of two (32); the others fit their room.
    const TAnkTextHeight measure = [](const QString& text, int width, bool bold) {
        EXPECT_GT(width, 300);
        if (bold) return text.contains(QStringLiteral("long")) ? 48 : 16;
        return text == QStringLiteral("two lines") ? 32 : 16;
    };
    std::vector<TAnkQuests> q = Questions({2, 2, 1});
    q[0].Text = "long question";
    q[0].Answers[0].Text = "two lines";
    q[1].Text = "short";
    const auto places = LayoutQuestionnaire(q, 782, 0, measure);
    EXPECT_EQ(places[0].text.top, 216);
    EXPECT_EQ(places[0].text.bottom, 216 + 48);
    EXPECT_EQ(places[0].options[0].text.top, 216 + 48 + 5);
    EXPECT_EQ(places[0].options[0].text.bottom, 216 + 48 + 5 + 32);
    EXPECT_EQ(places[0].options[1].text.top, 216 + 48 + 5 + 32 + 5);
    // The left question's second option starts at 306 and keeps its usual 18 pixels, so the column
    // ends at 324. The right one ends at 249 + 46 = 295, which leaves the left one to decide the
    // next row.
    const int leftEnd = places[0].options[1].text.bottom;
    // A measured height only enlarges the room and never shrinks it: 16 pixels still get the 33 of
    // a question text. Growth on the left does not move the options on the right either.
    EXPECT_EQ(places[1].text.bottom, 249) << "the right question keeps the design's room";
    EXPECT_EQ(places[1].options[1].text.bottom, 249 + 2 * 23);
    EXPECT_EQ(places[2].text.top, leftEnd + 10) << "the next row below the taller left question";
    EXPECT_EQ(QuestionsBottom(places, 0), places[2].options[0].text.bottom);
    // Texts that fit give the design's geometry exactly.
    const auto plain = LayoutQuestionnaire(Questions({2, 3, 1, 2, 2}), 782, 0);
    // 16 pixels fit both the 33 of a question and the 18 of an option, so measuring must change
    // nothing against the call without a measure.
    const auto measured =
        LayoutQuestionnaire(Questions({2, 3, 1, 2, 2}), 782, 0, [](const QString&, int, bool) { return 16; });
    ASSERT_EQ(plain.size(), measured.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].text.top, measured[i].text.top);
        EXPECT_EQ(plain[i].text.bottom, measured[i].text.bottom);
        // Stops before the inner loop would index options that one of the two layouts lacks.
        ASSERT_EQ(plain[i].options.size(), measured[i].options.size());
        for (std::size_t k = 0; k < plain[i].options.size(); ++k)
            EXPECT_EQ(plain[i].options[k].boxTop, measured[i].options[k].boxTop);
    }
}

TEST(QuestionnaireLayout, QuestionLinesAreNumberedFromOne) {
    TAnkQuests q;
    // The question holds its text as Windows-1251 bytes, while the line comes back as a QString,
    // so this also checks the decoding. The index counts from 0 and the printed number from 1.
    q.Text = ToCp1251(QStringLiteral("Хватило ли времени?"));
    EXPECT_EQ(AnkQuestionLine(0, q), QStringLiteral("1. Хватило ли времени?"));
    EXPECT_EQ(AnkQuestionLine(9, q), QStringLiteral("10. Хватило ли времени?"));
}

// The questions may reach up to 18 pixels past the closing line before anything changes. Beyond
// that the window grows by bottom - closing + 10, so growth jumps from 0 at 448 to 449 - 430 + 10
// = 29. Growth is capped by the room: 721 would need 301 of 300, so it takes 300 and scrolls. A
// negative room counts as 0.
TEST(QuestionnaireFit, FitsGrowsOrScrolls) {
    struct FitCase {
        int bottom, closing, room;
        TAnkFit fit;
    };
    const FitCase cases[] = {
        {400, 430, 300, {0, false}},   // well above the closing line
        {448, 430, 300, {0, false}},   // the design's five questions reach the closing line's row
        {449, 430, 300, {29, false}},  // one pixel more: the window grows to leave the gap
        {700, 430, 300, {280, false}}, {720, 430, 300, {300, false}},  // exactly the room there is
        {721, 430, 300, {300, true}},  // more than the screen holds: as tall as it can be, scrolling
        {900, 455, -50, {0, true}},    // a screen lower than the window: no growth at all
    };
    for (const FitCase& c : cases) {
        // The bottoms differ from case to case, so this number alone names the one that failed.
        SCOPED_TRACE(c.bottom);
        const TAnkFit fit = FitQuestionnaire(c.bottom, c.closing, c.room);
        EXPECT_EQ(fit.grow, c.fit.grow);
        EXPECT_EQ(fit.scroll, c.fit.scroll);
    }
}

}  // namespace
}  // namespace dm::results_test
