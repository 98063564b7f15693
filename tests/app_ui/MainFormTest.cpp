// The main window over a hand-filled context: painting, keys, close requests, activation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "Waits.h"
#include "app/forms/MainForm.h"
#include "widgets/PictureButton.h"

namespace {

// A fixed size, because the test rectangles are measured from the right and bottom edges, for
// example W - 245 = 1035 for the login.
const int W = 1280, H = 800;

// Stands in for a finished start-up, so no files or database are needed. The defaults give control
// mode with the ordinary programme.
dm::TSessionContext Context(const std::string& dbType = "c", const std::string& actMode = "lumo") {
    dm::TSessionContext c;
    c.StartupOk = true;
    c.PimDbType = dbType;
    c.ActMode = actMode;
    // Same rule as the real start-up: 50 for "ko", otherwise 0.
    c.TopOffset = actMode == "ko" ? 50 : 0;
    c.PimDbDate = 45717.0;  // 2025-03-01
    c.TodayText = "03.03.2025";
    return c;
}

// grab() paints the window without showing it. Converting to RGB32 puts all images in one format,
// so they can be compared directly, and the image outlives the window destroyed on return.
QImage Render(const dm::TSessionContext& ctx) {
    auto w = dm::TMainForm::WithContext(ctx);
    w->resize(W, H);
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Area(const QImage& img, QRect r) { return img.copy(r); }

// Both bounds are inclusive, as QRect::bottom() and right() name the last row and column. The
// rectangle must lie inside the image.
bool HasColour(const QImage& img, QRect r, auto pred) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(QColor(img.pixel(x, y)))) return true;
    return false;
}

TEST(MainFormPaint, BandsAndBackgroundAreTheirTiles) {
    auto w = dm::TMainForm::WithContext(Context());
    w->resize(W, H);
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The expected pixels come from the window's own bitmaps, so the test checks how they are laid
    // out and not what they depict.
    const QImage i1 = w->bitmaps().Image1Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage i2 = w->bitmaps().Image2Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage i3 = w->bitmaps().Image3Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    // The sizes are pinned because the loops below use 25, 24, 10 and 20 as their periods.
    ASSERT_EQ(i1.size(), QSize(1, 25));
    ASSERT_EQ(i2.size(), QSize(1, 24));
    ASSERT_EQ(i3.size(), QSize(10, 20));

    // Header left of the title and between the title and the date.
    for (int y = 0; y < 25; ++y) {
        // The header is as tall as its tile, so y indexes it directly. Columns 30 to 299 hold the
        // title and the last 260 hold the login and date, so they are skipped.
        for (int x = 0; x < 30; ++x) ASSERT_EQ(img.pixel(x, y), i1.pixel(0, y)) << x << "," << y;
        for (int x = 300; x < W - 260; ++x) ASSERT_EQ(img.pixel(x, y), i1.pixel(0, y)) << x << "," << y;
    }
    // Footer: 24 rows of the strip, then the first row of the next pass.
    for (int y = H - 25; y < H; ++y)
        for (int x = 0; x < W - 170; ++x)
            ASSERT_EQ(img.pixel(x, y), i2.pixel(0, (y - (H - 25)) % 24)) << x << "," << y;
    // Page background over its whole rectangle: nothing else is painted there before a test.
    for (int y = 25; y < H - 25; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(img.pixel(x, y), i3.pixel(x % 10, (y - 25) % 20)) << x << "," << y;
    // Version line in light lavender letters at the right of the footer.
    EXPECT_TRUE(HasColour(img, QRect(W - 165, H - 20, 160, 14),
                          [](QColor c) { return c.blue() > 200 && c.red() > 150 && c.green() > 150; }));
}

TEST(MainFormPaint, TitleDependsOnTheExamProgramme) {
    const QRect title(30, 3, 100, 20);
    const QImage ko = Render(Context("c", "ko"));
    const QImage lumo = Render(Context("c", "lumo"));
    // An unknown programme must fall back to the same title as "lumo".
    const QImage other = Render(Context("c", "xyz"));
    EXPECT_NE(Area(ko, title), Area(lumo, title));
    EXPECT_EQ(Area(other, title), Area(lumo, title));
    // Thresholds rather than pure white, since smoothed letter edges are blends.
    auto white = [](QColor c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
    EXPECT_TRUE(HasColour(ko, title, white));
    EXPECT_TRUE(HasColour(lumo, title, white));
}

// The image without a login is the reference: control mode must differ from it where the login
// goes, while another type must match it even with a login set.
TEST(MainFormPaint, LoginOnlyInControlMode) {
    const QRect login(W - 245, 3, 100, 20);
    auto with = [](const std::string& type) {
        dm::TSessionContext c = Context(type);
        c.Student.UserLogin = "student1";
        return c;
    };
    const QImage none = Render(Context("c"));
    const QImage control = Render(with("c"));
    const QImage rehearsal = Render(with("v"));
    EXPECT_NE(Area(control, login), Area(none, login));
    EXPECT_EQ(Area(rehearsal, login), Area(none, login));
    // Grey is judged by red and blue lying within 20 of each other.
    auto silver = [](QColor c) { return c.red() > 150 && std::abs(c.red() - c.blue()) < 20; };
    EXPECT_TRUE(HasColour(control, login, silver));
}

TEST(MainFormPaint, BaseDateFollowsThePimDate) {
    const QRect date(W - 80, 3, 78, 20);
    dm::TSessionContext later = Context();
    // Moves the date from 2025-03-01 to 2025-04-10, so both day and month change in the drawn
    // text.
    later.PimDbDate += 40;
    EXPECT_NE(Area(Render(Context()), date), Area(Render(later), date));
}

// The hook may be set at any time but runs only in the Shown phase. Each grab() is one paint,
// which makes the call counts exact.
TEST(MainFormPaint, TestingScreenHookOnlyWhileTheScreenIsShown) {
    auto w = dm::TMainForm::WithContext(Context());
    w->resize(W, H);
    int calls = 0;
    w->paintTestingScreen = [&](QPainter& p) {
        ++calls;
        p.fillRect(100, 100, 10, 10, Qt::red);
    };
    QImage img = w->grab().toImage();
    EXPECT_EQ(calls, 0);
    EXPECT_NE(img.pixel(105, 105), qRgb(255, 0, 0));
    // ctx() gives the live context, so the new phase takes effect at the next paint.
    w->ctx().Run.Phase = dm::RunPhase::Shown;
    img = w->grab().toImage();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QColor(img.pixel(105, 105)), QColor(Qt::red));
}

TEST(MainForm, IsFramelessAndOpaque) {
    auto w = dm::TMainForm::WithContext(Context());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // With this attribute Qt does not clear the area first, so the window's painting has to cover
    // every pixel itself.
    EXPECT_TRUE(w->testAttribute(Qt::WA_OpaquePaintEvent));
}

// Counts the keys that reach it.
class KeyCounter : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    // f4 counts F4 with or without modifiers; others counts the A key alone.
    int f4 = 0, others = 0;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F4) ++f4;
        if (e->key() == Qt::Key_A) ++others;
        // Passed on after counting, so the field still behaves as a normal line edit.
        QLineEdit::keyPressEvent(e);
    }
};

TEST(MainForm, AltF4IsSwallowedAndCloseRequestsRefused) {
    auto w = dm::TMainForm::WithContext(Context());
    // Owned by the window, which deletes it.
    auto* edit = new KeyCounter(w.get());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    edit->setFocus();
    // The events go straight to the field, so Alt+F4 has to be caught before normal delivery; a
    // handler in the window alone would be too late.
    QTest::keyClick(edit, Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(edit, Qt::Key_F4);
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->f4, 1);  // plain F4 passes, Alt+F4 never reaches the field
    EXPECT_EQ(edit->others, 1);
    QTest::keyClick(w.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(w->isVisible());

    // close() returns false when the close event was ignored.
    EXPECT_FALSE(w->close());
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    // A new event starts out accepted, so finding it not accepted shows that the window refused
    // it.
    QCloseEvent ev;
    QApplication::sendEvent(w.get(), &ev);
    EXPECT_FALSE(ev.isAccepted());

    // The one call in this test that gets past the refusal, so tests that show the window end with
    // it.
    w->closeByProgram();
    EXPECT_FALSE(w->isVisible());
}

TEST(MainForm, ShowCoversTheScreen) {
    auto w = dm::TMainForm::WithContext(Context());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Compared with the full screen geometry, which includes any space reserved for panels.
    EXPECT_EQ(w->size(), w->screen()->geometry().size());
    w->closeByProgram();
}

TEST(MainForm, ActivationRunsTheSignInLoopUnlessATestRunsOrExitWasAsked) {
    auto w = dm::TMainForm::WithContext(Context());
    int loops = 0;
    w->signInLoop = [&] {
        ++loops;
        // Without a guard against re-entry this would recurse without end; the count of 1 below
        // shows that the inner call returned at once.
        w->FormActivate();  // a nested activation while the loop runs does nothing
    };
    // A leftover name must be cleared when a new sign-in begins.
    w->ctx().Student.UserFio = "Иванов";
    w->FormActivate();
    EXPECT_EQ(loops, 1);
    EXPECT_TRUE(w->ctx().Student.UserFio.empty());

    w->ctx().ExitRequested = true;
    w->FormActivate();
    EXPECT_EQ(loops, 1);

    // Reset so that the phase alone holds the next activation back; the name must then survive,
    // since it belongs to the student signed in.
    w->ctx().ExitRequested = false;
    w->ctx().Run.Phase = dm::RunPhase::SignedIn;
    w->ctx().Student.UserFio = "Петров";
    w->FormActivate();
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(w->ctx().Student.UserFio, "Петров");
}

TEST(MainForm, BecomingActiveStartsTheActivation) {
    auto w = dm::TMainForm::WithContext(Context());
    int loops = 0;
    // Set before show(), because activation may come as soon as the window appears.
    w->signInLoop = [&] { ++loops; };
    w->show();
    QApplication::setActiveWindow(w.get());
    if (!QTest::qWaitForWindowActive(w.get())) GTEST_SKIP() << "this display gives no window the focus";
    // The loop may start a little after the window becomes active, so the test waits for it; the
    // next check then requires exactly one run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loops != 0; }, dm::test::kHangMs));
    EXPECT_EQ(loops, 1);
    w->closeByProgram();
}

}  // namespace
