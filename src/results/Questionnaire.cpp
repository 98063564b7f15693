#include "results/Questionnaire.h"

#include <algorithm>

#include "common/Cp1251.h"
#include "common/ResultsMessages.h"
#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

void SaveBody(const TCompletionEnv& env, const std::vector<TAnkQuests>& quests, const TAnkTicks& ticks,
              db::Transaction& tx) {
    const std::string fio = N(env.ctx.ResFioId);
    const std::string vuz = N(env.ctx.Student.VuzKod);
    // Both loops stop at the shorter of the two lists, so a question or option without a tick
    // entry counts as unticked.
    for (std::size_t i = 0; i < quests.size() && i < ticks.size(); ++i) {
        const TAnkQuests& q = quests[i];
        std::int64_t questRow = 0;
        // The question's row is inserted at its first tick, because the answer rows need its id; a
        // question with no tick leaves no row. Both variables start afresh for each question.
        bool questWritten = false;
        for (std::size_t k = 0; k < q.Answers.size() && k < ticks[i].size(); ++k) {
            if (!ticks[i][k]) continue;
            if (!questWritten) {
                questRow = db::GenId(tx, "GEN_A_QUESTS_ID", 1);
                questWritten = true;
                db::Statement(tx, "insert into a_quests (id,fioid, vuzfioid, ankquestid) values (" +
                                      N(questRow) + "," + fio + ", " + vuz + "," + N(q.Id) + ")")
                    .execute();
            }
            const std::int64_t answRow = db::GenId(tx, "GEN_A_ANSWS_ID", 1);
            db::Statement(tx, "insert into a_answs (id,questid, qankanswid) values (" + N(answRow) + "," +
                                  N(questRow) + "," + N(q.Answers[k].Id) + ")")
                .execute();
            // Ticking one option of such a question unticks the others: only one can have been ticked.
            if (q.QuestType == kAnkOneOption) break;
        }
    }
}

}  // namespace

std::vector<TAnkQuests> LoadQuestionnaire(db::Connection& taskDb, std::int32_t ankId) {
    std::vector<TAnkQuests> quests;
    db::Transaction tx(taskDb);
    tx.begin();
    for (const db::Row& r : db::Query(tx, "select * from q_AnkQuests where ankid=" + N(ankId))) {
        TAnkQuests q;
        q.Id = r.int32("id");
        q.QuestNo = r.int32("questno");
        q.QuestType = r.int32("questtype");
        q.Text = r.bytes("text");
        quests.push_back(std::move(q));
    }
    // Options are fetched after the question list is complete, with one query per question keyed
    // by its id. A question without options keeps an empty Answers.
    for (TAnkQuests& q : quests)
        for (const db::Row& r : db::Query(tx, "select * from q_AnkAnsws where ankquestid=" + N(q.Id)))
            q.Answers.push_back({r.int32("id"), r.bytes("text")});
    tx.commit();
    return quests;
}

db::FatalTexts QuestionnaireFatalTexts() { return {msg::Code5Log(), msg::Code5Box()}; }

bool SaveQuestionnaire(TCompletionEnv& env, const std::vector<TAnkQuests>& quests, const TAnkTicks& ticks) {
    const auto outcome = db::GuardedWrite(
        db::WriteEnvOf(env), db::WritePolicy::Questionnaire(), QuestionnaireFatalTexts(),
        [&](db::Transaction& tx) {
            // An earlier attempt's rows committed although the reply was lost.
            if (tx.afterReattach() &&
                db::Statement(tx, "select first 1 id from a_quests where fioid=" + N(env.ctx.ResFioId))
                    .first())
                return;
            SaveBody(env, quests, ticks, tx);
        });
    return outcome == db::WriteOutcome::Committed;
}

QString AnkQuestionLine(std::size_t i, const TAnkQuests& q) {
    return QString::number(i + 1) + QStringLiteral(". ") + FromCp1251(q.Text);
}

std::vector<TAnkQuestionPlace> LayoutQuestionnaire(const std::vector<TAnkQuests>& quests, int clientWidth,
                                                   int shift, const TAnkTextHeight& measure) {
    const auto room = [&](const QString& text, int width, bool bold, int least) {
        return measure ? std::max(least, measure(text, width, bold)) : least;
    };
    const int half = clientWidth / 2;
    std::vector<TAnkQuestionPlace> places;
    int rowTop = 206 - shift;
    int rowEnd = rowTop;  // the lowest text of the row so far
    for (std::size_t i = 0; i < quests.size(); ++i) {
        const bool left = i % 2 == 0;
        if (left) rowTop = rowEnd + 10;
        TAnkQuestionPlace place;
        const int textLeft = left ? 15 : half + 25;
        const int right = left ? half : clientWidth - 10;
        const int textBottom =
            rowTop + room(AnkQuestionLine(i, quests[i]), right - textLeft, true, kAnkQuestionHeight);
        place.text = {textLeft, rowTop, right, textBottom};
        const int optionLeft = left ? 35 : half + 45;
        int b = textBottom;
        for (const TAnkAnsws& a : quests[i].Answers) {
            const int t = b + 5;
            b = t + room(FromCp1251(a.Text), right - optionLeft, false, kAnkOptionHeight);
            place.options.push_back({{optionLeft, t, right, b}, optionLeft - 18, t});
        }
        rowEnd = left ? b : std::max(rowEnd, b);
        places.push_back(std::move(place));
    }
    return places;
}

int QuestionsBottom(const std::vector<TAnkQuestionPlace>& places, int top) {
    int bottom = top;
    for (const TAnkQuestionPlace& q : places) {
        bottom = std::max(bottom, q.text.bottom);
        for (const TAnkOptionPlace& o : q.options) bottom = std::max(bottom, o.text.bottom);
    }
    return bottom;
}

TAnkFit FitQuestionnaire(int questionsBottom, int closingTop, int roomToGrow) {
    if (questionsBottom <= closingTop + kAnkOptionHeight) return {};
    const int grow = questionsBottom + kAnkClosingGap - closingTop;
    if (grow <= roomToGrow) return {grow, false};
    return {std::max(0, roomToGrow), true};
}

}  // namespace dm
