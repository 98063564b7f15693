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
};

inline constexpr int kNavStepX = 20;
inline constexpr int kNavStepY = 23;
inline constexpr int kNavRowReserve = 200;  // a row is full once a left edge reaches the width - 200
inline constexpr int kNavLabelLeft = 17;

// The row breaking of the panel for a window of height windowHeight and client width clientWidth:
// one place per position of the model. In TestMode "mmt" every subject (TaskSubjectNames, read by
// position) begins a new row.
TNavLayout LayoutNavButtons(const TTestModel& m, bool mmt, int captionColumnWidth, int windowHeight,
                            int clientWidth);

}  // namespace dm
