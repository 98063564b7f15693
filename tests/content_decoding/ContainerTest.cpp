// The picture container parser: both versions, name rules, and containers that lie about their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "PictureContainer.h"
#include "content/TaskContent.h"

namespace dm {
namespace {

// Tests the picture container parser on blobs assembled byte by byte, so that sizes, offsets and
// counts can be made to lie. A blob is a length byte and 5-character tag, a 16-bit count, the
// directory entries and then the picture data. Le16, Le32 and Field encode the parts and Container
// joins them without checking anything. ParseImageContainer adds the pictures to a cache that the
// caller owns and returns a report, and the tests compare the two.
std::string Le16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(std::int32_t v) {
    // Converting to unsigned first gives negative sizes and offsets their two's complement bytes:
    // -1 becomes FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}
// A length-prefixed field of `capacity` characters; lengthByte < 0 means the text's own length.
std::string Field(const std::string& text, std::size_t capacity, int lengthByte = -1) {
    // The field always takes 1 + capacity bytes, with NULs after a short text, so directory
    // entries have a fixed size.
    std::string f(1 + capacity, '\0');
    // A given length byte is written as it is, even beyond the capacity; that is how a corrupt
    // field is made.
    f[0] = static_cast<char>(lengthByte < 0 ? text.size() : static_cast<std::size_t>(lengthByte));
    f.replace(1, std::min(text.size(), capacity), text.substr(0, capacity));
    return f;
}

// One directory entry. The offset counts from the start of the blob, not from the start of the
// data, so it has to include the header and the whole directory.
struct Entry {
    std::string folder, file;
    std::int32_t size, offset;
    int folderLen = -1;
};

// The count is written as given and need not match the number of entries. Tag and v3 are
// independent too, so a caller has to pass v3 = false along with an _iv2_ tag.
std::string Container(const std::string& tag, unsigned count, const std::vector<Entry>& entries,
                      const std::string& data, bool v3 = true) {
    // The header is 1 + 5 + 2 = 8 bytes. A version 3 entry adds 17 + 37 + 8 = 62 and a version 2
    // entry 26 + 8 = 34; the offsets in the tests are built from these sizes.
    std::string b = "\x05" + tag + Le16(count);
    for (const Entry& e : entries) {
        if (v3)
            b += Field(e.folder, 16, e.folderLen) + Field(e.file, 36);
        else
            b += Field(e.file, 25);
        b += Le32(e.size) + Le32(e.offset);
    }
    return b + data;
}

TEST(ImageContainer, KitContainersOfBothVersions) {
    const std::vector<kamkit::PictureSource> pics = {{"task7", "a.png", "PNGDATA1"},
                                                     {"task7", "b.gif", "GIF89a"}};
    for (bool iv2 : {false, true}) {
        TImageCache cache;
        const ContainerReport r = ParseImageContainer(kamkit::PackPictures(pics, iv2), cache);
        ASSERT_EQ(r.status, ContainerStatus::Ok);
        ASSERT_EQ(cache.size(), 2u);
        // Version 2 has no folder field, so the folder is missing from the cached name.
        EXPECT_EQ(cache[0].Name, iv2 ? "PIC/a.png" : "PIC/task7/a.png");
        EXPECT_EQ(cache[1].Name, iv2 ? "PIC/b.gif" : "PIC/task7/b.gif");
        ASSERT_TRUE(cache[0].Stream && cache[1].Stream);
        EXPECT_EQ(cache[0].Stream->toStdString(), "PNGDATA1");
        EXPECT_EQ(cache[1].Stream->toStdString(), "GIF89a");
        EXPECT_EQ(cache[1].Size, 6);
    }
}

TEST(ImageContainer, TagIsComparedWithoutCase) {
    TImageCache cache;
    const std::string blob = Container("_IV3_", 1, {{"f", "x.png", 3, 8 + 62}}, "abc");
    EXPECT_EQ(ParseImageContainer(blob, cache).status, ContainerStatus::Ok);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].Stream->toStdString(), "abc");
}

TEST(ImageContainer, RejectedHeaders) {
    // The first blob is well formed except for its tag. The last is 6 bytes, counting the
    // literal's closing NUL, so it ends before the tag and count are complete.
    const std::string cases[] = {
        Container("_iv4_", 1, {{"f", "x.png", 3, 70}}, "abc"),
        std::string("\x04_iv3_\x01\x00", 8),  // wrong length byte
        std::string("\x05_iv3", 6),           // cut inside the header
    };
    for (const std::string& blob : cases) {
        TImageCache cache;
        EXPECT_EQ(ParseImageContainer(blob, cache).status, ContainerStatus::Invalid);
        EXPECT_TRUE(cache.empty());
    }
}

TEST(ImageContainer, EmptyBlobAndZeroCountAddNothing) {
    TImageCache cache;
    // A blob without any bytes has its own status, while a valid header with a count of 0 is Ok.
    EXPECT_EQ(ParseImageContainer("", cache).status, ContainerStatus::Empty);
    EXPECT_EQ(ParseImageContainer(Container("_iv2_", 0, {}, "", false), cache).status, ContainerStatus::Ok);
    EXPECT_TRUE(cache.empty());
}

TEST(ImageContainer, NamesDifferingInCaseAreCachedOnce) {
    const std::string data = "firstsecond";
    // Two entries put the data at 8 + 124 = 132; the second picture starts 5 bytes later, at 137.
    const std::size_t base = 8 + 2 * 62;
    const std::string blob = Container("_iv3_", 2,
                                       {{"Dir", "Pic.PNG", 5, static_cast<std::int32_t>(base)},
                                        {"dir", "pic.png", 6, static_cast<std::int32_t>(base + 5)}},
                                       data);
    TImageCache cache;
    const ContainerReport r = ParseImageContainer(blob, cache);
    EXPECT_EQ(r.duplicates, 1);
    ASSERT_EQ(cache.size(), 1u);
    // The first entry wins: its spelling and its data stay, and the later one is only counted as a
    // duplicate.
    EXPECT_EQ(cache[0].Name, "PIC/Dir/Pic.PNG");
    EXPECT_EQ(cache[0].Stream->toStdString(), "first");
    // A second container with the same name (an answer of the task) adds nothing either.
    ParseImageContainer(blob, cache);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ImageContainer, LookupIgnoresAsciiCaseOnly) {
    TImageCache cache;
    ParseImageContainer(Container("_iv3_", 1, {{"F", "A.png", 1, 70}}, "z"), cache);
    // The result is an index into the cache, with -1 for a name that is not there.
    EXPECT_EQ(FindCachedImage(cache, "pic/f/a.PNG"), 0);
    EXPECT_EQ(FindCachedImage(cache, "PIC/F/A.png"), 0);
    EXPECT_EQ(FindCachedImage(cache, "PIC/F/B.png"), -1);
    EXPECT_EQ(FindCachedImage(TImageCache{}, "PIC/F/A.png"), -1);
    ASSERT_NE(CachedImageStream(cache, "pic/f/a.png"), nullptr);
    EXPECT_EQ(CachedImageStream(cache, "pic/f/a.png")->toStdString(), "z");
    // Cyrillic letters (Windows-1251 bytes) are not folded.
    TImageCache cyr;
    ParseImageContainer(Container("_iv2_", 1, {{"", "\xC0.png", 1, 42}}, "q", false), cyr);
    // The ASCII prefix still matches in lower case, while the letter byte has to be identical.
    EXPECT_EQ(FindCachedImage(cyr, "pic/\xC0.png"), 0);
    EXPECT_EQ(FindCachedImage(cyr, "pic/\xE0.png"), -1);
    ClearImageCache(cyr);
    EXPECT_TRUE(cyr.empty());
}

TEST(ImageContainer, CorruptEntriesNeverReadOutside) {
    struct Case {
        const char* what;
        // Entries with a usable name are added even if their data range is bad; they count in
        // noData as well and get no stream. Malformed entries are not added at all.
        std::string blob;
        int added, noData, malformed;
    };
    const std::string d = "0123456789";
    const std::int32_t at = 8 + 62;
    // With one entry and 10 data bytes the blob is 80 bytes long, so size 11 at offset 70 ends at
    // 81, one too far. In the overflow case the sum does not fit in 32 signed bits, and a wrapped
    // result must not pass as being inside. A count of 3 with one entry present gives one picture
    // without data and two malformed entries.
    const Case cases[] = {
        {"data past the end", Container("_iv3_", 1, {{"f", "a", 11, at}}, d), 1, 1, 0},
        {"offset past the end", Container("_iv3_", 1, {{"f", "a", 1, at + 100}}, d), 1, 1, 0},
        {"negative size", Container("_iv3_", 1, {{"f", "a", -5, at}}, d), 1, 1, 0},
        {"negative offset", Container("_iv3_", 1, {{"f", "a", 4, -1}}, d), 1, 1, 0},
        {"offset + size overflows", Container("_iv3_", 1, {{"f", "a", 0x7FFFFFFF, 0x7FFFFFF0}}, d), 1, 1, 0},
        {"folder length beyond its field", Container("_iv3_", 1, {{"f", "a", 1, at, 200}}, d), 0, 0, 1},
        {"count beyond the directory", Container("_iv3_", 3, {{"f", "a", 1, at}}, ""), 1, 1, 2},
        {"count 65535, no directory", Container("_iv2_", 0xFFFF, {}, "", false), 0, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        TImageCache cache;
        const ContainerReport r = ParseImageContainer(c.blob, cache);
        EXPECT_EQ(r.status, ContainerStatus::Ok) << c.what;
        EXPECT_EQ(r.added, c.added) << c.what;
        EXPECT_EQ(r.noData, c.noData) << c.what;
        EXPECT_EQ(r.malformed, c.malformed) << c.what;
        if (c.noData > 0) {
            // Each case with noData holds a single entry, so no stream at all may exist in the
            // cache.
            for (const auto& e : cache) EXPECT_FALSE(e.Stream) << c.what;
        }
    }
}

TEST(ImageContainer, ExactEndIsStillInside) {
    // The data starts at 42 and ends at 45, exactly the blob size; a range check that is off by
    // one would drop this picture.
    const std::string blob = Container("_iv2_", 1, {{"", "a.bmp", 3, 8 + 34}}, "BMP", false);
    TImageCache cache;
    ParseImageContainer(blob, cache);
    ASSERT_EQ(cache.size(), 1u);
    ASSERT_TRUE(cache[0].Stream);
    EXPECT_EQ(cache[0].Stream->toStdString(), "BMP");
    // A zero-size picture gives an empty stream, not a missing one.
    TImageCache zero;
    // Offset 42 equals the blob size here. That is allowed for size 0, because no byte is read.
    ParseImageContainer(Container("_iv2_", 1, {{"", "z.bmp", 0, 42}}, "", false), zero);
    ASSERT_EQ(zero.size(), 1u);
    ASSERT_TRUE(zero[0].Stream);
    EXPECT_TRUE(zero[0].Stream->isEmpty());
}

// Every file of the fuzz corpus (crashes found earlier and seeds) parses without fault.
TEST(ImageContainer, CorpusReplay) {
    const std::filesystem::path dir =
        std::filesystem::path(DM_SOURCE_DIR) / "tests/content_decoding/imgcont_corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TImageCache cache;
        const ContainerReport r = ParseImageContainer(blob, cache);
        for (const auto& e : cache) {
            if (e.Stream) {
                // A stream can never be longer than the blob it was cut from, and it must match
                // the size recorded beside it.
                EXPECT_LE(e.Stream->size(), static_cast<qsizetype>(blob.size())) << f.path();
                EXPECT_EQ(e.Stream->size(), e.Size) << f.path();
            }
        }
        // The cache is new for each file, so the number reported as added must equal its size.
        EXPECT_EQ(static_cast<std::size_t>(r.added), cache.size()) << f.path();
        ++files;
    }
    // Keeps the test from passing without having parsed anything when the corpus folder is empty.
    EXPECT_GT(files, 3);
}

}  // namespace
}  // namespace dm
