// The whole window with a task of each type, grabbed offscreen; the images are kept for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "ScreenFixture.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

QString ShotPath(const QString& name) {
    const QByteArray dir = qgetenv("DM_SCREENSHOT_DIR");
    return (dir.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dir)) + "/" + name;
}

TEST(TestingScreenShot, EveryTypeRendersWithTitleBarsAndAnswerArea) {
    ScreenRig rig;
    rig.model.SingleChoice[0] = kAnswerIdBase + 1;
    rig.model.TaskVariants[0].Answered = 1;
    rig.model.RankChoice[2] = {kAnswerIdBase + 22, kAnswerIdBase + 20, -1};
    rig.model.FreeRanks[2] = {-1, -1, 3};
    rig.model.MultiChoice[1] = {kAnswerIdBase + 10, -1, -1, kAnswerIdBase + 13};
    rig.model.InputAnswers[4] = "56";
    rig.Start();
    for (int slot : {1, 2, 3, 4, 5, 0}) {
        rig.ShowPosition(rig.PositionOfSlot(slot));
        const QImage img = rig.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.size(), QSize(1280, 800));
        const QString name = slot == 0 ? QStringLiteral("screen.png")
                                       : QStringLiteral("screen_type%1.png").arg(kSlotTypes[slot]);
        EXPECT_TRUE(img.save(ShotPath(name)));
        // The task title bar is outlined in #336699 above each area.
        EXPECT_EQ(QColor(img.pixel(17, 50)), QColor(0x33, 0x66, 0x99));
        EXPECT_EQ(QColor(img.pixel(1280 - 18, 50)), QColor(0x33, 0x66, 0x99));
        // Both areas are white inside, away from text.
        EXPECT_EQ(QColor(img.pixel(620, 600)), QColor(Qt::white));
        EXPECT_EQ(QColor(img.pixel(1250, 600)), QColor(Qt::white));
    }
}

}  // namespace
}  // namespace dm::test
