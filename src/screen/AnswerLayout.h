// Geometry of the answer area: where each option's viewer and control stand, from the fitted
// heights of the viewers above it.
#pragma once

#include <string>
#include <string_view>

namespace dm {

struct AreaRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom() const { return top + height; }
};

inline constexpr int kAnswerGap = 20;  // between an option and the next, and below the instruction
inline constexpr int kViewerLeft = 35;
inline constexpr int kViewerRightMargin = 55;
inline constexpr int kBoxLeft = 15;
inline constexpr int kBoxWidth = 20;
inline constexpr int kRankSize = 19;

// Whether a task type has the instruction line above its options (3, 4, 5).
bool HasInstructionLine(int taskType);
// Whether a task type shows HTML options with a control each (2, 3, 4, 5).
bool HasOptionViewers(int taskType);
// Whether a task type is answered by typing (1, 6).
bool IsTypedTask(int taskType);

// The instruction line of a type, or "" for types without one (Windows-1251).
std::string InstructionHtml(int taskType);

// The fixed HTML wrappers of task texts and options.
extern const char* const kPageHtmlHeader;
extern const char* const kPageHtmlFooter;
extern const char* const kGroupSeparator;

// The viewer of option j before it is fitted (height 1). prev is the previous option's fitted
// viewer (j > 0), hint the fitted instruction viewer (null when there is none).
AreaRect OptionViewerStart(int areaWidth, int j, const AreaRect* prev, const AreaRect* hint);

// The control beside a fitted viewer: the choice box spans the viewer's height; the rank button is
// centred near its middle.
AreaRect ChoiceBoxRect(const AreaRect& viewer);
AreaRect RankButtonRect(const AreaRect& viewer);

// A grown rectangle after fitting: height and width increased by each overflow plus one.
AreaRect Fitted(const AreaRect& r, int verticalOverflow, int horizontalOverflow);

// A task's HTML as the task view receives it: for a grouped task the preamble and the separator,
// then the task text, inside the page header and footer. The parts are wrapped in blocks so that
// the separator's rule stands between blank lines.
std::string ComposeTaskHtml(bool grouped, std::string_view preamble, std::string_view task);
// An option's HTML inside the page header and footer.
std::string WrapPage(std::string_view html);

}  // namespace dm
