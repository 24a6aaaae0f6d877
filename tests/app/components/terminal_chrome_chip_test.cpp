// The terminal chrome chip: its shapes, colours by precedence, badge, progress and tap.
#include "app/components/terminal_chrome_chip.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Checks the chip from its spec to its size, colours, texts and painted pixels. The colour rules
// are free functions and are tested without a widget, while layout and taps need a real chip.
// Mounted chips are left to the harness, and the unmounted ones are deleted by hand.
TEST(TerminalChromeChip, ShapesColoursAndLabels) {
  testing::WidgetHarness harness;
  const ThemeData theme = AppTheme::dark();
  TerminalChromeChipSpec iconOnly;
  iconOnly.icon = Glyph::terminal;
  auto* square = harness.mount(new TerminalChromeChip(iconOnly));
  square->applyTheme(theme);
  EXPECT_EQ(square->sizeHint(), QSize(28, 28));
  // Comparing rgb() leaves out the alpha, so the dimming needs its own check on the next line.
  EXPECT_EQ(square->colors().foreground.rgb(), theme.colors.onSurface.rgb()) << "dimmed on-surface";
  EXPECT_LT(square->colors().foreground.alphaF(), 1.0);
  EXPECT_TRUE(square->toolTip().isEmpty());
  EXPECT_TRUE(square->accessibleLabel().isEmpty());

  TerminalChromeChipSpec toned = iconOnly;
  // Each step adds a stronger source and keeps the weaker ones set, so every check proves
  // precedence and not just a single colour.
  toned.tone = ChipTone::amber;
  EXPECT_EQ(chipColors(toned, theme).foreground.rgba(), 0xFFF59E0B);
  toned.color = QColor::fromRgba(0xFF112233);
  EXPECT_EQ(chipColors(toned, theme).foreground.rgba(), 0xFF112233u) << "colour wins over tone";
  toned.selected = true;
  EXPECT_EQ(chipColors(toned, theme).foreground, theme.colors.primary) << "selected wins over both";
  TerminalChromeChipSpec danger;
  danger.tone = ChipTone::danger;
  // Danger takes the error colour passed in, where amber above gives a fixed value.
  EXPECT_EQ(chipAccent(danger, theme.colors.error), theme.colors.error);

  TerminalChromeChipSpec labelled = iconOnly;
  labelled.label = QString(200, QLatin1Char('x'));
  auto* longChip = new TerminalChromeChip(labelled);
  EXPECT_TRUE(longChip->shownLabel().endsWith(QChar(0x2026))) << "cut beyond 220";
  // The parts add up to 258, and the extra 1 leaves room for rounding the text width.
  EXPECT_LE(longChip->sizeHint().width(), 8 + 16 + 6 + 220 + 8 + 1);
  EXPECT_EQ(longChip->sizeHint().height(), 28);
  // Only the drawn label is cut. The accessible one keeps all 200 characters.
  EXPECT_EQ(longChip->accessibleLabel(), labelled.label) << "the label when no tooltip";
  delete longChip;

  auto* custom = new TerminalChromeChip(TerminalChromeChipSpec{});
  auto* content = new QLabel(QStringLiteral("plugin content that is rather wide"));
  custom->setSpec([] {
    TerminalChromeChipSpec s;
    s.contentMaxWidth = 120;
    return s;
  }());
  custom->setContent(content);
  EXPECT_LE(custom->sizeHint().width(), 120);
  EXPECT_GE(custom->sizeHint().height(), 28);
  delete custom;
}

TEST(TerminalChromeChip, BadgeProgressAndTap) {
  testing::WidgetHarness harness;
  TerminalChromeChipSpec spec;
  spec.icon = Glyph::folder;
  spec.label = QStringLiteral("Files");
  spec.progress = 0.5;
  spec.badgeCount = 1;
  auto* chip = harness.mount(new TerminalChromeChip(spec));
  chip->resize(chip->sizeHint());
  chip->applyTheme(AppTheme::dark());
  const QImage picture = chip->grab().toImage();
  // Left of the fill edge is tinted, right of it is not.
  const QColor left = picture.pixelColor(int(chip->width() * 0.25), chip->height() - 4);
  const QColor right = picture.pixelColor(int(chip->width() * 0.75), chip->height() - 4);
  EXPECT_NE(left, right);

  int taps = 0;
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_EQ(taps, 0) << "no tap action: not tappable";
  // Whether the chip can be tapped follows from the handler alone, so the same chip starts to
  // respond once one is set.
  chip->setOnTap([&] { ++taps; });
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(chip->accessibleDescription(), QStringLiteral("button"));
}

}  // namespace
}  // namespace wendrake
