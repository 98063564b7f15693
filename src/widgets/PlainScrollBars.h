// Scroll bars of the task views drawn in plain opaque fills.
//
// The default style paints a scroll bar's groove and handle with gradients, scan line by scan line,
// and hands the lines of a tall bar to Qt's painting threads: about a millisecond per paint, spent
// mostly in waiting for them. Plain fills go straight into the window's buffer. Sizes, parts and
// hit tests stay those of the application's style.
#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;

namespace dm {

class PlainScrollBarStyle : public QProxyStyle {
  public:
    PlainScrollBarStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// Gives both scroll bars of the area the plain style (one instance for the whole application).
void UsePlainScrollBars(QAbstractScrollArea& area);

}  // namespace dm
