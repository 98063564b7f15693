// The answer area scrolls down only: once its options are taller than the area, they are laid out at
// the width the vertical scroll bar leaves, and nothing scrolls or stands sideways out of sight.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <memory>

#include "ScreenFixture.h"
#include "screen/AnswerLayout.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/HtmlView.h"

namespace dm::test {
namespace {

// k counts from zero and the text shows k + 1, so LongOption(0) reads "Вариант 1: ...". The number
// stands within the first 12 characters, which is what the trace of a failed view check prints.
QString LongOption(int k) {
    return QStringLiteral(
               "<font size=\"3\">Вариант %1: ответ, сформулированный достаточно подробно, чтобы занять "
               "в области ответов несколько строк текста</font>")
        .arg(k + 1);
}

QString ShortOption(int k) { return QStringLiteral("<font size=\"3\">Вариант %1</font>").arg(k + 1); }

// One row of the parameter table. The option function is called with 0 to options - 1; what ends
// up both in the test's name and in the screenshot's file name, so it has to be unique and hold
// only letters, digits and underscores.
struct OverflowCase {
    const char* what;
    std::uint8_t type;
    int options;
    QString (*option)(int);
    bool wraps;  // the options' lines break at the area's width
};

class AnswerAreaOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(AnswerAreaOverflow, ScrollsDownOnlyWithEveryOptionInsideTheViewport) {
    const OverflowCase& c = GetParam();
    ScreenRig rig(1280, 1024);
    std::vector<QString> options;
    for (int k = 0; k < c.options; ++k) options.push_back(c.option(k));
    const int pos = AddTask(rig, c.type, QStringLiteral("<p>Выберите ответ.</p>"), options);
    rig.form->show();
    // Visibility and sizes mean something only once the window is really on screen, so the test
    // stops here if it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.form.get()));
    rig.Start();
    rig.ShowPosition(pos);
    QApplication::processEvents();
    ASSERT_TRUE(rig.sink.entries.empty());

    QScrollArea* box = rig.screen->ScrollBoxAnswers;
    QWidget* area = rig.screen->AnswerArea;
    QWidget* viewport = box->viewport();
    const TaskPresenter& tp = rig.screen->presenter();
    // Fatal on a mismatch, because front() and back() below need a non-empty list.
    ASSERT_EQ(tp.AnswerViewers.size(), static_cast<std::size_t>(c.options));
    // The premise of the whole case: without an overflow the width checks below would prove
    // nothing.
    ASSERT_TRUE(box->verticalScrollBar()->isVisible()) << "the options are taller than the area";
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // A hidden bar can still have a range that code or a wheel event moves through, so the range
    // itself must be empty.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    EXPECT_LE(area->width(), viewport->width());
    EXPECT_EQ(viewport->width(), box->width() - box->verticalScrollBar()->width());

    std::vector<HtmlView*> views(tp.AnswerViewers.begin(), tp.AnswerViewers.end());
    // The hint is optional, and when present it has to keep within the same bounds as the options.
    if (tp.AnswerHintViewer) views.push_back(tp.AnswerHintViewer);
    for (HtmlView* v : views) {
        SCOPED_TRACE(v->document()->toPlainText().left(12).toStdString());
        EXPECT_GE(v->x(), 0);
        EXPECT_LE(v->x() + v->width(), viewport->width()) << "the view ends inside the viewport";
        EXPECT_EQ(v->HorizontalOverflow(), 0);
        EXPECT_EQ(v->VerticalOverflow(), 0);
    }
    // Each option shows its text broken into lines as a view of the width the bar leaves shows it; the
    // views laid out after the overflow showed have that width.
    const int optionWidth = OptionViewerStart(viewport->width(), 0, nullptr, nullptr).width + 1;
    int narrow = 0;
    for (HtmlView* v : tp.AnswerViewers) {
        // The text is laid out again on a copy, since setTextWidth on the view's own document
        // would change what is being measured. The clone has no parent, so the pointer owns it.
        std::unique_ptr<QTextDocument> alone(v->document()->clone());
        alone->setTextWidth(optionWidth);
        EXPECT_EQ(alone->size().height(), v->document()->size().height());
        EXPECT_EQ(alone->lineCount(), v->document()->lineCount());
        // Views placed before the overflow showed may be wider; for them equal height and line
        // count are enough. Those that have exactly the reduced width are counted.
        narrow += v->width() == optionWidth ? 1 : 0;
    }
    // Short options break the same way at either width, so only the wrapping cases demand a
    // narrowed view.
    if (c.wraps) {
        EXPECT_GT(narrow, 0);
    }
    if (tp.AnswerHintViewer) {
        EXPECT_EQ(tp.AnswerHintViewer->width(), viewport->width());
    }

    // Neither the bar nor a sideways wheel moves the content; down to the last option, it stays at x 0.
    box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->maximum());
    // One wheel notch purely sideways: the angle delta is -120 in x and 0 in y.
    QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(-120, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // A scroll area shifts its content by the negative bar value, so any sideways scroll would
    // give an x below 0.
    EXPECT_EQ(area->x(), 0);
    HtmlView* last = tp.AnswerViewers.back();
    const QRect lastOnViewport(last->mapTo(viewport, QPoint()), last->size());
    EXPECT_TRUE(viewport->rect().contains(lastOnViewport)) << "the last option scrolls fully into sight";

    // The first letter of the first option is in sight: ink at the view's left edge, inside the viewport.
    box->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    HtmlView* first = tp.AnswerViewers.front();
    const QImage shot = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is of the whole box, so the position is mapped to the box and not to the
    // viewport.
    const QPoint at = first->mapTo(box, QPoint());
    // Counts dark pixels in a strip 12 wide and at most 30 high, cut to the view's height. Text
    // shifted out on the left would leave the strip nearly blank.
    int ink = 0;
    for (int y = at.y(); y < at.y() + std::min(first->height(), 30); ++y)
        for (int x = at.x(); x < at.x() + 12; ++x) ink += qGray(shot.pixel(x, y)) < 120 ? 1 : 0;
    EXPECT_GT(ink, 5);
    shot.save(QStringLiteral("/tmp/screen_answers_%1.png").arg(QString::fromLatin1(c.what)));
}

// The long rows overflow with 12 wrapped options, the short row by sheer number, 40 single lines.
INSTANTIATE_TEST_SUITE_P(Options, AnswerAreaOverflow,
                         ::testing::Values(OverflowCase{"single_long", 2, 12, LongOption, true},
                                           OverflowCase{"multi_long", 3, 12, LongOption, true},
                                           OverflowCase{"ordering_long", 4, 12, LongOption, true},
                                           OverflowCase{"single_short", 2, 40, ShortOption, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The counterpart to the overflow cases: two options fit, so no bar appears and no width is given
// up to one.
TEST(AnswerArea, OptionsThatFitKeepTheWholeWidth) {
    ScreenRig rig(1280, 1024);
    const int pos = AddTask(rig, 3, QStringLiteral("<p>Отметьте.</p>"), {LongOption(0), LongOption(1)});
    rig.form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.form.get()));
    rig.Start();
    rig.ShowPosition(pos);
    QApplication::processEvents();
    QScrollArea* box = rig.screen->ScrollBoxAnswers;
    const TaskPresenter& tp = rig.screen->presenter();
    EXPECT_FALSE(box->verticalScrollBar()->isVisible());
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    ASSERT_NE(tp.AnswerHintViewer, nullptr);
    EXPECT_EQ(tp.AnswerHintViewer->width(), box->width());
    for (HtmlView* v : tp.AnswerViewers) EXPECT_EQ(v->width(), box->width() - 54);
    // Content exactly as large as the viewport leaves no scroll range in either direction.
    EXPECT_EQ(rig.screen->AnswerArea->size(), box->viewport()->size());
}

}  // namespace
}  // namespace dm::test
