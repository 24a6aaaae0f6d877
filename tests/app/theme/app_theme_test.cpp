/*
 * Checks the built themes, their text styles and the card and chip skins. Themes read the accent
 * from DesignColors, which is shared by the whole process, at the moment they are built, and
 * afterwards keep their colours as plain values. A new accent must therefore be set before the
 * theme is built. The skin functions instead take their colours or theme as arguments.
 */
#include <gtest/gtest.h>

#include "app/theme/app_accent.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "app/theme/identity_skin.h"

namespace wendrake {
namespace {

QString hexOf(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

// Resets the shared accent on both sides of each test, because one of them sets it to blue. The
// tests without this fixture also build themes and would otherwise pick up the leftover.
class AppThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { DesignColors::reset(); }
  void TearDown() override { DesignColors::reset(); }
};

TEST_F(AppThemeTest, ThemesTakeTheAccentWhenTheyAreBuilt) {
  EXPECT_EQ(hexOf(AppTheme::dark().colors.primary), "#32D5E2");
  EXPECT_EQ(hexOf(AppTheme::light().colors.primary), "#009AA8");

  // Taken before the accent changes, to show that a built theme does not follow later changes.
  const ThemeData before = AppTheme::dark();
  const AppAccent blue = AppAccent::resolve(QStringLiteral("blue"), std::nullopt);
  DesignColors::set(blue.primary, blue.primaryDark, blue.editorialAccent);

  EXPECT_EQ(hexOf(before.colors.primary), "#32D5E2");  // an old theme keeps its colours
  const ThemeData dark = AppTheme::dark();
  // Each place uses a different shade of the accent: the dark theme's primary is the editorial
  // one, the raised button takes the plain primary, and the light theme takes the dark shade.
  EXPECT_EQ(hexOf(dark.colors.primary), "#60A5FA");
  EXPECT_EQ(hexOf(dark.textField.focusedBorder.color), "#60A5FA");
  EXPECT_EQ(hexOf(*dark.raisedButton.background), "#3B82F6");
  EXPECT_EQ(hexOf(AppTheme::light().colors.primary), "#2563EB");
  EXPECT_EQ(hexOf(AppTheme::light().textField.focusedBorder.color), "#2563EB");
}

TEST_F(AppThemeTest, DarkAndLightDifferWhereTheyShould) {
  const ThemeData dark = AppTheme::dark();
  const ThemeData light = AppTheme::light();
  EXPECT_FALSE(dark.switches.has_value());
  ASSERT_TRUE(light.switches.has_value());
  EXPECT_EQ(light.switches->trackOn, withOpacity(DesignColors::primary(), 0.3));
  EXPECT_EQ(dark.floatingButton.elevation, 0);
  EXPECT_EQ(light.floatingButton.elevation, 2);
  EXPECT_EQ(dark.floatingButton.foreground, QColor(Qt::black));
  EXPECT_EQ(light.floatingButton.foreground, QColor(Qt::white));
  EXPECT_EQ(hexOf(dark.snackBar.action), hexOf(DesignColors::primary()));
  EXPECT_EQ(hexOf(light.snackBar.action), hexOf(DesignColors::primaryDark()));
  EXPECT_EQ(hexOf(dark.text.bodyMedium.color.value()), "#F1F4EF");
  EXPECT_EQ(hexOf(light.text.displayLarge.color.value()), "#131716");
  EXPECT_FALSE(dark.text.labelLarge.color.has_value());
  // 0x32D5E2 is the default accent's editorial shade, the same one the dark theme uses as its
  // primary.
  EXPECT_EQ(dark.colors.primaryContainer, withOpacity(QColor(0x32, 0xD5, 0xE2), 0.18));
}

TEST_F(AppThemeTest, SemiStylesOfTheSmallSizesAreMedium) {
  EXPECT_EQ(AppTheme::jetBrainsMono9Semi().weight, 500);
  EXPECT_EQ(AppTheme::jetBrainsMono10Semi().weight, 500);
  EXPECT_EQ(AppTheme::jetBrainsMono11Semi().weight, 600);
  // The family is not the one the method name suggests: size 13 gives Inter and the bold 18 gives
  // Inter Tight.
  EXPECT_EQ(AppTheme::spaceGrotesk13().family, "Inter");
  EXPECT_EQ(AppTheme::spaceGrotesk18Bold().family, "Inter Tight");
}

// Emphasis above 1 acts as 1, so 3 and 1 give equal skins. A weight of 0 does not remove the
// border: 0.2 remains on a plain card and 0.6 on a hero card.
TEST(IdentitySkin, CardSkinClampsEmphasisAndWeight) {
  const QColor surface(0x1A, 0x1A, 0x21);
  const QColor identity(0xFF, 0x00, 0x00);
  EXPECT_EQ(identityCardSkin(surface, identity, false, 3), identityCardSkin(surface, identity, false, 1));
  EXPECT_DOUBLE_EQ(identityCardSkin(surface, identity, false, 0.5, 0).borderWidth, 0.2);
  EXPECT_DOUBLE_EQ(identityCardSkin(surface, identity, true, 0.5, 0).borderWidth, 0.6);

  const BoxDecoration hero = identityCardSkin(surface, identity, true, 0);
  // Even at emphasis 0 a hero card has 18% of the identity colour mixed in: the red channel goes
  // from 26 to about 67.
  EXPECT_EQ(hero.fill, lerpColor(surface, identity, 0.18));
  EXPECT_EQ(hero.radius, 12);
  const BoxDecoration plain = identityCardSkin(surface, identity, false, 1);
  // Only the alpha is compared here, so the mixed colour of a plain card's fill is left open.
  EXPECT_EQ(plain.fill->alpha(), withOpacity(identity, 0.96).alpha());
  EXPECT_EQ(plain.borderColor, withOpacity(identity, 0.55));
  EXPECT_EQ(plain.radius, 9);
}

// Without an identity colour the chip has no fill and borrows the theme's outline and text colours
// at reduced opacity. A colour also raises the text weight from 400 to 600.
TEST(IdentitySkin, ChipWithoutColourUsesTheOutline) {
  const ThemeData dark = AppTheme::dark();
  const BoxDecoration chip = identityChipSkin(dark, std::nullopt);
  EXPECT_FALSE(chip.fill.has_value());
  EXPECT_EQ(chip.borderColor, withOpacity(dark.colors.outline, 0.4));
  EXPECT_EQ(chip.radius, 4);
  const TextStyle text = identityChipTextStyle(dark, std::nullopt);
  EXPECT_EQ(text.weight, 400);
  EXPECT_EQ(text.color, withOpacity(dark.colors.onSurface, 0.7));
  EXPECT_EQ(identityChipTextStyle(dark, QColor(Qt::red)).weight, 600);
  EXPECT_EQ(hexOf(identityCardSurface(AppTheme::light())), "#FDFDF8");
}

}  // namespace
}  // namespace wendrake
