#include "results/ResultTexts.h"

#include <algorithm>

#include "assembly/TestModel.h"
#include "common/Cp1251.h"
#include "common/SessionContext.h"

namespace dm {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

QString W(const std::string& cp1251) { return FromCp1251(cp1251); }

TResultText Title() { return {10, 3, U8("Результаты тестирования"), 11, true, kWhite}; }
// Captions stand left of the value column at valueX, a few pixels clear of it.
TResultText Caption(int x, int y, const QString& text, int valueX) {
    return {x, y, text, 11, false, kResultCaptionRgb, valueX - 3};
}
TResultText Value(int x, int y, const QString& text, int pointSize = 11) {
    return {x, y, text, pointSize, false, kBlack};
}

}  // namespace

TResultValues ResultValuesOf(const TSessionContext& ctx, const TTestModel& model) {
    TResultValues v;
    v.TestMode = ctx.Student.TestMode;
    v.GosSubjName = ctx.Student.GosSubjName;
    v.TaskSubjectNames = model.TaskSubjectNames;
    v.TaskCount = static_cast<int>(model.ShowOrder.size());
    v.AnsweredCount = ctx.Run.AnsweredCount;
    return v;
}

bool UsesQuestionnaireWindow(const TSessionContext& ctx) {
    return ctx.ControlMode() && ctx.ActMode == "lumo" && ctx.HasQuestionnaire;
}

// Any mode other than "mmt", an empty one included, takes the single-subject layout.
bool SingleSubject(const TResultValues& v) { return v.TestMode != "mmt"; }

std::vector<std::string> SubjectsOnce(const std::vector<std::string>& names) {
    std::vector<std::string> once;
    // Only neighbours are compared, so A, A, B, A gives A, B, A: a subject that returns later in
    // the test is listed again.
    for (const std::string& n : names)
        if (once.empty() || once.back() != n) once.push_back(n);
    return once;
}

std::pair<std::string, std::string> SplitSubjectName(const std::string& name) {
    // 0-based index 34 is character 35; the first line keeps the blank.
    std::size_t end = name.size() > 34 ? name.find(' ', 34) : std::string::npos;
    // Blank at index 36: the first line takes 37 characters. With no blank from index 34 on, the
    // cut is at 45. Lengths count bytes, which equal characters in Windows-1251, so the split must
    // happen before conversion to QString.
    end = end == std::string::npos ? 45 : end + 1;
    // A cut at or past the end leaves the name whole and the second line empty, which also keeps
    // substr within range.
    if (end >= name.size()) return {name, std::string()};
    return {name.substr(0, end), name.substr(end)};
}

int FormEndHeightCut(const TResultValues& v) { return SingleSubject(v) ? 25 : 0; }
int FormEndShift(const TResultValues& v) { return SingleSubject(v) ? 30 : 0; }

std::vector<TResultText> FormEndTexts(const TResultValues& v, int grow) {
    const bool single = SingleSubject(v);
    std::vector<TResultText> t{Title()};
    t.push_back(Caption(95, 45, single ? U8("     ДИСЦИПЛИНА:") : U8("     ДИСЦИПЛИНЫ:"), 220));
    int d = 0;
    if (single) {
        t.push_back(Value(220, 45, W(v.GosSubjName)));
        d = 20;
    } else {
        for (const std::string& name : SubjectsOnce(v.TaskSubjectNames)) {
            t.push_back(Value(220, 45 + d, W(name)));
            d += 15;
        }
        d = d == 0 ? 20 : d + 5;
    }
    t.push_back(Caption(93, 45 + d, U8("ВСЕГО ЗАДАНИЙ:"), 220));
    t.push_back(Value(220, 45 + d, QString::number(v.TaskCount)));
    t.push_back(Caption(94, 65 + d, U8("  ДАНО ОТВЕТОВ:"), 220));
    t.push_back(Value(220, 65 + d, QString::number(v.AnsweredCount)));
    t.push_back({20, kFormEndClosingTop - FormEndHeightCut(v) + grow,
                 U8("Результаты тестирования будут доступны после обработки данных на сайте"), 10, true,
                 kBlack});
    return t;
}

QString QuestionnaireInvitation() {
    return U8(
        "Предлагаем Вам заполнить следующую анкету. Ваши ответы помогут нам в дальнейшем "
        "совершенствовании системы Ривентала");
}

std::vector<TResultText> FormEndDemoTexts(const TResultValues& v) {
    const bool single = SingleSubject(v);
    std::vector<TResultText> t{Title()};
    const int a = single ? 20 : 0;
    t.push_back(single ? Caption(45, 65, U8("ДИСЦИПЛИНА:"), 150) : Caption(45, 45, U8("ДИСЦИПЛИНЫ:"), 150));
    int b = 0;
    if (single) {
        const std::string& name = v.GosSubjName;
        if (name.size() <= 30) {
            t.push_back(Value(150, a + 45, W(name)));
        } else if (name.size() <= 45) {
            t.push_back(Value(150, a + 47, W(name), 9));
        } else {
            const auto [first, second] = SplitSubjectName(name);
            t.push_back(Value(150, a + 41, W(first), 9));
            t.push_back(Value(150, a + 53, W(second), 9));
        }
    } else {
        for (const std::string& name : SubjectsOnce(v.TaskSubjectNames)) {
            t.push_back(Value(150, b + 45, W(name)));
            b += 15;
        }
    }
    const int c = b != 0 ? b + 5 : 20;
    t.push_back(Caption(25, a + c + 45, U8("ВСЕГО ЗАДАНИЙ:"), 150));
    t.push_back(Value(150, a + c + 45, QString::number(v.TaskCount)));
    t.push_back(Caption(32, a + c + 65, U8("ДАНО ОТВЕТОВ:"), 150));
    t.push_back(Value(150, a + c + 65, QString::number(v.AnsweredCount)));
    return t;
}

int FormEndDemoHeight(const TResultValues& v, int designHeight) {
    int lowest = 0;
    for (const TResultText& t : FormEndDemoTexts(v)) lowest = std::max(lowest, t.y);
    return std::max(designHeight, lowest + kResultRowStep + kDemoFooterGap + kDemoFooterHeight);
}

}  // namespace dm
