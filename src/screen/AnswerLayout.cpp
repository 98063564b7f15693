/*
 * Computes where the answer controls stand and builds the HTML handed to the views. Options are
 * placed from the top down: OptionViewerStart gives a viewer of height 1, Fitted grows it by the
 * overflow passed in, and the fitted rectangle then places both the control beside it and the next
 * option. An option therefore can't be placed before the one above it is fitted.
 */
#include "screen/AnswerLayout.h"

#include <QString>

#include "common/Cp1251.h"

namespace dm {

// The charset must match the bytes put between header and footer, because WrapPage appends them
// without converting.
const char* const kPageHtmlHeader =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head><body>";
const char* const kPageHtmlFooter = "</body></html>";
const char* const kGroupSeparator = "<br /><br /><hr /><br />";

namespace {
// The separator as blocks: the view draws "<br /><br /><hr /><br />" between two inline runs with an
// extra line above the rule; one empty block on each side gives the blank line, rule, blank line.
const char* const kGroupSeparatorBlocks = "<div><br /></div><hr /><div><br /></div>";
}  // namespace

bool HasInstructionLine(int taskType) { return taskType == 3 || taskType == 4 || taskType == 5; }
bool HasOptionViewers(int taskType) { return taskType >= 2 && taskType <= 5; }
bool IsTypedTask(int taskType) { return taskType == 1 || taskType == 6; }

std::string InstructionHtml(int taskType) {
    const char* text = nullptr;
    switch (taskType) {
        case 3:
            text =
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите <b>не менее двух</b> "
                "вариантов ответа</i></font></body></html>";
            break;
        case 4:
            text =
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите порядковый номер <b>для "
                "всех</b> вариантов ответов</i></font></body></html>";
            break;
        case 5:
            text =
                "<html><body><font size=\"3\" color=\"#2B355A\"><i>Укажите соответствие <b>для "
                "каждого</b> нумерованного элемента задания</i></font></body></html>";
            break;
        default:
            return {};
    }
    return ToCp1251(QString::fromUtf8(text));
}

AreaRect OptionViewerStart(int areaWidth, int j, const AreaRect* prev, const AreaRect* hint) {
    // For an area 600 wide the width is 600 - 55 = 545. A previous viewer with top 20 and height
    // 40 puts this one at 20 + 20 + 40 = 80; a first option without a hint stays at 20.
    AreaRect r{kViewerLeft, kAnswerGap, areaWidth - kViewerRightMargin, 1};
    if (j > 0 && prev)
        r.top = kAnswerGap + prev->top + prev->height;
    else if (j == 0 && hint)
        r.top = kAnswerGap + hint->top + hint->height;
    return r;
}

AreaRect ChoiceBoxRect(const AreaRect& viewer) { return {kBoxLeft, viewer.top, kBoxWidth, viewer.height}; }

AreaRect RankButtonRect(const AreaRect& viewer) {
    // A viewer with top 80 and height 41 gives 80 + 20 - 12 = 88. Below a height of 24 the button
    // starts above the viewer's top.
    return {kBoxLeft, viewer.top + viewer.height / 2 - 12, kRankSize, kRankSize};
}

AreaRect Fitted(const AreaRect& r, int verticalOverflow, int horizontalOverflow) {
    // Even with no overflow each side grows by one pixel.
    return {r.left, r.top, r.width + horizontalOverflow + 1, r.height + verticalOverflow + 1};
}

std::string WrapPage(std::string_view html) {
    std::string out(kPageHtmlHeader);
    out.append(html);
    out.append(kPageHtmlFooter);
    return out;
}

std::string ComposeTaskHtml(bool grouped, std::string_view preamble, std::string_view task) {
    std::string body;
    if (grouped) {
        body.append("<div>").append(preamble).append("</div>");
        body.append(kGroupSeparatorBlocks);
        body.append("<div>").append(task).append("</div>");
    } else {
        body.append(task);
    }
    return WrapPage(body);
}

}  // namespace dm
