// The three windows at the end of a test, offscreen: sizes and places, the questionnaire's boxes, what
// closes them and what does not, and how they are painted.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <memory>

#include "../signin_ui/UiScript.h"
#include "common/Cp1251.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"
#include "widgets/Artwork.h"
#include "widgets/GlyphCheckBox.h"

namespace dm::test {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
// Texts go into the windows as CP1251 bytes, one byte per character, so the length and substr() of
// such a string count characters even for Cyrillic.
std::string W(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Built on the first call, not at program start: the pictures are pixmaps, and a QPixmap needs a
// live QGuiApplication. The one set then serves every window of this file.
const Bitmaps& Art() {
    static const Bitmaps b = CopyBitmaps([](int n) { return art::Image(n); });
    return b;
}

QString ShotPath(const QString& name) {
    // An unset and an empty variable both lead to /tmp. The directory has to exist already, since
    // QImage::save() does not create it and the callers expect the save to succeed.
    const QByteArray dir = qgetenv("DM_SCREENSHOT_DIR");
    return (dir.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(dir)) + "/" + name;
}

// Five questions of two options each (the first takes one option only): they fit the window.
std::vector<TAnkQuests> FiveQuestions() {
    const char* texts[] = {"Как вы оцениваете сложность заданий?", "Хватило ли вам времени?",
                           "Пользовались ли вы учебниками?", "Были ли технические неполадки?",
                           "Удобно ли расположены кнопки?"};
    std::vector<TAnkQuests> q;
    // Ids differ across the whole questionnaire: the third question (i = 2) has Id 12 and the
    // answers 104 and 105. Only i = 0 takes a single option.
    for (int i = 0; i < 5; ++i) {
        TAnkQuests x;
        x.Id = 10 + i;
        x.QuestNo = i + 1;
        x.QuestType = i == 0 ? kAnkOneOption : 1;
        x.Text = W(texts[i]);
        x.Answers = {{100 + 2 * i, W(i == 0 ? "Лёгкие" : "Да")},
                     {101 + 2 * i, W(i == 0 ? "Трудные" : "Нет")}};
        q.push_back(x);
    }
    return q;
}

// Four questions of three options each: they fit the window with one subject line.
std::vector<TAnkQuests> FourQuestions() {
    const char* texts[] = {"Как вы оцениваете общую сложность заданий теста?",
                           "Какие разделы курса вызвали у вас затруднения? (можно отметить несколько)",
                           "Какими источниками вы пользовались при подготовке? (можно отметить несколько)",
                           "Что помешало вам при выполнении теста? (можно отметить несколько)"};
    const char* options[][3] = {
        {"Задания были лёгкими", "Задания были средней сложности", "Задания были трудными"},
        {"Механика", "Электричество и магнетизм", "Оптика"},
        {"Конспекты лекций", "Учебники и учебные пособия", "Интернет-ресурсы"},
        {"Недостаток времени", "Непонятные формулировки заданий", "Ничего не помешало"}};
    std::vector<TAnkQuests> q;
    for (int i = 0; i < 4; ++i) {
        TAnkQuests x;
        x.Id = 20 + i;
        x.QuestNo = i + 1;
        x.QuestType = i == 0 ? kAnkOneOption : 1;
        x.Text = W(texts[i]);
        // Answer ids run on from question to question: i = 1 gives 203, 204 and 205.
        for (int k = 0; k < 3; ++k) x.Answers.push_back({200 + 3 * i + k, W(options[i][k])});
        q.push_back(x);
    }
    return q;
}

// No dark pixel in the columns [left, right) over the rows [top, bottom): a caption stops short of its
// value.
bool ClearColumns(const QImage& img, int left, int right, int top, int bottom) {
    // Both ranges leave out their end: columns 146 to 149 mean 146, 147 and 148. The limit of 140
    // is wider than the 100 in SubjectRows, so the paler edges of smoothed letters count as dark
    // too.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (qGray(img.pixel(x, y)) < 140) return false;
    return true;
}

// GosSubjName is filled in whatever the mode, while the subject list stays empty unless a test
// passes one. The counts are fixed, so two windows differ by mode and subjects and not by their
// numbers.
TResultValues Values(const char* mode, const std::string& subject = W("Физика"),
                     std::vector<std::string> names = {}) {
    TResultValues v;
    v.TestMode = mode;
    v.GosSubjName = subject;
    v.TaskSubjectNames = std::move(names);
    v.TaskCount = 14;
    v.AnsweredCount = 11;
    return v;
}

// Centres on the full screen geometry, not the available one, with halves rounded as integer
// division does: on a screen 800 wide, a window of 782 starts at x = 9.
QPoint CentreOnScreen(const QWidget& w) {
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    return {desk.left() + (desk.width() - w.width()) / 2, desk.top() + (desk.height() - w.height()) / 2};
}

// QImage's == also compares the pixel format, so grabs and reference pictures are both brought to
// RGB32 before they are compared.
QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
QColor At(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Both cases keep the button top 41 above the lower edge: 468 - 427 and 493 - 452. The shift is
// the upward move handed to LayoutQuestionnaire, 30 when there is one subject line.
struct LayoutCase {
    const char* name;
    const char* mode;
    int height;
    int buttonTop;
    int shift;
};

class FormEndLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FormEndLayout, HeightButtonAndBoxesFollowTheSubjectLines) {
    const LayoutCase& c = GetParam();
    TFormEnd w(Art(), FiveQuestions());
    // The list goes in for both modes, with one name repeated. The mmt height of 493 is also what
    // an empty list gives in ReshownForAnotherModeRefitsItself, so this list must not change it.
    w.setValues(Values(c.mode, W("Физика"), {W("Информатика"), W("Информатика"), W("Химия")}));
    w.show();
    EXPECT_EQ(w.size(), QSize(782, c.height));
    EXPECT_EQ(w.pos(), CentreOnScreen(w));
    EXPECT_EQ(w.EzRgnBtn1->y(), c.buttonTop);
    EXPECT_EQ(w.EzRgnBtn1->size(), QSize(82, 25));
    EXPECT_FALSE(w.EzRgnBtn1->captionVisible());
    EXPECT_EQ(w.EzRgnBtn1->text(), U("Ок"));
    EXPECT_TRUE(w.isModal());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);

    // The expected places come from the same layout function, so the loop only proves that the
    // widgets stand where the layout puts them. The row and column checks after it test the layout
    // itself.
    const auto places = LayoutQuestionnaire(w.AnkQuests(), 782, c.shift);
    ASSERT_EQ(w.Boxes().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t k = 0; k < 2; ++k) {
            const GlyphCheckBox* b = w.Boxes()[i][k];
            EXPECT_TRUE(b->isVisible());
            EXPECT_EQ(b->geometry(), QRect(places[i].options[k].boxLeft, places[i].options[k].boxTop, 14, 14))
                << i << "/" << k;
        }
    // Three rows: (1, 2), (3, 4), and the fifth alone on the left.
    const auto top = [&](int i) { return w.Boxes()[i][0]->y(); };
    EXPECT_EQ(top(0), top(1));
    EXPECT_EQ(top(2), top(3));
    EXPECT_GT(top(2), top(1));
    EXPECT_GT(top(4), top(3));
    EXPECT_EQ(w.Boxes()[4][0]->x(), w.Boxes()[0][0]->x());
    // The right column's boxes start 27 past the middle of the window: 391 + 27 = 418.
    EXPECT_EQ(w.Boxes()[1][0]->x(), 782 / 2 + 27);
    // Tests take a window down with done(), because close() and reject() are refused, as
    // EndWindowRefusals checks.
    w.done(QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormEndLayout,
                         ::testing::Values(LayoutCase{"OneSubject", "total", 468, 427, 30},
                                           LayoutCase{"MultiSubject", "mmt", 493, 452, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size has to follow from the current values, not from the size the window had before: the
// second show goes from 493 down to 468, and the button moves with it from 452 to 427.
TEST(FormEnd, ReshownForAnotherModeRefitsItself) {
    TFormEnd w(Art(), FiveQuestions());
    w.setValues(Values("mmt"));
    w.show();
    ASSERT_EQ(w.height(), 493);
    w.done(QDialog::Accepted);
    w.setValues(Values("total"));
    w.show();
    EXPECT_EQ(w.height(), 468);
    EXPECT_EQ(w.EzRgnBtn1->y(), 427);
    w.done(QDialog::Accepted);
}

TEST(FormEnd, OneOptionQuestionsAreExclusiveRoundBoxesOthersIndependentSquares) {
    TFormEnd w(Art(), FiveQuestions());
    w.setValues(Values("total"));
    w.show();
    GlyphCheckBox* a = w.Boxes()[0][0];
    GlyphCheckBox* b = w.Boxes()[0][1];
    EXPECT_EQ(a->groupIndex(), 1);
    EXPECT_FALSE(a->transparent());
    EXPECT_EQ(a->backgroundColor(), QColor(0xF3, 0xF3, 0xFB));
    // Pixmaps cannot be compared by content directly, so both sides are turned into images.
    EXPECT_EQ(a->glyph(GlyphCheckBox::Glyph::On).toImage(), art::RoundGlyph(true).toImage());
    EXPECT_EQ(a->glyph(GlyphCheckBox::Glyph::Off).toImage(), art::RoundGlyph(false).toImage());
    // The order of the clicks matters: the second has to take the tick away from the first. The
    // square boxes below get the same two clicks and have to keep both ticks.
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());

    GlyphCheckBox* c = w.Boxes()[1][0];
    GlyphCheckBox* d = w.Boxes()[1][1];
    EXPECT_EQ(c->groupIndex(), 0);
    EXPECT_TRUE(c->transparent());
    EXPECT_EQ(c->glyph(GlyphCheckBox::Glyph::On).toImage(), art::SquareGlyph(true).toImage());
    QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    QTest::mouseClick(d, Qt::LeftButton, {}, d->rect().center());
    EXPECT_TRUE(c->isChecked());
    EXPECT_TRUE(d->isChecked());
    EXPECT_TRUE(b->isChecked()) << "another question's box is not touched";
    // One row per question and one flag per option, in the order of the questionnaire. A question
    // nobody touched still has its row, filled with false.
    const TAnkTicks ticks = w.Ticks();
    EXPECT_EQ(ticks[0], (std::vector<bool>{false, true}));
    EXPECT_EQ(ticks[1], (std::vector<bool>{true, true}));
    EXPECT_EQ(ticks[2], (std::vector<bool>{false, false}));
    w.done(QDialog::Accepted);
}

// Holds a factory instead of a window, because parameters are set up outside the test body and
// each run needs a fresh dialog of its own.
struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<TFixedDialog>()> make;
    bool enterCloses;
};

class EndWindowRefusals : public ::testing::TestWithParam<WindowCase> {};

// exec() blocks until the dialog closes, so the input is scripted beforehand and runs inside the
// dialog's own event loop. What the step sees is kept in two flags and judged after exec()
// returns.
TEST_P(EndWindowRefusals, EscapeAltF4AndCloseRequestsLeaveItOpen) {
    std::unique_ptr<TFixedDialog> w = GetParam().make();
    auto* ok = w->findChild<PictureButton*>(QStringLiteral("EzRgnBtn1"));
    ASSERT_NE(ok, nullptr);
    UiScript s;
    // Starts as false, so a step that did not run fails the test instead of passing it.
    bool openAfterRefusals = false;
    bool openAfterEnter = false;
    s.when(w.get(), [&] {
        // Keys go to the widget with the focus, as they would from a keyboard, or to the window
        // itself when nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
        w->close();
        QCloseEvent request;
        // Sent by hand in addition to close(), so that the event can be inspected afterwards: a
        // new QCloseEvent starts out accepted, and the window has to turn that off.
        QApplication::sendEvent(w.get(), &request);
        w->reject();
        QCoreApplication::processEvents();
        openAfterRefusals = w->isVisible() && QApplication::activeModalWidget() == w.get();
        EXPECT_FALSE(request.isAccepted());
        // Enter comes last because it may end the dialog, which would spoil the checks on
        // refusals. Both Return and the keypad's Enter are tried; the window object outlives the
        // step, so the second key still has a target after the first one closed it.
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        QCoreApplication::processEvents();
        openAfterEnter = w->isVisible();
        // A window that ignores Enter is closed by its button; without this click exec() would not
        // return. Either way the result has to be Accepted.
        if (openAfterEnter) Click(ok);
    });
    EXPECT_EQ(w->exec(), QDialog::Accepted);
    EXPECT_TRUE(openAfterRefusals);
    EXPECT_EQ(openAfterEnter, !GetParam().enterCloses);
}

// The two result windows get their values before they are shown, while the thank-you window takes
// none. Only FormEnd is expected to close on Enter.
INSTANTIATE_TEST_SUITE_P(Windows, EndWindowRefusals,
                         ::testing::Values(WindowCase{"FormEnd",
                                                      [] {
                                                          auto w = std::make_unique<TFormEnd>(
                                                              Art(), FiveQuestions());
                                                          w->setValues(Values("total"));
                                                          return std::unique_ptr<TFixedDialog>(std::move(w));
                                                      },
                                                      true},
                                           WindowCase{"FormEndDemo",
                                                      [] {
                                                          auto w = std::make_unique<TFormEndDemo>(Art());
                                                          w->setValues(Values("total"));
                                                          return std::unique_ptr<TFixedDialog>(std::move(w));
                                                      },
                                                      false},
                                           WindowCase{"ThanksForm",
                                                      [] {
                                                          return std::unique_ptr<TFixedDialog>(
                                                              std::make_unique<TThanksForm>(Art()));
                                                      },
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosingWindows, SizeButtonAndPlaceOfTheSpec) {
    TFormEndDemo demo(Art());
    TThanksForm thanks(Art());
    // The casts give the list one element type. The rehearsal window is shown here without
    // setValues(), so this is its size before any subject list can make it taller.
    for (TFixedDialog* w : {static_cast<TFixedDialog*>(&demo), static_cast<TFixedDialog*>(&thanks)}) {
        w->show();
        EXPECT_EQ(w->size(), QSize(465, 215));
        EXPECT_EQ(w->pos(), CentreOnScreen(*w));
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0xDD, 0xE6, 0xF7));
        auto* ok = w->findChild<PictureButton*>(QStringLiteral("EzRgnBtn1"));
        ASSERT_NE(ok, nullptr);
        // Leaves 15 to the right (465 - 450) and 13 below (215 - 202).
        EXPECT_EQ(ok->geometry(), QRect(368, 177, 82, 25));
        EXPECT_FALSE(ok->captionVisible());
        w->done(QDialog::Accepted);
    }
    EXPECT_EQ(demo.EzRgnBtn1->text(), U("Ок"));
}

// Both rows are included, and -1 means that no dark pixel was found. A single row gives last -
// first = 0, so differences compare heights without being the heights themselves.
struct RowSpan {
    int first = -1;
    int last = -1;
    bool operator==(const RowSpan&) const = default;
};

// Rows of the subject column (from xFrom) holding dark text pixels, between the heading and the totals.
RowSpan SubjectRows(const QImage& img, int xFrom = 150) {
    // One dark pixel is enough for a row, hence the break. Empty rows between two text lines are
    // not noticed: ink in rows 50 to 60 and 70 to 80 gives {50, 80}.
    int first = -1, last = -1;
    for (int y = 40; y < 86; ++y)
        for (int x = xFrom; x < 455; ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST(FormEndDemoPaint, SubjectSizeAndLinesFollowTheNameLength) {
    // The same letters in every name: only the length differs.
    const auto name = [](std::size_t n) {
        // The unit is 11 characters long, so name(30) is three units, 33 characters, cut back to
        // 30. Cutting by bytes is harmless here because the text is already CP1251.
        const std::string unit = W("Абвгдежзий ");
        std::string s;
        while (s.size() < n) s += unit;
        return s.substr(0, n);
    };
    // Uses a new window for each name, so nothing carries over from the subject before. The
    // picture is saved only when a file name is given.
    auto rowsOf = [&](const std::string& subject, const char* shot = nullptr) {
        TFormEndDemo w(Art());
        w.setValues(Values("total", subject));
        w.show();
        const QImage img = Grab(w);
        if (shot) {
            EXPECT_TRUE(img.save(ShotPath(QString::fromLatin1(shot))));
        }
        w.done(QDialog::Accepted);
        return SubjectRows(img);
    };
    const auto r30 = rowsOf(name(30)), r31 = rowsOf(name(31)), r45 = rowsOf(name(45)), r50 = rowsOf(name(50));
    const auto real = rowsOf(W("Теоретические основы электротехники и электроники"), "end_demo.png");
    EXPECT_LT(real.first, 65) << "a 49-character name is split the same way";
    {
        TFormEndDemo w(Art());
        w.setValues(Values("total", name(50)));
        w.show();
        EXPECT_TRUE(ClearColumns(Grab(w), 146, 149, 45, 125)) << "the captions end before the values at 150";
        w.done(QDialog::Accepted);
    }
    // Also rules out an empty span: {-1, -1} would pass the check of real.first above but fails
    // here.
    EXPECT_GE(real.last, 75);
    // Has to come before the comparisons: a missing text gives first = -1, which would pass
    // r50.first < 65, and two missing texts would have equal heights.
    for (const auto& r : {r30, r31, r45, r50}) ASSERT_GE(r.first, 0);
    EXPECT_GE(r30.first, 65);
    // The font size is judged by the height of the ink: one line in a smaller font covers fewer
    // rows. The 45-character name then has to cover as many rows as the 31-character one.
    EXPECT_LT(r31.last - r31.first, r30.last - r30.first) << "31 characters in the smaller size";
    EXPECT_EQ(r45.last - r45.first, r31.last - r31.first);
    EXPECT_LT(r50.first, 65) << "two lines from 41 + 20";
    EXPECT_GE(r50.last, 75);
    EXPECT_GT(r50.last - r50.first, r30.last - r30.first);
}

TEST(ThanksPaint, ClosingPictureOverTheTopBoxAndTheBandBelow) {
    TThanksForm w(Art());
    w.show();
    const QImage img = Grab(w);
    const QImage pic = Art().Image11Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    // Stops the test if the picture has another size, since the area copied out of the window on
    // the next line is fixed to these numbers. It starts at (1, 1), inside the outline.
    ASSERT_EQ(pic.size(), QSize(458, 158));
    EXPECT_EQ(img.copy(1, 1, 458, 158), pic);
    EXPECT_EQ(At(img, 0, 0), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(At(img, 0, 170), QColor(0x33, 0x66, 0x99)) << "button box outline at H - 53 = 162 .. H - 6";
    EXPECT_EQ(At(img, 462, 100), QColor(0x99, 0x99, 0xCC)) << "shadow right of the picture box";
    EXPECT_EQ(At(img, 100, 212), QColor(0x99, 0x99, 0xCC)) << "shadow below the button box";
    EXPECT_EQ(At(img, 2, 161), QColor(0xDD, 0xE6, 0xF7)) << "window ground between the boxes";
    const QImage band = Art().Image7Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    // The button box has its outline at row 162 and column 0, so the band starts at (1, 163) and
    // its pixel (4, 0) lands on (5, 163).
    EXPECT_EQ(At(img, 5, 163), QColor(band.pixel(4, 0)));
    EXPECT_TRUE(img.save(ShotPath(QStringLiteral("thanks.png"))));
    w.done(QDialog::Accepted);
}

TEST(FormEndDemoPaint, MultiSubjectListGrowsBy15PerSubject) {
    auto rowsOf = [&](std::vector<std::string> names) {
        TFormEndDemo w(Art());
        w.setValues(Values("mmt", W("Физика"), std::move(names)));
        w.show();
        // Right of the totals' numbers, which follow a short list at x = 150.
        const auto rows = SubjectRows(Grab(w), 200);
        w.done(QDialog::Accepted);
        return rows;
    };
    const auto two = rowsOf({W("Информатика"), W("Информатика"), W("Информатика и ИКТ")});
    const auto one = rowsOf({W("Информатика"), W("Информатика")});
    // Rules out an empty span before the two lists are compared; otherwise two windows without
    // text would agree on their first row.
    ASSERT_GE(one.first, 45);
    EXPECT_EQ(two.first, one.first);
    EXPECT_EQ(two.last - one.last, 15) << "the repeated subject is written once";
}

TEST(FormEndPaint, FrameBandsAndQuestionsOfTheSpec) {
    TFormEnd w(Art(), FourQuestions());
    w.setValues(Values("total", W("Физика")));
    w.show();
    // Ticks one round box and two square ones, so that the saved picture shows both kinds of mark.
    w.Boxes()[0][1]->setChecked(true);
    w.Boxes()[1][0]->setChecked(true);
    w.Boxes()[1][2]->setChecked(true);
    const QImage img = Grab(w);
    EXPECT_TRUE(ClearColumns(img, 216, 219, 45, 105)) << "the captions end before the values at 220";
    // The lower points are measured from the bottom edge, so they stay on the button band and the
    // ground above it if the height changes.
    const int h = w.height();
    EXPECT_EQ(At(img, 0, 0), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(At(img, 0, 29), QColor(0x33, 0x66, 0x99)) << "summary box";
    EXPECT_EQ(At(img, 0, 122), QColor(0x33, 0x66, 0x99)) << "questionnaire box at 152 - 30";
    EXPECT_EQ(At(img, 779, 60), QColor(0x99, 0x99, 0xCC)) << "shadow";
    EXPECT_EQ(At(img, 3, h - 10), QColor(0xE2, 0xE2, 0xFE)) << "button band";
    EXPECT_EQ(At(img, 3, h - 60), QColor(0xF3, 0xF3, 0xFB)) << "questionnaire ground below the tiled band";
    // Both points lie two rows below the top of their box, 122 + 2 and 29 + 2, so they hit the
    // same row of the band.
    EXPECT_EQ(At(img, 3, 124), At(img, 3, 31)) << "both boxes start with the tiled band";
    EXPECT_TRUE(img.save(ShotPath(QStringLiteral("end_results.png"))));
    w.done(QDialog::Accepted);
}

}  // namespace
}  // namespace dm::test
