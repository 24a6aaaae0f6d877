/*
 * Holds the preset accents, turns a stored choice back into an accent and derives a custom one
 * from a single colour. Resolving tries the custom id, then the presets, and ends at the default,
 * so it yields an accent for any input.
 */
#include "app/theme/app_accent.h"

#include <algorithm>

#include "app/theme/hsl_color.h"

namespace wendrake {

namespace {

AppAccent preset(const char* id, const char* label, QRgb primary, QRgb dark, QRgb editorial) {
  return {QString::fromLatin1(id), QString::fromLatin1(label), QColor::fromRgb(primary), QColor::fromRgb(dark),
          QColor::fromRgb(editorial)};
}

}  // namespace

const std::vector<AppAccent>& AppAccent::presets() {
  static const std::vector<AppAccent> all{
      preset("cyan", "Cyan", 0xFF00C0D1, 0xFF009AA8, 0xFF32D5E2),
      preset("blue", "Blue", 0xFF3B82F6, 0xFF2563EB, 0xFF60A5FA),
      preset("violet", "Violet", 0xFF8B5CF6, 0xFF7C3AED, 0xFFA78BFA),
      preset("magenta", "Magenta", 0xFFE0529C, 0xFFC8367F, 0xFFF06FB0),
      preset("rose", "Rose", 0xFFF43F5E, 0xFFE11D48, 0xFFFB7185),
      preset("amber", "Amber", 0xFFF59E0B, 0xFFD97706, 0xFFFBBF24),
      preset("green", "Green", 0xFF22C55E, 0xFF16A34A, 0xFF4ADE80),
      preset("teal", "Teal", 0xFF14B8A6, 0xFF0D9488, 0xFF2DD4BF),
  };
  return all;
}

const AppAccent& AppAccent::defaultAccent() { return presets().front(); }

AppAccent AppAccent::resolve(const std::optional<QString>& id, const std::optional<qint64>& customArgb) {
  // "custom" without a colour fails this test, matches no preset below and so ends as the default.
  if (id && *id == QLatin1String(kCustomId) && customArgb) {
    // Keeps the low 32 bits, and fromRgba keeps their alpha, which fromRgb would replace with
    // opaque.
    return fromBase(QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(*customArgb))));
  }
  if (id) {
    for (const AppAccent& accent : presets()) {
      if (accent.id == *id) return accent;
    }
  }
  return defaultAccent();
}

AppAccent AppAccent::fromBase(const QColor& base) {
  const HslColor hsl = HslColor::fromColor(base);
  HslColor dark = hsl;
  // A base lightness of 0.5 gives 0.4 here and 0.63 for the editorial shade. That shade stops at
  // 0.65, so a base of 0.8 gets an editorial colour darker than itself.
  dark.lightness = std::clamp(0.8 * hsl.lightness, 0.0, 1.0);
  HslColor editorial = hsl;
  editorial.saturation = std::clamp(hsl.saturation, 0.0, 0.78);
  editorial.lightness = std::clamp(hsl.lightness + 0.13, 0.0, 0.65);
  return {QString::fromLatin1(kCustomId), QStringLiteral("Custom"), base.toRgb(), dark.toColor(), editorial.toColor()};
}

size_t qHash(const AppAccent& accent, size_t seed) {
  // Leaves out the label as operator== does, because equal accents must hash alike.
  return qHashMulti(seed, accent.id, accent.primary.rgba(), accent.primaryDark.rgba(), accent.editorialAccent.rgba());
}

// Widened from unsigned, so an opaque colour stays positive: 0xFF00C0D1 gives 4278239441.
qint64 argbValue(const QColor& color) { return static_cast<qint64>(static_cast<quint32>(color.rgba())); }

}  // namespace wendrake
