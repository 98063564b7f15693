/*
 * Builds a small task database in a temp folder and the in-memory model of a started test that
 * matches it, then runs the testing screen in a main window over both. Rows and model get their
 * ids and rank counts from the same slot arithmetic in two separate places, so a change to one
 * must be made in the other. ScreenRig ties them together: its constructor writes the database,
 * attaches the form and creates the screen, and Start brings the screen up. Between the two a test
 * can alter the model or append slots.
 */
#include "ScreenFixture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>
#include <cstdio>

#include "PictureContainer.h"
#include "common/Cp1251.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "screen/forms/NavigationPanel.h"
#include "widgets/PictureButton.h"

namespace dm::test {

namespace {

std::string Cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// The length holds for one-digit slots; slot 10 would give nine bytes. WriteTaskDatabase encrypts
// with this key and ControlContext hands the same one to the session.
std::string SetKey(int slot) { return "setkey-" + std::to_string(slot); }  // 8 bytes

std::string TaskText(int slot) {
    switch (slot) {
        case 0:
            return Cp(
                "<html><body><font size=\"3\" face=\"Arial\">Какой ток течёт через резистор "
                "<b>R<sub>2</sub></b>, если ЭДС источника равна <i>12 В</i>?</font></body></html>");
        case 1:
            return Cp(
                "<html><body><font size=\"3\">Какие из величин являются <b>векторными</b>?</font>"
                "</body></html>");
        case 2:
            return Cp(
                "<html><body><font size=\"3\">Расположите планеты в порядке удаления от Солнца."
                "</font></body></html>");
        case 3:
            return Cp(
                "<html><body><font size=\"3\">Установите соответствие:<br>1. Масса<br>2. Сила"
                "</font></body></html>");
        case 4:
            return Cp("<html><body><font size=\"3\">Вычислите 7 &times; 8 - 7.</font></body></html>");
        default:
            return Cp("<html><body><font size=\"3\">Запишите номер варианта.</font></body></html>");
    }
}

std::string AnswerText(int slot, int k) {
    return Cp("<font size=\"3\">") + Cp(OptionWord(slot, k)) + "</font>";
}

std::string Preamble() {
    return Cp(
        "<html><body><font size=\"3\" face=\"Arial\">Задания этой группы относятся к цепи, схема "
        "которой приведена на рисунке.<br><img src=\"pic/Circuits/SERIES.png\"></font></body></html>");
}

}  // namespace

// The slot indexes the table unchecked, so it must be 0 to 5. The typed slots 4 and 5 also have
// one stored answer, although the screen shows no option for them.
int OptionCount(int slot) {
    static const int counts[kSlots] = {3, 4, 3, 3, 1, 1};
    return counts[slot];
}

const char* OptionWord(int slot, int k) {
    static const char* const words[kSlots][4] = {
        {"0,5 А", "1 А", "2 А", ""},
        {"скорость", "масса", "сила", "ускорение"},
        {"Меркурий", "Венера", "Земля", ""},
        {"килограмм", "ньютон", "джоуль", ""},
        {"49", "", "", ""},
        {"1", "", "", ""},
    };
    return words[slot][k];
}

// Appends to the per-slot vectors side by side, so that one slot stays one index into them. On the
// six-slot model, n = 8 adds slot 6 from slot 0 and slot 7 from slot 1. The ids are copied too, so
// a repeated slot reads the database rows of its source.
void GrowTest(ScreenRig& rig, std::size_t n) {
    TTestModel& m = rig.model;
    std::vector<std::string>& keys = rig.form->ctx().Student.TestSetKeys;
    for (std::size_t s = kSlots; s < n; ++s) {
        const std::size_t from = s % kSlots;
        m.TestStructure.push_back(m.TestStructure[from]);
        m.PimTaskIds.push_back(m.PimTaskIds[from]);
        m.TaskTypes.push_back(m.TaskTypes[from]);
        m.TaskLinks.push_back(m.TaskLinks[from]);
        m.TaskVariants.push_back(m.TaskVariants[from]);
        m.TaskAnswers.push_back(m.TaskAnswers[from]);
        m.AnswerOrder.push_back(m.AnswerOrder[from]);
        // The single choice and the typed answer start blank. The multiple choice and rank state
        // is copied to keep its length, so it is blank only while the source slot is unanswered.
        m.SingleChoice.push_back(-1);
        m.InputAnswers.emplace_back();
        m.MultiChoice.push_back(m.MultiChoice[from]);
        m.RankChoice.push_back(m.RankChoice[from]);
        m.FreeRanks.push_back(m.FreeRanks[from]);
        m.ShowOrder.push_back(static_cast<std::uint8_t>(s));
        keys.push_back(keys[from]);
    }
}

// GrowTest first makes room in the model; the copied values that describe the task are then
// overwritten by index, while the matching rows go in through the form's own connection. Slot 6
// gets test set 506 and task 106, continuing the numbering of WriteTaskDatabase.
int AddTask(ScreenRig& rig, std::uint8_t type, const QString& html, const std::vector<QString>& options) {
    TTestModel& m = rig.model;
    const int slot = static_cast<int>(m.TestStructure.size());
    GrowTest(rig, static_cast<std::size_t>(slot) + 1);
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "add%05d", slot);  // 8 bytes
    const std::string key = keyText;
    const int tset = 500 + slot, taskId = kTaskIdBase + slot;
    const int nTrue = type == 4 || type == 5 ? static_cast<int>(options.size()) : 0;
    db::Transaction tx(rig.form->taskDb());
    tx.begin();
    // A null QString marks a statement without placeholders. An empty but non-null text still gets
    // both blobs bound, so html and the options must not be null.
    const auto run = [&](const std::string& sql, const QString& text) {
        db::Statement st(tx, sql);
        if (!text.isNull()) {
            st.bindBlob(0, EncryptWithSetKey(key, Unrecode(ToCp1251(text))));
            st.bindBlob(1, std::string());
        }
        st.execute();
    };
    run("insert into t_tsets (id, TaskType, LinkNo, TSetGroupId) values (" + std::to_string(tset) + ", " +
            std::to_string(type) + ", 0, 0)",
        QString());
    run("insert into t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr, HtmlImgCont) values (" +
            std::to_string(taskId) + ", " + std::to_string(tset) + ", 1, " + std::to_string(nTrue) +
            ", ?, ?)",
        html);
    m.TestStructure[slot] = {tset, slot + 1, 1};
    m.TaskTypes[slot] = type;
    // Drops the group copied from the source slot: slot 6 comes from slot 0, which has one, while
    // the new row is stored with group 0.
    m.TaskLinks[slot] = {};
    m.TaskVariants[slot] = {taskId, slot + 1, nTrue, 1, 0, 0};
    m.TaskAnswers[slot].clear();
    m.AnswerOrder[slot].clear();
    for (std::size_t k = 0; k < options.size(); ++k) {
        // Leaves room for 100 options per slot: option 2 of slot 6 is 100602.
        const int id = 100000 + 100 * slot + static_cast<int>(k);
        run("insert into t_answers (id, taskid, TrueFlg, HtmlContCmpr, HtmlImgCont) values (" +
                std::to_string(id) + ", " + std::to_string(taskId) + ", 0, ?, ?)",
            options[k]);
        m.TaskAnswers[slot].push_back({id, 0});
        m.AnswerOrder[slot].push_back(static_cast<std::uint8_t>(k));
    }
    tx.commit();
    m.SingleChoice[slot] = -1;
    m.MultiChoice[slot].assign(options.size(), -1);
    m.RankChoice[slot].assign(nTrue, -1);
    m.FreeRanks[slot].clear();
    for (int k = 0; k < nTrue; ++k) m.FreeRanks[slot].push_back(k + 1);
    rig.form->ctx().Student.TestSetKeys[slot] = key;
    return slot;  // GrowTest shows the slots past the first six in slot order
}

// An unreadable file gives an empty string, not an error; the test that decodes the picture then
// stops at its own check.
std::string PicturePng() {
    QFile f(QStringLiteral(DM_SOURCE_DIR "/demo/pictures/circuit_series.png"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string WriteTaskDatabase(const TempDir& dir) {
    const std::string path = dir.file("tasks.fdb");
    db::Connection c;
    c.create(LocalDb(path));
    for (const std::string& ddl : db::TaskDatabaseDdl()) c.executeImmediate(ddl);
    db::Transaction tx(c);
    tx.begin();
    // Binds the blobs in list order from index 0, so the list must match the question marks in the
    // statement.
    auto run = [&](const std::string& sql, std::initializer_list<std::string> blobs) {
        db::Statement st(tx, sql);
        unsigned i = 0;
        for (const std::string& b : blobs) st.bindBlob(i++, b);
        st.execute();
    };
    for (int s = 0; s < kSlots; ++s) {
        const int tset = 500 + s;
        run("insert into t_tsets (id, TaskType, LinkNo, TSetGroupId) values (" + std::to_string(tset) + ", " +
                std::to_string(kSlotTypes[s]) + ", 0, " + std::to_string(s == 0 ? kGroupId : 0) + ")",
            {});
        const int taskId = kTaskIdBase + s;
        // NTrueAnsw is the rank count of slots 2 and 3. StartedModel repeats these numbers and
        // sizes its rank vectors by them.
        run("insert into t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr, HtmlImgCont) values (" +
                std::to_string(taskId) + ", " + std::to_string(tset) + ", 1, " +
                std::to_string(s == 2   ? 3
                               : s == 3 ? 2
                                        : 0) +
                ", ?, ?)",
            {EncryptWithSetKey(SetKey(s), Unrecode(TaskText(s))), std::string()});
        for (int k = 0; k < OptionCount(s); ++k)
            run("insert into t_answers (id, taskid, TrueFlg, HtmlContCmpr, HtmlImgCont) values (" +
                    std::to_string(kAnswerIdBase + 10 * s + k) + ", " + std::to_string(taskId) + ", 0, ?, ?)",
                {EncryptWithSetKey(SetKey(s), Unrecode(AnswerText(s, k))), std::string()});
    }
    const int preId = 77;
    const std::string pictures =
        kamkit::PackPictures({kamkit::PictureSource{"circuits", "series.png", PicturePng()}}, false);
    // The record id is also the key text, so the id inserted and the one passed to
    // EncryptWithRecordKey must stay the same.
    run("insert into t_tsetgrptasks (id, tsetgroupid, taskno, htmlcontcmpr, htmlimgcont) values (" +
            std::to_string(preId) + ", " + std::to_string(kGroupId) + ", 1, ?, ?)",
        {EncryptWithRecordKey(std::to_string(preId), Unrecode(Preamble())), pictures});
    tx.commit();
    c.detach();
    return path;
}

// Works in two passes because the second sizes the rank vectors from NTrueAnsw, which the first
// one sets. In the choice vectors -1 means nothing chosen.
TTestModel StartedModel() {
    TTestModel m;
    m.TestStructure.resize(kSlots);
    m.PimTaskIds.resize(kSlots);
    m.TaskTypes.assign(std::begin(kSlotTypes), std::end(kSlotTypes));
    m.TaskLinks.resize(kSlots);
    m.TaskLinks[0].TSetGroupId = kGroupId;
    m.TaskVariants.resize(kSlots);
    m.TaskAnswers.resize(kSlots);
    m.AnswerOrder.resize(kSlots);
    for (int s = 0; s < kSlots; ++s) {
        m.TestStructure[s] = {500 + s, s + 1, 1};
        m.TaskVariants[s] = {kTaskIdBase + s, s + 1, s == 2 ? 3 : s == 3 ? 2 : 0, 1, 0, 0};
        for (int k = 0; k < OptionCount(s); ++k) {
            m.TaskAnswers[s].push_back({kAnswerIdBase + 10 * s + k, 0});
            // AnswerOrder maps a display place to a stored option; slot 1 gets 3, 2, 1, 0.
            m.AnswerOrder[s].push_back(static_cast<std::uint8_t>(s == 1 ? OptionCount(s) - 1 - k : k));
        }
    }
    m.ShowOrder = {3, 0, 2, 1, 5, 4};
    m.SingleChoice.assign(kSlots, -1);
    m.InputAnswers.assign(kSlots, std::string());
    m.MultiChoice.resize(kSlots);
    m.RankChoice.resize(kSlots);
    m.FreeRanks.resize(kSlots);
    for (int s = 0; s < kSlots; ++s) {
        m.MultiChoice[s].assign(OptionCount(s), -1);
        const int n = m.TaskVariants[s].NTrueAnsw;
        m.RankChoice[s].assign(n, -1);
        for (int k = 0; k < n; ++k) m.FreeRanks[s].push_back(k + 1);
    }
    return m;
}

TSessionContext ControlContext() {
    TSessionContext c;
    c.StartupOk = true;
    c.PimDbType = std::string("c");  // the literal itself draws a false -Wrestrict of GCC 12 (Release)
    c.ActMode = "lumo";
    c.PimDbDate = 45432.375;
    c.TodayText = "20.05.2024";
    c.Student.UserLogin = "student01";
    c.Student.UserFio = Cp("Иванова Мария Петровна");
    c.Student.TestMode = "total";
    for (int s = 0; s < kSlots; ++s) c.Student.TestSetKeys.push_back(SetKey(s));
    return c;
}

// The database must be complete before attach, and the sink is set before the screen receives the
// services. Mode "ko" also sets the top offset of 50 that moves the answer areas down.
ScreenRig::ScreenRig(int w, int h, const std::string& actMode) : model(StartedModel()) {
    const std::string path = WriteTaskDatabase(dir);
    TSessionContext ctx = ControlContext();
    ctx.ActMode = actMode;
    ctx.TopOffset = actMode == "ko" ? 50 : 0;
    form = TMainForm::WithContext(ctx);
    form->resize(w, h);
    form->taskDb().attach(LocalDb(path));
    form->services().sink = &sink;
    screen = new TestingScreen(form->services(), *form, form->bitmaps(), model, cache);
    form->paintTestingScreen = [this](QPainter& p) { screen->Paint(p); };
}

// The paint hook goes first because it uses screen. The screen is deleted while the form, model
// and cache it refers to still exist, and the database is detached before the members are
// destroyed, dir last.
ScreenRig::~ScreenRig() {
    form->paintTestingScreen = nullptr;
    delete screen;
    form->taskDb().detach();
}

void ScreenRig::Start() {
    screen->GenerateLabels();
    screen->InitMainWindowObjects();
}

// Searches ShowOrder: slot 1 is at position 3 in the started model. Gives -1 for a slot that is
// not there, which ShowPosition cannot take.
int ScreenRig::PositionOfSlot(int slot) const {
    for (std::size_t p = 0; p < model.ShowOrder.size(); ++p)
        if (model.ShowOrder[p] == slot) return static_cast<int>(p);
    return -1;
}

// Sends a mouse click to the middle of the button, so the move runs through the button's own
// handlers. The slot is read back from the model, which lets a caller check that the move took
// place.
int ScreenRig::ShowPosition(int pos) {
    PictureButton* b = screen->navigation().buttons().at(pos);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
    return model.CurrentSlot();
}

// Both sides are brought to one format first, since QImage treats images of different formats as
// unequal even when they look alike.
bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace dm::test
