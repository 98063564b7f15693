// The floor of the move bench: what a minimal client does for a move and for a display. The move's
// save, session check and renewal in one statement and one commit; the display's check and renewal
// in one statement and one commit; the display's rows in one or two reads; the same decoded documents
// laid out and painted once in plain widgets, their pictures decoded from the rows read and kept
// within the product's bound of decoded pictures.
#pragma once

#include <QCache>
#include <QPixmap>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

#include "BenchFloors.h"

namespace dm {
struct TSessionContext;
namespace db {
class Connection;
}  // namespace db
}  // namespace dm

namespace dm::bench {

// The save of the task left, the check that the session is still this station's and the renewal of
// its check value (the value held written again, so that the product's next check holds) in one
// EXECUTE BLOCK, one commit. Throws when the session is not held.
void FloorMove(const TSessionContext& ctx, const SavePlan& p, db::Connection& resDb);
// The display's check and renewal alone, in one statement and one commit. Throws when not held.
void FloorCheck(const TSessionContext& ctx, db::Connection& resDb);

// The rows a display shows, read in one read transaction: the task's text (its group's preamble
// joined to it when grouped), then every option of the task in one read. Their picture containers
// unpacked into `pictures`.
void FloorReads(db::Connection& taskDb, const DisplayPlan& d, TImageCache& pictures);
// Throws unless the floor's reads give the rows the display read: the options of the plan's task are
// those it shows.
void CheckFloorReads(db::Connection& taskDb, const DisplayPlan& d);

// Decoded pictures kept by their bytes (a picture shown again under any name is not decoded again),
// the least recently used going first past the bound.
class FloorPictures {
  public:
    explicit FloorPictures(qsizetype boundBytes) : cache_(boundBytes) {}
    // The picture of that name among the bytes the floor read; null (a miss, counted) when there is none.
    QPixmap get(const QString& name, const TImageCache& bytes);
    int decodings() const { return decodings_; }
    int misses() const { return misses_; }

  private:
    QCache<QByteArray, QPixmap> cache_;
    int decodings_ = 0, misses_ = 0;
};

// What a display shows besides its documents: the task's title, the pictures of the navigation
// buttons (the one left and the one shown change), and the mark beside each option (a check glyph
// or a rank), in the order of the option documents.
struct DisplayMarks {
    QString title;
    QPixmap leftButton, shownButton;
    std::vector<QPixmap> glyphs;    // per option document; null: none
    std::vector<QString> captions;  // per option document; empty: none
};

// One window of plain widgets: a title band and the task text on the left, the instruction and the
// options stacked on the right, each option's mark painted beside its text, and a strip of
// navigation buttons at the bottom of which only those that change are painted.
class FloorPage {
  public:
    FloorPage(QSize size, int buttons, QSize buttonSize);
    ~FloorPage();
    QWidget& window() { return window_; }
    std::chrono::steady_clock::time_point laidOut;  // when the last Show had laid its documents out

    // Lays out and paints the documents of the display at position pos once, its pictures from
    // `pictures`, with its marks.
    void Show(int pos, const DisplayPlan& d, const DisplayMarks& marks, const TImageCache& bytes,
              FloorPictures& pictures);

  private:
    class Doc;
    class Title;
    class Strip;
    QWidget window_;
    std::vector<std::unique_ptr<Doc>> widgets_;
    std::unique_ptr<Title> title_;
    std::unique_ptr<Strip> strip_;
};

}  // namespace dm::bench
