// A test of many tasks on the testing screen: the navigation panel stays inside the window above the
// footer, the command row, the band's top and the subject labels move up with it, the task areas get
// shorter by as much, the countdown stays where it is; a panel that fits keeps the default geometry.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <algorithm>

#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "screen/NavLayout.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

QImage Shot(TMainForm& f) { return f.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Column x of the shot from the band's top down to the footer shows the band picture once from the
// top, and its last row repeated under it.
bool BandStartsAt(const QImage& shot, const QPixmap& band, int x, int top, int bottom) {
    const QImage tile = band.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = top; y < bottom; ++y)
        if (shot.pixel(x, y) != tile.pixel(0, std::min(y - top, tile.height() - 1))) return false;
    return true;
}

int CountDark(const QImage& img, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(img.pixel(x, y));
            n += c.red() < 60 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    return n;
}

// Everything the lift moves or leaves, for a window of w x h whose panel is lifted by d.
void ExpectScreenLiftedBy(ScreenRig& rig, int w, int h, int d) {
    TestingScreen& s = *rig.screen;
    TMainForm& f = *rig.form;
    const int half = w / 2;
    EXPECT_EQ(s.ScrollBoxTask->geometry(), QRect(17, 66, half - 34, h - 233 - d));
    EXPECT_EQ(s.ScrollBoxAnswers->geometry(), QRect(w - half + 17, 66, half - 34, h - 233 - d));
    const int row = h - 137 - d;
    EXPECT_EQ(s.ButtonPrev->pos(), QPoint(17, row));
    EXPECT_EQ(s.ButtonNext->pos(), QPoint(136, row));
    EXPECT_EQ(s.bg_field_answ->pos(), QPoint(255, row));
    EXPECT_EQ(s.bg_field_quiz->pos(), QPoint(364, row));
    EXPECT_EQ(s.btnHelp->pos(), QPoint(w - 82 - 181 - 27, row));
    EXPECT_EQ(s.ButtonEnd->pos(), QPoint(w - 181 - 17, row));
    // The countdown and its clock do not move.
    EXPECT_EQ(s.timer->geometry(), QRect(w - 128, h - 87, 61, 25));
    EXPECT_EQ(s.Clock->pos(), QPoint(w - 54, h - 94));

    const QImage shot = Shot(f);
    EXPECT_TRUE(BandStartsAt(shot, f.bitmaps().Image4Bitmap, 5, h - 147 - d, h - 27));
    EXPECT_FALSE(BandStartsAt(shot, f.bitmaps().Image4Bitmap, 5, h - 148 - d, h - 27));
}

struct LargeCase {
    int width;
    int height;
    int lift;
    int rows;
};

class LargeNavigation : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeNavigation, EveryButtonStandsAboveTheFooter) {
    const LargeCase c = GetParam();
    ScreenRig rig(c.width, c.height);
    GrowTest(rig, kMaxTasks);
    rig.Start();
    ASSERT_TRUE(rig.sink.entries.empty());
    EXPECT_EQ(rig.screen->navigation().layout().Lift, c.lift);
    ExpectScreenLiftedBy(rig, c.width, c.height, c.lift);

    const auto& nav = rig.screen->navigation().buttons();
    ASSERT_EQ(nav.size(), kMaxTasks);
    EXPECT_EQ(rig.screen->Label3->text(), QStringLiteral("Заданий: 256"));
    const QRect window(0, 0, c.width, c.height);
    const QRect aboveFooter(0, 0, c.width, c.height - kFooterHeight);
    const QRect commandRow = rig.screen->ButtonPrev->geometry();
    // Where a button stands on the window.
    const auto onForm = [&](const QWidget* w) {
        return QRect(w->mapTo(rig.form.get(), QPoint()), w->size());
    };
    for (PictureButton* b : nav) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_TRUE(b->isVisibleTo(rig.form.get()));
        EXPECT_EQ(b->size(), QSize(kNavButtonSize, kNavButtonSize));
        EXPECT_TRUE(window.contains(onForm(b)));
        EXPECT_TRUE(aboveFooter.contains(onForm(b)));
        EXPECT_LE(onForm(b).bottom() + 1, c.height - kFooterHeight - kNavFooterGap);
        EXPECT_GT(onForm(b).y(), commandRow.bottom());  // the panel does not climb into the command row
        EXPECT_LT(onForm(b).right(), rig.screen->timer->x());
    }
    // The first row where the default one is, less the lift; the last one ends the gap above the footer.
    EXPECT_EQ(onForm(nav.front()).topLeft(), QPoint(17, c.height - 100 - c.lift));
    EXPECT_EQ(onForm(nav.back()).y(), c.height - 100 - c.lift + (c.rows - 1) * kNavStepY);
    EXPECT_EQ(onForm(nav.back()).bottom() + 1, c.height - kFooterHeight - kNavFooterGap);

    // The last button works like any other: slot 255 repeats slot 3 (matching, three options).
    EXPECT_EQ(rig.ShowPosition(kMaxTasks - 1), 255);
    EXPECT_EQ(rig.model.CurrentPos, static_cast<int>(kMaxTasks) - 1);
    EXPECT_EQ(rig.screen->presenter().RankButtons.size(), 3u);
    EXPECT_TRUE(rig.sink.entries.empty());

    Shot(*rig.form).save(QStringLiteral("/tmp/screen_nav256_%1x%2.png").arg(c.width).arg(c.height));
}

INSTANTIATE_TEST_SUITE_P(Screens, LargeNavigation,
                         ::testing::Values(LargeCase{1280, 1024, 46, 5}, LargeCase{1024, 768, 92, 7}));

TEST(LargeNavigation, FullPanelThatFitsKeepsTheDefaultGeometry) {
    // Three full rows of 55 at 1280 x 1024 end 10 pixels above the footer: nothing moves.
    ScreenRig rig(1280, 1024);
    GrowTest(rig, 165);
    rig.Start();
    EXPECT_EQ(rig.screen->navigation().layout().Lift, 0);
    ExpectScreenLiftedBy(rig, 1280, 1024, 0);
    const auto& nav = rig.screen->navigation().buttons();
    ASSERT_EQ(nav.size(), 165u);
    EXPECT_EQ(nav[0]->mapTo(rig.form.get(), QPoint()), QPoint(17, 924));
    EXPECT_EQ(nav[54]->mapTo(rig.form.get(), QPoint()), QPoint(1097, 924));
    EXPECT_EQ(nav[55]->mapTo(rig.form.get(), QPoint()), QPoint(17, 947));
    EXPECT_EQ(nav[164]->mapTo(rig.form.get(), QPoint()), QPoint(1097, 970));
}

TEST(LargeNavigation, MmtLabelsArePaintedOnTheLiftedRows) {
    // Four subjects of 64 tasks at 1024 x 768, caption column 120: two rows a subject, lifted by 115.
    ScreenRig rig(1024, 768);
    GrowTest(rig, kMaxTasks);
    TSessionContext& ctx = rig.form->ctx();
    ctx.Student.TestMode = "mmt";
    ctx.CaptionColumnWidth = 120;
    for (const char* name : {"Физика", "Химия", "Биология", "История"})
        rig.model.TaskSubjectNames.insert(rig.model.TaskSubjectNames.end(), 64,
                                          ToCp1251(QString::fromUtf8(name)));
    rig.Start();
    const int d = 115;
    EXPECT_EQ(rig.screen->navigation().layout().Lift, d);
    ExpectScreenLiftedBy(rig, 1024, 768, d);
    const auto& nav = rig.screen->navigation().buttons();
    const QImage shot = Shot(*rig.form);
    for (int subject = 0; subject < 4; ++subject) {
        SCOPED_TRACE(subject);
        const int top = 768 - 100 - d + 2 * kNavStepY * subject;
        EXPECT_EQ(nav[64 * subject]->mapTo(rig.form.get(), QPoint()), QPoint(132, top));
        EXPECT_GT(CountDark(shot, QRect(17, top + 1, 100, 14)), 20);             // the subject's own row
        EXPECT_EQ(CountDark(shot, QRect(17, top + 1 + kNavStepY, 100, 14)), 0);  // its continuation
    }
    shot.save(QStringLiteral("/tmp/screen_nav256_mmt.png"));
}

}  // namespace
}  // namespace dm::test
