// Pictures for the window tests.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace dm::test {

// The bytes of a PNG picture of one colour.
QByteArray PngBytes(int w, int h, const QColor& fill, QImage::Format format = QImage::Format_ARGB32);

}  // namespace dm::test
