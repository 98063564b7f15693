// What the result windows show at the end of a test, and where: widget-free, the forms only paint.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dm {

struct TSessionContext;
struct TTestModel;

// The values a result window shows (texts in Windows-1251).
struct TResultValues {
    std::string TestMode;
    std::string GosSubjName;
    std::vector<std::string> TaskSubjectNames;  // "mmt": one per task, in the order of the test
    int TaskCount = 0;                          // the number of navigation buttons
    int AnsweredCount = 0;
};

TResultValues ResultValuesOf(const TSessionContext& ctx, const TTestModel& model);

// The result window with the questionnaire: control mode, programme "lumo", a questionnaire present.
// Every other test ends with the rehearsal result window.
bool UsesQuestionnaireWindow(const TSessionContext& ctx);

// True when TestMode is not "mmt": one subject line instead of a list.
bool SingleSubject(const TResultValues& v);

// Each name that differs from the one written before it, in order.
std::vector<std::string> SubjectsOnce(const std::vector<std::string>& names);

// A long subject name on two lines: split at the first blank from character 35 on (1-based), or after
// character 45 when there is none; the blank ends the first line.
std::pair<std::string, std::string> SplitSubjectName(const std::string& name);

inline constexpr std::uint32_t kResultCaptionRgb = 0x1F306A;

// One text at (x, y), the top-left corner of its cell, transparent background.
struct TResultText {
    int x = 0;
    int y = 0;
    QString text;
    int pointSize = 11;
    bool bold = false;
    std::uint32_t rgb = 0;  // 0xRRGGBB
    int endBefore = 0;      // a caption ends left of its value column: the x it must stay before, 0 = none
};

// The questionnaire window: its design size, and the amount its height and button move up when the
// summary shows one subject line.
inline constexpr int kFormEndWidth = 782;
inline constexpr int kFormEndHeight = 493;
inline constexpr int kFormEndButtonTop = 452;
int FormEndHeightCut(const TResultValues& v);  // 25 or 0
int FormEndShift(const TResultValues& v);      // 30 or 0: the boxes below the summary move up

// The texts of the questionnaire window's title band and summary box, and the closing line above its
// button (at kFormEndClosingTop less the height cut, plus the window's growth for its questions).
inline constexpr int kFormEndClosingTop = 455;
std::vector<TResultText> FormEndTexts(const TResultValues& v, int grow = 0);
// The invitation above the questions, word-wrapped in (15, 166 - shift, W - 10, 221 - shift), 10 pt.
QString QuestionnaireInvitation();

// The rehearsal result window's texts.
std::vector<TResultText> FormEndDemoTexts(const TResultValues& v);

// The rehearsal result window's height: its design height, or as much more as a long subject list
// needs to keep its lowest line kDemoFooterGap above the footer band (the bottom kDemoFooterHeight
// pixels of the window). Each line takes kResultRowStep pixels.
inline constexpr int kResultRowStep = 20;
inline constexpr int kDemoFooterHeight = 52;
inline constexpr int kDemoFooterGap = 10;
int FormEndDemoHeight(const TResultValues& v, int designHeight);

}  // namespace dm
