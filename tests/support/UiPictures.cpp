#include "UiPictures.h"

#include <QBuffer>

namespace dm::test {

QByteArray PngBytes(int w, int h, const QColor& fill, QImage::Format format) {
    QImage img(w, h, format);
    img.fill(fill);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

}  // namespace dm::test
