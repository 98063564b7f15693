// Pictures decoded once and kept by their bytes: a view asking again for the same bytes, under any
// name and in any later display, gets the picture decoded before. The oldest pictures go first once
// the kept pixels and bytes pass the bound.
#pragma once

#include <QByteArray>
#include <QCache>
#include <QPixmap>

namespace dm {

class DecodedPictures {
  public:
    static constexpr qsizetype kDefaultBound = 32 * 1024 * 1024;

    explicit DecodedPictures(qsizetype boundBytes = kDefaultBound);

    // The picture the bytes hold; a null pixmap when they hold none (remembered as well).
    QPixmap Decode(const QByteArray& bytes);

    // Real decodings so far (a kept picture is not decoded again).
    int decodings() const { return decodings_; }
    int count() const { return static_cast<int>(cache_.count()); }
    // What the kept pictures cost: their pixels' bytes and the bytes they were decoded from.
    qsizetype cost() const { return cache_.totalCost(); }
    qsizetype bound() const { return cache_.maxCost(); }
    void clear() { cache_.clear(); }

  private:
    QCache<QByteArray, QPixmap> cache_;  // keyed by the bytes themselves, so equal keys are equal bytes
    int decodings_ = 0;
};

}  // namespace dm
