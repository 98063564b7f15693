// A task database of six tasks, one of each answer kind, in a temp folder, with the test model of a
// started test over it, and the main window hosting the testing screen.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <memory>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "UiPictures.h"
#include "app/forms/MainForm.h"
#include "assembly/TestModel.h"
#include "common/MessageSink.h"
#include "content/TaskContent.h"
#include "screen/forms/TestingScreen.h"

namespace dm::test {

inline constexpr int kTaskIdBase = 100;     // task id of slot s: 100 + s
inline constexpr int kAnswerIdBase = 1000;  // answer k of slot s: 1000 + 10 s + k
inline constexpr int kGroupId = 5;          // set group of slot 0

// Types by slot: 2 (grouped, with a preamble and a picture), 3 (four options), 4 (three ranks),
// 5 (two ranks, three options), 6, 1.
inline const std::uint8_t kSlotTypes[] = {2, 3, 4, 5, 6, 1};
inline constexpr int kSlots = 6;
int OptionCount(int slot);

// The text of answer option k of a slot (UTF-8, empty past its options), as the task database holds it.
const char* OptionWord(int slot, int k);

// The picture of the preamble: stored as "PIC/circuits/series.png", asked for as "pic/Circuits/SERIES.png".
std::string PicturePng();

// Writes the task database (control mode: task and answer texts under the test-set keys, the
// preamble under its record key) and returns its path.
std::string WriteTaskDatabase(const TempDir& dir);

// The model of a started test over that database: ShowOrder {3, 0, 2, 1, 5, 4}, answer orders
// reversed for slot 1, answer state empty.
TTestModel StartedModel();
TSessionContext ControlContext();

struct ScreenRig {
    TempDir dir{"screen"};
    TTestModel model;
    TImageCache cache;
    RecordingSink sink;
    std::unique_ptr<TMainForm> form;  // its services show the screen's messages to the rig's sink
    TestingScreen* screen = nullptr;

    // A 1280 x 800 window on the database with the hand-built model; the screen is not shown yet.
    explicit ScreenRig(int w = 1280, int h = 800, const std::string& actMode = "lumo");
    ~ScreenRig();
    // GenerateLabels + InitMainWindowObjects.
    void Start();
    int PositionOfSlot(int slot) const;
    // Clicks the navigation button of a position and returns the slot now shown.
    int ShowPosition(int pos);
};

// The rig's started test grown to n positions: slot s repeats slot s mod 6 of the task database
// (with its test-set key); the first six positions keep their display order, the rest follow in slot
// order.
void GrowTest(ScreenRig& rig, std::size_t n);

// One more task appended to the rig's test (before Start): stored in the task database under a key
// of its own, with its text and options (HTML, UTF-8), shown with its options in the stored order.
// Returns its position.
int AddTask(ScreenRig& rig, std::uint8_t type, const QString& html, const std::vector<QString>& options);

// Pictures compared by their pixels.
bool SamePicture(const QPixmap& a, const QPixmap& b);

}  // namespace dm::test
