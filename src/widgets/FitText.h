// A font narrowed so that a text fits the room it is drawn in.
#pragma once

#include <QFont>
#include <QString>

namespace dm {

// The font as it is when the text's advance is at most room pixels; otherwise the same font condensed
// (down to kMinStretch per cent) until it is, or as far as it goes.
QFont CondensedToFit(const QFont& font, const QString& text, int room);

inline constexpr int kMinStretch = 60;

}  // namespace dm
