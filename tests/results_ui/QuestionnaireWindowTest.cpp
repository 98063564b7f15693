// A questionnaire longer than the design's: every question's text has room above its options, no two
// texts overlap, and every box stands inside the window above the closing line, or in the scrolling
// question area, where it can be scrolled to and ticked. The rehearsal window grows for a long subject
// list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

// Takes a QString here, so the texts below can be built with arg() before they become CP1251.
std::string W(const QString& s) { return ToCp1251(s); }

const Bitmaps& Art() {
    static const Bitmaps b = CopyBitmaps([](int n) { return art::Image(n); });
    return b;
}

// n questions: every third with a text of three lines, those of the left column with four options
// (the first of them two lines long), those of the right column with two; every fourth takes one
// option only.
std::vector<TAnkQuests> LongQuestionnaire(int n) {
    // i counts from 0 and even numbers fall in the left column. For i = 0 that gives the long
    // text, four options with a long first one, and a single choice; i = 3 has the long text too,
    // but two short options and free choice.
    std::vector<TAnkQuests> q;
    for (int i = 0; i < n; ++i) {
        TAnkQuests x;
        x.Id = 100 + i;
        x.QuestNo = i + 1;
        x.QuestType = i % 4 == 0 ? kAnkOneOption : 1;
        x.Text =
            W(i % 3 == 0 ? QStringLiteral("Насколько понятными и однозначными показались вам формулировки "
                                          "заданий теста, включая пояснения к ним и инструкции по вводу "
                                          "ответа, и помогли ли они выполнить задания?")
                         : QStringLiteral("Хватило ли вам времени на все задания?"));
        const int options = i % 2 == 0 ? 4 : 2;
        for (int k = 0; k < options; ++k)
            x.Answers.push_back(
                {1000 + 10 * i + k,
                 W(k == 0 && i % 2 == 0 ? QStringLiteral("Да, полностью и без каких-либо затруднений, все "
                                                         "формулировки были ясными и не требовали пояснений")
                                        : QStringLiteral("Вариант %1").arg(k + 1))});
        q.push_back(x);
    }
    return q;
}

TResultValues Values(const char* mode) {
    TResultValues v;
    v.TestMode = mode;
    v.GosSubjName = W(QStringLiteral("Физика"));
    v.TaskSubjectNames = {W(QStringLiteral("Физика")), W(QStringLiteral("Химия"))};
    v.TaskCount = 14;
    v.AnsweredCount = 11;
    return v;
}

// A TBox leaves out its right and bottom edge, while a QRect made from two corners includes them.
// Left 10 and right 20 must give a width of 10; without the - 1, two boxes that merely touch would
// count as overlapping.
QRect RectOf(const TBox& b) { return QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)); }

// Measures the text wrapped to the width of its box but with practically unlimited height, so the
// result is what the text needs and not what the box grants. Question lines are measured in bold
// and options in the normal weight.
int TextHeight(const QString& text, const TBox& box, bool bold) {
    return QFontMetrics(FormFont(10, bold))
        .boundingRect(QRect(0, 0, box.right - box.left, 1 << 20),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
        .height();
}

// The closing line moves up by what the mode cuts from the design's height and down by what the
// questions add to it.
int ClosingTop(const TFormEnd& w) { return kFormEndClosingTop - FormEndHeightCut(w.values()) + w.Growth(); }

// Every text has room for itself and overlaps no other text.
void ExpectTextsApart(const TFormEnd& w) {
    // Works on the layout's own coordinates, so scrolling plays no part and questions out of sight
    // are checked as well. The rectangles are listed as each question followed by its options:
    // with four options, question 0 takes the numbers 0 to 4 and question 1 starts at 5, which
    // helps to read a failure.
    const auto& places = w.Places();
    std::vector<QRect> rects;
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(TextHeight(AnkQuestionLine(i, w.AnkQuests()[i]), places[i].text, true),
                  places[i].text.bottom - places[i].text.top);
        rects.push_back(RectOf(places[i].text));
        for (std::size_t k = 0; k < places[i].options.size(); ++k) {
            const TBox& o = places[i].options[k].text;
            EXPECT_LE(TextHeight(FromCp1251(w.AnkQuests()[i].Answers[k].Text), o, false), o.bottom - o.top)
                << k;
            rects.push_back(RectOf(o));
        }
    }
    for (std::size_t a = 0; a < rects.size(); ++a)
        for (std::size_t b = a + 1; b < rects.size(); ++b)
            EXPECT_FALSE(rects[a].intersects(rects[b])) << a << " and " << b;
}

// The box is the widget found at its centre on the window, and a click there ticks it.
void ExpectClickable(TFormEnd& w, GlyphCheckBox* b) {
    const QPoint centre = b->rect().center();
    // childAt() returns the topmost visible child at that point, so a box covered by another
    // widget, or lying outside its parent, fails here even though a click sent straight to it
    // would still work.
    EXPECT_EQ(w.childAt(b->mapTo(&w, centre)), b);
    const bool was = b->isChecked();
    QTest::mouseClick(b, Qt::LeftButton, {}, centre);
    EXPECT_NE(b->isChecked(), was);
}

// Every box in sight on the window above the closing line, or, when the questions scroll, reachable in
// the area; each one ticked by a click.
void ExpectEveryBoxReachable(TFormEnd& w) {
    // The area may be missing altogether or exist but be hidden; in both cases the boxes belong to
    // the window itself and need no offset. When it shows, the boxes are its content's children,
    // so the origin of the questions is taken off their places.
    QScrollArea* area = w.QuestionArea();
    const bool scrolls = area && !area->isHidden();
    const QPoint origin = scrolls ? w.QuestionOrigin() : QPoint();
    for (std::size_t i = 0; i < w.Boxes().size(); ++i)
        for (std::size_t k = 0; k < w.Boxes()[i].size(); ++k) {
            SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(k));
            GlyphCheckBox* b = w.Boxes()[i][k];
            EXPECT_EQ(b->pos(),
                      QPoint(w.Places()[i].options[k].boxLeft, w.Places()[i].options[k].boxTop) - origin);
            if (scrolls) {
                ASSERT_EQ(b->parentWidget(), area->widget());
                // Scrolls just far enough, with no margin, and lets the events run so that the new
                // position holds before the box is measured against the viewport.
                area->ensureWidgetVisible(b, 0, 0);
                QApplication::processEvents();
                QWidget* viewport = area->viewport();
                EXPECT_TRUE(viewport->rect().contains(QRect(b->mapTo(viewport, QPoint()), b->size())));
            } else {
                ASSERT_EQ(b->parentWidget(), &w);
                EXPECT_TRUE(w.rect().contains(b->geometry()));
                EXPECT_LT(b->geometry().bottom(), ClosingTop(w)) << "above the closing line";
            }
            EXPECT_TRUE(b->isVisible());
            // Going through the options in order leaves a pattern the tests rely on: a
            // single-choice question ends with only its last box ticked, any other with all of
            // them. Each box must still be unticked at its turn, as the click has to change it.
            ExpectClickable(w, b);
        }
}

// The window no taller than the screen, its button the design's distance above its bottom edge.
void ExpectWindowOnTheScreen(const TFormEnd& w) {
    EXPECT_EQ(w.height(), kFormEndHeight - FormEndHeightCut(w.values()) + w.Growth());
    EXPECT_LE(w.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    // QRect::bottom() is the last row inside the button, hence the + 1 before the distance of 16
    // is compared.
    EXPECT_EQ(w.EzRgnBtn1->geometry().bottom() + 1, w.height() - 16);
}

// Whether eight questions scroll depends on the height of the screen, so the test does not fix it;
// the helpers handle both cases. In either one the window has to be taller than the design.
TEST(QuestionnaireWindow, EightLongQuestionsCanAllBeTicked) {
    for (const char* mode : {"total", "mmt"}) {
        SCOPED_TRACE(mode);
        TFormEnd w(Art(), LongQuestionnaire(8));
        w.setValues(Values(mode));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_GT(w.Growth(), 0);
        ExpectWindowOnTheScreen(w);
        ExpectTextsApart(w);
        ExpectEveryBoxReachable(w);
        const TAnkTicks ticks = w.Ticks();
        EXPECT_EQ(ticks[0], (std::vector<bool>{false, false, false, true}))
            << "one option only: the last click";
        EXPECT_EQ(ticks[7], (std::vector<bool>{true, true}));
        w.grab().save(QStringLiteral("/tmp/end_questionnaire8_%1.png").arg(QString::fromLatin1(mode)));
        w.done(QDialog::Accepted);
    }
}

TEST(QuestionnaireWindow, QuestionsTallerThanTheDesignGrowTheWindow) {
    TFormEnd w(Art(), LongQuestionnaire(6));
    w.setValues(Values("total"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Six questions have to fit by growing alone, so the screen must be tall enough for that. A
    // hidden area is accepted as well as none.
    EXPECT_TRUE(w.QuestionArea() == nullptr || w.QuestionArea()->isHidden());
    EXPECT_GT(w.Growth(), 0);
    ExpectWindowOnTheScreen(w);
    EXPECT_EQ(QuestionsBottom(w.Places(), 0) + kAnkClosingGap, ClosingTop(w)) << "just enough";
    ExpectTextsApart(w);
    ExpectEveryBoxReachable(w);
    w.grab().save(QStringLiteral("/tmp/end_questionnaire6.png"));
    w.done(QDialog::Accepted);
}

TEST(QuestionnaireWindow, MoreThanTheScreenHoldsScrollInTheQuestionArea) {
    TFormEnd w(Art(), LongQuestionnaire(16));
    w.setValues(Values("total"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QScrollArea* area = w.QuestionArea();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->isVisible());
    ExpectWindowOnTheScreen(w);
    EXPECT_EQ(w.height(), QGuiApplication::primaryScreen()->availableGeometry().height())
        << "as tall as the screen first";
    EXPECT_TRUE(w.rect().contains(area->geometry()));
    EXPECT_LE(area->geometry().bottom() + 1, ClosingTop(w)) << "the area ends above the closing line";
    EXPECT_GE(area->y(), 211 - FormEndShift(w.values()));
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // The viewport's width leaves out the scroll bar, so a text that stays within it cannot run
    // under the bar.
    for (const TAnkQuestionPlace& q : w.Places())
        EXPECT_LE(q.text.right - w.QuestionOrigin().x(), area->viewport()->width()) << "clear of the bar";
    ExpectTextsApart(w);
    ExpectEveryBoxReachable(w);
    // Halfway down, boxes at the top and the bottom of the list are out of sight, which is the
    // state in which OK is tried next.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    w.grab().save(QStringLiteral("/tmp/end_questionnaire16.png"));
    // OK writes every tick, those scrolled out of sight as well.
    TAnkTicks saved;
    // Stands in for the writing of the answers: it keeps the ticks and reports success. If OK did
    // not call it, saved would stay empty and the size check would stop the test before the rows
    // are read.
    w.save = [&](const TAnkTicks& t) {
        saved = t;
        return true;
    };
    w.EzRgnBtn1Click();
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_EQ(saved[0], (std::vector<bool>{false, false, false, true}));
    // The last question (i = 15) is in the right column, so it has two options, and as it is not a
    // single choice both stay ticked.
    EXPECT_EQ(saved[15], (std::vector<bool>{true, true}));
}

TEST(QuestionnaireWindow, QuestionsThatFitKeepTheDesignsWindow) {
    for (const char* mode : {"total", "mmt"}) {
        SCOPED_TRACE(mode);
        TFormEnd w(Art(), LongQuestionnaire(2));
        w.setValues(Values(mode));
        w.show();
        // Stricter than in the six-question test: here the area must not even have been created.
        EXPECT_EQ(w.QuestionArea(), nullptr);
        EXPECT_EQ(w.Growth(), 0);
        EXPECT_EQ(w.height(), kFormEndHeight - FormEndHeightCut(w.values()));
        ExpectTextsApart(w);
        for (const auto& row : w.Boxes())
            for (GlyphCheckBox* b : row) EXPECT_EQ(b->parentWidget(), &w);
        w.done(QDialog::Accepted);
    }
}

struct DemoCase {
    const char* name;
    int subjects;
};

class DemoSubjectList : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoSubjectList, TotalsStandBelowTheListAndAboveTheFooter) {
    const DemoCase& c = GetParam();
    TFormEndDemo w(Art());
    TResultValues v = Values("mmt");
    // Drops the two default subjects, so the list holds exactly c.subjects names. They are all
    // different, because a repeated subject gets no line of its own; the table has eight names,
    // which is the largest count a case may use.
    v.TaskSubjectNames.clear();
    const char* names[] = {"Физика",      "Химия",      "Биология",   "История",
                           "Информатика", "Математика", "Литература", "География"};
    for (int i = 0; i < c.subjects; ++i) v.TaskSubjectNames.push_back(W(QString::fromUtf8(names[i])));
    w.setValues(v);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int h = w.height();
    EXPECT_EQ(h, FormEndDemoHeight(v, 215));
    EXPECT_EQ(w.EzRgnBtn1->geometry(), QRect(368, h - 38, 82, 25));
    // Dark text pixels of the captions and values: none in the footer band.
    const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int footerTop = h - kDemoFooterHeight;
    int lowestInk = -1;
    // The columns keep clear of the frame at the left and of the button at x = 368. The limit of
    // 80 passes over outlines in the frame colour 0x336699, whose grey value is 92, so only text
    // counts as ink.
    for (int y = 30; y < h; ++y)
        for (int x = 20; x < 300; ++x)
            if (qGray(img.pixel(x, y)) < 80) lowestInk = std::max(lowestInk, y);
    // List lines are 15 apart from row 45 on, and the totals must reach more than 40 below the
    // last of them: beyond row 130 for four subjects and beyond row 190 for eight. With no ink at
    // all the value stays -1 and this check fails.
    EXPECT_GT(lowestInk, 45 + 15 * (c.subjects - 1) + 40) << "the totals are drawn below the list";
    EXPECT_LT(lowestInk, footerTop) << "the totals end above the footer";
    img.save(QStringLiteral("/tmp/end_demo_%1.png").arg(QString::fromLatin1(c.name)));
    w.done(QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(Lists, DemoSubjectList,
                         ::testing::Values(DemoCase{"Four", 4}, DemoCase{"Five", 5}, DemoCase{"Eight", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm::test
