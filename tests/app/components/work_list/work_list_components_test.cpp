// Section components, row parts and the status glyph, as they show their values.
#include <gtest/gtest.h>

#include <QFile>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "app/components/glyph.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_list/work_section_components.h"
#include "app/components/work_status_glyph.h"
#include "app/providers/locale_providers.h"
#include "app/services/localization/dynamic_l10n.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// The widget alone, over nothing.
QImage paintAlone(QWidget* w) {
  // The format carries alpha, so a pixel the widget did not touch can be recognised by an alpha of
  // 0.
  QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before the alpha checks can mean
  // anything.
  image.fill(Qt::transparent);
  // Passing DrawChildren without DrawWindowBackground keeps the window's background out of the
  // image, which would otherwise make the pixels opaque.
  w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(WorkSectionComponentsTest, CountsShowOnlyWhereTheyMean) {
  testing::WidgetHarness h;
  const QColor accent(Qt::green);
  // A header's count of 0 is left out, so the text is the upper-cased label alone.
  auto* zero = h.mount(new WorkSectionHeader(QStringLiteral("studio"), std::nullopt, 0, false, std::nullopt));
  EXPECT_EQ(zero->text(), QStringLiteral("STUDIO"));
  WorkSectionHeader counted(QStringLiteral("studio"), std::nullopt, 4, true, accent);
  EXPECT_EQ(counted.text(), QStringLiteral("STUDIO \u00B7 4"));
  // The accent dot replaces the machine icon; the nested indent stays.
  EXPECT_EQ(WorkListTokens::sectionPadding(counted.nested()).left(), 34);
  EXPECT_EQ(counted.accent(), std::optional<QColor>(accent));
  // Unlike the header, a fold prints its count even when it is 0, and it keeps the label's case.
  WorkFoldedSummary fold(QStringLiteral("Quiet"), std::nullopt, 0, false, [] {});
  EXPECT_EQ(fold.text(), QStringLiteral("Quiet \u00B7 0"));
  // The colony flag follows the header's rule: upper case, and no count at 0.
  EXPECT_EQ(WorkColonyFlag(QStringLiteral("api"), 0, accent).text(), QStringLiteral("API"));
  EXPECT_EQ(WorkColonyFlag(QStringLiteral("api"), 3, accent).text(), QStringLiteral("API \u00B7 3"));
}

// Counts the mouse releases that reach `list`, the widget a part sits in.
class ReleasesReaching : public QObject {
 public:
  // The filter sees what is delivered to `list` itself. A release given to a child arrives here
  // when the child ignores it and Qt passes it up to the parent.
  explicit ReleasesReaching(QWidget* list) { list->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) ++count;
    // Returning false lets the event carry on, so counting does not change what the list does with
    // it.
    return false;
  }
};

TEST(WorkSectionComponentsTest, AFoldTapsOnALeftReleaseInsideAndPassesOtherReleasesOn) {
  struct Row {
    const char* name;
    Qt::MouseButton button;
    QPoint at;
    int taps;
    int passedOn;
  };
  // The fold below is 200 by 38, so x = 20 is inside it and x = 400 is past its right edge. In
  // each row the release is either taken as a tap or passed on, never both.
  const Row rows[] = {
      {"left inside", Qt::LeftButton, {20, 10}, 1, 0},
      {"right inside", Qt::RightButton, {20, 10}, 0, 1},
      {"left outside", Qt::LeftButton, {400, 10}, 0, 1},
  };
  for (const Row& r : rows) {
    QWidget list;
    const ReleasesReaching reaching(&list);
    int taps = 0;
    auto* fold = new WorkFoldedSummary(QStringLiteral("Quiet"), std::nullopt, 2, false, [&taps] { ++taps; },
                                       std::nullopt, false, &list);
    fold->setGeometry(0, 0, 200, 38);
    // The press is at the same inside point for all rows, so the outcome depends on the button and
    // on where it is let go.
    QTest::mousePress(fold, r.button, {}, QPoint(20, 10));
    QTest::mouseRelease(fold, r.button, {}, r.at);
    EXPECT_EQ(taps, r.taps) << r.name;
    EXPECT_EQ(reaching.count, r.passedOn) << r.name;
  }
}

TEST(WorkSectionComponentsTest, ReadWindowChipsReportEveryChoice) {
  testing::WidgetHarness h;
  std::vector<std::optional<std::chrono::milliseconds>> reported;
  // Two days is 172,800,000 ms, which matches no chip; the control then selects nothing rather
  // than the nearest window.
  auto* control = h.mount(new WorkReadWindowControl(std::chrono::milliseconds(2 * 86'400'000),
                                                    [&](auto window) { reported.push_back(window); }));
  EXPECT_EQ(control->selectedLabel(), QString()) << "two days is none of the four";
  // Setting the value from code moves the selection without calling the callback, which is why two
  // reports, not three, are expected below.
  control->setCurrent(std::chrono::milliseconds(86'400'000));
  EXPECT_EQ(control->selectedLabel(), QStringLiteral("24h"));
  // This chip is already selected, yet clicking it still reports.
  ASSERT_TRUE(h.click(QStringLiteral("read-window-24h")));
  ASSERT_TRUE(h.click(QStringLiteral("read-window-All")));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(86'400'000)));
  // "All" means no limit and is reported as an empty optional, not as a very long duration.
  EXPECT_EQ(reported[1], std::nullopt);
}

TEST(WorkRowComponentsTest, ShellLookBySelectionMutingAndSkin) {
  const ThemeData theme = AppTheme::dark();
  const QColor identity(0x33, 0x99, 0xFF);
  // A skin without an identity colour gives neither a card nor a visible left border.
  WorkRowShellSpec skinnedWithout;
  skinnedWithout.skinned = true;
  WorkRowShellLook look = workRowShellLook(skinnedWithout, theme);
  EXPECT_FALSE(look.card);
  EXPECT_EQ(look.leftBorder.alpha(), 0);
  // Selection wins over identity: the background is the selected tint, although an identity colour
  // is set as well.
  WorkRowShellSpec selected;
  selected.identity = identity;
  selected.selected = true;
  EXPECT_EQ(workRowShellLook(selected, theme).background, WorkListTokens::selectedTint(theme));
  WorkRowShellSpec washed;
  washed.identity = identity;
  look = workRowShellLook(washed, theme);
  EXPECT_EQ(look.background, WorkListTokens::identityWash(theme, identity));
  EXPECT_EQ(look.leftBorder, identity);
  // The same identity now gets a card, so a card takes both the skin and an identity colour.
  washed.skinned = true;
  EXPECT_TRUE(workRowShellLook(washed, theme).card);
}

TEST(WorkRowComponentsTest, CompactRowsKeepTheirSizesAndTitlesStayComfortable) {
  testing::WidgetHarness h;
  WorkRowShellSpec spec;
  spec.density = WorkListDensity::compact;
  // The parts are made without a parent and handed over in the spec; the shell puts them into its
  // own tree, which is why `findChild` reaches the glyph later.
  spec.leading = new WorkStatusGlyph(WorkRowStatus::running, WorkRowPresence::focused, WorkListDensity::compact);
  spec.titleComponent = new WorkRowTitle(QStringLiteral("Build"), std::nullopt, std::nullopt);
  auto* shell = h.mount(new WorkRowShell(spec));
  EXPECT_EQ(shell->layout()->contentsMargins(), QMargins(16, 4, 16, 4));
  EXPECT_EQ(shell->titleGap(), 1);
  auto* glyph = shell->findChild<WorkStatusGlyph*>();
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->iconSize(), 14);
  EXPECT_EQ(glyph->discRadius(), 12);
  EXPECT_EQ(glyph->dotSize(), 8);
  // Compact density shrinks the padding and the gap, but the row must not fall below the minimum
  // height.
  EXPECT_GE(shell->height(), kWorkRowMinHeight);
}

TEST(WorkRowComponentsTest, TitleShowsItsOriginalOnlyWhenItDiffersAndNoBlankEmoji) {
  // The two texts differ only in outer spaces, so they count as equal and no original line
  // appears; an emoji of spaces counts as none.
  WorkRowTitle same(QStringLiteral("Build "), QStringLiteral(" Build"), QStringLiteral("  "));
  EXPECT_FALSE(same.originalLine());
  EXPECT_FALSE(same.hasEmoji());
  WorkRowTitle two(QStringLiteral("Construire"), QStringLiteral("Build"), QStringLiteral("\U0001F6E0"));
  EXPECT_EQ(two.originalLine(), std::optional<QString>(QStringLiteral("Build")));
  EXPECT_TRUE(two.hasEmoji());
}

TEST(WorkRowComponentsTest, ATitleMadeBeforeItsRowIsTranslatedOnceTheRowIsShownInAScope) {
  // A translation cache as an earlier run left it, for the automatic language.
  const LocaleTarget automatic{"auto", false, 35.68, 139.69};
  const QString cacheFile = testing::freshFolder(QStringLiteral("work-row-title")) + QStringLiteral("/cache.json");
  Json strings = Json::object();
  // The lookup takes two steps: the request tag leads to "auto-jp" through `requestToLocale`, and
  // the cell key then finds the text under that locale. Both entries must agree on the locale
  // name.
  strings["auto-jp"] = Json{{l10nCellKey(QStringLiteral("Fix the build"), QStringLiteral("Fix the build")).toStdString(),
                             "ビルドを直す"}};
  const Json cache{{"requestToLocale", {{automatic.requestTag().toStdString(), "auto-jp"}}},
                   {"requestToRegion", Json::object()},
                   {"strings", strings}};
  QFile file(cacheFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(json::dumpBytes(cache));
  // Closing flushes the text to disk, so it must happen before the controller is made and reads
  // the file.
  file.close();
  testing::WidgetHarness h({overrideWithValue(localeTargetsProvider, LocaleTargets{automatic, std::nullopt}),
                            overrideWith(dynamicL10nProvider, [cacheFile](Ref&) {
                              // The translation has to come from the cache file: `afterFrame`
                              // drops whatever it is given, so work put off to a later frame never
                              // runs.
                              return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
                                  .hubUrl = [] { return QString(); },
                                  .accessToken = [] { return QString(); },
                                  .afterFrame = [](std::function<void()>) {},
                                  .cacheFile = cacheFile,
                              });
                            })});

  // Made with no parent, as a row's spec makes it, then taken over by the row.
  auto* title = new WorkRowTitle(QStringLiteral("Fix the build"), std::nullopt, std::nullopt);
  // Read before mounting on purpose: the title has no parent yet and so cannot reach the
  // providers.
  EXPECT_EQ(title->shown(), QStringLiteral("Fix the build")) << "outside a scope the title stands as given";
  WorkRowShellSpec spec;
  spec.titleComponent = title;
  h.mount(new WorkRowShell(spec));
  EXPECT_EQ(title->shown(), QStringLiteral("ビルドを直す"));
  // The translated text now differs from the source, so the source appears as the original line,
  // although the title was made without one.
  EXPECT_EQ(title->originalLine(), std::optional<QString>(QStringLiteral("Fix the build")));
}

TEST(WorkRowComponentsTest, AttentionRowAgeAndGlyph) {
  FakeClock clock;
  WorkListItem r;
  r.id = QStringLiteral("p");
  r.title = QStringLiteral("agent");
  // 5 × 60,000 ms is five minutes before the fake clock's present time.
  r.lastActivity = clock.wallMillis() - 5 * 60'000;
  EXPECT_EQ(attentionRowAge(r, true), QStringLiteral("5m")) << "no read time: the activity's age";
  r.lastReadAt = clock.wallMillis() - 3 * 3'600'000;
  // With the flag true the read time wins and gives 3 hours; with false the activity's 5 minutes
  // show, whether or not a read time exists.
  EXPECT_EQ(attentionRowAge(r, true), QStringLiteral("3h"));
  EXPECT_EQ(attentionRowAge(r, false), QStringLiteral("5m"));
  testing::WidgetHarness h;
  WorkListItem never = r;
  // The copy still has a read time of three hours ago, yet the row makes no age label for the zero
  // activity time.
  never.lastActivity = 0;
  auto* row = h.mount(new AttentionRow(never, false, {}, false, &h.window()));
  EXPECT_EQ(row->ageLabel(), nullptr) << "a time never recorded shows no age and no gap";
  auto* glyph = row->findChild<WorkStatusGlyph*>();
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->presence(), WorkRowPresence::offScreen);
  EXPECT_FALSE(glyph->accent()) << "no project scope, no accent";
}

TEST(WorkStatusGlyphTest, AccentMakesTheDiscTransparentAndOffScreenHasNoDot) {
  testing::WidgetHarness h;
  auto* plain = h.mount(new WorkStatusGlyph(WorkRowStatus::needsYou, WorkRowPresence::offScreen, WorkListDensity::comfortable));
  // The theme is applied before painting, since the check below relies on the disc being drawn in
  // the status colour.
  applyThemeToTree(plain, AppTheme::dark());
  const QImage a = paintAlone(plain);
  // The disc's edge carries the status colour at 0.16; with an accent nothing is there.
  const QPoint edge(3, plain->height() / 2);
  EXPECT_GT(qAlpha(a.pixel(edge)), 0);
  auto* accented = new WorkStatusGlyph(WorkRowStatus::needsYou, WorkRowPresence::offScreen,
                                       WorkListDensity::comfortable, QColor(Qt::green), &h.window());
  // This glyph is created under the window directly instead of through `mount`, so it has to be
  // shown by hand.
  accented->show();
  const QImage b = paintAlone(accented);
  EXPECT_EQ(qAlpha(b.pixel(edge)), 0);
  // Three pixels in from the bottom right is where the presence dot is drawn; the same point is
  // tested on the glyph off screen and on the focused one.
  const QPoint corner(plain->width() - 3, plain->height() - 3);
  EXPECT_EQ(qAlpha(a.pixel(corner)), 0) << "off screen: no presence dot";
  auto* focused = new WorkStatusGlyph(WorkRowStatus::needsYou, WorkRowPresence::focused,
                                      WorkListDensity::comfortable, QColor(), &h.window());
  focused->show();
  const QImage c = paintAlone(focused);
  EXPECT_GT(qAlpha(c.pixel(corner)), 0);
}

}  // namespace
}  // namespace wendrake
