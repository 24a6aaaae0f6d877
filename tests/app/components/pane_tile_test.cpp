// The pane tile's tables and rules (command icon and colour, window badge, status,
// sheen phase) and its pictures idle and working.
#include "app/components/pane_tile.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/components/pane_command_style.h"
#include "app/models/agent_registry.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Checks the rules that prepare a pane tile's content, then feeds their results into two real
// tiles. Command names become icons and accent colours, window names are tested for a badge, and
// activity times become status text. The sheen helpers turn a tile width and a position into a
// moving band. The last test paints an idle and a working tile side by side, switches reduced
// motion on and taps the idle one.
TEST(PaneCommandStyle, IconsAndColoursFollowTheRegistryThenTheTablesThenTheHash) {
  const AgentRegistryTables registry = AgentRegistryTables::builtIn();
  struct Row {
    std::optional<QString> command;
    Glyph icon;
    QRgb colour;
  };
  // A colour of 0 marks a row whose colour is not compared. Matching ignores case for "Vim" and
  // accepts a version suffix, as in "python3.12". The "abc" row is in no table and takes its
  // colour from the hash.
  const Row rows[] = {
      {QStringLiteral("Vim"), Glyph::editNote, 0xFF019733},
      {QStringLiteral("nano"), Glyph::editNote, 0},  // edit icon, hashed colour
      {QStringLiteral("bash"), Glyph::terminal, 0xFF4EAA25},
      {QStringLiteral("zsh"), Glyph::terminal, 0xFF8B5CF6},
      {QStringLiteral("python3.12"), Glyph::code, 0xFF3776AB},
      {QStringLiteral("claude"), Glyph::autoAwesome, 0xFFD97706},
      {QStringLiteral("cursor"), Glyph::autoAwesome, 0xFFD97706},
      {QStringLiteral("qoder"), Glyph::code, 0},
      {QStringLiteral("git"), Glyph::merge, 0xFFF05032},
      {QStringLiteral("k9s"), Glyph::layers, 0xFF326CE5},
      {QStringLiteral("journalctl"), Glyph::receipt, 0xFFA78BFA},
      {QStringLiteral("make"), Glyph::build, 0xFF6D8086},
      {QStringLiteral("abc"), Glyph::terminal, 0xFFAC9B39},
      {QString(), Glyph::terminal, kNoCommandColor},
      {std::nullopt, Glyph::terminal, kNoCommandColor},
  };
  for (const Row& r : rows) {
    const QString name = r.command.value_or(QStringLiteral("<none>"));
    EXPECT_EQ(commandIcon(r.command, registry), r.icon) << name.toStdString();
    if (r.colour != 0) {
      EXPECT_EQ(commandAccentColor(r.command, registry).rgba(), r.colour) << name.toStdString();
    }
  }
  // The remainder is the hue in degrees: 0xFFAC9B39, expected for "abc" above, has a hue of about
  // 51.
  EXPECT_EQ(commandStringHash(QStringLiteral("abc")) % 360, 51u);
  EXPECT_NE(commandAccentColor(QStringLiteral("Weechat"), registry), commandAccentColor(QStringLiteral("weechat"), registry))
      << "the hash reads the command as given";
  EXPECT_EQ(commandIcon(QStringLiteral("Weechat"), registry), Glyph::terminal);
  // The empty string would hash to 0, so this fixes the replacement value.
  EXPECT_EQ(commandStringHash(QString()), 1u) << "0 becomes 1";
}

TEST(PaneCommandStyle, TheWindowBadgeShowsOnlyANameThatSaysSomething) {
  struct Row {
    const char* window;
    bool shown;
  };
  // Names made of digits and dots say nothing and are hidden, as are blank names and "api", which
  // equals the second argument. One letter is enough to keep "v2.1".
  const Row rows[] = {{"build", true}, {"2", false}, {"2.1.14", false}, {"api", false},
                      {"   ", false},  {"", false},  {"v2.1", true},    {" logs ", true}};
  for (const Row& r : rows)
    EXPECT_EQ(shouldShowWindowBadge(QString::fromUtf8(r.window), QStringLiteral("api")), r.shown) << r.window;
}

TEST(PaneTile, StatusAndSheenPhase) {
  const qint64 now = 1'800'000'000'000;
  EXPECT_EQ(paneTileStatus(true, true, now, now), QStringLiteral("working")) << "working wins over ready";
  EXPECT_EQ(paneTileStatus(false, true, now, now), QStringLiteral("ready"));
  // Thirteen days is one whole week with the rest cut off, so the label is "1w" and not "2w".
  EXPECT_EQ(paneTileStatus(false, false, now, now - 13LL * 24 * 3600 * 1000), QStringLiteral("1w"));
  EXPECT_EQ(paneTileStatus(false, false, now, now - 60'000), QStringLiteral("1m"));
  EXPECT_DOUBLE_EQ(paneTilePhase(QStringLiteral("abc")), 0.518);
  // The band does not grow in step with the tile: a tile ten times as wide has a band less than
  // three times as wide, 118 against 44.
  EXPECT_EQ(paneTileSheenWidth(100), 44);
  EXPECT_EQ(paneTileSheenWidth(1000), 118);
  // On a 300 wide tile the band is 54 wide. It starts fully hidden at -54 and ends fully hidden at
  // 354, so a pass covers 408 and the restart is not seen.
  EXPECT_EQ(paneTileSheenLeft(300, 0), -54);
  EXPECT_EQ(paneTileSheenLeft(300, 1), 354) << "past the right edge by one band";
}

TEST(PaneTile, PicturesIdleAndWorkingAndATapOpens) {
  FakeClock clock;
  // WindowMetrics is shared by the whole process, so the earlier setting is kept and put back
  // below. The checks in between are EXPECTs, which do not leave the test early and skip the
  // restore.
  const bool saved = WindowMetrics::instance().reducedMotion();
  WindowMetrics::instance().setReducedMotion(false);
  testing::WidgetHarness harness;
  auto* column = harness.mount(new QWidget);
  column->resize(560, 150);
  auto* idle = new PaneTile(column);
  idle->setGeometry(0, 0, 270, kPaneTileHeight);
  auto* working = new PaneTile(column);
  working->setGeometry(280, 0, 270, kPaneTileHeight);
  const AgentRegistryTables registry = AgentRegistryTables::builtIn();
  PaneTileData d;
  d.title = {QStringLiteral("Fix the login redirect"), std::nullopt, QStringLiteral("🔧")};
  d.secondaryLabel = QStringLiteral("vim src/auth/login.ts");
  d.icon = commandIcon(QStringLiteral("vim"), registry);
  d.accent = commandAccentColor(QStringLiteral("vim"), registry);
  d.windowName = QStringLiteral("build");
  d.showWindowBadge = true;
  d.unread = true;
  d.status = paneTileStatus(false, true, 0, 0);
  d.seed = QStringLiteral("m1|api|%1");
  idle->setData(d);
  // Unread stays true from the idle tile, so this one is both working and ready, and its status
  // must come out as working.
  d.working = true;
  d.status = paneTileStatus(true, true, 0, 0);
  d.icon = commandIcon(QStringLiteral("claude"), registry);
  d.accent = commandAccentColor(QStringLiteral("claude"), registry);
  working->setData(d);
  // Applied after both tiles exist, because it works on the tree under column as it stands at this
  // moment.
  applyThemeToTree(column, AppTheme::dark());
  idle->show();
  working->show();
  // repaint() paints at once, where update() would wait for the event loop, so the tile has been
  // painted before its sheen is checked.
  working->repaint();
  EXPECT_FALSE(idle->sheenRunning());
  EXPECT_TRUE(working->sheenRunning());
  EXPECT_FALSE(harness.renderToPng(QStringLiteral("pane_tile_idle_and_working"), column).isEmpty());

  // Switching to reduced motion must move the already running sheen to its fixed resting value
  // without new data being set.
  WindowMetrics::instance().setReducedMotion(true);
  EXPECT_EQ(working->sheenValue(), kPaneTileSheenStillValue);
  WindowMetrics::instance().setReducedMotion(saved);

  int taps = 0;
  idle->onTap = [&] { ++taps; };
  // QTest sends the press and release synchronously, so the count can be read on the next line
  // without settling.
  QTest::mouseClick(idle, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace wendrake
