#include "widgets/FitText.h"

#include <QFontMetrics>
#include <algorithm>

namespace dm {

QFont CondensedToFit(const QFont& font, const QString& text, int room) {
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance <= room || advance <= 0 || room <= 0) return font;
    QFont f = font;
    // The advance scales with the stretch up to rounding: start there and narrow by a step as needed.
    for (int stretch = std::max(kMinStretch, 100 * room / advance); stretch >= kMinStretch; --stretch) {
        f.setStretch(stretch);
        if (QFontMetrics(f).horizontalAdvance(text) <= room) break;
    }
    return f;
}

}  // namespace dm
