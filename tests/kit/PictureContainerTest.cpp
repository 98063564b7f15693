// The picture containers of tasks, answers and preambles, read byte by byte.
#include <cstdint>

#include "KitTestUtil.h"
#include "PictureContainer.h"

using namespace kittest;

namespace {

// Takes picture containers apart with a parser of its own and compares the result with what went
// in. A container is a header with version tag and count, then a directory of fixed-size entries,
// then the picture data that the entries point to. The first test checks the packer's output at
// fixed offsets; the second builds a database from the control materials and matches the stored
// containers with the manifest's pictures.
struct Entry {
    std::string name;  // "PIC/..." as the HTML names it
    std::string data;
};

// Reads n bytes, lowest first, by starting at the highest: 2A 00 00 00 gives 42. The cast keeps
// bytes above 7F from being sign-extended, and at() throws when the read would pass the end.
std::uint32_t Le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Reads a length byte followed by the characters. The field takes width + 1 bytes however short
// the name is, so callers step by the width and not by the length.
std::string Short(const std::string& b, std::size_t at, std::size_t width) {
    const std::size_t n = static_cast<unsigned char>(b.at(at));
    EXPECT_LE(n, width);
    return b.substr(at + 1, n);
}

// Reads a container the way the client does; `version` gets "_iv3_" or "_iv2_".
std::vector<Entry> Parse(const std::string& blob, std::string* version) {
    std::vector<Entry> out;
    // An empty blob means no pictures. The version is left untouched, so a caller may check it
    // only when entries came back.
    if (blob.empty()) return out;
    // The length byte of the five-character version tag that follows.
    EXPECT_EQ(blob[0], 5);
    *version = blob.substr(1, 5);
    const bool v3 = *version == "_iv3_";
    EXPECT_TRUE(v3 || *version == "_iv2_") << *version;
    const std::size_t count = Le(blob, 6, 2);
    // An _iv3_ entry is 17 bytes of folder, 37 of name, 4 of size and 4 of offset, 62 in all. An
    // _iv2_ entry has no folder: 26 + 4 + 4 = 34.
    const std::size_t size = v3 ? 62 : 34;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + i * size;
        Entry e;
        std::size_t tail;
        if (v3) {
            e.name = "PIC/" + Short(blob, at, 16) + "/" + Short(blob, at + 17, 36);
            tail = at + 54;
        } else {
            e.name = "PIC/" + Short(blob, at, 25);
            tail = at + 26;
        }
        const std::size_t dataSize = Le(blob, tail, 4);
        const std::size_t offset = Le(blob, tail + 4, 4);
        // Offsets count from the start of the container, so none may point into the header or the
        // directory.
        EXPECT_GE(offset, 8 + count * size);
        EXPECT_LE(offset + dataSize, blob.size());
        e.data = blob.substr(offset, dataSize);
        out.push_back(e);
    }
    return out;
}

// Builds the name in the form Parse returns; without a folder there is no second slash.
std::string Name(const SourceIndex::Pic& p) {
    return p.folder.empty() ? "PIC/" + p.name : "PIC/" + p.folder + "/" + p.name;
}

}  // namespace

TEST(PictureContainer, LayoutOfBothVersions) {
    const std::vector<kamkit::PictureSource> pics = {{"optics", "mirror.png", "ABCDE"}, {"f", "b.png", "xy"}};
    const std::string v3 = kamkit::PackPictures(pics, false);
    ASSERT_EQ(v3.size(), 8u + 2 * 62 + 7);
    // The explicit length is needed because the count ends in a zero byte, at which a plain
    // literal would be cut.
    EXPECT_EQ(v3.substr(0, 8), std::string("\x05_iv3_\x02\x00", 8));
    EXPECT_EQ(v3.substr(8, 7), std::string("\x06optics", 7));
    EXPECT_EQ(v3[8 + 17], 10);
    EXPECT_EQ(v3.substr(8 + 18, 10), "mirror.png");
    EXPECT_EQ(Le(v3, 8 + 54, 4), 5u);
    EXPECT_EQ(Le(v3, 8 + 58, 4), 8u + 2 * 62);
    // The data starts at 8 + 124 = 132, and the second picture follows the five bytes of the
    // first, at 137.
    EXPECT_EQ(Le(v3, 8 + 62 + 58, 4), 8u + 2 * 62 + 5);
    EXPECT_EQ(v3.substr(v3.size() - 7), "ABCDExy");

    const std::string v2 = kamkit::PackPictures({{"", "graph.png", "12345678"}}, true);
    ASSERT_EQ(v2.size(), 8u + 34 + 8);
    EXPECT_EQ(v2.substr(0, 8), std::string("\x05_iv2_\x01\x00", 8));
    EXPECT_EQ(v2.substr(8, 10), "\x09graph.png");
    EXPECT_EQ(Le(v2, 8 + 26, 4), 8u);
    EXPECT_EQ(Le(v2, 8 + 30, 4), 42u);
    EXPECT_TRUE(kamkit::PackPictures({}, false).empty());
    // The name field of this version holds 25 characters, so 26 is the shortest name that must be
    // refused.
    EXPECT_THROW(kamkit::PackPictures({{"", std::string(26, 'n'), "x"}}, true), std::runtime_error);
}

TEST(PictureContainer, StoredPicturesMatchTheirSourcesAndTheirHtml) {
    Db db(KamPath(MakeProgramDir("control", Plain())));
    const SourceIndex src = SourceIndex::Of("control");
    std::set<std::string> versions;
    int answerPictures = 0;
    for (const auto& t : db.q("select id, tsetid, taskno, HtmlImgCont from t_tasks")) {
        // A stored task without a counterpart in the manifest makes at() throw, which fails the
        // test.
        const auto& item = src.variants.at({t.int32("tsetid"), t.int32("taskno")});
        std::string version;
        const auto entries = Parse(t.blob("HtmlImgCont"), &version);
        ASSERT_EQ(entries.size(), item.pics.size());
        if (!entries.empty()) {
            versions.insert(version);
            EXPECT_EQ(version, item.iv2 ? "_iv2_" : "_iv3_");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, Name(item.pics[i]));
            EXPECT_EQ(entries[i].data, item.pics[i].data);
            EXPECT_EQ(entries[i].data.substr(1, 3), "PNG");
            // The html has to contain the container's name for the picture character for
            // character.
            EXPECT_NE(item.html.find(entries[i].name), std::string::npos);
        }
        for (const auto& a :
             db.q("select HtmlImgCont from t_answers where taskid=" + std::to_string(t.int32("id")))) {
            std::string v;
            // Answer pictures are parsed and counted but not compared, since SourceIndex does not
            // collect them.
            answerPictures += static_cast<int>(Parse(a.blob("HtmlImgCont"), &v).size());
        }
    }
    // Both versions must turn up in the control materials, or one branch of Parse would go unused
    // on stored data.
    EXPECT_EQ(versions, (std::set<std::string>{"_iv2_", "_iv3_"}));
    EXPECT_GE(answerPictures, 4);
    for (const auto& p : db.q("select tsetgroupid, taskno, htmlimgcont from t_tsetgrptasks")) {
        std::string v;
        const auto entries = Parse(p.blob("htmlimgcont"), &v);
        const auto& item = src.preambles.at({p.int32("tsetgroupid"), p.int32("taskno")});
        ASSERT_EQ(entries.size(), item.pics.size());
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].data, item.pics[i].data);
    }
}
