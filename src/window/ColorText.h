// The window's colours as text and as Qt colours. The text is six hexadecimal digits in web order
// (red, green, blue), while a TColor keeps red in its lowest byte, so both conversions swap bytes.
#pragma once

#include <QColor>
#include <QString>

#include "Graphics.h"

// Six upper-case hex digits of the colour's RGB; system colours are resolved first, and clNone
// gives its three low bytes, FFFFFF.
QString ColorToHex(TColor color);

// clNone for a text shorter than six characters; the fallback when any of the first six is not a
// hex digit; otherwise the colour written. Characters after the sixth are ignored.
TColor HexToColor(const QString& text, TColor fallback);

// The colour as it is painted (system colours resolved, clNone white), and back.
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
