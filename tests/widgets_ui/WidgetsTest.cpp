// Picture button and glyph check box driven with real mouse events.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <vector>

#include "widgets/Artwork.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace {

// 40 x 20: transparent left half, opaque right half.
QPixmap HalfOpaque() {
    QPixmap pm(40, 20);
    // A new QPixmap holds undefined pixels, so the fill must come first. It also gives the pixmap
    // the alpha channel that the left half needs.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(20, 0, 20, 20, QColor(0, 120, 0));
    return pm;
}

QPixmap Solid(int w, int h, QColor c) {
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

TEST(PictureButton, TakesSizeAndShapeFromThePicture) {
    QWidget host;
    dm::PictureButton b(&host);
    b.setPicture(HalfOpaque());
    EXPECT_EQ(b.size(), QSize(40, 20));
    EXPECT_FALSE(b.shape().contains(QPoint(5, 10)));
    EXPECT_TRUE(b.shape().contains(QPoint(30, 10)));
    EXPECT_EQ(b.mask(), b.shape());
    EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
}

// Runs setPicture() with the same pixmap twice, then with another of equal size. The point (5, 10)
// tells the two shapes apart: it is transparent in the half picture and opaque in the full one.
TEST(PictureButton, AnotherPictureReplacesTheShapeTheSameOneKeepsIt) {
    QWidget host;
    dm::PictureButton b(&host);
    const QPixmap half = HalfOpaque();
    b.setPicture(half);
    const QRegion shape = b.shape();
    b.setPicture(half);  // the same pixmap again
    EXPECT_EQ(b.shape(), shape);
    QPixmap full(40, 20);
    full.fill(Qt::red);
    b.setPicture(full);
    EXPECT_TRUE(b.shape().contains(QPoint(5, 10))) << "a new picture brings its own shape";
    // Copies of a QPixmap share one cacheKey() until one of them is changed, so equal keys show
    // that the button holds this very pixmap and not one that merely looks alike.
    EXPECT_EQ(b.picture().cacheKey(), full.cacheKey());
    b.resize(10, 10);
    b.setPicture(full);  // same pixmap, another size: the size is restored
    EXPECT_EQ(b.size(), QSize(40, 20));
}

struct ClickCase {
    const char* name;
    // In the button's own coordinates, not the host's. Avoid (0, 0) here: QTest takes a null point
    // as the centre of the widget, so such a case would click the middle instead of the corner.
    QPoint at;
    bool enabled;
    int clicks;
};

class PictureButtonClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(PictureButtonClick, CountsOnlyClicksInsideTheShape) {
    const ClickCase c = GetParam();
    QWidget host;
    host.resize(100, 50);
    dm::PictureButton b(&host);
    b.setPicture(HalfOpaque());
    // Away from the host's origin, button and host coordinates differ by 10. A hit test that mixed
    // them up would get the cases near the edge of the shape wrong.
    b.move(10, 10);
    b.setEnabled(c.enabled);
    host.show();
    QSignalSpy spy(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, c.at);
    EXPECT_EQ(spy.count(), c.clicks) << c.name;
}

// The opaque half starts at column 20, so x = 20 is the first column that counts and x = 19 the
// last that does not. The names become part of the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(Cases, PictureButtonClick,
                         ::testing::Values(ClickCase{"inside", {30, 10}, true, 1},
                                           ClickCase{"transparent_part", {5, 10}, true, 0},
                                           ClickCase{"edge_of_shape", {20, 0}, true, 1},
                                           ClickCase{"just_outside_shape", {19, 10}, true, 0},
                                           ClickCase{"disabled_inside", {30, 10}, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rounded corners of a real button picture are outside its shape, its middle inside.
TEST(PictureButton, ArtworkButtonsHaveRoundedShapes) {
    dm::PictureButton b;
    b.setPicture(dm::art::ButtonCancel());
    EXPECT_EQ(b.size(), QSize(82, 25));
    EXPECT_FALSE(b.shape().contains(QPoint(0, 0)));
    // The last pixel of an 82 x 25 picture, the corner opposite (0, 0).
    EXPECT_FALSE(b.shape().contains(QPoint(81, 24)));
    EXPECT_TRUE(b.shape().contains(QPoint(41, 12)));
    // One pixel in from the left edge at half height: only the corners are cut, and the straight
    // side reaches almost to the border.
    EXPECT_TRUE(b.shape().contains(QPoint(1, 12)));
}

TEST(PictureButton, CaptionIsDrawnOnlyWhenVisible) {
    dm::PictureButton b;
    b.setPicture(Solid(80, 24, QColor(0, 0, 160)));
    b.setText(QStringLiteral("Ок"));
    b.setCaptionColor(Qt::white);
    b.setCaptionVisible(false);
    const QImage hidden = b.grab().toImage();
    b.setCaptionVisible(true);
    const QImage shown = b.grab().toImage();
    EXPECT_NE(hidden, shown);
    bool white = false;
    // The blue behind the caption, (0, 0, 160), has a lightness of (160 + 0) / 2 = 80, so a value
    // above 200 can only come from the white text. A change of background colour has to keep that
    // distance.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) white |= QColor(shown.pixel(x, y)).lightness() > 200;
    EXPECT_TRUE(white);
}

TEST(PictureButton, DisabledLooksDifferentAndKeepsItsTag) {
    dm::PictureButton b;
    b.setPicture(dm::art::ButtonProceed());
    b.setTag(17);
    const QImage on = b.grab().toImage();
    b.setEnabled(false);
    const QImage off = b.grab().toImage();
    EXPECT_NE(on, off);
    EXPECT_EQ(b.tag(), 17);
    // Reads the tag through Qt's property system as well. A property that does not exist gives an
    // invalid QVariant, which toInt() turns into 0, so the expected tag must not be 0.
    EXPECT_EQ(b.property("tag").toInt(), 17);
}

// --- pictures changed on a button -----------------------------------------------------------------

// 40 x 20 pictures of different opaque parts.
QPixmap Shaped(int kind) {
    QPixmap pm(40, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    switch (kind) {
        case 0:  // left half
            p.fillRect(0, 0, 20, 20, QColor(200, 30, 30));
            break;
        case 1:  // right half, half translucent at its edge
            p.fillRect(20, 0, 20, 20, QColor(30, 30, 200));
            p.fillRect(20, 0, 3, 20, QColor(30, 30, 200, 100));
            break;
        case 2:  // a disc
            // Without this the painter's default black pen would draw an outline around the disc.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 160, 30));
            p.drawEllipse(QRect(10, 0, 20, 20));
            break;
        default:  // nothing opaque
            break;
    }
    return pm;
}

QPixmap Opaque() {  // no alpha channel: the whole rectangle
    QPixmap pm(40, 20);
    pm.fill(QColor(90, 90, 90));
    return pm;
}

// Renders b in the given state and leaves it enabled, whatever it was before. The common format
// matters because QImage's comparison treats images of different formats as unequal even when
// their pixels match.
QImage Look(dm::PictureButton& b, bool enabled) {
    b.setEnabled(enabled);
    const QImage img = b.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    b.setEnabled(true);
    return img;
}

// The shape, mask, enabled and disabled looks of b are those of a button given only its picture.
void ExpectLooksLikeAFreshButton(dm::PictureButton& b) {
    dm::PictureButton fresh;
    // With a null picture setPicture() is skipped below, so the size has to come from here. Grabs
    // of different sizes would never compare equal.
    fresh.resize(b.size());
    // copy() has a cacheKey() of its own, so nothing remembered under the key of b's picture can
    // serve the fresh button. A look left over in b from an earlier picture then shows up as a
    // difference.
    if (!b.picture().isNull()) fresh.setPicture(b.picture().copy());  // another pixmap, the same pixels
    const QRegion shape = dm::PictureButton::ShapeOf(b.picture());
    EXPECT_EQ(b.shape(), shape);
    EXPECT_EQ(b.mask(), shape);
    EXPECT_EQ(b.mask(), fresh.mask());
    EXPECT_EQ(Look(b, true), Look(fresh, true));
    EXPECT_EQ(Look(b, false), Look(fresh, false));
}

TEST(PictureButton, ChangingPicturesKeepsTheShapeMaskAndDisabledLookOfTheCurrentOne) {
    QWidget host;
    host.resize(200, 100);
    dm::PictureButton b(&host);
    host.show();
    const QPixmap pictures[] = {Shaped(0), Shaped(1), Shaped(2), Shaped(3), Opaque()};
    // Back and forth, the same one twice, to no shape and to the whole rectangle and back.
    for (int i : {0, 1, 0, 2, 2, 3, 1, 4, 0, 3, 3, 4, 4, 2}) {
        // Adds the picture's index to each failure, including those reported from inside
        // ExpectLooksLikeAFreshButton().
        SCOPED_TRACE(i);
        b.setPicture(pictures[i]);
        EXPECT_EQ(b.picture().cacheKey(), pictures[i].cacheKey());
        ExpectLooksLikeAFreshButton(b);
    }
    // A transparent part takes no click, an opaque one does.
    b.setPicture(pictures[0]);
    b.move(10, 10);
    QSignalSpy spy(&b, &QAbstractButton::clicked);
    // The same point is clicked under both pictures. Picture 0 is opaque in columns 0 to 19, so x
    // = 30 misses; picture 1 is opaque from column 20 on, so it hits. The spy keeps counting
    // across both, hence 0 and then 1.
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    EXPECT_EQ(spy.count(), 0);
    b.setPicture(pictures[1]);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    EXPECT_EQ(spy.count(), 1);
}

TEST(PictureButton, ButtonsSharingAPictureEachGetItsShape) {
    QWidget host;
    dm::PictureButton a(&host), b(&host), c(&host);
    const QPixmap left = Shaped(0), disc = Shaped(2);
    a.setPicture(left);
    b.setPicture(left);
    c.setPicture(disc);
    for (dm::PictureButton* x : {&a, &b, &c}) ExpectLooksLikeAFreshButton(*x);
    // Now a and c swap pictures while b is left alone. The loop after it shows that b, which
    // shared its pixmap with a, has not changed along with a.
    a.setPicture(disc);
    c.setPicture(left);
    for (dm::PictureButton* x : {&a, &b, &c}) ExpectLooksLikeAFreshButton(*x);
    EXPECT_EQ(b.mask(), c.mask());
    EXPECT_NE(a.mask(), b.mask());
}

TEST(PictureButton, AnEmptyPictureClearsPictureShapeAndMask) {
    QWidget host;
    dm::PictureButton b(&host);
    b.setPicture(Shaped(2));
    // The checks for emptiness below prove something only if there was a mask to clear, so the
    // test stops here without one.
    ASSERT_FALSE(b.mask().isEmpty());
    b.setPicture(QPixmap());
    EXPECT_TRUE(b.picture().isNull());
    EXPECT_TRUE(b.shape().isEmpty());
    EXPECT_TRUE(b.mask().isEmpty());
    // A null picture has no size to give, so the button keeps that of the disc.
    EXPECT_EQ(b.size(), QSize(40, 20));
    ExpectLooksLikeAFreshButton(b);  // nothing of the disc, enabled or not
    // And a picture again after it.
    b.setPicture(Shaped(1));
    ExpectLooksLikeAFreshButton(b);
}

// A pixmap painted on is another picture; more pictures than are kept, and the first one again.
TEST(PictureButton, APictureRepaintedAndManyPicturesInTurnGetTheirOwnShapes) {
    QWidget host;
    dm::PictureButton b(&host);
    QPixmap pm = Shaped(0);
    b.setPicture(pm);
    {
        // Painting detaches pm from the copy in the button and gives it a new cacheKey(). The
        // inner block ends the painter before pm is handed over again.
        QPainter p(&pm);
        // Source mode replaces pixels, alpha included. In the default mode a transparent fill
        // would change nothing and the old left half would stay opaque.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(pm.rect(), Qt::transparent);
        p.fillRect(30, 5, 10, 10, Qt::black);
    }
    b.setPicture(pm);
    EXPECT_TRUE(b.shape().contains(QPoint(35, 10)));
    EXPECT_FALSE(b.shape().contains(QPoint(5, 10)));
    ExpectLooksLikeAFreshButton(b);

    std::vector<QPixmap> many;
    for (int i = 0; i < 40; ++i) {
        QPixmap m(40, 20);
        m.fill(Qt::transparent);
        QPainter p(&m);
        // Each picture has one opaque column of its own: column i, 20 - i / 2 pixels high. That
        // runs from 20 pixels at i = 0 down to 20 - 19 = 1 at i = 39, so no two shapes are equal
        // and none is empty.
        p.fillRect(i, 0, 1, 20 - i / 2, QColor(i * 6, 0, 0));
        many.push_back(m);
    }
    // The second round comes back to each picture after 39 others have been set.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < many.size(); ++i) {
            SCOPED_TRACE(i);
            b.setPicture(many[i]);
            ASSERT_EQ(b.shape(), QRegion(static_cast<int>(i), 0, 1, 20 - static_cast<int>(i) / 2));
            ASSERT_EQ(b.mask(), b.shape());
        }
    ExpectLooksLikeAFreshButton(b);
}

// --- GlyphCheckBox ----------------------------------------------------------------------------------

dm::GlyphCheckBox* Box(QWidget* parent, int group, int x) {
    // The parent owns the box and deletes it; the tests keep plain pointers.
    auto* b = new dm::GlyphCheckBox(parent);
    b->setGlyph(dm::GlyphCheckBox::Glyph::Off, dm::art::RoundGlyph(false));
    b->setGlyph(dm::GlyphCheckBox::Glyph::On, dm::art::RoundGlyph(true));
    b->setGroupIndex(group);
    b->setGeometry(x, 0, 20, 20);
    return b;
}

void Click(dm::GlyphCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

TEST(GlyphCheckBox, BoxesOfOneGroupAreMutuallyExclusive) {
    QWidget host, other;
    host.resize(200, 40);
    auto* a = Box(&host, 1, 0);
    auto* b = Box(&host, 1, 20);
    auto* c = Box(&host, 1, 40);
    auto* g2 = Box(&host, 2, 60);
    auto* free1 = Box(&host, 0, 80);
    auto* free2 = Box(&host, 0, 100);
    auto* foreign = Box(&other, 1, 0);  // same index, other parent
    host.show();
    other.show();

    // These boxes are checked before a and b are clicked, so a group that reached beyond its index
    // or its parent would uncheck one of them.
    Click(g2);
    Click(free1);
    Click(free2);
    Click(foreign);
    Click(a);
    EXPECT_TRUE(a->isChecked());
    Click(b);
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(c->isChecked());
    EXPECT_TRUE(g2->isChecked());
    EXPECT_TRUE(free1->isChecked());
    EXPECT_TRUE(free2->isChecked());
    EXPECT_TRUE(foreign->isChecked());

    // A checked box of a group stays checked when clicked again; the click is still reported.
    QSignalSpy spy(b, &QAbstractButton::clicked);
    Click(b);
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(spy.count(), 1);

    // Setting the state from code also keeps the group exclusive.
    c->setChecked(true);
    EXPECT_FALSE(b->isChecked());

    // Independent boxes toggle.
    Click(free1);
    EXPECT_FALSE(free1->isChecked());
    EXPECT_TRUE(free2->isChecked());
}

TEST(GlyphCheckBox, ShowsTheGlyphOfItsState) {
    using G = dm::GlyphCheckBox::Glyph;
    const QPixmap normal = Solid(14, 14, Qt::gray), on = Solid(14, 14, Qt::blue),
                  off = Solid(14, 14, Qt::white), dis = Solid(14, 14, Qt::darkGray);
    dm::GlyphCheckBox b;
    b.setGlyph(G::Normal, normal);
    b.setGlyph(G::On, on);
    // The glyphs are compared by key, so this tells which of the pixmaps was chosen, not just its
    // colour.
    EXPECT_EQ(b.currentGlyph().cacheKey(), normal.cacheKey());  // no off glyph: the normal one
    b.setGlyph(G::Off, off);
    EXPECT_EQ(b.currentGlyph().cacheKey(), off.cacheKey());
    b.setChecked(true);
    EXPECT_EQ(b.currentGlyph().cacheKey(), on.cacheKey());
    b.setEnabled(false);
    EXPECT_EQ(b.currentGlyph().cacheKey(), on.cacheKey());  // no disabled glyph yet
    b.setGlyph(G::Disabled, dis);
    // The box is still checked, so a disabled glyph, once set, goes before the one for the checked
    // state.
    EXPECT_EQ(b.currentGlyph().cacheKey(), dis.cacheKey());
}

TEST(GlyphCheckBox, BackgroundUnlessTransparent) {
    QWidget host;
    // The host has to paint its own colour, or there would be nothing definite to see through the
    // transparent box.
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(10, 200, 10));
    host.setPalette(pal);
    host.resize(40, 40);
    dm::GlyphCheckBox b(&host);
    b.setGeometry(0, 0, 30, 20);
    b.setBackgroundColor(QColor(243, 243, 251));
    b.setGlyph(dm::GlyphCheckBox::Glyph::Off, dm::art::SquareGlyph(false));
    // Grabs the host, which draws its children too, since only there does the box lie over the
    // host's green. The pixel (1, 1) belongs to the box but must not be covered by the glyph.
    QImage img = host.grab().toImage();
    EXPECT_EQ(img.pixel(1, 1), qRgb(243, 243, 251));
    b.setTransparent(true);
    img = host.grab().toImage();
    EXPECT_EQ(img.pixel(1, 1), qRgb(10, 200, 10));
}

}  // namespace
