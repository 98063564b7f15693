/*
 * Places the navigation buttons row by row, then moves the whole panel up when its lowest row
 * would come too near the footer. NavLift has to see the tops before they are moved, and the one
 * lift for buttons and captions keeps their distances.
 */
#include "screen/NavLayout.h"

#include <algorithm>

namespace dm {

TNavLayout BreakNavRows(const TTestModel& m, bool mmt, int captionColumnWidth, int windowHeight,
                        int clientWidth) {
    TNavLayout out;
    out.CaptionColumnWidth = captionColumnWidth == 0 ? 5 : captionColumnWidth;
    const std::size_t n = m.TestStructure.size();
    int x = mmt ? 0 : -3;
    // With mmt a non-empty first label differs from the empty current and opens a row at once, so
    // y starts one step of 23 higher and the first row still lands at windowHeight - 100.
    int y = mmt ? windowHeight - 123 : windowHeight - 100;
    std::string current;
    static const std::string kNone;
    out.Buttons.reserve(n);
    for (std::size_t p = 0; p < n; ++p) {
        const std::string& label = mmt && p < m.TaskSubjectNames.size() ? m.TaskSubjectNames[p] : kNone;
        // x is still the previous button's left edge: at client width 800 a button at 597 is
        // followed by one at 617, and the next begins a new row.
        if (x < clientWidth - kNavRowReserve && (!mmt || label == current)) {
            x += kNavStepX;
        } else {
            y += kNavStepY;
            if (mmt && label != current) {
                current = label;
                out.Subjects.push_back({kNavLabelLeft, y + 1, current, static_cast<int>(p)});
            }
            x = out.CaptionColumnWidth + 12;
        }
        const int tag = static_cast<int>(p) + 1;
        out.Buttons.push_back({x, y, tag, std::to_string(tag)});
    }
    return out;
}

int NavLift(const TNavLayout& rows, int windowHeight) {
    if (rows.Buttons.empty()) return 0;
    int lowestTop = rows.Buttons.front().Top;
    for (const TNavButtonPlace& b : rows.Buttons) lowestTop = std::max(lowestTop, b.Top);
    const int limit = windowHeight - kFooterHeight - kNavFooterGap;
    return std::max(0, lowestTop + kNavButtonSize - limit);
}

TNavLayout LayoutNavButtons(const TTestModel& m, bool mmt, int captionColumnWidth, int windowHeight,
                            int clientWidth) {
    TNavLayout out = BreakNavRows(m, mmt, captionColumnWidth, windowHeight, clientWidth);
    out.Lift = NavLift(out, windowHeight);
    for (TNavButtonPlace& b : out.Buttons) b.Top -= out.Lift;
    for (TNavSubjectCaption& s : out.Subjects) s.Top -= out.Lift;
    return out;
}

}  // namespace dm
