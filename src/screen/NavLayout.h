// Placement of the navigation buttons (one per position) and of the subject captions of TestMode "mmt".
#pragma once

#include <string>
#include <vector>

#include "assembly/TestModel.h"

namespace dm {

struct TNavButtonPlace {
    int Left = 0;
    int Top = 0;
    int Tag = 0;          // position + 1
    std::string Caption;  // position + 1 as decimal text
};

struct TNavSubjectCaption {
    int Left = 0;
    int Top = 0;       // one pixel below the top of the row's buttons
    std::string Text;  // Windows-1251
    int FirstPosition = 0;
};

struct TNavLayout {
    std::vector<TNavButtonPlace> Buttons;
    std::vector<TNavSubjectCaption> Subjects;  // "mmt" only, one per subject, on its first row
    int CaptionColumnWidth = 5;                // 0 given is replaced by 5
    // How many pixels the panel stands above its default place so that its last row clears the
    // footer; the command row and the band's top move up by as much, the task areas get as much
    // shorter. 0 whenever the rows fit.
    int Lift = 0;
};

inline constexpr int kNavStepX = 20;
inline constexpr int kNavStepY = 23;
inline constexpr int kNavRowReserve = 200;  // a row is full once a left edge reaches the width - 200
inline constexpr int kNavLabelLeft = 17;
inline constexpr int kNavButtonSize = 19;  // the template pictures are 19 x 19
inline constexpr int kFooterHeight = 25;
// The last row ends at least this far above the footer: the gap the default panel leaves under its
// third row (top H - 54, bottom H - 35). So a lifted panel looks like one that fits, and a panel of
// plain rows is lifted by whole row steps.
inline constexpr int kNavFooterGap = 10;

// The row breaking of the panel at its default place for a window of height windowHeight and client
// width clientWidth: one place per position of the model. In TestMode "mmt" every subject
// (TaskSubjectNames, read by position) begins a new row. Lift is 0.
TNavLayout BreakNavRows(const TTestModel& m, bool mmt, int captionColumnWidth, int windowHeight,
                        int clientWidth);

// The lift that brings the lowest button of rows (a layout at its default place) kNavFooterGap
// pixels above the footer of a window of height windowHeight; 0 when it is there already.
int NavLift(const TNavLayout& rows, int windowHeight);

// The panel as the screen places it: the row breaking above, every button and caption moved up by
// its lift (recorded in Lift). Rows that fit keep the default place exactly.
TNavLayout LayoutNavButtons(const TTestModel& m, bool mmt, int captionColumnWidth, int windowHeight,
                            int clientWidth);

}  // namespace dm
