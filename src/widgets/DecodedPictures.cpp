#include "widgets/DecodedPictures.h"

#include <QImage>

namespace dm {

DecodedPictures::DecodedPictures(qsizetype boundBytes) : cache_(boundBytes) {}

QPixmap DecodedPictures::Decode(const QByteArray& bytes) {
    if (const QPixmap* kept = cache_.object(bytes)) return *kept;
    ++decodings_;
    QImage img;
    auto* pm = new QPixmap;
    // Kept as a pixmap: layouts and paints then use it as it is, without converting it each time.
    if (img.loadFromData(bytes)) *pm = QPixmap::fromImage(std::move(img));
    const QPixmap result = *pm;
    const qsizetype pixels = pm->isNull() ? 0 : qsizetype{pm->width()} * pm->height() * pm->depth() / 8;
    // A picture beyond the whole bound is not kept (the cache deletes it at once).
    cache_.insert(bytes, pm, pixels + bytes.size());
    return result;
}

}  // namespace dm
