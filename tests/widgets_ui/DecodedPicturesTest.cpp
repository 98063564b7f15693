// The decoded pictures of a run: kept by their bytes within a bound of pixel bytes.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "UiPictures.h"
#include "widgets/DecodedPictures.h"

namespace dm::test {
namespace {

TEST(DecodedPictures, KeepsPicturesByTheirBytesWithinTheBound) {
    const QByteArray red = PngBytes(100, 100, Qt::red), blue = PngBytes(100, 100, Qt::blue);
    DecodedPictures p(100'000);  // room for two pictures of 40,000 pixel bytes and their PNG, not three
    EXPECT_EQ(QColor(p.Decode(red).toImage().pixel(5, 5)), QColor(Qt::red));
    // The same bytes in another array are the same picture.
    EXPECT_EQ(QColor(p.Decode(QByteArray(red.constData(), red.size())).toImage().pixel(5, 5)),
              QColor(Qt::red));
    EXPECT_EQ(QColor(p.Decode(blue).toImage().pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(p.decodings(), 2);
    EXPECT_EQ(p.count(), 2);
    // A third one passes the bound: the one asked for least recently goes.
    p.Decode(red);
    const QByteArray green = PngBytes(100, 100, Qt::green);
    EXPECT_EQ(QColor(p.Decode(green).toImage().pixel(5, 5)), QColor(Qt::green));
    EXPECT_EQ(p.count(), 2);
    EXPECT_LE(p.cost(), p.bound());
    p.Decode(red);
    EXPECT_EQ(p.decodings(), 3);
    p.Decode(blue);
    EXPECT_EQ(p.decodings(), 4);
}

TEST(DecodedPictures, APictureBeyondTheBoundIsShownButNotKeptAndNoPictureIsNull) {
    DecodedPictures p(1000);
    const QByteArray big = PngBytes(64, 64, Qt::black);
    EXPECT_EQ(p.Decode(big).size(), QSize(64, 64));
    EXPECT_EQ(p.count(), 0);
    const QByteArray junk("not a picture");
    EXPECT_TRUE(p.Decode(junk).isNull());
    EXPECT_TRUE(p.Decode(junk).isNull());
    EXPECT_EQ(p.decodings(), 2);  // the junk once, remembered as no picture
}

}  // namespace
}  // namespace dm::test
