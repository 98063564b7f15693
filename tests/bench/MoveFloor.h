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

// One window of plain document widgets: the task text on the left, the rest stacked on the right.
class FloorPage {
  public:
    explicit FloorPage(QSize size);
    ~FloorPage();
    QWidget& window() { return window_; }

    // Lays out and paints the documents of a display once, its pictures from `pictures`.
    void Show(const DisplayPlan& d, const TImageCache& bytes, FloorPictures& pictures);

  private:
    class Doc;
    QWidget window_;
    std::vector<std::unique_ptr<Doc>> widgets_;
};

}  // namespace dm::bench
