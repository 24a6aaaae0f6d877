// Decoration chips, inline badges and rows: the tone and icon tables, how segments,
// fits, progress and staleness are drawn, and pictures of the header chips.
#include "app/components/project_plugins/plugin_contribution_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHBoxLayout>

#include "app/components/chip_flow.h"
#include "app/components/project_plugins/plugin_decoration_style.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// A JSON text that does not parse into a contribution is reported with EXPECT, not ASSERT, because
// this function has to return a value. The test then goes on with an empty contribution instead of
// reading an empty optional, and the printed JSON shows which case was at fault.
ResolvedContribution contributionOf(const char* json) {
  std::optional<ResolvedContribution> c = ResolvedContribution::fromJson(testing::parseJson(json));
  EXPECT_TRUE(c.has_value()) << json;
  return c.value_or(ResolvedContribution{});
}

// Reduces the runs to their texts in drawing order, so one comparison covers the number of runs,
// their order and the split between lines.
QStringList runTexts(const std::vector<ChipRun>& runs) {
  QStringList out;
  for (const ChipRun& r : runs) out << r.text;
  return out;
}

TEST(PluginDecorationStyle, ToneAndIconTables) {
  const ThemeData theme = AppTheme::dark();
  // Info and danger follow the theme, while success and warning are fixed colours that stay the
  // same in any theme. The last two rows cover a name outside the table and no name at all: both
  // get the muted colour that neutral has.
  const std::pair<const char*, QColor> tones[] = {
      {"info", theme.colors.primary},
      {"success", QColor::fromRgba(0xFF22C55E)},
      {"warning", QColor::fromRgba(0xFFF59E0B)},
      {"danger", theme.colors.error},
      {"neutral", theme.mutedText},
      {"purple", theme.mutedText},
      {"", theme.mutedText},
  };
  for (const auto& [tone, colour] : tones) EXPECT_EQ(pluginToneColor(tone, theme), colour) << tone;
  // A plain tone is one that gives a chip no accent. An empty tone counts as plain too, which is
  // why a decoration without a tone draws like a neutral one in the chip look test below.
  EXPECT_TRUE(pluginToneIsPlain("neutral"));
  EXPECT_TRUE(pluginToneIsPlain(""));
  EXPECT_FALSE(pluginToneIsPlain("info"));

  // The last three rows pin the fallback: a name without a symbol of its own, an empty name, and
  // "Check", which shows that the lookup is case-sensitive. All three give the extension symbol.
  const std::pair<const char*, PluginIcon> icons[] = {
      {"spec", PluginIcon::article},        {"check", PluginIcon::checkCircle}, {"warning", PluginIcon::warningRounded},
      {"error", PluginIcon::errorOutline},  {"info", PluginIcon::infoOutline},  {"list", PluginIcon::list},
      {"play", PluginIcon::play},           {"refresh", PluginIcon::refresh},   {"doc", PluginIcon::description},
      {"folder", PluginIcon::folder},       {"tag", PluginIcon::sell},          {"clock", PluginIcon::schedule},
      {"question", PluginIcon::help},       {"git", PluginIcon::extension},     {"", PluginIcon::extension},
      {"Check", PluginIcon::extension},
  };
  for (const auto& [name, icon] : icons) EXPECT_EQ(pluginIconFor(name), icon) << name;
  // Every symbol of the table draws something.
  for (const auto& [name, icon] : icons) {
    // Alpha is tested, not colour, so a pixel counts as drawn wherever the symbol leaves something
    // on the transparent ground. Both loops stop at the first such pixel.
    const QImage drawn = pluginIconPixmap(icon, Qt::white, 16).toImage();
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
      for (int x = 0; x < drawn.width() && !inked; ++x) inked = qAlpha(drawn.pixel(x, y)) > 0;
    EXPECT_TRUE(inked) << name;
  }
}

TEST(PluginDecorationStyle, WhichChipsYieldWidth) {
  // Without segments, the decoration's own fit decides. Once there are segments, their fits decide
  // instead: in the fifth row the outer marquee is ignored because neither segment scrolls, and in
  // the sixth a single marquee segment is enough although the decoration names no fit. An action
  // without a decoration does not yield.
  const std::pair<const char*, bool> cases[] = {
      {R"({"plugin_id":"p","slot":"s","action":{"action_id":"a","label":"A"}})", false},
      {R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L"}})", false},
      {R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L","fit":"ellipsis"}})", true},
      {R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L","fit":"marquee"}})", true},
      {R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L","fit":"marquee",
           "segments":[{"text":"a"},{"text":"b","fit":"fixed"}]}})", false},
      {R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L",
           "segments":[{"text":"a"},{"text":"b","fit":"marquee"}]}})", true},
  };
  for (const auto& [json, yields] : cases) EXPECT_EQ(yieldsWidth(contributionOf(json)), yields) << json;
}

TEST(PluginChipLook, StaleNeutralStackedAndProgress) {
  const ThemeData theme = AppTheme::dark();
  {
    // The second argument says whether the chip is for the terminal header; it matters for stacked
    // chips further down.
    const auto look = pluginChipLook(
        contributionOf(R"({"plugin_id":"git","slot":"s","freshness":"stale","decoration":{"icon":"check","label":"ok","tone":"success"}})"),
        true, theme);
    ASSERT_TRUE(look);
    // Staleness dims the tone to 0.6 opacity and slants the text. The accent has to be the same
    // dimmed colour, or the chip's parts would disagree about how fresh it is.
    EXPECT_EQ(look->toneColor, withOpacity(QColor::fromRgba(0xFF22C55E), 0.6));
    EXPECT_TRUE(look->italic);
    ASSERT_TRUE(look->accent);
    EXPECT_EQ(*look->accent, look->toneColor);
    // With no tooltip in the decoration, the plugin id stands in, and the stale mark is added to
    // it.
    EXPECT_EQ(look->tooltip, QStringLiteral("git · stale"));
    // A decoration without segments still gives one run. The size is asserted first because the
    // next lines index into the list.
    ASSERT_EQ(look->firstLine.size(), 1u);
    EXPECT_TRUE(look->firstLine[0].font.italic());
    EXPECT_EQ(look->firstLine[0].font.family(), QStringLiteral("JetBrains Mono"));
  }
  {
    // Three defaults at once: no tone gives the muted colour and no accent, the unknown icon "x"
    // gives the extension symbol, and a tooltip of its own replaces the plugin id.
    const auto look = pluginChipLook(
        contributionOf(R"({"plugin_id":"git","slot":"s","decoration":{"icon":"x","label":"n","tooltip":"Tip"}})"), true, theme);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->accent) << "neutral draws the plain chip";
    EXPECT_EQ(look->toneColor, theme.mutedText);
    EXPECT_EQ(look->icon, PluginIcon::extension);
    EXPECT_EQ(look->tooltip, QStringLiteral("Tip"));
    EXPECT_FALSE(look->italic);
  }
  // Stacking puts the first segment on the upper line and all later ones on the lower line, so
  // three segments split as one and two.
  const ResolvedContribution stacked = contributionOf(
      R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L","stacked":true,
          "segments":[{"text":"one","tone":"info"},{"text":"two","tone":"danger"},{"text":"three"}]}})");
  const auto column = pluginChipLook(stacked, false, theme);
  EXPECT_TRUE(column->stacked);
  EXPECT_EQ(runTexts(column->firstLine), QStringList{"one"});
  EXPECT_EQ(runTexts(column->secondLine), (QStringList{"two", "three"}));
  EXPECT_EQ(column->firstLine[0].color, theme.colors.primary) << "a segment takes its own tone";
  EXPECT_EQ(column->secondLine[0].color, theme.colors.error);
  const auto header = pluginChipLook(stacked, true, theme);
  EXPECT_FALSE(header->stacked) << "the terminal header keeps one line";
  EXPECT_EQ(runTexts(header->firstLine), (QStringList{"one", "two", "three"}));

  // The decoration itself sets no fit here; the one marquee segment makes the whole chip elastic,
  // and its run carries the fit on as its overflow.
  const auto marquee = pluginChipLook(
      contributionOf(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"L","segments":[{"text":"scrolls","fit":"marquee"}]}})"),
      true, theme);
  EXPECT_TRUE(marquee->elastic);
  EXPECT_EQ(marquee->firstLine[0].overflow, QStringLiteral("marquee"));

  // The fill is the fraction current / total, here 3 / 4 = 0.75, and the text shows the two
  // numbers as they came.
  const auto progress = pluginChipLook(
      contributionOf(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"tasks","progress":{"current":3,"total":4}}})"),
      true, theme);
  EXPECT_EQ(progress->progressText, QStringLiteral("3/4"));
  ASSERT_TRUE(progress->fill);
  EXPECT_DOUBLE_EQ(*progress->fill, 0.75);
  // With 0 of 0 there is no fraction to compute, so the fill stays unset while the text is still
  // shown.
  const auto empty = pluginChipLook(
      contributionOf(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"t","progress":{"current":0,"total":0}}})"),
      true, theme);
  EXPECT_EQ(empty->progressText, QStringLiteral("0/0"));
  EXPECT_FALSE(empty->fill) << "a total of 0 draws no fill";
}

TEST(PluginDecorationChip, ElasticChipsStayWithinTheirWidthAndFixedOnesDoNot) {
  // Declared before the harness, so it is destroyed after it and outlives the widgets' timers.
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(900, 200));
  const ThemeData theme = AppTheme::dark();
  // 120 characters are far wider than the 220 pixel limit, so the limit decides the elastic chip's
  // width and not the text. The fixed chip's 40 characters also pass 220, which shows that the
  // limit is not applied to it.
  const QString longText(120, u'x');
  auto* host = harness.mount(new QWidget);
  auto* row = new QHBoxLayout(host);
  // The temporary UTF-8 bytes live until the end of the full expression, so the pointer stays
  // valid while contributionOf parses it.
  auto* elastic = new PluginDecorationChip(
      contributionOf(QStringLiteral(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"%1","fit":"ellipsis","progress":{"current":1,"total":2}}})")
                         .arg(longText).toUtf8().constData()),
      {}, true, theme);
  auto* fixed = new PluginDecorationChip(
      contributionOf(QStringLiteral(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"%1"}})").arg(longText.left(40)).toUtf8().constData()),
      {}, true, theme);
  row->addWidget(elastic);
  row->addWidget(fixed);
  harness.settle();
  EXPECT_LE(elastic->sizeHint().width(), 220);
  EXPECT_GT(fixed->sizeHint().width(), 220) << "a fixed chip has no limit";
  // The chip's spec holds the fraction, 1 / 2 = 0.5, and no colour, since the decoration names no
  // tone.
  ASSERT_TRUE(elastic->spec().progress);
  EXPECT_DOUBLE_EQ(*elastic->spec().progress, 0.5);
  EXPECT_FALSE(elastic->spec().color);
}

TEST(PluginDecorationViews, InlineBadgeAndRowShowOnlyDecorations) {
  FakeClock clock;
  testing::WidgetHarness harness;
  const ThemeData theme = AppTheme::dark();
  // The freshness is "old" here, not "stale". The colour is dimmed to 0.6 all the same, but the
  // tooltip is the bare plugin id without the stale mark.
  PluginInlineDecoration badge(
      contributionOf(R"({"plugin_id":"git","slot":"work.row.badges","freshness":"old","decoration":{"icon":"tag","label":"v2","tone":"warning"}})"),
      theme);
  EXPECT_EQ(badge.color(), withOpacity(QColor::fromRgba(0xFFF59E0B), 0.6));
  EXPECT_EQ(badge.toolTip(), QStringLiteral("git"));
  EXPECT_EQ(badge.label(), QStringLiteral("v2"));

  const std::vector<ResolvedContribution> onlyActions{
      contributionOf(R"({"plugin_id":"p","slot":"s","action":{"action_id":"a","label":"A"}})")};
  // A caller gets a null pointer, not an empty widget, so it has to check the result before it
  // puts the row into a layout.
  EXPECT_EQ(makePluginDecorationRow(onlyActions, theme), nullptr) << "nothing to show takes no space";
  std::vector<ResolvedContribution> mixed = onlyActions;
  mixed.push_back(contributionOf(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"spec","label":"spec.md","tone":"info"}})"));
  mixed.push_back(contributionOf(R"({"plugin_id":"p","slot":"s","decoration":{"icon":"check","label":"tests","tone":"success"}})"));
  QWidget* row = harness.mount(makePluginDecorationRow(mixed, theme));
  ASSERT_NE(row, nullptr);
  // Three contributions went in; the one with only an action is left out, so two chips remain.
  EXPECT_EQ(row->findChildren<PluginDecorationChip*>().size(), 2);
  harness.renderToPng(QStringLiteral("plugin_decoration_row"), row);
}

TEST(PluginDecorationViews, PictureOfHeaderChips) {
  FakeClock clock;
  testing::WidgetHarness harness({}, QSize(760, 60));
  const ThemeData theme = AppTheme::dark();
  auto* host = harness.mount(new QWidget);
  // A plain QWidget does not paint a background by itself. It fills with the palette's Window
  // colour only when this is set, and the translucent chip colours need the page's colour behind
  // them.
  host->setAutoFillBackground(true);
  QPalette pal = host->palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  host->setPalette(pal);
  QList<QWidget*> chips;
  for (const char* json : {
           R"({"plugin_id":"git-status","slot":"terminal.header.badges","decoration":{"icon":"git","label":"main","tone":"info","segments":[{"text":"main"},{"text":"+2","tone":"success"},{"text":"-1","tone":"danger"}]}})",
           R"({"plugin_id":"ci","slot":"terminal.header.badges","decoration":{"icon":"check","label":"build 3/4","tone":"success","progress":{"current":3,"total":4}}})",
           R"({"plugin_id":"spec","slot":"terminal.header.badges","freshness":"stale","decoration":{"icon":"spec","label":"docs/plan-for-the-new-sync-engine.md","tone":"warning","fit":"ellipsis"}})",
           R"({"plugin_id":"misc","slot":"terminal.header.badges","decoration":{"icon":"clock","label":"2h ago"}})"}) {
    const ResolvedContribution c = contributionOf(json);
    QWidget* chip = new PluginDecorationChip(c, {}, true, theme);
    // A chip that yields width is wrapped so the flow can shrink it, but not below 120. Of these
    // four only the third, with its ellipsis fit, is wrapped.
    chips << (yieldsWidth(c) ? new ChipFlowElastic(120, chip) : chip);
  }
  auto* flow = new ChipFlow(host);
  flow->setChips(chips);
  harness.settle();
  const QString path = harness.renderToPng(QStringLiteral("plugin_header_chips"), host);
  // Only the existence of the picture is checked; how the chips look is left to the eye.
  EXPECT_FALSE(path.isEmpty());
}

}  // namespace
}  // namespace wendrake
