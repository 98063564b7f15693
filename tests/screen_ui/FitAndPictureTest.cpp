// Loading and fitting a view in one step gives the geometry of the two steps; pictures are decoded
// once per view and display, and afresh after the image cache is cleared for the next display.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>
#include <iterator>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/HtmlView.h"

namespace dm::test {
namespace {

QByteArray Png(int w, int h) { return PngBytes(w, h, QColor(10, 120, 200, 180)); }

struct FitCase {
    const char* what;
    const char* html;  // Windows-1251 (ASCII here)
    int width;
};

const FitCase kFitCases[] = {
    {"one short line", "<html><body><font size=\"3\">0.5 A</font></body></html>", 551},
    {"paragraphs", "<p>first line</p><p>second line</p><p>third</p>", 300},
    {"wrapped text",
     "<p>a rather long sentence that has to wrap over several lines in a narrow view of this kind</p>", 120},
    {"word wider than the view", "<p>Supercalifragilisticexpialidocious_and_more_letters</p>", 60},
    {"picture wider than the view", "<p>text <img src=\"wide.png\"></p>", 300},
    {"picture as wide as the view", "<img src=\"fit.png\">", 200},
    {"table of the whole width", "<table width=\"100%\" border=\"1\"><tr><td>a</td><td>b</td></tr></table>",
     250},
    {"empty page", "<html><body></body></html>", 400},
};

void ServePictures(HtmlView& v) {
    v.setImageRequest([](const QString& name, bool* found) {
        *found = true;
        return name == QStringLiteral("wide.png") ? Png(520, 30) : Png(194, 40);
    });
}

TEST(HtmlViewFit, LoadFittedMatchesLoadThenFit) {
    for (const FitCase& c : kFitCases) {
        for (bool shown : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shown ? ", shown first" : ", hidden"));
            QWidget parent;
            parent.resize(800, 600);
            parent.show();
            HtmlView twoSteps(&parent), oneStep(&parent);
            for (HtmlView* v : {&twoSteps, &oneStep}) {
                ServePictures(*v);
                v->setGeometry(35, 20, c.width, 1);
                if (shown) {
                    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                    v->show();
                }
            }
            twoSteps.LoadFromCp1251(c.html);
            twoSteps.FitToContent();
            oneStep.LoadFitted(c.html);
            twoSteps.show();
            oneStep.show();
            EXPECT_EQ(oneStep.geometry(), twoSteps.geometry());
            EXPECT_EQ(oneStep.document()->textWidth(), twoSteps.document()->textWidth());
            EXPECT_TRUE(oneStep.fitted());
            EXPECT_EQ(oneStep.VerticalOverflow(), 0);
            EXPECT_EQ(oneStep.HorizontalOverflow(), 0);
            EXPECT_EQ(oneStep.document()->toPlainText(), twoSteps.document()->toPlainText());
        }
    }
}

// A view loaded again from a width, as the answer area takes its viewers for the next task (placed at
// height 1, keeping the width of its last fit), ends as a fresh view loaded the same way: the cases in
// turn and back, each twice, so that narrower, wider, overflowing and the same width follow each other.
TEST(HtmlViewFit, AReusedViewLoadedFromAWidthEndsAsAFreshOne) {
    std::vector<const FitCase*> tour;
    for (const FitCase& c : kFitCases) tour.insert(tour.end(), {&c, &c});
    for (auto it = std::rbegin(kFitCases); it != std::rend(kFitCases); ++it) tour.push_back(&*it);
    for (bool keepHeight : {false, true}) {
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        HtmlView reused(&parent);
        ServePictures(reused);
        reused.setGeometry(35, 20, 10, 1);
        reused.show();
        for (std::size_t i = 0; i < tour.size(); ++i) {
            const FitCase& c = *tour[i];
            SCOPED_TRACE(std::to_string(i) + " " + c.what + (keepHeight ? ", height kept" : ""));
            reused.Reset();
            if (!keepHeight) reused.setGeometry(35, 20, reused.width(), 1);
            reused.LoadFitted(c.html, c.width);
            HtmlView fresh(&parent);
            ServePictures(fresh);
            fresh.setGeometry(35, 20, 10, 1);
            fresh.show();
            fresh.LoadFitted(c.html, c.width);
            EXPECT_EQ(reused.geometry(), fresh.geometry());
            EXPECT_EQ(reused.document()->textWidth(), fresh.document()->textWidth());
            EXPECT_EQ(reused.document()->toPlainText(), fresh.document()->toPlainText());
            EXPECT_TRUE(reused.fitted());
            EXPECT_EQ(reused.VerticalOverflow(), 0);
            EXPECT_EQ(reused.HorizontalOverflow(), 0);
            EXPECT_EQ(reused.verticalScrollBar()->value(), 0);
        }
    }
}

// A text loaded in place of one scrolled down is shown from its top.
TEST(HtmlViewFit, ATextLoadedInPlaceIsShownFromItsTop) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    HtmlView v(&parent);
    v.setGeometry(0, 0, 200, 120);
    v.show();
    QString lines;
    for (int i = 0; i < 60; ++i) lines += QStringLiteral("<p>line %1</p>").arg(i);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        v.LoadFromString(lines + QString::number(round));
        ASSERT_GT(v.verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(v.verticalScrollBar()->value(), 0);
        v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
    }
}

TEST(HtmlViewFit, LoadFittedViewKeepsFollowingItsDocument) {
    HtmlView v;
    v.setGeometry(0, 0, 300, 1);
    v.LoadFitted("<p>a</p>");
    const int one = v.height();
    int refits = 0;
    QObject::connect(&v, &HtmlView::fittedSizeChanged, [&] { ++refits; });
    v.LoadFromString(QStringLiteral("<p>a</p><p>b</p><p>c</p>"));
    EXPECT_GT(v.height(), one);
    EXPECT_EQ(v.VerticalOverflow(), 0);
    EXPECT_GE(refits, 1);
}

TEST(HtmlViewFit, PictureNamedTwiceIsAskedForAndDecodedOnceAndKeptAsPixmap) {
    HtmlView v;
    v.resize(400, 300);
    int asked = 0;
    const QByteArray png = Png(37, 21);
    v.setImageRequest([&](const QString&, bool* found) {
        ++asked;
        *found = true;
        return png;
    });
    v.LoadFitted("<p><img src=\"PIC/a.png\"> text <img src=\"PIC/a.png\"></p>");
    // Further layouts and a paint reuse the decoded picture.
    v.document()->setTextWidth(150);
    (void)v.document()->size();
    (void)v.grab();
    EXPECT_EQ(asked, 1);
    const QVariant res =
        v.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("PIC/a.png")));
    EXPECT_EQ(res.userType(), QMetaType::QPixmap);
    EXPECT_EQ(res.value<QPixmap>().size(), QSize(37, 21));
    // A new text asks again: the pictures of one text are not kept for the next.
    v.LoadFitted("<p><img src=\"PIC/a.png\"></p>");
    EXPECT_EQ(asked, 2);
}

TEST(TaskDisplay, EachDisplayDecodesItsPicturesAfresh) {
    ScreenRig rig;
    rig.Start();
    rig.form->show();
    const int pos = rig.PositionOfSlot(0);  // the grouped task, its preamble with one picture
    TaskPresenter& tp = rig.screen->presenter();
    HtmlView* q = rig.screen->Questions;
    rig.ShowPosition(pos);
    (void)q->document()->size();
    const int first = q->imageRequests();
    // One request for the one picture, however often the text is laid out.
    q->document()->setTextWidth(200);
    (void)q->document()->size();
    EXPECT_EQ(q->imageRequests(), first);
    const QImage shown =
        q->document()
            ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic/Circuits/SERIES.png")))
            .value<QImage>();
    EXPECT_FALSE(shown.isNull());
    EXPECT_GT(shown.width(), 1);  // the real picture, not the blank stand-in
    // The next display clears the image cache and asks for the picture again.
    rig.ShowPosition(pos);
    (void)q->document()->size();
    EXPECT_EQ(q->imageRequests(), first + 1);
    EXPECT_GE(FindCachedImage(rig.cache, "pic/circuits/series.png"), 0);
    // Every option viewer was fitted and shown.
    for (HtmlView* v : tp.AnswerViewers) {
        EXPECT_TRUE(v->isVisible());
        EXPECT_TRUE(v->fitted());
        EXPECT_EQ(v->VerticalOverflow(), 0);
    }
}

}  // namespace
}  // namespace dm::test
