/*
 * Hashes the prefixed name to a whole-degree hue, then fixes saturation and lightness per theme.
 * With only 360 hues, different names can share a colour; changing the prefix or hash recolours
 * every host.
 */
#include "app/theme/identity_colors.h"

#include "app/theme/hsl_color.h"

namespace wendrake {

namespace {

// 32-bit FNV-1a over the UTF-16 code units.
quint32 stableHash(const QString& text) {
  quint32 hash = 0x811C9DC5u;
  for (QChar unit : text) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

QColor IdentityColors::hostRibbon(const QString& hostName, bool dark) {
  const double hue = static_cast<double>(stableHash(QStringLiteral("host::") + hostName) % 360u);
  return HslColor{hue, dark ? 0.65 : 0.58, dark ? 0.62 : 0.34, 1.0}.toColor();
}

}  // namespace wendrake
