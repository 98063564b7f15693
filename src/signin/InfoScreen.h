// The test information screen's data and texts: task count, the per-task subject names of a
// multi-subject test, and the rows it draws. Widget-free; the form measures and paints.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "common/SessionContext.h"

namespace dm {

namespace db {
class Connection;
}

struct TTestInfoData {
    int TaskCount = 0;
    std::vector<std::string> TaskSubjectNames;  // "mmt" only: one display name per task, in task order
};

// Reads the task count (and for "mmt" the subject of every task) for the signed-in student.
// Engine errors propagate.
TTestInfoData PrepareTestInfo(db::Connection& taskDb, const TSessionContext& ctx);

// The display name of one task's subject in a multi-subject test.
std::string TaskSubjectName(std::int32_t subjId, const std::string& subjName, const std::string& ssSubjName);

// False for "ko" and in rehearsal mode: the group row is left out and the screen is 40 pixels shorter.
bool InfoShowsGroupRow(const TSessionContext& ctx);

struct TInfoText {
    int x = 0;
    int y = 0;  // top of the text
    QString text;
    bool bold = false;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};

inline constexpr std::uint32_t kInfoCaptionRgb = 0x1F306A;    // (31, 48, 106)
inline constexpr std::uint32_t kInfoControlRgb = 0x7F0F14;    // (127, 15, 20)
inline constexpr std::uint32_t kInfoRehearsalRgb = 0x232E5F;  // (35, 46, 95)
inline constexpr std::uint32_t kInfoTitleRgb = 0xFFFFFF;

// Every text of the screen with its position, style and colour, in drawing order (size 11).
std::vector<TInfoText> TestInfoTexts(const TSessionContext& ctx, const TTestInfoData& data,
                                     bool showGroupRow);

}  // namespace dm
