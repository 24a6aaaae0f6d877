/*
 * Pins the accent colours and the host ribbon colours to written-out hex values, so a change in
 * the shade arithmetic shows up as a differing digit. Accents come either from a fixed preset
 * found by id or from a base colour whose darker and editorial shades are computed. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/theme/app_accent.h"
#include "app/theme/identity_colors.h"

namespace wendrake {
namespace {

// Drops the alpha, so opacity has to be checked separately. QColor names use lower-case digits,
// hence the upper-casing to match the tables.
QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

// Any id that is not an exact preset falls to cyan, and so does "custom" without a colour. The
// colour is used only together with the id "custom".
TEST(AppAccent, ResolveTakesPresetsByExactIdAndDerivesCustom) {
  const struct {
    const char* name;
    std::optional<QString> id;
    // 64 bits wide because an opaque ARGB value such as 0xFF3B82F6 does not fit a signed 32-bit
    // integer.
    std::optional<qint64> color;
    const char* expectedId;
    const char* primary;
    const char* primaryDark;
    const char* editorial;
  } cases[] = {
      {"blue preset", QStringLiteral("blue"), std::nullopt, "blue", "#3B82F6", "#2563EB", "#60A5FA"},
      {"ids are case-sensitive", QStringLiteral("Blue"), std::nullopt, "cyan", "#00C0D1", "#009AA8", "#32D5E2"},
      {"no id", std::nullopt, std::nullopt, "cyan", "#00C0D1", "#009AA8", "#32D5E2"},
      {"custom without colour", QStringLiteral("custom"), std::nullopt, "cyan", "#00C0D1", "#009AA8", "#32D5E2"},
      {"custom with colour", QStringLiteral("custom"), qint64{0xFF3B82F6}, "custom", "#3B82F6", "#0B5FE9",
       "#6095EB"},
      {"a preset id ignores a stray colour", QStringLiteral("teal"), qint64{0xFF3B82F6}, "teal", "#14B8A6",
       "#0D9488", "#2DD4BF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AppAccent accent = AppAccent::resolve(c.id, c.color);
    EXPECT_EQ(accent.id, QString::fromLatin1(c.expectedId));
    EXPECT_EQ(hex(accent.primary), c.primary);
    EXPECT_EQ(hex(accent.primaryDark), c.primaryDark);
    EXPECT_EQ(hex(accent.editorialAccent), c.editorial);
  }
}

// The dark shades in the table have 0.8 of the base's HSL lightness: pure red goes from 0.5 to
// 0.4, which is #CC0000, and white from 1 to 0.8, which is #CCCCCC.
TEST(AppAccent, FromBaseDerivesTheDarkAndEditorialShades) {
  const struct {
    QRgb base;
    const char* primaryDark;
    const char* editorial;
  } cases[] = {
      {0xFF3B82F6, "#0B5FE9", "#6095EB"},
      {0xFFFF0000, "#CC0000", "#EA5757"},
      {0xFFFFFFFF, "#CCCCCC", "#A6A6A6"},  // the lightness bound makes it darker than the base
      {0xFF000000, "#000000", "#3B0707"},  // black counts as fully saturated red
      {0xFF00C0D1, "#009AA7", "#2ED6E5"},  // not the cyan preset's fixed shades
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(QColor::fromRgba(c.base)).toStdString());
    const AppAccent accent = AppAccent::fromBase(QColor::fromRgba(c.base));
    EXPECT_EQ(accent.id, "custom");
    EXPECT_EQ(accent.label, "Custom");
    EXPECT_EQ(accent.primary, QColor::fromRgba(c.base));
    EXPECT_EQ(hex(accent.primaryDark), c.primaryDark);
    EXPECT_EQ(hex(accent.editorialAccent), c.editorial);
  }
}

TEST(AppAccent, EqualityIgnoresTheLabel) {
  const AppAccent cyan = AppAccent::defaultAccent();
  // The same primary colour is not enough: the id is "custom" and the shades are computed.
  EXPECT_NE(cyan, AppAccent::fromBase(cyan.primary));
  AppAccent relabelled = cyan;
  relabelled.label = QStringLiteral("Other");
  EXPECT_EQ(relabelled, cyan);
  // Equal accents must hash alike, or lookups in Qt's hash containers would miss them; the label
  // has to stay out of both.
  EXPECT_EQ(qHash(relabelled), qHash(cyan));
  relabelled.primaryDark = QColor(Qt::red);
  EXPECT_NE(relabelled, cyan);
}

TEST(AppAccent, PresetsAreOfferedInOrder) {
  QStringList ids;
  for (const AppAccent& a : AppAccent::presets()) ids << a.id;
  EXPECT_EQ(ids, (QStringList{"cyan", "blue", "violet", "magenta", "rose", "amber", "green", "teal"}));
}

// The hue is the name's hash modulo 360: 691920579 leaves 219. An empty name is valid input and
// gets a hue like any other.
TEST(IdentityColors, HostRibbonIsStablePerName) {
  const struct {
    const char* name;
    const char* dark;
    const char* light;
  } cases[] = {
      {"laptop", "#5F8BDD", "#244889"},  // hash 691920579, hue 219
      {"", "#5FDD8F", "#24894B"},        // hue 143
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(IdentityColors::hostRibbon(QString::fromLatin1(c.name), true)), c.dark);
    EXPECT_EQ(hex(IdentityColors::hostRibbon(QString::fromLatin1(c.name), false)), c.light);
    EXPECT_EQ(IdentityColors::hostRibbon(QString::fromLatin1(c.name), true).alpha(), 255);
  }
}

}  // namespace
}  // namespace wendrake
