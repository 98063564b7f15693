// Pictures are found by their name exactly as the HTML writes it: '#', '?', '%', "%20", blanks and
// Cyrillic letters (Windows-1251) reach the image cache unchanged, through the screen's own request.
#include <gtest/gtest.h>

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "PictureContainer.h"
#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "widgets/HtmlView.h"

namespace dm::test {
namespace {

// The tests tell pictures apart by their pixel size alone, so one colour serves for all of them.
QByteArray Png(int w, int h) { return PngBytes(w, h, Qt::darkGreen, QImage::Format_RGB32); }

// Turns the UTF-8 of this source into Windows-1251 bytes, the encoding the packed names and the
// HTML are both given in.
std::string Cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// The sizes of the pictures the document shows, in document order (1 x 1: the blank stand-in).
std::vector<QSize> ShownSizes(HtmlView& v) {
    // The size comes from the resource the document resolves for each image, not from the width or
    // height written in the tag, so it shows which picture really answered the name.
    std::vector<QSize> sizes;
    QTextDocument* doc = v.document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            // The resource may be held as a pixmap or as an image. Anything that is neither yields
            // a null image of 0 x 0, which matches no size the tests expect.
            const QVariant res = doc->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
            sizes.push_back(res.userType() == QMetaType::QPixmap ? res.value<QPixmap>().size()
                                                                 : res.value<QImage>().size());
        }
    return sizes;
}

// Each width occurs once in the table, so the width shown in the document names the entry that was
// found.
struct NamedPicture {
    const char* folder;
    const char* file;  // UTF-8, stored as Windows-1251
    int width;
};

// Decoys first: what a URL makes of the names below ("a", cut at '#'; "a b.png", "%20" decoded).
const NamedPicture kPictures[] = {
    {"t", "a", 3},
    {"t", "q", 4},
    {"t", "a b.png", 5},
    {"t", "a#b.png", 11},
    {"t", "q?x=1.png", 12},
    {"t", "50%.png", 13},
    {"t", "a%20b.png", 14},
    {"t", "with blank.png", 15},
    {"рисунки", "схема №1.png", 16},
    {"t", "x&y.png", 17},
    {"t", "Times:New.png", 18},
};

// Packs the table, unpacks it into the cache and loads HTML into the screen's own question view,
// so the lookup runs through the request the screen has set. With a name read as a URL, "a#b.png"
// would be cut to "a" and show the decoy of width 3 instead of 11.
TEST(PictureNames, TheScreenFindsEveryPictureByItsNameAsWritten) {
    ScreenRig rig;
    std::vector<kamkit::PictureSource> pictures;
    for (const NamedPicture& p : kPictures)
        pictures.push_back({Cp(p.folder), Cp(p.file), Png(p.width, 7).toStdString()});
    ExtractImgToStream(kamkit::PackPictures(pictures, false), rig.cache, &rig.sink);
    // An equal count shows that no two names fell together in the cache, such as "a b.png" and
    // "a%20b.png".
    ASSERT_EQ(rig.cache.size(), std::size(kPictures));

    struct Case {
        const char* src;  // UTF-8 as the HTML writes it
        int width;        // of the picture it must show
    };
    // The last row changes the case of the prefix, folder and file at once and still finds width
    // 11, while the upper-case Cyrillic folder finds nothing.
    const Case cases[] = {
        {"PIC/t/a#b.png", 11},
        {"PIC/t/q?x=1.png", 12},
        {"PIC/t/50%.png", 13},
        {"PIC/t/a%20b.png", 14},
        {"PIC/t/a b.png", 5},
        {"PIC/t/with blank.png", 15},
        {"pic/РИСУНКИ/схема №1.png", 0},  // letter case is ignored for ASCII letters only
        {"PIC/рисунки/схема №1.png", 16},
        {"PIC/t/x&amp;y.png", 17},  // the reference resolved, as the HTML reader does
        {"PIC/t/Times:New.png", 18},
        {"pic/T/A#B.PNG", 11},
    };
    std::string html = "<p>";
    // One image for each case, in order, so that the sizes shown match the cases index by index.
    for (const Case& c : cases) html += Cp("<img src=\"") + Cp(c.src) + "\"> ";
    html += "</p>";
    HtmlView& q = *rig.screen->Questions;
    q.resize(600, 400);
    q.LoadFromCp1251(html);
    const std::vector<QSize> shown = ShownSizes(q);
    // Must stop the test on a mismatch, because the loop indexes cases by the position in shown.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QSize want = cases[i].width ? QSize(cases[i].width, 7) : QSize(1, 1);
        EXPECT_EQ(shown[i], want) << cases[i].src << ": " << shown[i].width() << " x " << shown[i].height();
    }
    EXPECT_TRUE(rig.sink.entries.empty());
}

// Replaces the screen's request with one that records the names, so it checks what the view passes
// on, without a cache.
TEST(PictureNames, TheViewAsksForTheNameAsWrittenWhateverTheQuoting) {
    struct Case {
        const char* what;
        QString html;
        QString asked;
    };
    // Character references are resolved but percent escapes are not: "a%41.png" must stay as it is
    // and not become "aA.png", while &#1088;&#x438;&#1089; mixes decimal and hexadecimal and gives
    // "рис".
    const Case cases[] = {
        {"double quotes", QStringLiteral("<img src=\"PIC/a#1.png\">"), QStringLiteral("PIC/a#1.png")},
        {"single quotes", QStringLiteral("<img src='PIC/a?1.png'>"), QStringLiteral("PIC/a?1.png")},
        {"unquoted", QStringLiteral("<img src=PIC/a%41.png width=5>"), QStringLiteral("PIC/a%41.png")},
        {"upper-case tag", QStringLiteral("<IMG ALT=\"x\" SRC = \"PIC/b c.png\">"),
         QStringLiteral("PIC/b c.png")},
        {"numeric reference", QStringLiteral("<img src=\"PIC/&#1088;&#x438;&#1089;.png\">"),
         QStringLiteral("PIC/рис.png")},
        {"plain name", QStringLiteral("<img src=\"PIC/plain_1-2.png\">"),
         QStringLiteral("PIC/plain_1-2.png")},
        {"table cell background",
         QStringLiteral("<table><tr><td background=\"PIC/bg#1.png\">x</td></tr></table>"),
         QStringLiteral("PIC/bg#1.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HtmlView v;
        v.resize(300, 200);
        std::vector<QString> asked;
        v.setImageRequest([&](const QString& name, bool* found) {
            asked.push_back(name);
            *found = true;
            return Png(9, 9);
        });
        v.LoadFromString(c.html);
        // Laying out the text again must not ask a second time; the count below covers both the
        // load and this call.
        v.FitToContent();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], c.asked);
    }
}

// Answers are kept within one text, both found and not found, and dropped when the next text is
// loaded.
TEST(PictureNames, OneNameIsAskedForOnceAndEachNewTextAsksAgain) {
    HtmlView v;
    v.resize(300, 200);
    std::vector<QString> asked;
    v.setImageRequest([&](const QString& name, bool* found) {
        asked.push_back(name);
        *found = name.endsWith(u'1');
        return Png(name.size(), 6);
    });
    v.LoadFromString(QStringLiteral("<img src=\"a#1\"><img src=\"a#1\"><img src=\"a#2\">"));
    EXPECT_EQ(ShownSizes(v), (std::vector<QSize>{{3, 6}, {3, 6}, {1, 1}}));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("a#1"), QStringLiteral("a#2")}));
    // The same names in the next text are asked for again and give the new answers.
    asked.clear();
    // Doubling the width makes an old answer visible: "a#2" must now be 6 x 6, not the 1 x 1 it
    // gave before.
    v.setImageRequest([&](const QString& name, bool* found) {
        asked.push_back(name);
        *found = true;
        return Png(2 * name.size(), 6);
    });
    v.LoadFromString(QStringLiteral("<img src=\"a#2\">"));
    EXPECT_EQ(ShownSizes(v), (std::vector<QSize>{{6, 6}}));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("a#2")}));
}

}  // namespace
}  // namespace dm::test
