/*
 * Does the work of a move to another task with as little code as possible: the save or the bare
 * session check on the results file, the reads of the task, the decoding of its pictures, and a
 * page of plain widgets. FloorReads fills an image cache; FloorPage::Show lays out the plan's HTML
 * and, through FloorPictures, turns streams from such a cache into pixmaps as the documents ask
 * for them. CheckFloorReads stands apart from the move: it proves that the shorter statements
 * return what the display's own statements return.
 */
#include "MoveFloor.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "assembly/TestModel.h"
#include "common/SessionContext.h"
#include "content/TaskContent.h"
#include "db/Database.h"
#include "screen/TaskDisplay.h"
#include "screen/forms/TestingScreen.h"

namespace dm::bench {

namespace {

// One block for the whole move. The session row's update is the check (it finds the row only while
// it is this station's and open), the save of the time left and the renewal; nothing else is written
// when it finds none. The text depends on the type and the number of answer rows only, so each shape
// is prepared once per connection.
constexpr char kFloorCheckSql[] =
    "execute block (f bigint = ?, sv integer = ?, nv integer = ?) returns (held integer) as begin "
    "update r_fios set session_id=:nv where id=:f and finished='n' and session_id=:sv; "
    "held = row_count; suspend; end";

constexpr char kTaskSql[] = "select HtmlImgCont, HtmlContCmpr from t_tasks where id=?";
// One read in place of two: the preamble is found through the task's set and task number. The
// aliases are needed because both tables use the same column names. The joins are inner, so a task
// without a preamble gives no row.
constexpr char kGroupedTaskSql[] =
    "select t.HtmlImgCont, t.HtmlContCmpr, g.htmlimgcont as gimg, g.htmlcontcmpr as ghtml from t_tasks t "
    "join t_tsets s on s.id=t.tsetid join t_tsetgrptasks g on g.tsetgroupid=s.tsetgroupid and "
    "g.taskno=t.taskno where t.id=?";
// All options in one read, without an order: a caller must not rely on the sequence of the rows.
constexpr char kOptionsSql[] = "select id, HtmlImgCont, HtmlContCmpr from t_answers where taskid=?";

// Runs a statement whose one parameter is an id, inside the caller's transaction, and returns its
// rows.
std::vector<db::Row> Read(db::Transaction& tx, const char* sql, std::int64_t id) {
    db::Statement st(tx, sql, db::Prep::Cached);
    st.bindInt(0, id);
    return st.query();
}

}  // namespace

void FloorMove(const TSessionContext& ctx, const SavePlan& p, db::Connection& resDb) {
    // The held value written back, so that the product's next check still holds.
    SavePlan renewing = p;
    // Set in a copy, as the plan is const. It has to be non-zero, because zero tells the save not
    // to renew.
    renewing.renewTo = ctx.SessionCheckValue;
    FloorSave(ctx, renewing, resDb);
}

// The held value is bound twice, as the one to find and the one to write: with 41 held, the row
// goes from 41 to 41. No row found gives held = 0, and CommitHeld throws.
void FloorCheck(const TSessionContext& ctx, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    db::Statement st(tx, kFloorCheckSql, db::Prep::Cached);
    st.bindInt(0, ctx.ResFioId);
    st.bindInt(1, ctx.SessionCheckValue);
    st.bindInt(2, ctx.SessionCheckValue);
    CommitHeld(tx, st);
}

void FloorReads(db::Connection& taskDb, const DisplayPlan& d, TImageCache& pictures) {
    // Cleared first, so that a picture of the task before cannot be found under a name this task
    // uses.
    pictures.clear();
    db::Transaction tx(taskDb);
    tx.begin();
    const std::vector<db::Row> task = Read(tx, d.grouped ? kGroupedTaskSql : kTaskSql, d.taskId);
    // Also stops a grouped plan whose joins found no preamble.
    if (task.size() != 1) throw std::runtime_error("the floor read no task row");
    // Only the pictures are unpacked; the texts are selected but not decoded here, since the plan
    // carries the HTML. Task, preamble and options share one cache.
    ParseImageContainer(task.front().blob("HtmlImgCont"), pictures);
    if (d.grouped) ParseImageContainer(task.front().blob("gimg"), pictures);
    for (const db::Row& option : Read(tx, kOptionsSql, d.taskId))
        ParseImageContainer(option.blob("HtmlImgCont"), pictures);
    tx.commit();
}

void CheckFloorReads(db::Connection& taskDb, const DisplayPlan& d) {
    db::Transaction tx(taskDb);
    tx.begin();
    // The values of the display's own statements, row by row.
    const auto fail = [&d](const char* what) {
        throw std::runtime_error(std::string("the floor reads another ") + what + " for task " +
                                 std::to_string(d.taskId));
    };
    // Compares text and picture blobs whole; each side names its own columns because the grouped
    // read uses aliases.
    const auto same = [](const db::Row& a, const char* ah, const char* ai, const db::Row& b, const char* bh,
                         const char* bi) { return a.blob(ah) == b.blob(bh) && a.blob(ai) == b.blob(bi); };
    const db::Row task = Read(tx, d.grouped ? kGroupedTaskSql : kTaskSql, d.taskId).at(0);
    if (!same(task, "HtmlContCmpr", "HtmlImgCont", Read(tx, kTaskContentSql, d.taskId).at(0), "HtmlContCmpr",
              "HtmlImgCont"))
        fail("task row");
    if (d.grouped && !same(task, "ghtml", "gimg", Read(tx, kTaskPreambleSql, d.taskId).at(0), "htmlcontcmpr",
                           "htmlimgcont"))
        fail("preamble");
    std::vector<std::int32_t> read, shown = d.answerIds;
    for (const db::Row& option : Read(tx, kOptionsSql, d.taskId)) {
        read.push_back(option.int32("id"));
        if (!same(option, "HtmlContCmpr", "HtmlImgCont",
                  Read(tx, kAnswerContentSql, option.int32("id")).at(0), "HtmlContCmpr", "HtmlImgCont"))
            fail("option row");
    }
    tx.commit();
    // Sorted on both sides, as the plan holds display order and the read has none: 12, 10, 11
    // shown matches 10, 11, 12 read, while a missing or extra id still differs.
    std::sort(read.begin(), read.end());
    std::sort(shown.begin(), shown.end());
    if (read != shown)
        throw std::runtime_error("the floor's options of task " + std::to_string(d.taskId) +
                                 " are not those the display shows");
}

QPixmap FloorPictures::get(const QString& name, const TImageCache& bytes) {
    const QByteArray* stream = CachedImageStream(bytes, name.toStdString());
    if (!stream) {
        ++misses_;
        return QPixmap();
    }
    // The key is the stream's bytes, not the name, so equal names with different pictures stay
    // apart and one picture under two names is decoded once.
    if (const QPixmap* kept = cache_.object(*stream)) return *kept;
    ++decodings_;
    QImage img;
    auto* pm = new QPixmap;
    // A stream that does not decode leaves a null pixmap, which is kept too, so it is not tried
    // again while it stays in the cache.
    if (img.loadFromData(*stream)) *pm = QPixmap::fromImage(std::move(img));
    // Copied before the insert: the cache takes ownership of pm and may delete it at once when its
    // cost is above the limit.
    const QPixmap result = *pm;
    // The cost is in bytes, pixels plus key: 300 by 200 at 32 bits is 240000 and the stream's
    // length.
    cache_.insert(*stream, pm, qsizetype{pm->width()} * pm->height() * pm->depth() / 8 + stream->size());
    return result;
}

// A plain widget painting one document, its option's mark in a margin on its left.
class FloorPage::Doc : public QWidget {
  public:
    static constexpr int kMargin = 30;
    explicit Doc(QWidget* parent) : QWidget(parent) {
        // Qt then does not clear the background, so the paint has to fill the whole widget itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        doc.setDefaultFont(ViewerFont());  // the font the task views give their documents
    }
    class Document : public QTextDocument {
      public:
        // Must be set before the HTML is, because loading a picture calls it unconditionally.
        std::function<QPixmap(const QString&)> picture;

      protected:
        QVariant loadResource(int type, const QUrl& name) override {
            if (type != QTextDocument::ImageResource) return QVariant();
            QString key = name.path();
            if (key.isEmpty()) key = name.toString();
            if (QPixmap pm = picture(key); !pm.isNull()) return pm;
            // A valid blank picture is returned for a missing one, since an invalid result would
            // make Qt draw its own placeholder.
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
    } doc;
    QPixmap glyph;
    QString caption;
    bool marked = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (marked) {
            if (!glyph.isNull()) p.drawPixmap(4, 4, glyph);
            if (!caption.isEmpty()) p.drawText(QRect(0, 0, kMargin, 24), Qt::AlignCenter, caption);
            // Moves the document clear of the mark; Show widens a marked widget by the same
            // margin.
            p.translate(kMargin, 0);
        }
        doc.drawContents(&p);
    }
};

// The task's title on its band.
class FloorPage::Title : public QWidget {
  public:
    explicit Title(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    QString text;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x33, 0x66, 0x99));
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

// The navigation buttons in rows; a paint draws the buttons its region meets.
class FloorPage::Strip : public QWidget {
  public:
    Strip(QWidget* parent, int buttons, QSize size) : QWidget(parent), pictures(buttons), size_(size) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // With a parent 1000 wide and buttons 48 wide, 1000 / 50 = 20 per row. The minimum of 1
        // keeps the divisions by perRow_ defined in a narrow window.
        perRow_ = std::max(1, parent->width() / (size.width() + 2));
        resize(parent->width(), (buttons / perRow_ + 1) * (size.height() + 2));
    }
    std::vector<QPixmap> pictures;
    // At 20 per row, button 23 sits in column 3 of the second row.
    QRect at(int i) const {
        return QRect(QPoint((i % perRow_) * (size_.width() + 2), (i / perRow_) * (size_.height() + 2)),
                     size_);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(0xE2, 0xE8, 0xF8));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const QRect r = at(static_cast<int>(i));
            // Tested against the region, not its bounding rectangle, which would take in the
            // buttons between two distant updated ones.
            if (e->region().intersects(r) && !pictures[i].isNull()) p.drawPixmap(r.topLeft(), pictures[i]);
        }
    }

  private:
    QSize size_;
    int perRow_ = 1;
};

FloorPage::FloorPage(QSize size, int buttons, QSize buttonSize) {
    // Sized before the children are made: the strip takes its width, and from it its rows and
    // height, from the parent.
    window_.resize(size);
    title_ = std::make_unique<Title>(&window_);
    title_->setGeometry(0, 0, size.width() / 2, 26);
    strip_ = std::make_unique<Strip>(&window_, buttons, buttonSize);
    strip_->move(0, size.height() - strip_->height());
    window_.show();
}

// Defined here, where the nested widget classes are complete, as their unique_ptr members need for
// deletion.
FloorPage::~FloorPage() = default;

// Needs pos within the strip's buttons, no more glyphs than pieces and a caption for each glyph.
void FloorPage::Show(int pos, const DisplayPlan& d, const DisplayMarks& marks, const TImageCache& bytes,
                     FloorPictures& pictures) {
    title_->text = marks.title;
    title_->update();
    // The button left is taken to be the one before pos, wrapping round: of 20 buttons, pos 5
    // leaves 4 and pos 0 leaves 19.
    const int left =
        (pos + static_cast<int>(strip_->pictures.size()) - 1) % static_cast<int>(strip_->pictures.size());
    strip_->pictures[static_cast<std::size_t>(left)] = marks.leftButton;
    strip_->pictures[static_cast<std::size_t>(pos)] = marks.shownButton;
    strip_->update(strip_->at(left));
    strip_->update(strip_->at(pos));
    // The options are the last pieces, one glyph each: six pieces with four glyphs make piece 2
    // the first option.
    const std::size_t firstOption = d.pieces.size() - marks.glyphs.size();
    int top = 0;
    for (std::size_t i = 0; i < d.pieces.size(); ++i) {
        if (i == widgets_.size()) widgets_.push_back(std::make_unique<Doc>(&window_));
        Doc& w = *widgets_[i];
        // Holds pointers to the caller's cache and store, so both must live as long as this
        // document may ask for pictures. Set before setHtml for the same reason.
        w.doc.picture = [b = &bytes, kept = &pictures](const QString& name) { return kept->get(name, *b); };
        // Laid out once, at its width: the text it replaces is not laid out again at the new width.
        if (w.doc.textWidth() != d.pieces[i].width) {
            w.doc.clear();
            w.doc.setTextWidth(d.pieces[i].width);
        }
        w.doc.setHtml(d.pieces[i].html);
        w.marked = i >= firstOption;
        if (w.marked) {
            w.glyph = marks.glyphs[i - firstOption];
            w.caption = marks.captions[i - firstOption];
        }
        // Asking for the size forces the layout; rounding up keeps a fractional last line from
        // being cut.
        const int h = static_cast<int>(std::ceil(w.doc.size().height()));
        const int width = static_cast<int>(d.pieces[i].width) + (w.marked ? Doc::kMargin : 0);
        // The first piece goes under the title band on the left; the others stack in the right
        // half, so only they advance top.
        if (i == 0)
            w.setGeometry(0, 26, width, h);
        else
            w.setGeometry(window_.width() / 2, top, width, h);
        if (i > 0) top += h;
        w.show();
        w.update();
    }
    // Widgets beyond this task's pieces are hidden, not destroyed, and a later task with more
    // pieces reuses them.
    for (std::size_t i = d.pieces.size(); i < widgets_.size(); ++i) widgets_[i]->hide();
    // Taken between layout and painting: the updates asked for above are only delivered by
    // processEvents, before Show returns.
    laidOut = std::chrono::steady_clock::now();
    QApplication::processEvents();
}

}  // namespace dm::bench
