#include "signin/Rehearsal.h"

#include <exception>

#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "db/Database.h"

namespace dm {

TRehearsalLists LoadRehearsalLists(db::Connection& taskDb, const std::string& pimDbType) {
    TRehearsalLists l;
    // Any other type leaves before the database is touched, so ootype below is one of just two
    // fixed words.
    if (pimDbType != "v" && pimDbType != "s") return l;
    const std::string ootype = pimDbType == "v" ? "vuz" : "ssuz";
    db::Transaction tx(taskDb);
    tx.begin();
    // The inner join drops specialities without a row in s_goscontents, and DISTINCT folds the
    // several rows one speciality can have there into a single list entry.
    for (const db::Row& r :
         db::Query(tx,
                   "SELECT DISTINCT ssp.kod,ssp.n_spec FROM s_specs ssp INNER JOIN s_goscontents sgc ON "
                   "sgc.speckod=ssp.kod AND sgc.oopkodes=ssp.oopkodes AND sgc.ootype=ssp.ootype WHERE "
                   "ssp.ootype='" +
                       ootype + "' AND ssp.oopkodes='okso' ORDER BY ssp.kod")) {
        // Item and code are added together, so one index fits both vectors; EnterNext depends on
        // that, and on the same pairing of SubjItems and SubjIds.
        l.SpecItems.push_back(r.bytes("kod") + " - " + r.bytes("n_spec"));
        l.SpecCodes.push_back(r.bytes("kod"));
    }
    for (const db::Row& r : db::Query(tx, "SELECT id,name FROM s_subjs ORDER BY name")) {
        l.SubjItems.push_back(r.bytes("name"));
        l.SubjIds.push_back(r.int32("id"));
    }
    tx.commit();
    return l;
}

// Only the listed statuses get a reason of their own. Any other, including the empty one left when
// the standard has no row for the choice, falls through to the general text at the end.
QString NoTestMessage(const std::string& gosStatus, const std::string& kod, const std::string& subjItem) {
    const QString k = FromCp1251(kod);
    const QString subj = FromCp1251(subjItem);
    if (gosStatus == "div")
        return U8("Тестирование для ООП ") + k +
               U8(" будет проводиться отдельно по математике и отдельно по информатике");
    if (gosStatus == "specl")
        return U8("Для ООП ") + k +
               U8(" требуется указание специализации (содержание ГОС отличается для разных специализаций");
    if (gosStatus == "nogos")
        return U8("Для ООП ") + k + U8(" федеральный компонент ГОС не предусматривает дисциплину \"") + subj +
               "\"";
    if (gosStatus == "nopim" || gosStatus == "lowde")
        return U8("В настоящее время для ООП ") + k + U8(" по дисциплине \"") + subj +
               U8("\" тестовые материалы не разработаны");
    return U8("Для выбранных специальности и дисциплины тестовые материалы находятся в разработке.");
}

TEnterOutcome TRehearsalEntry::EnterNext(int specIndex, int subjIndex, const QString& name) {
    const QString caption = U8("Ошибка");
    if (specIndex < 0 || subjIndex < 0 || specIndex >= static_cast<int>(lists_.SpecCodes.size()) ||
        subjIndex >= static_cast<int>(lists_.SubjIds.size())) {
        env_.sink->show(MsgKind::Error, caption, U8("Не все поля заполнены"), MsgButtons::Ok);
        return TEnterOutcome::Stay;
    }
    TSessionContext& ctx = env_.ctx;
    TStudentRecord& s = ctx.Student;
    try {
        const std::string kod = lists_.SpecCodes[specIndex];
        const std::int32_t id = lists_.SubjIds[subjIndex];
        gosStatus_.clear();
        bool haveTest = false;
        {
            db::Transaction tx(env_.taskDb);
            tx.begin();
            db::Statement gos(
                tx,
                "SELECT ssp.n_spec as spec,sgc.subjname as subj_gos,ss.name as subj,ss.cycleid as cycleid,"
                "sgc.status as status FROM (s_goscontents sgc INNER JOIN s_subjs as ss ON ss.id=sgc.subjid) "
                "INNER JOIN s_specs as ssp ON ssp.kod=sgc.speckod AND ssp.oopkodes=sgc.oopkodes WHERE "
                "sgc.oopkodes='okso' AND sgc.speckod=? AND sgc.subjid=" +
                    std::to_string(id));
            gos.bindBytes(0, kod);
            for (const db::Row& r : gos.query()) {
                gosStatus_ = r.bytes("status");
                s.SubjName = r.bytes("subj");
                s.GosSubjName = r.bytes("subj_gos");
                if (s.GosSubjName.empty()) s.GosSubjName = s.SubjName;
                s.CycleId = r.int32("cycleid");
                s.SpecName = r.bytes("spec");
                s.SubjId = id;
                s.VuzKod = 0;
                s.SpecKod = kod;
                s.GroupName = "demo";
                s.TestMode = "total";
            }
            db::Statement test(
                tx,
                "SELECT tp.id as pimid,tp.soltime as soltime FROM t_pims tp INNER JOIN t_pimspecs "
                "tps ON tps.pimid=tp.id WHERE tps.oopkodes='okso' AND tps.speckod=? AND "
                "tp.subjid=" +
                    std::to_string(id));
            test.bindBytes(0, kod);
            for (const db::Row& r : test.query()) {
                haveTest = true;
                s.PimId = r.int32("pimid");
                s.SolTime = r.int32("soltime");
            }
            tx.commit();
        }
        if (!haveTest) {
            env_.sink->show(MsgKind::Error, caption,
                            NoTestMessage(gosStatus_, kod, lists_.SubjItems[subjIndex]), MsgButtons::Ok);
            return TEnterOutcome::Stay;
        }
        TSignIn results(env_);
        TResOpenResult r;
        if (!ctx.ServerPrefix.empty()) {
            r = results.OpenResFile(ctx.ResDatabaseName, false);
            ctx.ResFileName = ctx.ResDatabaseName;
        } else {
            r = results.FindResFile(false);
        }
        if (env_.Ending()) return TEnterOutcome::Ending;
        if (r == rorFailed) return TEnterOutcome::ExitProgram;
        if (r != rorReady) return TEnterOutcome::Stay;
        ctx.Run.Phase = RunPhase::SignedIn;
        ctx.SessionGuid = env_.NewGuid();
        s.UserFio = ToCp1251(name);
        s.UserLogin = "demo_" + ctx.SessionGuid + "_" + s.UserFio;
        ctx.SessionStartMessage = ToCp1251(U8("Инициализирован сеанс демо-тестирования ")) + s.UserFio +
                                  ToCp1251(U8(" (файл: ")) + PathText(ctx.ResFileName) + ")";
        return TEnterOutcome::Accepted;
    } catch (const std::exception& e) {
        EndFatally(
            env_.log, env_.sink,
            {U8("Код 23. Ошибка при проверке наличия тестовых материалов. ") +
                 QString::fromLocal8Bit(e.what()),
             U8("Код 23. Ошибка при проверке наличия тестовых материалов."), MsgKind::Plain, QString()});
        return TEnterOutcome::Ending;
    }
}

}  // namespace dm
