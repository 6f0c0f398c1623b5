#include "ColorText.h"

#include <optional>

namespace {

std::optional<int> HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  return std::nullopt;
}

}  // namespace

QString ColorToHex(TColor color) {
  const uint32_t rgb = ColorToRGB(color);
  const auto red = static_cast<int>(rgb & 0xFF);
  const auto green = static_cast<int>((rgb >> 8) & 0xFF);
  const auto blue = static_cast<int>((rgb >> 16) & 0xFF);
  return QString::asprintf("%.2X%.2X%.2X", red, green, blue);
}

TColor HexToColor(const QString& text, TColor fallback) {
  if (text.size() < 6) return clNone;
  int rgb = 0;  // 0xRRGGBB as written
  for (int i = 0; i < 6; ++i) {
    const std::optional<int> digit = HexDigit(text[i]);
    if (!digit) return fallback;
    rgb = rgb * 16 + *digit;
  }
  const int red = (rgb >> 16) & 0xFF;
  const int green = (rgb >> 8) & 0xFF;
  const int blue = rgb & 0xFF;
  return red | green << 8 | blue << 16;
}

QColor ToQColor(TColor color) {
  const uint32_t rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return color.red() | color.green() << 8 | color.blue() << 16;
}
