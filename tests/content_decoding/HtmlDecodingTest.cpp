// Task, answer and preamble HTML read from a real task database, in both modes, and the pictures of a row.
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>

#include "DbTestEnv.h"
#include "PictureContainer.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "content/TaskContent.h"
#include "content/URecode.h"
#include "db/Database.h"
#include "db/Schema.h"

namespace dm {
namespace {

using test::LocalDb;
using test::TempDir;

// The two keys differ, so decoding with the wrong slot's key cannot yield the expected text by
// chance of equal keys.
const std::string kKey0 = "K0k0K0k0";
const std::string kKey1 = "Z9y8X7w6";

// Fixture whose rows go through a real database, so the decoders get blobs as read back by a query
// and not the strings the test built. dir is declared first and therefore destroyed last, after
// the connection and the log that use files in it.
class HtmlDecoding : public ::testing::Test {
  protected:
    void SetUp() override {
        db.create(LocalDb(dir.file("base.fdb")));
        for (const std::string& ddl : db::TaskDatabaseDdl()) db.executeImmediate(ddl);
        std::filesystem::create_directories(dir.file("Logs"));
        ASSERT_TRUE(log.OpenLogFile(dir.path(), "PC", true, false, &sink));
        ctx.PimDbType = "c";
        // The slot number passed to GetHtmlCont indexes this list: slot 0 takes kKey0 and slot 1
        // takes kKey1.
        ctx.Student.TestSetKeys = {kKey0, kKey1};
    }

    // Stores one row of t_tasks (id) with the given blobs.
    void PutTask(int id, const std::string& html, const std::string& pictures) {
        // The blobs are bound as parameters because they hold zero bytes and arbitrary binary
        // data; only the integer id is joined into the SQL text.
        db::Transaction tx(db);
        tx.begin();
        db::Statement st(
            tx, "insert into t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr, HtmlImgCont) values (" +
                    std::to_string(id) + ", 1, 1, 0, ?, ?)");
        st.bindBlob(0, html);
        st.bindBlob(1, pictures);
        st.execute();
        // TaskRow reads in a transaction of its own, and a Transaction destroyed without commit
        // rolls back, so the row would be lost without this.
        tx.commit();
    }
    void PutPreamble(int id, const std::string& html) {
        db::Transaction tx(db);
        tx.begin();
        db::Statement st(
            tx, "insert into t_tsetgrptasks (id, tsetgroupid, taskno, htmlcontcmpr, htmlimgcont) values (" +
                    std::to_string(id) + ", 5, 1, ?, ?)");
        st.bindBlob(0, html);
        st.bindBlob(1, std::string());
        st.execute();
        tx.commit();
    }
    db::Row TaskRow(int id) {
        db::Transaction tx(db);
        tx.begin();
        auto rows =
            db::Query(tx, "select HtmlImgCont,HtmlContCmpr from t_tasks where id=" + std::to_string(id));
        EXPECT_EQ(rows.size(), 1u);
        // at(0) throws when no row was found, so a failed count check above does not lead to a
        // read past the end. The row is returned by value and used after its transaction has
        // ended.
        return rows.at(0);
    }
    db::Row PreambleRow(int id) {
        db::Transaction tx(db);
        tx.begin();
        auto rows = db::Query(tx,
                              "select tts.id as id, tts.htmlcontcmpr as htmlcontcmpr, tts.htmlimgcont as "
                              "htmlimgcont from t_tsetgrptasks tts where tts.id=" +
                                  std::to_string(id));
        EXPECT_EQ(rows.size(), 1u);
        return rows.at(0);
    }
    // Converts the log from Windows-1251 to UTF-8 so that it can be searched with the literals of
    // this source. A log that cannot be opened gives an empty string, which makes a search for a
    // message fail.
    std::string LogText() {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return FromCp1251(f.readAll().toStdString()).toStdString();
    }
    // Built anew for each call, so a test may change ctx first and have the next decode work with
    // the new mode and keys.
    TContentEnv Env() { return TContentEnv{ctx, &log, &sink}; }

    TempDir dir{"html"};
    db::Connection db;
    EventLog log;
    RecordingSink sink;
    TSessionContext ctx;
};

const std::string kHtml = "<p>\xC7\xE0\xE4\xE0\xED\xE8\xE5 <b>1</b></p>";  // "Задание" in Windows-1251

TEST_F(HtmlDecoding, ControlTaskUsesTheSlotsSetKeyAndCutsTrailingZeros) {
    // The stored form is built in the order unrecode, pad with five zero bytes, encrypt; decoding
    // has to undo all three steps to get kHtml back.
    PutTask(11, EncryptWithSetKey(kKey1, Unrecode(kHtml) + std::string(5, '\0')), "");
    EXPECT_EQ(GetHtmlCont(TaskRow(11).blob("HtmlContCmpr"), 1, Env()), kHtml);
    // The other slot's key gives something else, never the text.
    EXPECT_NE(GetHtmlCont(TaskRow(11).blob("HtmlContCmpr"), 0, Env()), kHtml);
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(HtmlDecoding, ZeroInsideTheTextStays) {
    // One zero lies between the two halves and three more are added at the end. Only the last
    // three may go; the inner one is recoded like the text around it.
    const std::string plain = Unrecode("ab") + std::string(1, '\0') + Unrecode("cd");
    PutTask(12, EncryptWithSetKey(kKey0, plain + std::string(3, '\0')), "");
    const std::string text = GetHtmlCont(TaskRow(12).blob("HtmlContCmpr"), 0, Env());
    EXPECT_EQ(text, "ab" + Recode(std::string(1, '\0')) + "cd");
}

TEST_F(HtmlDecoding, TrimKeepsEverythingUpToTheLastNonZeroByte) {
    struct Case {
        std::string in, out;
    };
    // Inputs with zero bytes give their length explicitly, since construction from a plain literal
    // would stop at the first zero. In the fourth case the four bytes zero, a, zero, zero shrink
    // to two: the leading zero stays.
    const Case cases[] = {{"", ""},
                          {std::string(4, '\0'), ""},
                          {std::string("a\0b", 3), std::string("a\0b", 3)},
                          {std::string("\0a\0\0", 4), std::string("\0a", 2)},
                          {"abc", "abc"}};
    for (const Case& c : cases) EXPECT_EQ(TrimTrailingZeros(c.in), c.out);
}

TEST_F(HtmlDecoding, RehearsalTaskIsUsedAsStored) {
    ctx.PimDbType = "v";
    // With no keys left, a set key lookup for slot 0 could not succeed, so the expected text shows
    // that this mode needs none.
    ctx.Student.TestSetKeys.clear();
    PutTask(13, Unrecode(kHtml) + std::string(2, '\0'), "");
    EXPECT_EQ(GetHtmlCont(TaskRow(13).blob("HtmlContCmpr"), 0, Env()), kHtml);
}

TEST_F(HtmlDecoding, PreambleUsesTheRecordKeyInBothModes) {
    // The key is the row's id written as text, "77", which matches the number 77 given to the
    // decoder below. The keys of ctx play no part.
    PutPreamble(77, EncryptWithRecordKey("77", Unrecode(kHtml) + std::string(7, '\0')));
    for (const char* mode : {"c", "v", "s"}) {
        ctx.PimDbType = mode;
        EXPECT_EQ(GetHtmlContWithGlobalKey(PreambleRow(77).blob("htmlcontcmpr"), 77, Env()), kHtml) << mode;
    }
}

TEST_F(HtmlDecoding, EmptyTaskBlobEndsWithCode143) {
    PutTask(14, "", "");
    EXPECT_EQ(GetHtmlCont(TaskRow(14).blob("HtmlContCmpr"), 0, Env()), "");
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text.toStdString(), "Код 14.3. База тестовых заданий (base.kam) повреждена.");
    EXPECT_TRUE(sink.terminateRequested);
    // The failure also closes the log, so LogText reads the finished file. The message must have
    // been written before the closing.
    EXPECT_FALSE(log.isOpen());
    EXPECT_NE(LogText().find("Код 14.3. База тестовых заданий (base.kam) повреждена."), std::string::npos);
}

TEST_F(HtmlDecoding, EmptyPreambleBlobEndsWithCode142) {
    PutPreamble(78, "");
    EXPECT_EQ(GetHtmlContWithGlobalKey(PreambleRow(78).blob("htmlcontcmpr"), 78, Env()), "");
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text.toStdString(), "Код 14.2. База тестовых заданий (base.kam) повреждена.");
    EXPECT_TRUE(sink.terminateRequested);
}

TEST_F(HtmlDecoding, SlotWithoutKeyEndsWithCode141) {
    // The blob is not empty, so the missing key and not the empty blob decides which code is
    // reported.
    PutTask(15, EncryptWithSetKey(kKey0, "x"), "");
    ctx.Student.TestSetKeys = {kKey0, "short"};
    // Slot 1 exists but its five-character key is not accepted, slot 2 is past the end of the
    // two-entry list, and -1 is below its start.
    for (int slot : {1, 2, -1}) {
        // Messages pile up in the sink, so without clearing the second slot would already find two
        // entries.
        sink.entries.clear();
        EXPECT_EQ(GetHtmlCont(TaskRow(15).blob("HtmlContCmpr"), slot, Env()), "");
        ASSERT_EQ(sink.entries.size(), 1u) << slot;
        EXPECT_EQ(sink.entries[0].text.toStdString(),
                  "Код 14.1. База тестовых заданий (base.kam) повреждена.");
    }
}

TEST_F(HtmlDecoding, PicturesOfARowGoToTheCache) {
    // The picture is packed as Logo.PNG but looked up below as logo.png, so the cache key is in
    // lower case.
    const auto pics = kamkit::PackPictures({{"t1", "Logo.PNG", "\x89PNG-data"}}, false);
    PutTask(16, EncryptWithSetKey(kKey0, Unrecode("<img src=\"pic/t1/logo.png\">")), pics);
    TImageCache cache;
    const db::Row row = TaskRow(16);
    // The result is false although the picture reaches the cache, so it must not be read as a
    // success flag. The second extraction of the same blob leaves one entry, not two.
    EXPECT_FALSE(ExtractImgToStream(row.blob("HtmlImgCont"), cache, &sink));
    // Column names are matched without letter case.
    EXPECT_FALSE(ExtractImgToStream(row.blob("htmlimgcont"), cache, &sink));
    ASSERT_EQ(cache.size(), 1u);
    ASSERT_NE(CachedImageStream(cache, "pic/t1/logo.png"), nullptr);
    EXPECT_EQ(CachedImageStream(cache, "pic/t1/logo.png")->toStdString(), "\x89PNG-data");
    EXPECT_TRUE(sink.entries.empty());
}

// Unlike an empty text blob, an empty picture blob is a normal state: no message and no request to
// terminate.
TEST_F(HtmlDecoding, EmptyPictureBlobShowsNothing) {
    PutTask(17, "x", "");
    TImageCache cache;
    ExtractImgToStream(TaskRow(17).blob("HtmlImgCont"), cache, &sink);
    EXPECT_TRUE(cache.empty());
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(HtmlDecoding, BadTagShowsInvalidImageDataAndTheHtmlStillDecodes) {
    // The explicit length of 16 keeps the bytes after the embedded zero, which a plain literal
    // would cut off.
    PutTask(18, EncryptWithSetKey(kKey0, Unrecode(kHtml)), std::string("\x05_iv7_\x01\x00junkjunk", 16));
    TImageCache cache;
    const db::Row row = TaskRow(18);
    ExtractImgToStream(row.blob("HtmlImgCont"), cache, &sink);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, QStringLiteral("Invalid Image Data"));
    EXPECT_EQ(sink.entries[0].kind, MsgKind::Plain);
    // A damaged picture blob costs only the pictures: the message is a plain one, the program goes
    // on, and the text of the same row still decodes.
    EXPECT_FALSE(sink.terminateRequested);
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(GetHtmlCont(row.blob("HtmlContCmpr"), 0, Env()), kHtml);
}

}  // namespace
}  // namespace dm
