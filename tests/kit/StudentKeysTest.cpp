// Every demo student's sealed key block opens with the password and unlocks exactly the tasks of that
// student's own test structure.
#include <set>

#include "KitTestUtil.h"

using namespace kittest;

namespace {

// Shares one program directory among the suite's tests, since building it once is enough for tests
// that only read. A test that changed the database in it would affect the ones run after it.
class StudentKeys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { dir_ = new std::string(MakeProgramDir("control", Plain())); }
    static void TearDownTestSuite() { delete dir_; }
    static std::string* dir_;
};
std::string* StudentKeys::dir_ = nullptr;

// The output buffer gets the full size first, because DecryptWithKey writes into memory the caller
// owns. Success does not mean the key was right: the wrong-key test below also passes through the
// EXPECT_TRUE, so only the decrypted text can tell.
std::string Decrypt(const std::string& blob, const std::string& key) {
    std::string out(blob.size(), '\0');
    EXPECT_TRUE(dm::DecryptWithKey(key, blob.data(), out.data(), blob.size(), nullptr));
    return out;
}

}  // namespace

// Follows the path from password to task text. The password opens the student's block, which holds
// the password itself followed by one 8-byte key for each structure row, in row order; each key
// must then open every variant and answer of that row's set.
TEST_F(StudentKeys, EachBlockOpensWithItsPasswordAndUnlocksItsOwnSlots) {
    Db db(KamPath(*dir_));
    const SourceIndex src = SourceIndex::Of("control");
    for (const DemoStudent& s : DemoStudents()) {
        SCOPED_TRACE(s.login);
        dm::db::Statement st(*db.tx, "select id, fio, tsetskeys from p_fios where name = ?");
        st.bindBytes(0, s.login);
        const auto row = st.first();
        ASSERT_TRUE(row.has_value());
        const std::string blob = row->blob("tsetskeys");
        // Guards the unsigned subtraction below, which would wrap to a huge number if the block
        // were shorter than the password text.
        ASSERT_GT(blob.size(), s.keyText.size());

        const std::string plain = Decrypt(blob, s.keyText);
        ASSERT_EQ(plain.substr(0, s.keyText.size()), s.keyText);
        // With a 7-character password and 6 keys the block has 55 bytes, and (55 - 7) / 8 gives 6.
        // The division drops a remainder, so a few trailing bytes would not change the count.
        const std::size_t nKeys = (blob.size() - s.keyText.size()) / 8;

        const auto rows = StructureRows(db, row->int32("id"));
        ASSERT_EQ(rows.size(), s.slotCount);
        // Keys are matched to rows by position alone, so the two counts must agree before the loop
        // starts.
        ASSERT_EQ(nKeys, rows.size());

        for (std::size_t i = 0; i < rows.size(); ++i) {
            // With a 7-character password, the key of row 2 starts at byte 7 + 16 = 23.
            const std::string key = plain.substr(s.keyText.size() + 8 * i, 8);
            const int tset = rows[i].int32("tsetid");
            const auto tasks =
                db.q("select id, taskno, HtmlContCmpr from t_tasks where tsetid=" + std::to_string(tset) +
                     " order by taskno");
            ASSERT_GE(tasks.size(), 2u) << "every demo set has several variants";
            for (const auto& t : tasks) {
                const auto it = src.variants.find({tset, t.int32("taskno")});
                // Checked with ASSERT because the next line dereferences the iterator.
                ASSERT_NE(it, src.variants.end());
                // Decryption comes first and Recode second; the result must equal the source text
                // exactly, not just contain it.
                EXPECT_EQ(dm::Recode(DecryptSet(t.blob("HtmlContCmpr"), key)), it->second.html)
                    << "slot " << i << " set " << tset;
                const auto answers =
                    db.q("select HtmlContCmpr from t_answers where taskid=" + std::to_string(t.int32("id")) +
                         " order by id");
                // Answers are compared by position, so their ids must rise in the order of the
                // source list.
                ASSERT_EQ(answers.size(), it->second.answers.size());
                for (std::size_t a = 0; a < answers.size(); ++a) {
                    const std::string text = dm::Recode(DecryptSet(answers[a].blob("HtmlContCmpr"), key));
                    // An answer is stored as a document around the source text, hence a search
                    // here where the task itself is compared whole.
                    EXPECT_NE(text.find(it->second.answers[a]), std::string::npos) << text;
                    // rfind with position 0 can match only at the very start, so this is a prefix
                    // test.
                    EXPECT_EQ(text.rfind("<html>", 0), 0u);
                }
            }
        }
    }
}

TEST_F(StudentKeys, StructuresFollowTheirOwnQueries) {
    Db db(KamPath(*dir_));
    // Returns the set ids of one student in structure order; the third student's check below
    // depends on that order.
    auto sets = [&](const std::string& login) {
        dm::db::Statement st(*db.tx, "select id from p_fios where name = ?");
        st.bindBytes(0, login);
        std::vector<int> out;
        for (const auto& r : StructureRows(db, st.first()->int32("id"))) out.push_back(r.int32("tsetid"));
        return out;
    };
    const std::vector<int> whole = sets("student1");
    const std::vector<int> part = sets("student2");
    const std::vector<int> mmt = sets("student3");
    // The group's own task groups are a part of the programme.
    EXPECT_LT(part.size(), whole.size());
    // Together with the size check this makes the second student's list a real subset: fewer
    // entries, and none from outside the programme.
    for (int t : part) EXPECT_NE(std::find(whole.begin(), whole.end(), t), whole.end());
    // "mmt": subjects by pimno (informatics first), then by position.
    EXPECT_EQ(mmt, (std::vector<int>{3001, 3002, 3003, 2001, 2002, 2003}));
    // The whole programme covers every task type.
    const SourceIndex src = SourceIndex::Of("control");
    std::set<int> types;
    // at() throws for a set that the source does not know, so an unknown id fails the test instead
    // of adding a type.
    for (int t : whole) types.insert(src.taskTypes.at(t));
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(StudentKeys, WrongKeysGiveNoReadableText) {
    Db db(KamPath(*dir_));
    // The second student is used because the password has an apostrophe, which is stored doubled
    // and is part of the key text.
    const std::string blob = db.q("select tsetskeys from p_fios where name='student2'")[0].blob("tsetskeys");
    // The password without the doubled apostrophe does not open the block.
    EXPECT_NE(Decrypt(blob, "o'neil").substr(0, 6), "o'neil");
    // Differs from the right password only in the case of its first letter, so the key is
    // case-sensitive.
    EXPECT_NE(Decrypt(blob, "O''neil").substr(0, 7), "O''neil");

    // The key of one set does not open another set.
    const std::string plain = Decrypt(blob, "o''neil");
    // The key text o''neil takes seven bytes, so the first set key fills bytes 7 to 14. The check
    // below needs this student's first slot to be a set other than 1002.
    const std::string firstKey = plain.substr(7, 8);
    const auto t = db.q("select HtmlContCmpr from t_tasks where tsetid=1002 and taskno=1");
    const SourceIndex src = SourceIndex::Of("control");
    EXPECT_NE(dm::Recode(DecryptSet(t[0].blob("HtmlContCmpr"), firstKey)), src.variants.at({1002, 1}).html);
}

// Checks both directions: the stored bytes must differ from the plain name, and Recode must turn
// them back into it. Without the first check, a name stored as it is could go unnoticed if Recode
// left it alone.
TEST_F(StudentKeys, FullNamesAreStoredRecoded) {
    Db db(KamPath(*dir_));
    const std::map<std::string, const char*> names = {{"student1", "Иванов Иван Иванович"},
                                                      {"student2", "О'Нил Мария Патриковна"},
                                                      {"student3", "Сидорова Анна Сергеевна"}};
    for (const auto& [login, fio] : names) {
        const auto r = db.q("select fio from p_fios where name='" + login + "'");
        ASSERT_EQ(r.size(), 1u);
        const std::string expected = Cp(QString::fromUtf8(fio));
        EXPECT_NE(r[0].bytes("fio"), expected);
        EXPECT_EQ(dm::Recode(r[0].bytes("fio")), expected) << login;
    }
}

// Preambles are sealed with a key that depends on their own row id, not with a student's set key,
// so no password is involved here.
TEST_F(StudentKeys, PreamblesOpenWithTheirRecordKey) {
    Db db(KamPath(*dir_));
    const SourceIndex src = SourceIndex::Of("control");
    const auto rows = db.q("select id, tsetgroupid, taskno, htmlcontcmpr from t_tsetgrptasks order by id");
    // Equal counts, along with the lookup of each row in the source, leave no room for a missing
    // or an extra preamble.
    ASSERT_EQ(rows.size(), src.preambles.size());
    for (const auto& r : rows) {
        const auto& expected = src.preambles.at({r.int32("tsetgroupid"), r.int32("taskno")}).html;
        EXPECT_EQ(dm::Recode(DecryptRecord(r.blob("htmlcontcmpr"), r.int32("id"))), expected);
        // Trying the next id shows that the id really takes part in the key.
        EXPECT_NE(dm::Recode(DecryptRecord(r.blob("htmlcontcmpr"), r.int32("id") + 1)), expected);
    }
    // The preamble that a grouped task shows is found by the client's join for each of its variants.
    const auto joined = db.q(
        "select tt.id as taskid, tts.id as id from ((t_tasks tt left join t_tsets ts on ts.id=tt.tsetid) "
        "left "
        "join t_tsetgrptasks tts on tts.tsetgroupid= ts.tsetgroupid) where tts.taskno=tt.taskno and "
        "ts.TSetGroupId<>0");
    EXPECT_EQ(joined.size(), 4u);  // two sets of the group, two variants each
}

// First makes sure the data contains a real link, then compares the variant numbers of the sets
// concerned.
TEST_F(StudentKeys, LinkedSetsHaveTheSameVariantNumbers) {
    Db db(KamPath(*dir_));
    const auto linked = db.q("select id, LinkNo, TSetGroupId from t_tsets where LinkNo<>0 or TSetGroupId<>0");
    // Counts sets by link number. Zero means not linked, so those sets, which got here by their
    // group, are left out.
    std::map<int, int> perLink;
    for (const auto& r : linked)
        if (r.int32("LinkNo") != 0) ++perLink[r.int32("LinkNo")];
    bool twoLinked = false;
    // A link held by one set would prove nothing, so at least one number must be shared by two or
    // more sets.
    for (const auto& [link, n] : perLink) twoLinked = twoLinked || n >= 2;
    EXPECT_TRUE(twoLinked);
    // Any drawn number must exist in every linked or grouped set.
    std::set<std::vector<int>> numberLists;
    for (const auto& r : linked) {
        std::vector<int> nums;
        for (const auto& t : db.q("select taskno from t_tasks where tsetid=" + std::to_string(r.int32("id")) +
                                  " order by taskno"))
            nums.push_back(t.int32("taskno"));
        // Equal lists fall together in the set: {1, 2} twice leaves one entry, while {1, 2} and
        // {1, 2, 3} leave two. A size of 1 therefore means that all sets agree.
        numberLists.insert(nums);
    }
    EXPECT_EQ(numberLists.size(), 1u);
}
