// The HTML view on its own: Windows-1251 input, pictures by name through the request, fitting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "UiPictures.h"
#include "common/Cp1251.h"
#include "widgets/HtmlView.h"

namespace dm {
namespace {

// Loads small texts into an HTML view and checks the decoded text, the pictures asked for, the
// fitted size and what a new load leaves behind. Pictures reach the view through a callback that
// gets the name from the markup and answers with encoded bytes and a found flag. Fitting is
// measured through the view's overflow: it is read before the fit, and the new size must take it
// up exactly. After one fit, later loads are expected to fit the view again by themselves.
QByteArray Png(int w, int h, QColor c) { return test::PngBytes(w, h, c, QImage::Format_RGB32); }

TEST(HtmlView, DecodesWindows1251) {
    HtmlView v;
    // Each escape is one byte and one letter. A hex escape swallows all hex digits that follow it,
    // so it matters that a backslash, a comma or a tag comes next.
    v.LoadFromCp1251("<html><body><b>\xCF\xF0\xE8\xE2\xE5\xF2</b>, \xEC\xE8\xF0</body></html>");
    EXPECT_EQ(v.document()->toPlainText(), QStringLiteral("Привет, мир"));
    v.clear();
    EXPECT_TRUE(v.document()->toPlainText().isEmpty());
}

TEST(HtmlView, PicturesComeFromTheRequestByTheirNameAsWritten) {
    HtmlView v;
    v.resize(400, 300);
    std::vector<QString> asked;
    const QByteArray png = Png(37, 21, Qt::red);
    // The lambda records each name before it answers, so the test sees both how a name is spelt
    // and how often it is asked for. It captures locals by reference, which outlive the loads made
    // here.
    v.setImageRequest([&](const QString& name, bool* found) {
        asked.push_back(name);
        *found = name.compare(QStringLiteral("PIC/a/b.png"), Qt::CaseInsensitive) == 0;
        return *found ? png : QByteArray();
    });
    v.LoadFromString(QStringLiteral("<p><img src=\"pic/A/B.PNG\"> <img src=\"PIC/none.gif\"></p>"));
    v.FitToContent();
    // The document files the picture under the name as written in the markup, not under the
    // spelling that the callback matched.
    const QImage got = v.document()
                           ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic/A/B.PNG")))
                           .value<QImage>();
    EXPECT_EQ(got.size(), QSize(37, 21));
    EXPECT_EQ(QColor(got.pixel(3, 3)), QColor(Qt::red));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], QStringLiteral("pic/A/B.PNG"));
    EXPECT_EQ(asked[1], QStringLiteral("PIC/none.gif"));
    // A missing picture gets a stand-in, so further layouts do not ask again.
    v.resize(200, v.height());
    // A new text width makes the layout stale, and asking for the size forces it to be done again.
    // The count must stay at 2.
    v.document()->setTextWidth(150);
    (void)v.document()->size();
    EXPECT_EQ(v.imageRequests(), 2);
}

TEST(HtmlView, FittingGrowsTheViewToItsDocument) {
    HtmlView v;
    // The height of 1 makes nearly the whole document overflow, so the fit has real work to do.
    v.setGeometry(35, 20, 300, 1);
    v.LoadFromString(QStringLiteral("<p>Одна строка</p><p>Вторая строка</p><p>Третья</p>"));
    const int overflow = v.VerticalOverflow();
    EXPECT_GT(overflow, 30);
    EXPECT_EQ(v.HorizontalOverflow(), 0);
    v.FitToContent();
    // The fit adds the overflow and one pixel more in each direction: the width goes from 300 to
    // 300 + 0 + 1 = 301.
    EXPECT_EQ(v.height(), 1 + overflow + 1);
    EXPECT_EQ(v.width(), 301);
    EXPECT_EQ(v.VerticalOverflow(), 0);
    EXPECT_EQ(v.pos(), QPoint(35, 20));
    // A wide picture widens the view instead of being cut.
    HtmlView w;
    w.setImageRequest([](const QString&, bool* found) {
        *found = true;
        return Png(500, 10, Qt::blue);
    });
    w.setGeometry(0, 0, 300, 1);
    w.LoadFromString(QStringLiteral("<img src=\"x.png\">"));
    // The picture is 500 wide in a view of 300, so about 200 stick out; the bound leaves some room
    // for margins.
    EXPECT_GT(w.HorizontalOverflow(), 190);
    w.FitToContent();
    EXPECT_EQ(w.HorizontalOverflow(), 0);
    EXPECT_GE(w.width(), 500);
}

TEST(HtmlView, RefitsWhenItsTextChanges) {
    HtmlView v;
    v.setGeometry(0, 0, 300, 1);
    v.LoadFromString(QStringLiteral("<p>a</p>"));
    v.FitToContent();
    const int one = v.height();
    int refits = 0;
    QObject::connect(&v, &HtmlView::fittedSizeChanged, [&] { ++refits; });
    // No FitToContent follows this load: the earlier call has to keep the view fitted. The signal
    // may come more than once, so only a lower bound is checked.
    v.LoadFromString(QStringLiteral("<p>a</p><p>b</p><p>c</p>"));
    EXPECT_GT(v.height(), one);
    EXPECT_EQ(v.VerticalOverflow(), 0);
    EXPECT_GE(refits, 1);
}

TEST(HtmlView, SelectionOnAndOff) {
    HtmlView v;
    EXPECT_FALSE(v.selectable());
    EXPECT_EQ(v.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(v.frameShape(), QFrame::NoFrame);
    v.setSelectable(true);
    EXPECT_TRUE(v.textInteractionFlags() & Qt::TextSelectableByMouse);
    v.setTag(4711);
    EXPECT_EQ(v.tag(), 4711);
    v.setBackgroundColor(QColor(0xE2, 0xE8, 0xF8));
    EXPECT_EQ(v.backgroundColor(), QColor(0xE2, 0xE8, 0xF8));
}

// A loaded text replaces what was there with nothing of it left: no selection, shown from the top;
// in a view the student can select in, the cursor back at the start. Both for a plain load and a
// fitted one.
TEST(HtmlView, ALoadLeavesNoSelectionOrScrollOfTheTextBefore) {
    const QString tall = QString(QStringLiteral("<p>первая строка текста</p>")).repeated(60);
    for (bool selectable : {true, false}) {
        for (bool fitted : {false, true}) {
            SCOPED_TRACE(testing::Message() << (selectable ? "selectable " : "not selectable ")
                                            << (fitted ? "fitted" : "plain"));
            HtmlView v;
            v.setSelectable(selectable);
            v.resize(300, 120);
            v.show();
            v.LoadFromString(tall);
            QApplication::processEvents();
            // A cursor on the document selects even where the mouse may not, so both kinds of view
            // start with a selection.
            QTextCursor all(v.document());
            all.select(QTextCursor::Document);
            v.setTextCursor(all);
            v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
            ASSERT_TRUE(v.textCursor().hasSelection());
            // Without a selection and a scrolled bar to begin with, the checks after the load
            // would pass without proving anything.
            ASSERT_GT(v.verticalScrollBar()->value(), 0);

            // Both branches load the same bytes, so the expectations below hold for either.
            if (fitted)
                v.LoadFitted("<p>\xE2\xF2\xEE\xF0\xE0\xFF</p>", 280);  // "вторая"
            else
                v.LoadFromCp1251("<p>\xE2\xF2\xEE\xF0\xE0\xFF</p>");
            QApplication::processEvents();
            EXPECT_EQ(v.document()->toPlainText(), QStringLiteral("вторая"));
            EXPECT_FALSE(v.textCursor().hasSelection());
            EXPECT_TRUE(v.textCursor().selectedText().isEmpty());
            // The cursor's place is required only where the student can select; the selection must
            // be gone in both.
            if (selectable) {
                EXPECT_EQ(v.textCursor().position(), 0);
            }
            EXPECT_EQ(v.verticalScrollBar()->value(), 0);
            EXPECT_EQ(v.horizontalScrollBar()->value(), 0);
            // Select-all now takes the new text only.
            v.selectAll();
            // Text left over from the first load would turn up in this selection.
            EXPECT_EQ(v.textCursor().selectedText(), QStringLiteral("вторая"));
        }
    }
}

}  // namespace
}  // namespace dm
