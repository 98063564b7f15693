#include "signin/InfoScreen.h"

#include "common/Cp1251.h"
#include "db/Database.h"

namespace dm {
std::string TaskSubjectName(std::int32_t subjId, const std::string& subjName, const std::string& ssSubjName) {
    if (subjId == 3) return ToCp1251(U8("КСЕ"));
    std::string name = subjName.empty() ? ssSubjName : subjName;
    if (name.size() > 30) name = name.substr(0, 30) + "...";
    return name;
}

TTestInfoData PrepareTestInfo(db::Connection& taskDb, const TSessionContext& ctx) {
    const TStudentRecord& s = ctx.Student;
    TTestInfoData d;
    db::Transaction tx(taskDb);
    tx.begin();
    if (s.TestMode == "mmt") {
        db::Statement st(
            tx,
            "SELECT ss.id as subjid,sg.subjname as subjname,ss.name as ss_subjname FROM   (((((p_fios "
            "pf INNER JOIN p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = "
            "pt.pcyclesubjid) INNER JOIN t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN s_subjs "
            "ss ON ss.id = pc.subjid) INNER JOIN s_goscontents sg ON sg.subjid=ss.id) where pf.id=" +
                std::to_string(s.UserId) + " and sg.speckod=? order by pc.pimno, tpt.taskno");
        st.bindBytes(0, s.SpecKod);
        for (const db::Row& r : st.query())
            d.TaskSubjectNames.push_back(
                TaskSubjectName(r.int32("subjid"), r.bytes("subjname"), r.bytes("ss_subjname")));
        d.TaskCount = static_cast<int>(d.TaskSubjectNames.size());
    } else {
        const std::string sql =
            s.PartTgrps != "y"
                ? "SELECT count(*) as task_count FROM t_pimtasks where pimid=" + std::to_string(s.PimId)
                : "SELECT count(*) as task_count FROM p_fios pf INNER JOIN p_groups pg ON pg.id=pf.pgroupid "
                  "INNER "
                  "JOIN p_grouptgrps pgt ON pg.id=pgt.pgroupid INNER JOIN t_pimtasks tpt ON tpt.tgrpid = "
                  "pgt.ttgrpid INNER JOIN t_tsets tts ON tpt.tsetid = tts.id where pf.id=" +
                      std::to_string(s.UserId);
        for (const db::Row& r : db::Query(tx, sql)) d.TaskCount = r.int32("task_count");
    }
    tx.commit();
    return d;
}

bool InfoShowsGroupRow(const TSessionContext& ctx) { return !(ctx.ActMode == "ko" || !ctx.ControlMode()); }

std::vector<TInfoText> TestInfoTexts(const TSessionContext& ctx, const TTestInfoData& data,
                                     bool showGroupRow) {
    const TStudentRecord& s = ctx.Student;
    std::vector<TInfoText> t;
    const int x0 = 20;
    int y0 = 25;
    const std::uint32_t cap = kInfoCaptionRgb, black = 0;
    t.push_back({10, 3, U8("Информация о тесте"), true, kInfoTitleRgb});
    t.push_back({x0 - 5, y0 + 15, U8("ТИП ТЕСТИРОВАНИЯ:"), false, cap});
    if (ctx.ControlMode())
        t.push_back({x0 + 160, y0 + 15, U8("контрольное"), true, kInfoControlRgb});
    else
        t.push_back({x0 + 160, y0 + 15, U8("репетиционое"), true, kInfoRehearsalRgb});
    t.push_back({x0 + 19, y0 + 35, U8("СПЕЦИАЛЬНОСТЬ:"), false, cap});
    t.push_back(
        {x0 + 160, y0 + 35, FromCp1251(s.SpecKod) + " (" + FromCp1251(s.SpecName) + ")", false, black});
    t.push_back({x0 + 111, y0 + 55, U8("ФИО:"), false, cap});
    t.push_back(
        {x0 + 160, y0 + 55, s.UserFio.empty() ? QStringLiteral(" - ") : FromCp1251(s.UserFio), false, black});
    if (showGroupRow) {
        t.push_back({x0 + 88, y0 + 75, U8("ГРУППА:"), false, cap});
        t.push_back({x0 + 160, y0 + 75, FromCp1251(s.GroupName), false, black});
    } else {
        y0 -= 20;
    }
    const bool mmt = s.TestMode == "mmt";
    t.push_back({x0 + 30, y0 + 95, mmt ? U8("     ДИСЦИПЛИНЫ:") : U8("     ДИСЦИПЛИНА:"), false, cap});
    int d = 0;
    if (!mmt) {
        t.push_back({x0 + 160, y0 + 95, FromCp1251(s.GosSubjName), false, black});
    } else {
        const std::string* last = nullptr;
        for (const std::string& name : data.TaskSubjectNames) {
            if (last && *last == name) continue;
            t.push_back({x0 + 160, y0 + d + 95, FromCp1251(name), false, black});
            last = &name;
            d += 15;
        }
    }
    d = d != 0 ? d + 5 : 20;
    t.push_back({x0 + 27, y0 + d + 95, U8("ВСЕГО ЗАДАНИЙ:"), false, cap});
    t.push_back({x0 + 160, y0 + d + 95, QString::number(data.TaskCount), false, black});
    t.push_back({x0 + 29, y0 + d + 115, U8("ДЛИТЕЛЬНОСТЬ:"), false, cap});
    t.push_back({x0 + 160, y0 + d + 115, QString::number(s.SolTime), false, black});
    t.push_back({x0 + 180, y0 + d + 115, U8("мин"), false, black});
    return t;
}

}  // namespace dm
