#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QHBoxLayout>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "app/components/app_switch.h"
#include "app/components/app_text_field.h"
#include "app/components/themed_text.h"
#include "app/config/settings_links.h"
#include "app/providers/hub_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_glasses_chaos_tiles.h"
#include "app/screens/settings/settings_landing.h"
#include "app/screens/settings/settings_catalog_rows.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/theme_color_picker.h"
#include "app/services/terminal/terminal_font_styles.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_accent.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/settings_home/settings_home_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Notes each address before answering, so a launch that fails is recorded as well. Tests share it
// with the container through a shared pointer and read `launched` afterwards.
class RecordingLauncher final : public UrlLauncher {
 public:
  bool launch(const QUrl& url) override {
    launched.push_back(url.toString());
    return opens;
  }
  std::vector<QString> launched;
  bool opens = true;  // false: a desktop without a browser
};

// Joins the shared settings fixture with short helpers for finding, tapping and waiting. The
// finders look widgets up anew at each call, because pages and dialogs are rebuilt and an older
// pointer may no longer be valid.
class SettingsPagesTest : public ::testing::Test, public testing::SettingsHomeFixture {
 protected:
  // Builds a harness with the given rights, pages, overrides and size, then mounts the home in a
  // new navigator. A test may call it again to start over; `nav` then points to the new navigator,
  // and pointers into the earlier tree must not be used.
  Navigator* mountHome(std::optional<bool> admin = false, SettingsPages pages = testing::allStandInPages(),
                       QSize size = QSize(560, 900), std::vector<Override> extra = {}) {
    auto& h = make(admin, std::move(pages), std::move(extra), size);
    nav = h.mount(new Navigator(new SettingsScreen, QStringLiteral("settings-home")));
    settle();
    return nav;
  }
  SettingsScreen* home() { return harness_->find<SettingsScreen>(QStringLiteral("settingsScreen")); }
  SettingsBaseRow* row(const QString& name) { return harness_->find<SettingsBaseRow>(name); }
  // Clicks the middle of the widget as a user would, so a disabled control stays inert, and
  // settles so that the effect can be read straight away.
  void tap(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    settle();
  }
  void type(const QString& text) {
    home()->searchField()->setText(text);
    settle();
  }
  // Gives each visible result as "id|subtitle", in the order of the widget tree, which the tests
  // compare with the ranking. The prefix "settingsResult-" is 15 characters long, so
  // "settingsResult-font_size" yields "font_size".
  QStringList resultRows() {
    QStringList out;
    for (QWidget* w : harness_->window().findChildren<QWidget*>()) {
      auto* r = dynamic_cast<SettingsBaseRow*>(w);
      if (r && r->objectName().startsWith(QStringLiteral("settingsResult-")) && r->isVisibleTo(&harness_->window())) {
        out << r->objectName().mid(15) + QLatin1Char('|') + r->subtitleLabel()->text();
      }
    }
    return out;
  }
  QWidget* dialog() { return harness_ ? harness_->find(QStringLiteral("settingsDialog")) : nullptr; }
  QAbstractButton* option(int i) { return harness_->find<QAbstractButton>(settingsOptionName(i)); }
  // Closes whatever dialog is open and waits for it to leave.
  void waitNoDialog() {
    // A closing dialog may stay in the tree for a while, so its absence is polled for instead of
    // being checked once.
    ASSERT_TRUE(testing::waitFor([&] {
      settle(1);
      return dialog() == nullptr;
    }));
  }
  // Moves the clock in steps of 10 ms and settles after each, so that an animation or a timer
  // started by another one gets its turns in between. A span that is no multiple of ten is rounded
  // up: 25 ms runs three steps, 30 ms in all. Zero does nothing.
  void advance(Millis by) {
    for (Millis done{0}; done < by; done += 10ms) {
      clock_.advance(10ms);
      harness_->settle();
    }
  }
  // The category page on top, opened from the home's search for `query` by `leaf`.
  SettingsCategoryScreen* landFromSearch(const QString& query, const QString& leaf) {
    // Returns null when the result is missing or when the page on top is not the generic one. It
    // uses EXPECT with an early return because ASSERT can't be used in a function that returns a
    // value, so callers assert the pointer themselves.
    type(query);
    SettingsBaseRow* r = row(QStringLiteral("settingsResult-") + leaf);
    EXPECT_TRUE(r) << leaf.toStdString();
    if (!r) return nullptr;
    tap(r);
    settle();
    return dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  }

  // Points into the mounted tree and is replaced at every mountHome().
  Navigator* nav = nullptr;
};

TEST_F(SettingsPagesTest, HomeListsTheAccountCardAndNineCategoriesEachOpeningItsPage) {
  mountHome();
  ASSERT_TRUE(harness_->find(QString::fromLatin1(kSettingsAccountCardName)));
  const QStringList expected{"terminal", "layout", "alerts", "appearance", "machines", "privacy", "snippets", "extensions",
                             "about"};
  for (const QString& id : expected) {
    SettingsBaseRow* r = row(QStringLiteral("settingsCategory-") + id);
    ASSERT_TRUE(r) << id.toStdString();
    tap(r);
    QWidget* top = nav->currentPage();
    if (auto* generic = dynamic_cast<SettingsCategoryScreen*>(top)) {
      EXPECT_EQ(generic->categoryId(), id);
        EXPECT_EQ(generic->findChild<ThemedLabel*>(QString::fromLatin1(kSettingsPageTitleName))->text(),
                settingsCatalog().categoryById(id)->titleFallback);
    } else {
      ASSERT_TRUE(top);
      EXPECT_EQ(top->objectName(), QStringLiteral("standIn-") + id);
      EXPECT_EQ(static_cast<QLabel*>(top)->text(), id + QStringLiteral(":-"));
    }
    nav->pop();
    settle();
  }
  // The account is reached through its card, so it must not turn up a second time as a category
  // row.
  EXPECT_FALSE(row(QStringLiteral("settingsCategory-account")));
  // The appearance row ends in the accent swatch, the others in a chevron.
  EXPECT_TRUE(dynamic_cast<AccentSwatch*>(row("settingsCategory-appearance")->trailingWidget()));
  EXPECT_EQ(row("settingsCategory-terminal")->trailingWidget()->objectName(), QStringLiteral("settingsRowChevron"));
  // The account card pushes the account page.
  tap(harness_->find(QString::fromLatin1(kSettingsAccountCardName)));
  EXPECT_EQ(nav->currentPage()->objectName(), QStringLiteral("standIn-account"));
}

TEST_F(SettingsPagesTest, PagesWithoutMakersAreNotShown) {
  // Only the account gets a maker. Privacy and snippets, which need one, lose their rows, while
  // machines stays because the generic page can show it. Its leaf for managing servers has no page
  // to open, so it has to be gone from the subtitle, the page and the search alike.
  SettingsPages pages;
  pages.account = testing::standIn(QStringLiteral("account"));
  mountHome(false, pages);
  EXPECT_FALSE(row("settingsCategory-privacy"));
  EXPECT_FALSE(row("settingsCategory-snippets"));
  EXPECT_TRUE(row("settingsCategory-machines"));
  EXPECT_EQ(row("settingsCategory-machines")->subtitleLabel()->text(),
            QStringLiteral("Keep connection in background, Connection activity indicator, Hub admin panel"));
  tap(row("settingsCategory-machines"));
  auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->landing().wrapperFor(QStringLiteral("manage_servers")), nullptr);
  EXPECT_TRUE(page->landing().wrapperFor(QStringLiteral("hub_admin")));
  nav->pop();
  settle();
  // The word would match the leaf that was left out, which shows that the search follows the same
  // filter as the page.
  type(QStringLiteral("servers"));
  EXPECT_TRUE(resultRows().filter(QStringLiteral("manage_servers")).isEmpty());
}

TEST_F(SettingsPagesTest, SearchShowsRankedResultsBlanksShowTheHomeAndNoMatchOnlyTheEmptyText) {
  mountHome();
  // Blanks count as no query, so the home stays, yet the field is not empty and the clear button
  // is offered.
  type(QStringLiteral("   "));
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kSettingsHomeName)));
  EXPECT_TRUE(home()->clearButton()->isVisibleTo(home()));
  type(QStringLiteral("keep"));
  EXPECT_FALSE(harness_->find(QString::fromLatin1(kSettingsAccountCardName)));
  // The whole list is compared, so this fixes the ranking as well as the matches. The part after
  // the bar is the category, followed by a marker where the leaf has one.
  EXPECT_EQ(resultRows(), (QStringList{"keep_screen_on|Terminal · This device",
                                       "keep_connection_background|Machines & connections · This device",
                                       "voice_audio_retention|Privacy & data"}));
  // A category can itself be a result. It is named with "-self" and shows its description where a
  // leaf would show its category.
  type(QStringLiteral("snippets"));
  EXPECT_EQ(resultRows().first(), QStringLiteral("snippets-self|Reusable commands, prompts, and paths"));
  tap(row("settingsResult-snippets-self"));
  EXPECT_EQ(static_cast<QLabel*>(nav->currentPage())->text(), QStringLiteral("snippets:-"));
  // The search was cleared before the page opened.
  EXPECT_TRUE(home()->query().isEmpty());
  nav->pop();
  settle();
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kSettingsAccountCardName)));
  type(QStringLiteral("zzz nothing"));
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kSettingsSearchEmptyName)));
  EXPECT_TRUE(resultRows().isEmpty());
  EXPECT_FALSE(harness_->find(QString::fromLatin1(kSettingsAccountCardName)));
  tap(home()->clearButton());
  EXPECT_TRUE(home()->query().isEmpty());
  EXPECT_FALSE(home()->clearButton()->isVisibleTo(home()));
}

TEST_F(SettingsPagesTest, AdminLeavesCarryTheAdminLabelForOwnersOnly) {
  // The same query is run for an owner and then for someone who is not, each on a newly mounted
  // home.
  mountHome(true);
  type(QStringLiteral("llm"));
  EXPECT_EQ(resultRows(), QStringList{"llm_cost|Machines & connections · Admin"});
  mountHome(false);
  type(QStringLiteral("llm"));
  EXPECT_TRUE(resultRows().isEmpty());
}

TEST_F(SettingsPagesTest, ASearchResultScrollsToTheRowFlashesItAndOpensItsDialog) {
  // The window is only 300 high, so the page is taller than its viewport and the row has to be
  // scrolled to.
  mountHome(false, testing::allStandInPages(), QSize(480, 300));
  SettingsCategoryScreen* page = landFromSearch(QStringLiteral("font size"), QStringLiteral("font_size"));
  ASSERT_TRUE(page);
  FocusFlash* flash = page->landing().wrapperFor(QStringLiteral("font_size"));
  ASSERT_TRUE(flash);
  EXPECT_TRUE(flash->active());
  // The flash belongs to the target row alone.
  EXPECT_FALSE(page->landing().wrapperFor(QStringLiteral("cursor"))->active());
  // The editor must wait for the scroll; right after landing no dialog is open yet.
  EXPECT_FALSE(dialog());
  advance(300ms);
  QScrollArea* area = page->scrollArea();
  const int rowTop = flash->mapTo(area->widget(), QPoint(0, 0)).y();
  // The row comes to rest with 30% of the free height above it. With a viewport of 200, a row of
  // 50 and a row top at 400, the offset is 400 - 0.3 * 150 = 355. The clamp covers rows near
  // either end, where the bar can't go that far.
  const int expected = std::clamp(static_cast<int>(rowTop - 0.3 * (area->viewport()->height() - flash->height())), 0,
                                  area->verticalScrollBar()->maximum());
  // Without this the check below could pass on a page that never scrolled.
  EXPECT_GT(expected, 0);
  EXPECT_NEAR(area->verticalScrollBar()->value(), expected, 1);
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return dialog() != nullptr;
  }));
  EXPECT_TRUE(page->landed());
  EXPECT_EQ(harness_->find<ThemedLabel>(QStringLiteral("settingsDialogTitle"))->text(), QStringLiteral("Manual font size"));
  tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
  waitNoDialog();
  // A rebuild neither lands nor opens again.
  run(settings().setShowTerminalCursor(false));
  // Longer than the scroll was given above, so a second landing would have had time to open its
  // dialog.
  advance(400ms);
  EXPECT_FALSE(dialog());
}

TEST_F(SettingsPagesTest, LandingWithoutAnOpenActionAndOnAHiddenLeaf) {
  mountHome(false, testing::allStandInPages(), QSize(480, 300));
  // From the home row: nothing flashes and nothing opens.
  tap(row("settingsCategory-terminal"));
  auto* fromHome = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  ASSERT_TRUE(fromHome);
  advance(400ms);
  EXPECT_FALSE(fromHome->landing().wrapperFor(QStringLiteral("font_size"))->active());
  EXPECT_FALSE(dialog());
  nav->pop();
  settle();
  // These two leaves have no editor to open from a landing: the row flashes and the page counts as
  // landed, but no dialog follows and the page stays on top.
  for (const char* leaf : {"cursor", "language"}) {
    SettingsCategoryScreen* page = landFromSearch(QString::fromLatin1(leaf), QString::fromLatin1(leaf));
    ASSERT_TRUE(page) << leaf;
    EXPECT_TRUE(page->landing().wrapperFor(QString::fromLatin1(leaf))->active());
    advance(400ms);
    EXPECT_TRUE(page->landed());
    EXPECT_FALSE(dialog()) << leaf;
    EXPECT_EQ(nav->currentPage(), page);
    nav->pop();
    settle();
  }
  // A hidden leaf finds no row, yet its editor still opens.
  run(splitView().setMaxPanes(1));
  // With one pane at most the row for the fill order is hidden, so the page is built with its
  // landing target directly instead of going through a search result.
  auto* page = new SettingsCategoryScreen(QStringLiteral("layout"), QStringLiteral("fill_order"));
  _pushSettings(home(), page);
  settle();
  EXPECT_EQ(page->landing().wrapperFor(QStringLiteral("fill_order")), nullptr);
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return dialog() != nullptr;
  }));
  EXPECT_EQ(harness_->find<ThemedLabel>(QStringLiteral("settingsDialogTitle"))->text(), QStringLiteral("Fill order"));
  // The third option stands for columns, and the setting is written even though the row behind the
  // dialog is not shown.
  tap(option(2));
  waitNoDialog();
  EXPECT_EQ(splitView().state().fillOrder, FillOrder::columns);
}

TEST_F(SettingsPagesTest, ClosingThePageDuringTheScrollSkipsTheEditor) {
  mountHome(false, testing::allStandInPages(), QSize(480, 300));
  ASSERT_TRUE(landFromSearch(QStringLiteral("font size"), QStringLiteral("font_size")));
  // The scroll has started but not ended at 50 ms. The page is then popped, and the 400 ms that
  // follow would be enough for the editor to open if the pending landing still ran.
  advance(50ms);
  nav->pop();
  advance(400ms);
  EXPECT_FALSE(dialog());
}

TEST_F(SettingsPagesTest, LayoutAndGlassesRowsFollowTheirSettingsOnTheOpenPage) {
  mountHome();
  tap(row("settingsCategory-layout"));
  // Looks at the page that is on top at the time of the call, so the same lambda serves both
  // categories. It is false if the page is not a generic one or the leaf has no visible row.
  auto rowsOn = [&](const QString& id) {
    auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
    FocusFlash* w = page ? page->landing().wrapperFor(id) : nullptr;
    return w && w->isVisibleTo(page);
  };
  EXPECT_TRUE(rowsOn("fill_order"));
  // One pane leaves nothing to fill or to overflow, so those two rows go while the third stays.
  // Lifting the maximum brings them back on the same open page, without a new visit.
  run(splitView().setMaxPanes(1));
  EXPECT_FALSE(rowsOn("fill_order"));
  EXPECT_FALSE(rowsOn("overflow_mode"));
  EXPECT_TRUE(rowsOn("wall_drives_pane_size"));
  run(splitView().setMaxPanes(std::nullopt));
  EXPECT_TRUE(rowsOn("overflow_mode"));
  nav->pop();
  settle();
  tap(row("settingsCategory-alerts"));
  EXPECT_FALSE(rowsOn("rokid_connect"));
  auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  // The landing wraps each row so that it can flash, and the row itself is the wrapper's child.
  SettingsBaseRow* glasses = dynamic_cast<SettingsBaseRow*>(page->landing().wrapperFor("rokid_glasses")->child());
  tap(glasses);
  settle();
  EXPECT_TRUE(settings().state().rokidGlassesEnabled);
  EXPECT_TRUE(rowsOn("rokid_connect"));
  EXPECT_TRUE(rowsOn("rokid_status"));
  // Voice alerts off: the volume slider keeps its value, dimmed and inert.
  run(settings().setQuindleVolume(0.5));
  run(settings().setQuindleEnabled(false));
  auto* slider = harness_->find<SettingsSliderRow>(QStringLiteral("settingsSliderRow"));
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->percentText(), QStringLiteral("50%"));
  EXPECT_FALSE(slider->slider()->isEnabled());
}

TEST_F(SettingsPagesTest, GlassesDiagnosticsAndConnect) {
  mountHome();
  // The two rows used below exist only while glasses are enabled, so the setting comes before the
  // page is opened.
  run(settings().setRokidGlassesEnabled(true));
  tap(row("settingsCategory-alerts"));
  auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  tap(page->landing().wrapperFor("rokid_status")->child());
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return harness_->find(QString::fromLatin1(kRokidDialogTextName)) != nullptr;
  }));
  EXPECT_EQ(harness_->find<ThemedLabel>(QString::fromLatin1(kRokidDialogTextName))->text(),
            QStringLiteral("Rokid glasses are Android-only."));
  tap(harness_->find(QString::fromLatin1(kRokidDialogOkName)));
  // The text box has to be gone before the next tap, or it could still cover the row.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return harness_->find(QString::fromLatin1(kRokidDialogTextName)) == nullptr;
  }));
  tap(page->landing().wrapperFor("rokid_connect")->child());
  settle();
  OverlayHost* host = OverlayHost::of(page);
  ASSERT_TRUE(host && host->snackBars().current());
  // The curated English text of the key, else its fallback.
  EXPECT_TRUE(host->snackBars().current()->text.startsWith(QStringLiteral("Connecting…")));
}

TEST_F(SettingsPagesTest, FontSizeMaxPanesAndThemeDialogs) {
  mountHome();
  // The page serves only as the widget the dialogs open from. They are called directly, so it need
  // not be the page that lists their rows.
  auto* page = new SettingsCategoryScreen(QStringLiteral("terminal"));
  _pushSettings(home(), page);
  settle();
  // 13 is not among the sizes offered, so none of the six options may be marked.
  run(settings().setFontSize(13));
  spawn(_openFontSizeDialog(page, container()), "test");
  settle();
  ASSERT_TRUE(dialog());
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(option(i)->property("selected").toBool()) << i;
  tap(option(1));
  waitNoDialog();
  EXPECT_EQ(settings().state().fontSize, 12.0);
  // The size 12 just picked is now marked, and Cancel leaves it as it was.
  spawn(_openFontSizeDialog(page, container()), "test");
  settle();
  EXPECT_TRUE(option(1)->property("selected").toBool());
  tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
  waitNoDialog();
  EXPECT_EQ(settings().state().fontSize, 12.0);

  spawn(_openMaxPanesDialog(page, container()), "test");
  settle();
  // The first option is the automatic maximum, in force by default, and it names the count it
  // comes to on this screen.
  EXPECT_TRUE(option(0)->property("selected").toBool());
  bool bestFit = false;
  for (auto* l : option(0)->findChildren<ThemedLabel*>()) bestFit = bestFit || l->text() == "Best fit for this screen (4)";
  EXPECT_TRUE(bestFit);
  // From here on the position of an option equals its pane count: option 3 stores 3, while option
  // 0 stores no value at all.
  tap(option(3));
  waitNoDialog();
  EXPECT_EQ(splitView().state().maxPanes, 3);
  spawn(_openMaxPanesDialog(page, container()), "test");
  settle();
  EXPECT_TRUE(option(3)->property("selected").toBool());
  tap(option(0));
  waitNoDialog();
  EXPECT_EQ(splitView().state().maxPanes, std::nullopt);

  spawn(_openThemeDialog(page, container()), "test");
  settle();
  EXPECT_TRUE(option(0)->property("selected").toBool());
  tap(option(1));
  waitNoDialog();
  EXPECT_FALSE(settings().state().darkMode);
}

// Each choice among a setting's values marks the value in force and writes the one
// picked, read back as the position of its option.
TEST_F(SettingsPagesTest, ValueChoiceDialogsMarkTheValueInForceAndWriteThePickedOne) {
  mountHome();
  auto* page = new SettingsCategoryScreen(QStringLiteral("terminal"));
  _pushSettings(home(), page);
  settle();
  // `inForce` reads a setting as the number of its enum value and compares it with the position of
  // an option. The order of options in each dialog therefore has to match the order of the enum.
  struct Case {
    const char* name;
    QCoro::Task<void> (*open)(QWidget*, ProviderContainer&);
    int options;
    std::function<int()> inForce;
  };
  const Case cases[] = {
      {"scrollback", _openScrollbackDialog, 3, [&] { return static_cast<int>(settings().state().scrollbackMode); }},
      {"fill order", _openFillOrderDialog, 3, [&] { return static_cast<int>(splitView().state().fillOrder); }},
      {"when full", _openOverflowModeDialog, 2, [&] { return static_cast<int>(splitView().state().overflowMode); }},
      {"tessarch button", _openTessarchPositionDialog, 2,
       [&] { return static_cast<int>(settings().state().tessarchButtonPosition); }},
  };
  for (const Case& c : cases) {
    const int before = c.inForce();
    ASSERT_GE(before, 0) << c.name;
    // A value outside the options would mark none of them and spoil the choice of the next one, so
    // the range is checked first.
    ASSERT_LT(before, c.options) << c.name;
    spawn(c.open(page, container()), "test");
    settle();
    ASSERT_TRUE(dialog()) << c.name;
    for (int i = 0; i < c.options; ++i) EXPECT_EQ(option(i)->property("selected").toBool(), i == before) << c.name << i;
    // Takes the next option and wraps at the end: with three options, 2 gives 0. As each case has
    // at least two options, the pick always differs from the value in force.
    const int picked = (before + 1) % c.options;
    tap(option(picked));
    waitNoDialog();
    EXPECT_EQ(c.inForce(), picked) << c.name;
    // Dismissed, the dialog leaves the value alone.
    spawn(c.open(page, container()), "test");
    settle();
    EXPECT_TRUE(option(picked)->property("selected").toBool()) << c.name;
    tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
    waitNoDialog();
    EXPECT_EQ(c.inForce(), picked) << c.name;
  }
}

TEST_F(SettingsPagesTest, FontPickerDrawsEachFamilyOrSaysItIsNotInstalled) {
  mountHome();
  auto* page = new SettingsCategoryScreen(QStringLiteral("terminal"));
  _pushSettings(home(), page);
  settle();
  spawn(_openFontFamilyDialog(page, container()), "test");
  settle();
  ASSERT_TRUE(dialog());
  const QStringList families = TerminalFontStyles::families();
  // The count is fixed here, so adding or removing a family means changing this test as well.
  ASSERT_EQ(families.size(), 8);
  for (int i = 0; i < families.size(); ++i) {
    QAbstractButton* row = option(i);
    ASSERT_TRUE(row) << i;
    const QList<QLabel*> labels = row->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2) << i;
    EXPECT_EQ(labels[0]->text(), families[i]);
    // Which branch runs depends on the fonts of the machine. Both are checked, so the test holds
    // whichever families are installed.
    if (TerminalFontStyles::isInstalled(families[i])) {
      EXPECT_EQ(labels[1]->text(), QStringLiteral("AaBbCc 012")) << families[i].toStdString();
      EXPECT_EQ(labels[0]->font().families().front(), families[i]) << "the name is set in its own family";
    } else {
      EXPECT_EQ(labels[1]->text(), QStringLiteral("Not installed on this computer")) << families[i].toStdString();
      // A missing family must not be drawn in the font named here, as its name would then be shown
      // in the look of another family.
      EXPECT_NE(labels[0]->font().families().front(), QStringLiteral("JetBrains Mono"))
          << families[i].toStdString() << ": not drawn as another family under its name";
    }
  }
  EXPECT_FALSE(harness_->renderToPng(QStringLiteral("settings-font-picker"), &harness_->window()).isEmpty());
  // A family without its font can still be chosen: the setting follows the account.
  const int last = static_cast<int>(families.size()) - 1;
  tap(option(last));
  waitNoDialog();
  EXPECT_EQ(settings().state().fontFamily, families[last]);
}

TEST_F(SettingsPagesTest, ChannelDialogAddsTrimmedLowerCaseNamesOnceAndCancelKeepsTheList) {
  mountHome();
  run(settings().setQuindleChannels({QStringLiteral("desk")}));
  // Opens the dialog from the stored list each time, so changes that were cancelled before do not
  // come back.
  auto open = [&] {
    spawn(_openQuindleChannelsDialog(home(), container()), "test");
    settle();
    ASSERT_TRUE(dialog());
  };
  // Looked up at each use, because every opening builds a new field.
  auto field = [&] { return harness_->find<AppTextField>(QString::fromLatin1(kSettingsChannelFieldName)); };
  auto add = [&](const QString& text) {
    field()->setText(text);
    tap(harness_->find(QString::fromLatin1(kSettingsChannelAddName)));
  };
  open();
  // Trimmed and lowered, " Phone " becomes the chip "phone", and the field is emptied for the next
  // name.
  add(QStringLiteral(" Phone "));
  EXPECT_TRUE(harness_->find(QStringLiteral("settingsChannelChip-phone")));
  EXPECT_TRUE(field()->text().isEmpty());
  // "PHONE" lowers to the same "phone", so no second chip is added, and the text stays in the
  // field as the sign that it was not taken.
  add(QStringLiteral("PHONE"));
  EXPECT_EQ(field()->text(), QStringLiteral("PHONE"));
  // Added names live in the dialog until Save, so after Cancel the stored list is still "desk"
  // alone.
  tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
  waitNoDialog();
  EXPECT_EQ(settings().state().quindleChannels, QStringList{"desk"});

  open();
  // A tap on a chip removes it. With the last one gone, the text for an empty list takes its
  // place.
  tap(harness_->find(QStringLiteral("settingsChannelChip-desk")));
  settle();
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kSettingsChannelsEmptyName))->isVisibleTo(dialog()));
  field()->setText(QStringLiteral("Studio"));
  // Return in the field adds the name just as the button does, without closing the dialog, so Save
  // still has to be pressed.
  QTest::keyClick(field()->lineEdit(), Qt::Key_Return);
  settle();
  tap(harness_->find(QString::fromLatin1(kSettingsDialogSaveName)));
  waitNoDialog();
  EXPECT_EQ(settings().state().quindleChannels, QStringList{"studio"});
}

TEST_F(SettingsPagesTest, PositionDialogSavesTheTappedSideAndForgetsThePlacement) {
  mountHome();
  // Stores a side together with a height, as if the button had been placed by hand, so that there
  // is a placement to forget.
  run(settings().setTessarchButtonPlacement(TessarchButtonPosition::right, 120));
  ASSERT_TRUE(settings().state().tessarchButtonBottom.has_value());
  spawn(_openTessarchPositionDialog(home(), container()), "test");
  settle();
  EXPECT_TRUE(option(1)->property("selected").toBool());
  // Right is already in force, yet tapping it still counts as a choice: the side stays and the
  // stored height is dropped.
  tap(option(1));
  waitNoDialog();
  EXPECT_EQ(settings().state().tessarchButtonPosition, TessarchButtonPosition::right);
  EXPECT_FALSE(settings().state().tessarchButtonBottom.has_value());
  spawn(_openTessarchPositionDialog(home(), container()), "test");
  settle();
  tap(option(0));
  waitNoDialog();
  EXPECT_EQ(settings().state().tessarchButtonPosition, TessarchButtonPosition::left);
}

TEST_F(SettingsPagesTest, ChaosTileListsTheProfilesAndStaysOff) {
  mountHome();
  // The tile is added to the home's own layout, because the test needs it mounted in a window but
  // not on any page.
  auto* tile = new ChaosTile(QStringLiteral("Chaos profile"));
  home()->layout()->addWidget(tile);
  settle();
  EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("Active: off"));
  tap(tile);
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(option(0)->property("selected").toBool());
  // A fifth option must exist, and picking it must leave the tile reading "off".
  ASSERT_TRUE(option(4));
  tap(option(4));
  waitNoDialog();
  EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("Active: off"));
}

TEST_F(SettingsPagesTest, ColourPickerClampsWhatItAppliesAndKeepsWhatItShows) {
  mountHome();
  spawn(showThemeColorPicker(home()), "picker");
  settle();
  auto* picker = harness_->find<ThemeColorPicker>(QStringLiteral("themeColorPicker"));
  ASSERT_TRUE(picker);
  EXPECT_FALSE(picker->customOpen());
  EXPECT_TRUE(harness_->find(QStringLiteral("themeSwatch-cyan"))->property("selected").toBool());
  // The custom swatch on cyan applies the custom accent of cyan's colour at once.
  tap(harness_->find(QString::fromLatin1(kThemeCustomSwatchName)));
  EXPECT_TRUE(picker->customOpen());
  // The expected accent is derived from cyan's own colour by the same function, so the whole
  // accent is compared and not just its id.
  EXPECT_EQ(settings().state().accent, customAccentFor(HslColor::fromColor(QColor(0x00, 0xC0, 0xD1))));
  EXPECT_EQ(settings().state().accent.id, QStringLiteral("custom"));
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kThemeCustomSwatchName))->property("selected").toBool());
  EXPECT_FALSE(harness_->find(QStringLiteral("themeSwatch-cyan"))->property("selected").toBool());
  // The slider counts in thousandths, so 900 is a lightness of 0.9. The picker keeps showing 0.9
  // while the applied accent is held at 0.65. The tolerance allows for the rounding on the way
  // through a stored colour.
  picker->lightnessSlider()->setValue(900);
  settle();
  EXPECT_DOUBLE_EQ(picker->customColor().lightness, 0.9);
  EXPECT_NEAR(HslColor::fromColor(settings().state().accent.primary).lightness, 0.65, 0.01);
  // The same at the lower end: 100 stands for a saturation of 0.1, and the accent gets 0.35.
  picker->saturationSlider()->setValue(100);
  settle();
  EXPECT_DOUBLE_EQ(picker->customColor().saturation, 0.1);
  EXPECT_NEAR(HslColor::fromColor(settings().state().accent.primary).saturation, 0.35, 0.01);
  const HslColor custom = picker->customColor();
  // A preset hides the sliders; the custom swatch brings back the last custom values.
  tap(harness_->find(QStringLiteral("themeSwatch-violet")));
  EXPECT_FALSE(picker->customOpen());
  EXPECT_EQ(settings().state().accent.id, QStringLiteral("violet"));
  // The slider returns to 900, not to the 650 that the applied accent would give, so the unclamped
  // values are what the picker remembers.
  tap(harness_->find(QString::fromLatin1(kThemeCustomSwatchName)));
  EXPECT_DOUBLE_EQ(picker->customColor().lightness, custom.lightness);
  EXPECT_EQ(picker->lightnessSlider()->value(), 900);
  const AppAccent stored = settings().state().accent;
  // Stored: a restart reads it back, and the sheet opens with its sliders shown.
  OverlayHost::close(harness_->find(QStringLiteral("themeColorSheet")));
  settle();
  // The sheet was closed and settled first. After the restart the settings are read again from
  // what was stored, so an equal accent shows that it was written in full.
  restart();
  mountHome();
  EXPECT_EQ(settings().state().accent, stored);
  spawn(showThemeColorPicker(home()), "picker");
  settle();
  picker = harness_->find<ThemeColorPicker>(QStringLiteral("themeColorPicker"));
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->customOpen());
  EXPECT_TRUE(picker->sliders()->isVisibleTo(picker));
  EXPECT_TRUE(harness_->find(QString::fromLatin1(kThemeCustomSwatchName))->property("selected").toBool());
}

TEST_F(SettingsPagesTest, RowsSwitchesGroupsAndLinks) {
  // Mounts the rows in a bare host without the settings home, so each can be given its state
  // directly.
  auto& h = make();
  auto* host = new QWidget;
  auto* column = new QVBoxLayout(host);
  std::vector<bool> changes;
  // The first flag is the value, the second whether the row can be used, the third the marker for
  // settings of this device. This row is on but disabled; the next is off, enabled and marked.
  SettingsBaseRow* off = makeSettingsSwitchRow(Glyph::bell, "Off", "", true, false, false, [&](bool v) { changes.push_back(v); });
  SettingsBaseRow* on = makeSettingsSwitchRow(Glyph::bell, "On", "", false, true, true, [&](bool v) { changes.push_back(v); });
  column->addWidget(off);
  column->addWidget(on);
  auto* one = new SettingsGroup({new QLabel("a")});
  auto* three = new SettingsGroup({new QLabel("a"), new QLabel("b"), new QLabel("c")});
  column->addWidget(one);
  column->addWidget(three);
  auto* bare = new ExternalLinkTile(Glyph::hub, "Hub admin", std::nullopt, "Hub administration is turned off");
  auto* linked = new ExternalLinkTile(Glyph::hub, "Hub admin", QUrl("https://hub.example.com/admin/"), "off");
  column->addWidget(bare);
  column->addWidget(linked);
  auto* slider = new SettingsSliderRow(Glyph::speaker, "Volume", 0.125, true, [](double) {});
  column->addWidget(slider);
  h.mount(host);
  settle();
  tap(off);
  tap(settingsRowSwitch(off));
  EXPECT_TRUE(changes.empty());
  tap(on);
  tap(settingsRowSwitch(on));
  // Both the row and its switch ask for a change. The two answers are both true because the row
  // does not flip by itself: its value stays false until its owner builds it with a new one.
  EXPECT_EQ(changes, (std::vector<bool>{true, true}));
  EXPECT_TRUE(on->deviceMarker());
  EXPECT_FALSE(off->deviceMarker());
  // Dividers stand between children, so one child has none and three have two.
  EXPECT_EQ(one->dividerCount(), 0);
  EXPECT_EQ(three->dividerCount(), 2);
  // 12.5 percent is rounded to the nearest whole number, with the half going up.
  EXPECT_EQ(slider->percentText(), QStringLiteral("13%"));
  // Without a link: the unavailability text, and nothing reacts.
  EXPECT_EQ(bare->subtitleLabel()->text(), QStringLiteral("Hub administration is turned off"));
  EXPECT_FALSE(bare->tappable());
  EXPECT_FALSE(bare->openButton()->isEnabled());
  EXPECT_FALSE(bare->copyButton()->isEnabled());
  // A known text is put on the clipboard first, so that a disabled copy button which did copy
  // would be noticed.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  tap(bare->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  tap(linked->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://hub.example.com/admin/"));
  EXPECT_EQ(OverlayHost::of(linked)->snackBars().current()->text, QStringLiteral("Link copied to clipboard"));
}

TEST_F(SettingsPagesTest, HubAdminRowFollowsTheHubAddressAndOpensOnlyLaunchableLinks) {
  auto launcher = std::make_shared<RecordingLauncher>();
  // The address is held by pointer and read inside the override, so the test can change it later
  // without mounting again.
  auto hubUrl = std::make_shared<QString>(QStringLiteral("wss://ada:pw@hub.example.com/ws?token=t"));
  mountHome(false, testing::allStandInPages(), QSize(560, 900),
            {overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher)),
             std::make_shared<ValueOverride<QString>>(&hubUrlProvider, [hubUrl](Ref&) { return *hubUrl; })});
  tap(row("settingsCategory-machines"));
  auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  auto* tile = dynamic_cast<ExternalLinkTile*>(page->landing().wrapperFor("hub_admin")->child());
  ASSERT_TRUE(tile);
  // The link is built from the host alone: wss becomes https, and the user, password, path and
  // token of the hub address must not appear in it.
  EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("https://hub.example.com/admin/"));
  tap(tile->openButton());
  EXPECT_EQ(launcher->launched, std::vector<QString>{"https://hub.example.com/admin/"});
  *hubUrl = QStringLiteral("ftp://hub.example.com");
  // Changing the string behind the override tells the container nothing, so the provider has to be
  // invalidated before its value is read again.
  container().invalidate(hubUrlProvider);
  settle();
  // Fetched again, since the page may have replaced the row when the address changed.
  tile = dynamic_cast<ExternalLinkTile*>(page->landing().wrapperFor("hub_admin")->child());
  EXPECT_EQ(tile->subtitleLabel()->text(), QStringLiteral("Hub administration is turned off"));
  // An ftp address gives no link, so the tap must not reach the launcher, which still holds the
  // one earlier launch.
  tap(tile);
  EXPECT_EQ(launcher->launched.size(), 1u);
}

TEST_F(SettingsPagesTest, AboutLinksThatNothingOpensSaySoAndOfferToCopyTheLink) {
  auto launcher = std::make_shared<RecordingLauncher>();
  // Every launch is refused from here on, but still recorded.
  launcher->opens = false;
  mountHome(false, testing::allStandInPages(), QSize(560, 900),
            {overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher))});
  tap(row("settingsCategory-about"));
  auto* page = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  ASSERT_TRUE(page);
  struct Case {
    const char* leaf;
    const char* link;
  };
  for (const Case& c : {Case{"specs", kSpecsRepositoryAddress}, Case{"origin", kOriginRepositoryAddress}}) {
    SCOPED_TRACE(c.leaf);
    QWidget* wrapper = page->landing().wrapperFor(QString::fromLatin1(c.leaf));
    ASSERT_TRUE(wrapper);
    auto* r = wrapper->findChild<SettingsBaseRow*>();
    ASSERT_TRUE(r);
    tap(r);
    // The launcher was asked for the right address before the failure was reported.
    ASSERT_EQ(launcher->launched.back(), QString::fromLatin1(c.link));
    const SnackBar* bar = OverlayHost::of(page)->snackBars().current();
    ASSERT_TRUE(bar) << "the press is answered";
    EXPECT_EQ(bar->text, QStringLiteral("Could not open ") + QString::fromLatin1(c.link));
    EXPECT_EQ(bar->actionLabel, QStringLiteral("Copy link"));
    // Runs the snack bar's action directly, which has to put the same link on the clipboard.
    bar->action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.link));
    // Cleared so that the next link is judged by its own message and not by this one.
    OverlayHost::of(page)->snackBars().clear();
  }
}

TEST_F(SettingsPagesTest, TitlesFollowALanguageSwitchWithoutLeavingThePage) {
  mountHome();
  tap(row("settingsCategory-about"));
  auto* category = dynamic_cast<SettingsCategoryScreen*>(nav->currentPage());
  ASSERT_TRUE(category);
  // An absent label reads as an empty string, which then fails the comparison instead of crashing
  // the test.
  auto title = [](QWidget* page) {
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(kSettingsPageTitleName));
    return label ? label->text() : QString();
  };
  SettingsNotifier& settings = container().read(settingsProvider);
  // Japanese comes first and English last, so both passes can switch the language, and the check
  // after the loop can expect the English title.
  for (const AppLanguage language : {AppLanguage::ja, AppLanguage::en}) {
    const QString code = language == AppLanguage::ja ? QStringLiteral("ja") : QStringLiteral("en");
    SCOPED_TRACE(code.toStdString());
    (void)testing::start(settings.setPrimaryLanguageFixed(language));
    settle();
    // The home lies under the category page, yet its title has to follow as well.
    EXPECT_EQ(title(home()), L10nSource::instance().curated(code, QStringLiteral("settingsTitle")));
    EXPECT_EQ(title(category), L10nSource::instance().curated(code, QStringLiteral("settingsSectionAbout"), QStringLiteral("About")));
  }
  EXPECT_EQ(title(home()), QStringLiteral("Settings"));
}

// Every text the home and its generic pages show reads as words, with the built-in
// tables and before any is loaded: a lookup key ("settingsCursorTitle") never reaches
// the screen, whole or as one part of a joined subtitle.
TEST_F(SettingsPagesTest, NoShownTextIsALookupKeyWithOrWithoutTheTables) {
  // Matches a run of small letters followed by at least one part that begins with a capital, as in
  // "settingsCursorTitle". Plain words such as "terminal" or "Terminal" do not match, nor does
  // anything with a space or an underscore.
  static const QRegularExpression keyShape(QStringLiteral("^[a-z]+(?:[A-Z][a-z0-9]*)+$"));
  // The shown parts that read as keys, joined for the failure message.
  auto rawKeysShown = [&] {
    QStringList keys;
    for (QWidget* w : harness_->window().findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&harness_->window())) continue;
      // Accessible names and tooltips count as shown text, since a raw key there would reach the
      // user too.
      QStringList texts{w->accessibleName(), w->toolTip()};
      if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
      if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
      for (const QString& text : texts) {
        // Joined subtitles are taken apart at ", " and " · ", because a key in the middle of one
        // would not match as a whole.
        for (const QString& part : text.split(QRegularExpression(QStringLiteral(", | · ")))) {
          if (keyShape.match(part.trimmed()).hasMatch()) keys << part.trimmed();
        }
      }
    }
    keys.removeDuplicates();
    return keys.join(QStringLiteral(", ")).toStdString();
  };
  struct Case {
    const char* name;
    bool tables;
  };
  for (const Case& c : {Case{"the built-in tables", true}, Case{"no tables loaded", false}}) {
    SCOPED_TRACE(c.name);
    // Empties the shared source before each case, so the second one really runs without tables,
    // whatever the first had loaded.
    L10nSource::instance().resetForTesting();
    if (c.tables) {
      ASSERT_TRUE(testing::waitFor([done = testing::start(L10nSource::instance().load())] { return *done; }));
    }
    // Mounted as an owner, so that the texts of the admin leaves are looked at too.
    mountHome(true);
    EXPECT_EQ(rawKeysShown(), "") << "home";
    for (const char* id : {"terminal", "layout", "alerts", "appearance", "machines", "about"}) {
      tap(row(QStringLiteral("settingsCategory-") + id));
      ASSERT_TRUE(dynamic_cast<SettingsCategoryScreen*>(nav->currentPage())) << id;
      EXPECT_EQ(rawKeysShown(), "") << id;
      nav->pop();
      settle();
    }
  }
  // The source is one instance for the whole process and the last case left it empty, so the
  // tables are loaded again for the tests that follow.
  L10nSource::instance().resetForTesting();
  ASSERT_TRUE(testing::waitFor([done = testing::start(L10nSource::instance().load())] { return *done; }));
}

TEST_F(SettingsPagesTest, AccountCardLines) {
  mountHome();
  auto* card = harness_->find<AccountCard>(QString::fromLatin1(kSettingsAccountCardName));
  ASSERT_TRUE(card);
  // The card may first show another state while the account is being read, so its signed-out line
  // is waited for.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return card->firstLine() == QStringLiteral("Sign in");
  }));
  EXPECT_EQ(card->secondLine(), QStringLiteral("Sign in for account-mode hub access"));
}

// Pictures of the home, the results for "font", each generic page and the colour
// picker, in both themes, for the closing note.
TEST_F(SettingsPagesTest, Pictures) {
  for (const bool dark : {true, false}) {
    // Each theme starts from a newly mounted home, and the theme is set afterwards, so the
    // pictures also depend on the open widgets following the change.
    mountHome(true, testing::allStandInPages(), QSize(560, 1000));
    run(settings().setDarkMode(dark));
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_FALSE(harness_->renderToPng(QStringLiteral("settings-home-") + theme).isEmpty());
    type(QStringLiteral("font"));
    EXPECT_FALSE(harness_->renderToPng(QStringLiteral("settings-search-font-") + theme).isEmpty());
    // Clearing the search brings back the category rows that the loop below taps.
    type(QString());
    for (const char* id : {"terminal", "layout", "alerts", "appearance", "machines", "about"}) {
      tap(row(QStringLiteral("settingsCategory-") + id));
      EXPECT_FALSE(harness_->renderToPng(QStringLiteral("settings-%1-%2").arg(id, theme)).isEmpty());
      nav->pop();
      settle();
    }
    spawn(showThemeColorPicker(home()), "picker");
    settle();
    // Opens the custom part, so that the sliders are in the picture.
    tap(harness_->find(QString::fromLatin1(kThemeCustomSwatchName)));
    EXPECT_FALSE(harness_->renderToPng(QStringLiteral("settings-colour-picker-") + theme).isEmpty());
    OverlayHost::close(harness_->find(QStringLiteral("themeColorSheet")));
    settle();
  }
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// The leaf ids whose rows the page shows now, in page order.
QStringList shownLeaves(SettingsCategoryScreen* page) {
  QStringList out;
  for (const SettingsLeaf* leaf : settingsCatalog().categoryById(page->categoryId())->leaves()) {
    FocusFlash* w = page->landing().wrapperFor(leaf->id);
    if (w && page->isAncestorOf(w)) out << leaf->id;
  }
  return out;
}

QString rowSubtitle(SettingsCategoryScreen* page, const QString& id) {
  FocusFlash* w = page->landing().wrapperFor(id);
  auto* row = w ? dynamic_cast<SettingsBaseRow*>(w->child()) : nullptr;
  return row ? row->subtitleLabel()->text() : QStringLiteral("<none>");
}

// Random schedules of the changes that open pages follow (pane maximum, glasses,
// voice alerts, font size, theme, a landing target hidden and shown again). After
// each step the open pages show exactly the rows a plain model of the rules names,
// with the values it holds; the landing's editor opened once and never again.
TEST_F(SettingsPagesTest, ModelOfOpenPagesUnderRandomSettingsChanges) {
  // The seeds are fixed, so a failure repeats with the same steps, and the traces name the seed
  // and the step.
  for (quint32 seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    auto& h = make(false, testing::allStandInPages(), {}, QSize(560, 1400));
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    // The landing target is one of the rows that the random pane maximum hides and shows, so a
    // later return of the row could wrongly trigger the landing again. The other two pages are
    // opened without a target.
    auto* layoutPage = new SettingsCategoryScreen(QStringLiteral("layout"), QStringLiteral("overflow_mode"));
    auto* alertsPage = new SettingsCategoryScreen(QStringLiteral("alerts"));
    auto* terminalPage = new SettingsCategoryScreen(QStringLiteral("terminal"));
    row->addWidget(layoutPage);
    row->addWidget(alertsPage);
    row->addWidget(terminalPage);
    h.mount(host);
    settle();
    int dialogs = 0;
    // The model starts from what the previous seed left on the disk.
    std::optional<int> maxPanes = splitView().state().maxPanes;
    bool glasses = settings().state().rokidGlassesEnabled;
    bool voice = settings().state().quindleEnabled;
    double fontSize = settings().state().fontSize;
    QRandomGenerator rng(seed);
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      switch (rng.bounded(5)) {
        case 0: {
          // 0 stands for the automatic maximum and 1 to 6 for themselves, so the single-pane case
          // that hides rows comes up too.
          const int pick = rng.bounded(7);
          maxPanes = pick == 0 ? std::nullopt : std::optional<int>(pick);
          run(splitView().setMaxPanes(maxPanes));
          break;
        }
        case 1:
          glasses = !glasses;
          run(settings().setRokidGlassesEnabled(glasses));
          break;
        case 2:
          voice = !voice;
          run(settings().setQuindleEnabled(voice));
          break;
        case 3:
          // Gives sizes from 8.0 to 23.9 in tenths, so the subtitle is also tried with fractions.
          fontSize = 8 + rng.bounded(160) / 10.0;
          run(settings().setFontSize(fontSize));
          break;
        case 4:
          run(settings().setDarkMode(rng.bounded(2) == 0));
          break;
      }
      // Anything from 0 to 299 ms, so a change may fall before, during or after the landing's
      // scroll.
      advance(Millis(rng.bounded(300)));
      // The editor may appear at any step. It is counted and cancelled at once, so it neither
      // changes a setting nor stays open over the next steps.
      if (dialog()) {
        ++dialogs;
        tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
        waitNoDialog();
      }
      // Automatic counts as four panes here, so no value gives true and only a maximum of 1 gives
      // false.
      const bool multi = maxPanes.value_or(4) > 1;
      QStringList layoutRows{"max_panes"};
      if (multi) layoutRows << "fill_order" << "overflow_mode";
      layoutRows << "wall_drives_pane_size";
      ASSERT_EQ(shownLeaves(layoutPage), layoutRows);
      EXPECT_EQ(rowSubtitle(layoutPage, "max_panes"), maxPanes ? QString::number(*maxPanes) : QStringLiteral("Auto (4)"));
      const QStringList alerts = shownLeaves(alertsPage);
      ASSERT_EQ(alerts.contains("rokid_connect"), glasses);
      ASSERT_EQ(alerts.contains("rokid_status"), glasses);
      // Eight rows are always there and the two for connecting and status join them while glasses
      // are on. The total catches any other row that comes or goes.
      ASSERT_EQ(alerts.size(), glasses ? 10 : 8);
      auto* slider = alertsPage->findChild<SettingsSliderRow*>(QStringLiteral("settingsSliderRow"));
      ASSERT_TRUE(slider);
      EXPECT_EQ(slider->slider()->isEnabled(), voice);
      EXPECT_EQ(rowSubtitle(terminalPage, "font_size"), settingsFontSizeText(fontSize));
      // This page has no landing target, so its rebuilds must never make a row flash.
      EXPECT_FALSE(terminalPage->landing().wrapperFor("font_size")->active());
      EXPECT_LE(dialogs, 1);
    }
    // If the steps were short, the landing may still be under way, so it gets time to finish
    // before the dialogs are counted.
    advance(300ms);
    if (dialog()) {
      ++dialogs;
      tap(harness_->find(QString::fromLatin1(kSettingsDialogCancelName)));
      waitNoDialog();
    }
    // The landing target was shown at the first frame (the pane maximum starts
    // automatic), so its editor opened exactly once.
    EXPECT_EQ(dialogs, 1);
  }
}

}  // namespace
}  // namespace wendrake
