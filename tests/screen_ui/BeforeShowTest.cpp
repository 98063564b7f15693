// The hook that runs first in LabelOnClick: refusing stops the display before anything changes; an
// exception is reported as the display's errors are, stops it as well and leaves no task live.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <stdexcept>

#include "ScreenFixture.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/HtmlView.h"

namespace dm::test {
namespace {

// What a display changes, taken before and after a click.
struct Shown {
    int pos = 0;
    std::size_t cached = 0;
    QString label6;
    QString page;
    std::vector<HtmlView*> viewers;
};

void ExpectSame(const Shown& a, const Shown& b) {
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.cached, b.cached);
    EXPECT_EQ(a.label6, b.label6);
    EXPECT_EQ(a.page, b.page);
    EXPECT_EQ(a.viewers, b.viewers);
}

Shown Take(ScreenRig& rig) {
    const TaskPresenter& tp = rig.screen->presenter();
    return {rig.model.CurrentPos, rig.cache.size(), rig.screen->Label6->text(),
            rig.screen->Questions->document()->toPlainText(), tp.AnswerViewers};
}

struct HookCase {
    const char* what;
    std::function<bool()> hook;
    const char* message;  // the error shown, empty for none
};

TEST(BeforeShow, RefusalOrErrorStopsTheDisplayBeforeAnythingChanges) {
    const HookCase cases[] = {
        {"refused", [] { return false; }, ""},
        {"throws", []() -> bool { throw std::runtime_error("session check failed"); },
         "session check failed"},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenRig rig;
        rig.Start();
        rig.model.TaskVariants[rig.model.ShowOrder[0]].Answered = 1;  // would change the counter
        rig.cache.push_back({"PIC/marker", 1, QByteArray("m")});
        const Shown before = Take(rig);
        int calls = 0;
        rig.screen->presenter().beforeShow = [&] {
            ++calls;
            return c.hook();
        };
        rig.ShowPosition(2);
        EXPECT_EQ(calls, 1);
        if (*c.message) {
            // The position stays, but the task left is no longer live: no text, no control shown.
            const Shown after = Take(rig);
            EXPECT_EQ(after.pos, before.pos);
            EXPECT_EQ(after.cached, before.cached);
            EXPECT_EQ(after.label6, before.label6);
            EXPECT_EQ(after.page, QString());
            EXPECT_TRUE(after.viewers.empty());
            for (const QWidget* w : rig.screen->AnswerArea->findChildren<QWidget*>())
                EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
            EXPECT_FALSE(rig.form->ctx().Run.TaskOnScreen);
        } else {
            ExpectSame(Take(rig), before);
        }
        if (*c.message) {
            ASSERT_EQ(rig.sink.entries.size(), 1u);
            EXPECT_EQ(rig.sink.entries[0].kind, MsgKind::Error);
            EXPECT_EQ(rig.sink.entries[0].text, QString::fromUtf8(c.message));
            EXPECT_FALSE(rig.sink.terminateRequested);
        } else {
            EXPECT_TRUE(rig.sink.entries.empty());
        }
    }
}

TEST(BeforeShow, RunsFirstAndLetsTheDisplayGoOn) {
    ScreenRig rig;
    rig.Start();
    rig.cache.push_back({"PIC/marker", 1, QByteArray("m")});
    int posSeen = -1;
    bool markerSeen = false;
    rig.screen->presenter().beforeShow = [&] {
        posSeen = rig.model.CurrentPos;
        markerSeen = FindCachedImage(rig.cache, "PIC/marker") >= 0;
        return true;
    };
    const int slot = rig.ShowPosition(rig.PositionOfSlot(0));
    EXPECT_EQ(posSeen, 0);    // before the position changed
    EXPECT_TRUE(markerSeen);  // before the image cache was cleared
    EXPECT_EQ(slot, 0);
    EXPECT_LT(FindCachedImage(rig.cache, "PIC/marker"), 0);
    EXPECT_GE(FindCachedImage(rig.cache, "pic/circuits/series.png"), 0);
    EXPECT_EQ(rig.screen->presenter().SingleChoiceBoxes.size(), static_cast<std::size_t>(OptionCount(0)));
    EXPECT_TRUE(rig.sink.entries.empty());
}

}  // namespace
}  // namespace dm::test
