/*
 * Plays one student at a station without windows, and times each phase of the session. Startup,
 * SignIn, Start, repeated Move and End are called in that order on shared members: the context,
 * the model, two database connections and the sink that collects message boxes. Each phase runs
 * through TimePhase, which turns its result, boxes and counter differences into a PhaseReport for
 * PrintReply. Move also notes in expected_ the rows each save should leave, in the same text form
 * that AnswerRowsText reads back from the database. ModelText and ReadModelText carry a test model
 * through plain text.
 */
#include "Station.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/Startup.h"
#include "results/Completion.h"
#include "results/Questionnaire.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm::station {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

// Numbers the ids from 1 and ends each pair with a space: {7, -1, 9} gives "1:7 2:-1 3:9 ".
std::string NumberedText(const std::vector<std::int32_t>& ids) {
    std::string s;
    for (std::size_t k = 0; k < ids.size(); ++k)
        s += N(static_cast<std::int64_t>(k) + 1) + ":" + N(ids[k]) + " ";
    return s;
}

}  // namespace

// What the save of the slot leaves in its answer rows, in the form of AnswerRowsText.
std::string ExpectedRows(const TTestModel& m, std::size_t slot) {
    // The result must match AnswerRowsText character for character, including the trailing spaces,
    // so the two functions have to change together.
    switch (m.TaskTypes[slot]) {
        case kTaskSingleChoice:
            // A single choice is one row numbered 0, unlike the lists, which count from 1.
            return "0:" + N(m.SingleChoice[slot]) + " ";
        case kTaskMultiChoice:
            return NumberedText(m.MultiChoice[slot]);
        case kTaskOrdering:
        case kTaskMatching:
            return NumberedText(m.RankChoice[slot]);
        case kTaskTypedAnswer:
            // A typed answer has a 0:0 row besides its text, and the text is expected in the form
            // EscapeQuotes gives it.
            return "0:0 [" + db::EscapeQuotes(m.InputAnswers[slot]) + "]";
        default:
            // Other types are expected to leave no rows, which AnswerRowsText also shows as an
            // empty string.
            return {};
    }
}

namespace {

template <class T>
void PutList(std::ostringstream& out, const std::vector<T>& v) {
    // The length comes first so that GetList knows where to stop: {3, 1} is written as " 2 3 1".
    // The cast makes 8-bit elements print as numbers and not as characters.
    out << ' ' << v.size();
    for (const T& x : v) out << ' ' << static_cast<std::int64_t>(x);
}

template <class T>
std::vector<T> GetList(std::istringstream& in) {
    std::size_t n = 0;
    in >> n;
    std::vector<T> v(n);
    for (T& x : v) {
        // Read through a wide integer, because >> into an 8-bit type would take a single
        // character. A failed read leaves the stream failed, which ReadModelText checks once at
        // the end.
        std::int64_t i = 0;
        in >> i;
        x = static_cast<T>(i);
    }
    return v;
}

}  // namespace

std::string ModelText(const TTestModel& m) {
    std::ostringstream out;
    // The first line holds the task count and the seed. One line per task and a last line with the
    // show order follow. ReadModelText takes the fields in exactly this order, so a field added
    // here must be added there at the same place. InputAnswers are not written and come back as
    // empty strings.
    out << m.TaskCount() << ' ' << m.TestSeed << '\n';
    for (std::size_t s = 0; s < m.TaskCount(); ++s) {
        const TTaskVariant& v = m.TaskVariants[s];
        out << v.TaskId << ' ' << v.TaskNo << ' ' << v.NTrueAnsw << ' ' << v.TGrpId << ' ' << v.SolTime << ' '
            << int{v.Answered} << ' ' << m.PimTaskIds[s] << ' ' << int{m.TaskTypes[s]} << ' '
            << m.TaskLinks[s].LinkNo << ' ' << m.TaskLinks[s].TSetGroupId << ' ' << m.SingleChoice[s];
        out << ' ' << m.TaskAnswers[s].size();
        for (const TAnswerItem& a : m.TaskAnswers[s]) out << ' ' << a.AnswerId << ' ' << int{a.TrueFlg};
        PutList(out, m.AnswerOrder[s]);
        PutList(out, m.MultiChoice[s]);
        PutList(out, m.RankChoice[s]);
        PutList(out, m.FreeRanks[s]);
        out << '\n';
    }
    PutList(out, m.ShowOrder);
    out << '\n';
    return out.str();
}

TTestModel ReadModelText(const std::string& text) {
    std::istringstream in(text);
    TTestModel m;
    std::size_t n = 0;
    // The count is checked before it sizes anything: it must lie between 1 and kMaxTasks.
    if (!(in >> n >> m.TestSeed) || n == 0 || n > kMaxTasks) throw std::runtime_error("malformed model text");
    // These vectors run in parallel and are indexed by slot, so all of them get the same length.
    m.TestStructure.resize(n);
    m.TaskVariants.resize(n);
    m.PimTaskIds.resize(n);
    m.TaskTypes.resize(n);
    m.TaskLinks.resize(n);
    m.SingleChoice.resize(n);
    m.TaskAnswers.resize(n);
    m.AnswerOrder.resize(n);
    m.MultiChoice.resize(n);
    m.RankChoice.resize(n);
    m.FreeRanks.resize(n);
    m.InputAnswers.resize(n);
    for (std::size_t s = 0; s < n; ++s) {
        TTaskVariant& v = m.TaskVariants[s];
        int answered = 0, type = 0;
        std::size_t options = 0;
        in >> v.TaskId >> v.TaskNo >> v.NTrueAnsw >> v.TGrpId >> v.SolTime >> answered >> m.PimTaskIds[s] >>
            type >> m.TaskLinks[s].LinkNo >> m.TaskLinks[s].TSetGroupId >> m.SingleChoice[s] >> options;
        v.Answered = static_cast<std::uint8_t>(answered);
        m.TaskTypes[s] = static_cast<std::uint8_t>(type);
        // TestStructure is not in the text as such; these two fields are restored from the
        // variant's values.
        m.TestStructure[s].TaskNo = v.TaskNo;
        m.TestStructure[s].TGrpId = v.TGrpId;
        m.TaskAnswers[s].resize(options);
        for (TAnswerItem& a : m.TaskAnswers[s]) {
            int flag = 0;
            in >> a.AnswerId >> flag;
            a.TrueFlg = static_cast<std::uint8_t>(flag);
        }
        m.AnswerOrder[s] = GetList<std::uint8_t>(in);
        m.MultiChoice[s] = GetList<std::int32_t>(in);
        m.RankChoice[s] = GetList<std::int32_t>(in);
        m.FreeRanks[s] = GetList<std::int32_t>(in);
    }
    m.ShowOrder = GetList<std::uint8_t>(in);
    // One check covers every read above, since a stream that has failed stays failed. The show
    // order must also have one entry per task.
    if (!in || m.ShowOrder.size() != n) throw std::runtime_error("malformed model text");
    return m;
}

void SetAnswer(TTestModel& m, std::size_t slot, int variant) {
    const std::vector<TAnswerItem>& a = m.TaskAnswers[slot];
    // The index wraps around, so k may exceed the number of options. A task without options gives
    // 0.
    const auto id = [&](std::size_t k) { return a.empty() ? 0 : a[k % a.size()].AnswerId; };
    // Only the parity of variant counts. With option ids 11, 12, 13, variant 0 chooses 11 and
    // variant 1 chooses 12. Three multiple-choice places become 11, -1, 13 or -1, 12, -1, and
    // three ranks become 11, 12, 13 or 12, 13, 11.
    const auto shift = static_cast<std::size_t>(variant % 2);
    switch (m.TaskTypes[slot]) {
        case kTaskSingleChoice:
            m.SingleChoice[slot] = id(shift);
            break;
        case kTaskMultiChoice:
            for (std::size_t k = 0; k < m.MultiChoice[slot].size(); ++k)
                m.MultiChoice[slot][k] = (k + shift) % 2 == 0 ? id(k) : -1;
            break;
        case kTaskOrdering:
        case kTaskMatching:
            for (std::size_t k = 0; k < m.RankChoice[slot].size(); ++k) m.RankChoice[slot][k] = id(k + shift);
            break;
        default:
            m.InputAnswers[slot] = variant % 2 == 0 ? "12,5" : "O'Neil 7";
            break;
    }
}

MsgAnswer StationSink::show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) {
    // The question about ending the test is answered Yes without being recorded. TimePhase counts
    // each recorded box as a failure, so a normal End would otherwise fail. whileAsked runs first,
    // while the question still counts as open.
    if (kind == MsgKind::Confirm && text == QString::fromUtf8(kEndQuestion)) {
        if (whileAsked) whileAsked();
        return MsgAnswer::Yes;
    }
    // At once on the error output too: a station that ends inside a phase answers no more lines.
    std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    return RecordingSink::show(kind, caption, text, buttons);
}

void CountingSleeper::sleepMs(int ms) {
    // Counted even when no real sleep follows, so quick runs still report how many pauses were
    // asked for.
    ++count;
    if (sleep_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Station::Station(std::string programDir, bool realPauses)
    : dir_(std::move(programDir)), sleeper_(realPauses) {}

Station::~Station() {
    // After End() both connections have been detached already, so this is then a second detach.
    resDb_.detach();
    taskDb_.detach();
}

PhaseReport TimePhase(const std::function<bool()>& phase, db::Connection& taskDb, db::Connection& resDb,
                      const RecordingSink& sink, const CountingSleeper* pauses) {
    PhaseReport r;
    // The sink, the sleeper and the connections count over the whole session. Their values are
    // noted before the phase, and only the differences go into the report.
    const std::size_t shown = sink.entries.size();
    const int paused = pauses ? pauses->count : 0;
    const std::uint64_t prepared = taskDb.preparations() + resDb.preparations();
    const std::uint64_t executed = taskDb.executions() + resDb.executions();
    const std::uint64_t committed = taskDb.commits() + resDb.commits();
    const auto t0 = std::chrono::steady_clock::now();
    try {
        r.ok = phase();
    } catch (const std::exception& e) {
        // An exception becomes a text of the report, so the station can still answer with a "fail"
        // line.
        r.texts.push_back(std::string("exception: ") + e.what());
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.pauses = pauses ? pauses->count - paused : 0;
    r.preparations = taskDb.preparations() + resDb.preparations() - prepared;
    r.executions = taskDb.executions() + resDb.executions() - executed;
    r.commits = taskDb.commits() + resDb.commits() - committed;
    for (std::size_t i = shown; i < sink.entries.size(); ++i)
        r.texts.push_back(sink.entries[i].text.toStdString());
    // Any box or exception makes the phase fail, even when phase() itself returned true.
    if (!r.texts.empty()) r.ok = false;
    return r;
}

void PrintReply(const char* phase, const PhaseReport& r, std::int32_t fioId) {
    std::string texts;
    for (const std::string& t : r.texts) {
        if (!texts.empty()) texts += " | ";
        // Line breaks inside a box text become spaces, because the supervisor takes one line as
        // one reply.
        for (char c : t) texts += c == '\n' || c == '\r' ? ' ' : c;
    }
    std::printf("%s %s %.6f %d %d %llu %llu %llu %s\n", phase, r.ok ? "ok" : "fail", r.seconds, r.pauses,
                fioId, static_cast<unsigned long long>(r.preparations),
                static_cast<unsigned long long>(r.executions), static_cast<unsigned long long>(r.commits),
                texts.c_str());
    // Standard output is a pipe here and so is buffered in blocks; without the flush the
    // supervisor could wait for a line that never leaves the station.
    std::fflush(stdout);
}

void PrintExpected(const SavedRows& saved) {
    // The count tells the reader how many lines to take, since no end mark follows.
    std::printf("expect %zu\n", saved.size());
    for (const auto& [task, rows] : saved) std::printf("%d %s\n", task, rows.c_str());
    std::fflush(stdout);
}

SavedRows LastSaves(const SavedRows& saves) {
    SavedRows last;
    // Walking backwards, the first entry met for a task is its latest save. Saves (5, a), (6, b),
    // (5, c) give (5, c), (6, b), newest first.
    for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
        bool seen = false;
        for (const auto& l : last) seen = seen || l.first == it->first;
        if (!seen) last.push_back(*it);
    }
    return last;
}

template <class F>
PhaseReport Station::Timed(F&& phase) {
    return TimePhase(phase, taskDb_, resDb_, sink_, &sleeper_);
}

PhaseReport Station::Startup() {
    return Timed([&] { return RunStartup(dir_, {}, ctx_, log_, sink_, taskDb_); });
}

PhaseReport Station::SignIn(const QString& login, const QString& password) {
    return Timed([&] {
        // Each attempt uses a new TSignIn, and any outcome other than Accepted counts as a failed
        // phase.
        TSignIn s{SignInEnv(services_)};
        return s.EnterNext(login, password) == TEnterOutcome::Accepted;
    });
}

PhaseReport Station::Start() {
    // A test without tasks is a failure too: Move() takes a remainder by the task count, which
    // must not be zero.
    return Timed([&] { return running_.Start() && model_.TaskCount() > 0; });
}

PhaseReport Station::Move() {
    // Noted before the move, because MoveTo changes the current position while the bookkeeping
    // below still concerns the task being left.
    const auto slot = static_cast<std::size_t>(model_.CurrentSlot());
    int saves = 0;  // earlier saves of this slot: each save gives it the other value
    for (const auto& e : expected_) saves += e.first == model_.TaskVariants[slot].TaskId ? 1 : 0;
    SetAnswer(model_, slot, saves);
    // The answer counts as given, as the answer controls mark it.
    if (model_.TaskTypes[slot] != kTaskTypedUnrecorded) model_.TaskVariants[slot].Answered = 1;
    ctx_.Run.AnswerChanged = true;
    ctx_.Run.ElapsedTicks = 3;
    // After the last task comes the first: with 40 tasks, position 39 leads to 0. A second round
    // therefore answers each task again, with the other variant.
    const auto next = (model_.CurrentPos + 1) % static_cast<std::int32_t>(model_.TaskCount());
    PhaseReport r = Timed([&] { return running_.MoveTo(next); });
    // Only moves reported as ok are noted, so after a failed one the next attempt on this task
    // uses the same variant again.
    if (r.ok) expected_.emplace_back(model_.TaskVariants[slot].TaskId, ExpectedRows(model_, slot));
    return r;
}

PhaseReport Station::End(bool questionnaire) {
    // The result windows of a station: the session closed, the questionnaire answered when asked.
    bool closed = false;
    running_.view.results = [&](const TTestModel&, const std::string&) {
        // The session is closed before the questionnaire is touched. If closing fails, or no
        // questionnaire is wanted or present, that result is final.
        closed = CloseSession(services_);
        if (!closed || !questionnaire || !ctx_.HasQuestionnaire) return closed;
        const std::vector<TAnkQuests> quests = LoadQuestionnaire(taskDb_, ctx_.QuestionnaireId);
        TAnkTicks ticks;
        for (const TAnkQuests& q : quests) {
            // The first answer of each question is ticked. A question without answers keeps an
            // empty list, so the ticks stay in step with quests.
            ticks.emplace_back(q.Answers.size(), false);
            if (!ticks.back().empty()) ticks.back()[0] = true;
        }
        return closed = SaveQuestionnaire(services_, quests, ticks);
    };
    PhaseReport r = Timed([&] {
        // The phase succeeds only if this call reaches the results callback, as closed starts out
        // false.
        running_.End();
        return closed;
    });
    // The callback refers to locals of this function, so it must not outlive the call. TimePhase
    // catches standard exceptions, so this line is reached after those as well.
    running_.view.results = nullptr;
    // Detaching comes after the timed part and is not included in the reported seconds.
    resDb_.detach();
    taskDb_.detach();
    return r;
}

std::vector<std::pair<std::int32_t, std::string>> Station::Expected() const { return LastSaves(expected_); }

std::string AnswerRowsText(db::Transaction& tx, std::int32_t fioId, std::int32_t taskId) {
    const auto res =
        db::Query(tx, "select id from r_results where fioid=" + N(fioId) + " and ttaskid=" + N(taskId));
    // With no result row for this student and task there is nothing to list.
    if (res.empty()) return {};
    const std::string r = N(res.front().int32("id"));
    std::string s;
    // Sorted by answno because the text is compared as a whole, and a different row order would
    // look like a different answer.
    for (const db::Row& row :
         db::Query(tx, "select answno, tanswid from r_answs where resultid=" + r + " order by answno"))
        s += N(row.int32("answno")) + ":" + N(row.int32("tanswid")) + " ";
    // A typed "12,5" with its 0:0 row reads "0:0 [12,5]", the form ExpectedRows builds.
    for (const db::Row& row : db::Query(tx, "select answer from r_inputansws where resultid=" + r))
        s.append(1, '[').append(row.blob("answer")).append(1, ']');
    return s;
}

}  // namespace dm::station
