// Rehearsal entry: the lists, the reason shown when no test exists, the session's own login.
#include "SignInFixture.h"
#include "signin/Rehearsal.h"

namespace dm::test {
namespace {

// Turns a code into its position in the list, which is what EnterNext takes. A missing code
// records a failure without stopping the test and gives -1, which EnterNext treats as nothing
// chosen.
int IndexOf(const std::vector<std::string>& v, const std::string& s) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == s) return static_cast<int>(i);
    ADD_FAILURE() << "not in the list";
    return -1;
}

// The same for a subject's id. Subjects are chosen by position as well, so an id must never be
// passed to EnterNext directly.
int SubjIndex(const TRehearsalLists& l, int id) {
    for (std::size_t i = 0; i < l.SubjIds.size(); ++i)
        if (l.SubjIds[i] == id) return static_cast<int>(i);
    ADD_FAILURE() << "no subject " << id;
    return -1;
}

TEST(Rehearsal, ListsOfSpecialitiesAndSubjects) {
    Program p("rehearsal");
    // Fatal, because the lists are read from the task database that the start has to open.
    ASSERT_TRUE(p.started);
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    EXPECT_EQ(l.SpecCodes, (std::vector<std::string>{"010400", "080100", "140100", "230100"}))
        << "higher-education specialities of the okso classifier that have a state-standard row";
    ASSERT_EQ(l.SpecItems.size(), 4u);
    // An item is the code, a dash between spaces and the name. Items and codes are separate lists
    // matched by position, so both must keep the same order.
    EXPECT_EQ(FromCp1251(l.SpecItems[0]), U("010400 - Прикладная математика и информатика"));
    QStringList subjects;
    for (const std::string& s : l.SubjItems) subjects << FromCp1251(s);
    EXPECT_EQ(subjects, (QStringList{U("Информатика"), U("Математика"), U("Отечественная история"),
                                     U("Физика"), U("Химия"), U("Экономическая теория")}));
    // The chosen position in SubjItems is also used to find the id in SubjIds, so the two must be
    // equally long.
    EXPECT_EQ(l.SubjIds.size(), l.SubjItems.size());

    // The same database gives other lists for another type: the type passed in does the selecting,
    // and an unknown one gives empty lists rather than an error.
    const TRehearsalLists colleges = LoadRehearsalLists(p.taskDb, "s");
    EXPECT_EQ(colleges.SpecCodes, std::vector<std::string>{"0201"});
    const TRehearsalLists none = LoadRehearsalLists(p.taskDb, "x");
    EXPECT_TRUE(none.SpecItems.empty());
    EXPECT_TRUE(none.SubjItems.empty());
}

TEST(Rehearsal, NoTestMessageByStatus) {
    Program p("rehearsal");
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    struct Case {
        const char* kod;
        int subj;
        const char* message;
    };
    // The cases hold codes and ids, not positions, so they do not depend on how the lists are
    // sorted; the helpers translate them at the call.
    const Case cases[] = {
        {"080100", 2,
         "Тестирование для ООП 080100 будет проводиться отдельно по математике и отдельно по информатике"},
        {"230100", 7,
         "Для ООП 230100 требуется указание специализации (содержание ГОС отличается для разных "
         "специализаций"},
        {"080100", 1, "Для ООП 080100 федеральный компонент ГОС не предусматривает дисциплину \"Физика\""},
        {"010400", 6,
         "В настоящее время для ООП 010400 по дисциплине \"Отечественная история\" тестовые материалы не "
         "разработаны"},
        {"140100", 5,
         "В настоящее время для ООП 140100 по дисциплине \"Экономическая теория\" тестовые материалы не "
         "разработаны"},
        // No state-standard row at all, after a "specl" choice: the general text, not the earlier status.
        {"010400", 7, "Для выбранных специальности и дисциплины тестовые материалы находятся в разработке."},
    };
    // One entry object is shared by the cases, so a status kept from one choice could reach the
    // next. The last case relies on this sharing and on coming after the others.
    TRehearsalEntry entry(p.Env(), l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Emptied for each case, so that the count of one box and the text at index 0 belong to
        // this choice.
        p.sink.entries.clear();
        EXPECT_EQ(entry.EnterNext(IndexOf(l.SpecCodes, c.kod), SubjIndex(l, c.subj), U("Пётр")),
                  TEnterOutcome::Stay);
        ASSERT_EQ(p.sink.entries.size(), 1u);
        EXPECT_EQ(p.sink.entries[0].text, U(c.message));
        EXPECT_EQ(p.sink.entries[0].caption, U("Ошибка"));
    }
    // A choice without a test leaves nothing behind: no results file is made, no test is started
    // and no line is logged.
    EXPECT_TRUE(p.ResFiles().isEmpty());
    EXPECT_FALSE(p.ctx.Run.TestInProgress());
    EXPECT_EQ(p.NewLog(), QString());
}

TEST(Rehearsal, NothingChosen) {
    Program p("rehearsal");
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    TRehearsalEntry entry(p.Env(), l);
    // -1 stands for a list with nothing selected. One missing choice is enough for the refusal,
    // whichever of the two it is.
    for (auto [spec, subj] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{-1, -1}}) {
        p.sink.entries.clear();
        EXPECT_EQ(entry.EnterNext(spec, subj, U("x")), TEnterOutcome::Stay);
        EXPECT_EQ(p.Texts(), QStringList{U("Не все поля заполнены")});
    }
}

TEST(Rehearsal, OtherDatabaseTypeHasEmptyListsAndAlwaysAsksToFillIn) {
    kamkit::KitOptions o;
    // The type is changed in the task database's own table, so the program reads "x" by its usual
    // way instead of having it set from the test.
    o.extraSql = {"UPDATE pimfile SET pimdbtype = 'x'"};
    Program p("rehearsal", o);
    ASSERT_EQ(p.ctx.PimDbType, "x");
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    TRehearsalEntry entry(p.Env(), l);
    // Position 0 is valid only in a list that has items. Here both lists are empty, so it has to
    // be refused as not filled in and never used as an index.
    EXPECT_EQ(entry.EnterNext(0, 0, U("x")), TEnterOutcome::Stay);
    EXPECT_EQ(p.Texts(), QStringList{U("Не все поля заполнены")});
}

TEST(Rehearsal, AcceptedChoiceFillsTheRecordAndMakesItsOwnLogin) {
    Program p("rehearsal");
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    TRehearsalEntry entry(p.Env(), l);
    ASSERT_EQ(entry.EnterNext(IndexOf(l.SpecCodes, "010400"), SubjIndex(l, 2), QString()),
              TEnterOutcome::Accepted)
        << p.Texts().join("|").toStdString();
    EXPECT_TRUE(p.sink.entries.empty());
    const TStudentRecord& s = p.ctx.Student;
    EXPECT_EQ(s.SpecKod, "010400");
    EXPECT_EQ(FromCp1251(s.SpecName), U("Прикладная математика и информатика"));
    EXPECT_EQ(s.SubjId, 2);
    EXPECT_EQ(FromCp1251(s.SubjName), U("Математика"));
    // Two names are kept for one subject: SubjName is the name in the list, GosSubjName the one
    // that goes with the chosen speciality. For 010400 and subject 2 they differ.
    EXPECT_EQ(FromCp1251(s.GosSubjName), U("Математический анализ"));
    EXPECT_EQ(s.CycleId, 2);
    EXPECT_EQ(s.PimId, 12);
    EXPECT_EQ(s.SolTime, 20);
    EXPECT_EQ(s.GroupName, "demo");
    EXPECT_EQ(s.TestMode, "total");
    EXPECT_EQ(s.VuzKod, 0);
    EXPECT_EQ(s.UserFio, "");
    EXPECT_EQ(p.ctx.SessionGuid, p.guid);
    // The login is "demo_", the session's GUID, an underscore and the name entered, so an empty
    // name leaves the underscore at the end.
    EXPECT_EQ(s.UserLogin, "demo_" + p.guid + "_") << "an empty name is accepted";
    EXPECT_TRUE(p.ctx.Run.TestInProgress());
    // ResBase had no file before, so the entry created the one it uses, and the start message
    // names it.
    EXPECT_EQ(p.ResFiles().size(), 1);
    EXPECT_EQ(FromCp1251(p.ctx.SessionStartMessage), U("Инициализирован сеанс демо-тестирования  (файл: ") +
                                                         QString::fromStdString(p.ctx.ResFileName) + ")");
    EXPECT_EQ(p.NewLog(), QString());
}

TEST(Rehearsal, SameNameTwiceGivesDifferentLoginsAndEveryFileIsStamped) {
    Program p("rehearsal");
    const std::string a = MakeBlankRes(p, "2024_01_01_A.res");
    const std::string b = MakeBlankRes(p, "2024_02_01_B.res");
    // An old stamp is put into both files first; otherwise the current stamp found at the end
    // could be the one a blank file already carries.
    for (const std::string& f : {a, b}) ResFile(f).Exec("update versions set dalmirotversion = 'old'");
    const TRehearsalLists l = LoadRehearsalLists(p.taskDb, p.ctx.PimDbType);
    TRehearsalEntry entry(p.Env(), l);
    const int spec = IndexOf(l.SpecCodes, "140100"), subj = SubjIndex(l, 1);
    // The speciality, subject and name are the same in both entries and only the GUID changes, so
    // the GUID alone makes the logins differ. The apostrophe in the name also has to pass
    // unchanged.
    p.guid = "{11111111-1111-1111-1111-111111111111}";
    ASSERT_EQ(entry.EnterNext(spec, subj, U("О'Нил Пётр")), TEnterOutcome::Accepted);
    const std::string first = p.ctx.Student.UserLogin;
    EXPECT_EQ(FromCp1251(first), U("demo_{11111111-1111-1111-1111-111111111111}_О'Нил Пётр"));
    EXPECT_EQ(FromCp1251(p.ctx.Student.GosSubjName), U("Общая физика"));
    EXPECT_EQ(p.ctx.ResFileName, b) << "the last file listed stays open";
    p.guid = "{22222222-2222-2222-2222-222222222222}";
    ASSERT_EQ(entry.EnterNext(spec, subj, U("О'Нил Пётр")), TEnterOutcome::Accepted);
    EXPECT_NE(p.ctx.Student.UserLogin, first);
    // The program lets go of its results file before the test opens both files on connections of
    // its own.
    p.resDb.detach();
    for (const std::string& f : {a, b}) {
        ResFile r(f);
        EXPECT_EQ(r.Rows("select dalmirotversion from versions")[0].bytes("dalmirotversion"), "t5.3.0");
    }
    EXPECT_EQ(p.ResFiles().size(), 2) << "no file is added while some exist";
}

}  // namespace
}  // namespace dm::test
