/*
 * Drives the what's-new sheet, the about category, the update button, the command page and the
 * licence page as real widgets over in-memory storage and a fake clock. The fixture opens a
 * preference store on a shared disk object, and mount() puts a page into a new harness whose
 * providers are overridden to use that store. Tests act through tap() and settle(), then read back
 * labels, the clipboard, the current snack bar or the stored build marker. Version info and
 * licence registrations are process-wide, so they are reset around the tests that set them.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/components/update_status_button.h"
#include "app/components/whats_new_sheet.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/update_provider.h"
#include "app/screens/home_screen.h"
#include "app/screens/settings/cli_info_screen.h"
#include "app/screens/settings/licenses_screen.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/screens/settings/settings_landing.h"
#include "app/screens/settings/settings_rows.h"
#include "app/screens/settings/update_tile.h"
#include "app/services/device/url_launcher.h"
#include "app/services/license_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/version_info.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Records each requested address and answers with a fixed result, so a test can force the refusal
// path without the system opening anything.
class ScriptedLauncher final : public UrlLauncher {
 public:
  explicit ScriptedLauncher(bool opens) : opens_(opens) {}
  bool launch(const QUrl& url) override {
    asked.push_back(url.toString());
    return opens_;
  }
  std::vector<QString> asked;

 private:
  bool opens_;
};

class AboutPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesignColors::reset();
    VersionInfo::reset();
    // The text source is a singleton, so the load is waited for only while it is still unloaded.
    if (!L10nSource::instance().loaded()) {
      auto loaded = testing::start(L10nSource::instance().load());
      (void)testing::waitFor([&] { return *loaded; });
    }
    // The backend is new but the disk is shared, so a store opened later on the same disk sees
    // what this one wrote.
    store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  }
  void TearDown() override {
    // The harness goes first because its providers hold raw pointers to the store and the secure
    // store; the timers then run out with the widgets already gone.
    harness.reset();
    (void)testing::runOutPendingTimers(clock);
    VersionInfo::reset();
  }

  // Returns the page it was given, now sitting at the root of a new Navigator. A new harness is
  // built before the assignment drops an old one, so a test that mounts twice calls
  // harness.reset() in between. nav is replaced here too and should be read only after the latest
  // mount.
  template <class Page>
  Page* mount(Page* page, std::vector<Override> extra = {}) {
    std::vector<Override> o{overrideWithValue(preferenceStoreProvider, store.get()),
                            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))};
    for (Override& e : extra) o.push_back(std::move(e));
    harness = std::make_unique<testing::WidgetHarness>(std::move(o), QSize(560, 900));
    nav = harness->mount(new Navigator(page, QStringLiteral("page")));
    settle();
    return page;
  }
  // Alternates clock and widget work, because a callback run in one round can queue work that only
  // a later round picks up.
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      clock.flush();
      harness->settle();
    }
  }
  // ASSERT_TRUE returns from this helper only: a null widget fails the test, but the caller
  // carries on with its next line.
  void tap(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    settle();
  }
  QWidget* sheet() { return harness->find(QString::fromLatin1(kWhatsNewSheetName)); }
  // Searches the whole window by object name, so an empty list can mean no sheet as well as no
  // notes; check sheet() alongside it.
  QStringList bullets() {
    QStringList out;
    for (auto* l : harness->window().findChildren<QLabel*>(QString::fromLatin1(kWhatsNewBulletName))) out << l->text();
    return out;
  }
  // Null stands both for no overlay host and for a host with no bar showing.
  const SnackBar* snack() {
    OverlayHost* host = OverlayHost::of(&harness->window());
    return host ? host->snackBars().current() : nullptr;
  }
  // Runs what the home screen runs 1900 ms after its first signed-in frame.
  void offerWhatsNew(QWidget* context) {
    harness->container().read(homeScreenPartsProvider).showWhatsNewIfNeeded(context);
    settle();
  }
  // The sheet may still be found right after the tap, so the wait pumps one round per check until
  // its name is gone.
  void closeSheet() {
    tap(harness->find(QString::fromLatin1(kWhatsNewGotItName)));
    ASSERT_TRUE(testing::waitFor([&] {
      settle(1);
      return sheet() == nullptr;
    }));
    settle();
  }
  // An empty optional means the key was never written, which the tests keep apart from a stored
  // number.
  std::optional<qint64> marker() { return store->getInt(QString::fromLatin1(kWhatsNewLastSeenBuildKey)); }

  FakeClock clock;
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> store;
  FakeSecureStore secure;
  std::unique_ptr<testing::WidgetHarness> harness;
  Navigator* nav = nullptr;
};

TEST(WhatsNewBullets, MixedLinesGiveExactlyTheirTexts) {
  EXPECT_EQ(whatsNewBullets(QStringLiteral("- Faster panes\n\n   \n  - Wall fixes  ")),
            (QStringList{QStringLiteral("Faster panes"), QStringLiteral("Wall fixes")}));
  // A dash needs a blank after it to count as a bullet mark. The last line, "- ", comes out as
  // "-", which fits outer blanks being trimmed before the mark is looked for.
  EXPECT_EQ(whatsNewBullets(QStringLiteral("Plain line\n-dash without blank\n- ")),
            (QStringList{QStringLiteral("Plain line"), QStringLiteral("-dash without blank"), QStringLiteral("-")}));
  EXPECT_TRUE(whatsNewBullets(QString()).isEmpty());
}

TEST_F(AboutPagesTest, TheNotesOfABuildShowOnceAfterSignInAndGotItRemembersTheBuild) {
  VersionInfo::set(QStringLiteral("2.4.0"), 240, QStringLiteral("- Faster panes\n\n   \n  - Wall fixes  "));
  auto* home = mount(new QLabel(QStringLiteral("home")));
  offerWhatsNew(home);
  ASSERT_TRUE(sheet());
  EXPECT_EQ(bullets(), (QStringList{QStringLiteral("Faster panes"), QStringLiteral("Wall fixes")}));
  EXPECT_EQ(harness->find<QLabel>(QString::fromLatin1(kWhatsNewBadgeName))->text(), QStringLiteral("Build 240"));
  EXPECT_FALSE(marker().has_value()) << "stored only once it is closed";
  harness->renderToPng(QStringLiteral("whats_new_sheet"));
  closeSheet();
  EXPECT_EQ(marker(), 240);

  // The next start: nothing opens.
  harness.reset();
  // A second store on the same disk plays the part of a restart. Version info still says 240 with
  // notes, so the stored 240 alone has to keep the sheet shut. The harness is dropped beforehand
  // because it points at the store replaced here.
  store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  home = mount(new QLabel(QStringLiteral("home")));
  offerWhatsNew(home);
  EXPECT_EQ(sheet(), nullptr);
}

// Each case leaves one reason for silence. Build 300 is above the stored 240, so only the missing
// notes can stop it, while the cases without a marker must be stopped by their empty notes or by a
// missing or zero build.
TEST_F(AboutPagesTest, AMarkerAtOrAboveTheBuildOrABuildWithoutNotesKeepsTheSheetClosed) {
  struct Case {
    const char* name;
    std::optional<qint64> build;
    std::optional<QString> notes;
    std::optional<qint64> stored;
  };
  const Case cases[] = {
      {"marker equal", 240, QStringLiteral("- x"), 240},
      {"downgrade", 239, QStringLiteral("- x"), 240},
      {"no notes", 300, std::nullopt, 240},
      {"empty notes", 300, QString(), std::nullopt},
      {"no build", std::nullopt, QStringLiteral("- x"), std::nullopt},
      {"build zero", 0, QStringLiteral("- x"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.reset();
    // A fresh disk per case keeps the marker of one case from deciding the next.
    disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
    if (c.stored) (void)store->setInt(QString::fromLatin1(kWhatsNewLastSeenBuildKey), *c.stored);
    VersionInfo::set(QStringLiteral("v"), c.build, c.notes);
    auto* home = mount(new QLabel(QStringLiteral("home")));
    offerWhatsNew(home);
    EXPECT_EQ(sheet(), nullptr);
    // Compares with the seeded value, so both a new marker and an overwritten one fail: the
    // downgrade to 239 must leave 240 in place.
    EXPECT_EQ(marker(), c.stored) << "a build shown nothing stores nothing";
  }
}

TEST_F(AboutPagesTest, TheVersionRowOpensTheSheetWithoutABuildAndTheUpdateRowSaysUpToDate) {
  VersionInfo::set(QStringLiteral("2.4.0"), std::nullopt, std::nullopt);
  auto* about = mount(new SettingsCategoryScreen(QStringLiteral("about")));
  FocusFlash* wrapper = about->landing().wrapperFor(QStringLiteral("version"));
  ASSERT_TRUE(wrapper);
  // The landing wraps the row in a FocusFlash, so the click has to go to its child.
  QWidget* version = wrapper->child();
  ASSERT_TRUE(version);
  tap(version);
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return sheet() != nullptr;
  }));
  // A missing build is displayed as 0, and the sheet opens even without notes, unlike the
  // automatic offer.
  EXPECT_EQ(harness->find<QLabel>(QString::fromLatin1(kWhatsNewBadgeName))->text(), QStringLiteral("Build 0"));
  EXPECT_TRUE(bullets().isEmpty());
  closeSheet();
  EXPECT_FALSE(marker().has_value()) << "opening on demand keeps no marker";

  auto* tile = harness->find<UpdateTile>(QStringLiteral("settingsUpdateTile"));
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->row()->subtitleLabel()->text(), QStringLiteral("Up to date (via hub)"));
  EXPECT_FALSE(tile->row()->tappable());
}

TEST_F(AboutPagesTest, TheUpdateButtonTakesNoSpaceForTheStateOfThisHost) {
  auto* button = mount(new UpdateStatusButton(UpdateStatusButton::kWorkFeedIconSize));
  EXPECT_FALSE(button->isVisible());
  EXPECT_EQ(button->size(), QSize(0, 0));
  // The widget above reflects the state of the host running the test; these two calls check the
  // rule itself on hand-made states, where an available version is enough to show the button.
  EXPECT_FALSE(UpdateStatusButton::shows(UpdateState{}));
  EXPECT_TRUE(UpdateStatusButton::shows(UpdateState{.availableVersion = QStringLiteral("2.5")}));
}

TEST_F(AboutPagesTest, ACommandRowOrCodeBlockCopiesExactlyItsTextForTwoSeconds) {
  mount(new CliInfoScreen);
  harness->renderToPng(QStringLiteral("cli_page"));
  struct Case {
    const char* widget;
    QString copied;
  };
  // Placeholders such as <machine> must reach the clipboard unchanged. The five texts all differ,
  // so a clipboard left over from the previous case cannot pass.
  const Case cases[] = {
      {"cliCommand-6", QStringLiteral("wendrake search \"\u2026\"")},
      {"cliCommand-1", QStringLiteral("wendrake panes -m <machine>")},
      {"cliCode-0", QStringLiteral("curl -fsSL ") + QString::fromLatin1(kProductSiteAddress) + QStringLiteral("/cli.sh | sh")},
      {"cliCode-3", QStringLiteral("wendrake login --username <you> --password <pw>")},
      {"cliCode-4", QStringLiteral("export WENDRAKE_ACCESS_TOKEN=<token>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widget);
    QWidget* w = harness->find(QString::fromLatin1(c.widget));
    ASSERT_TRUE(w);
    // Out of view rows are brought in first, as a user would scroll to them.
    static_cast<CliInfoScreen*>(nav->currentPage())->scrollArea()->ensureWidgetVisible(w);
    settle();
    tap(w);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    ASSERT_TRUE(snack());
    EXPECT_EQ(snack()->text, QStringLiteral("Copied: ") + c.copied);
    EXPECT_EQ(snack()->duration, Millis(2s));
    // Removes the bar so the next case cannot read this one.
    OverlayHost::of(&harness->window())->snackBars().clear();
  }
}

TEST_F(AboutPagesTest, TheReferenceButtonOpensTheCliPageOrSaysItCouldNotAndOffersACopy) {
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens);
    // A new launcher per round keeps the expected count of requests at one; the test holds its own
    // pointer to read them after the tap.
    auto launcher = std::make_shared<ScriptedLauncher>(opens);
    harness.reset();
    mount(new CliInfoScreen, {overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher))});
    QWidget* button = harness->find(QString::fromLatin1(kCliReferenceButtonName));
    static_cast<CliInfoScreen*>(nav->currentPage())->scrollArea()->ensureWidgetVisible(button);
    settle();
    tap(button);
    ASSERT_EQ(launcher->asked.size(), 1u);
    EXPECT_EQ(launcher->asked[0], QString::fromLatin1(kProductSiteAddress) + QStringLiteral("/cli"));
    // Depth 1 shows that the link was not opened as a page inside the app.
    EXPECT_EQ(nav->depth(), 1);
    const QString link = QString::fromLatin1(kProductSiteAddress) + QStringLiteral("/cli");
    if (opens) {
      EXPECT_EQ(snack(), nullptr) << "an opened link needs no word";
      continue;
    }
    ASSERT_TRUE(snack()) << "a link the system did not open is not left in silence";
    EXPECT_EQ(snack()->text, QStringLiteral("Could not open ") + link);
    EXPECT_EQ(snack()->actionLabel, QStringLiteral("Copy link"));
    // The clipboard is emptied first, so the link found afterwards can only come from the action.
    QGuiApplication::clipboard()->clear();
    snack()->action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    OverlayHost::of(&harness->window())->snackBars().clear();
  }
}

TEST_F(AboutPagesTest, TheLicencePageNamesTheApplicationAndListsEachRegisteredPackage) {
  // The registry is process-wide, and the exact count of two packages below holds only if nothing
  // else is registered.
  LicenseService::resetForTests();
  LicenseRegistry::addCollector([](const LicenseSink& sink) {
    // A false result from the sink asks the collector to stop, so it is checked before the next
    // entry is offered.
    if (!sink({QStringLiteral("Alpha"), QStringLiteral("MIT text")})) return;
    if (!sink({QStringLiteral("Beta"), QStringLiteral("BSD text")})) return;
    (void)sink({QStringLiteral("Alpha"), QStringLiteral("Second alpha text")});
  });
  mount(new LicensesScreen);
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("licensesAppName"))->text(), QStringLiteral("Wendrake"));
  // No test code has set version info since SetUp reset it, hence the loading text.
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("licensesVersion"))->text(), QStringLiteral("loading..."));
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("licensesLegalese"))->text().count(QLatin1Char('\n')), 1);
  const auto grouped = collectLicensesByPackage();
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].first, QStringLiteral("Alpha"));
  // Three entries become two groups: the second Alpha text joins the first in order of
  // registration, although Beta came between them.
  EXPECT_EQ(grouped[0].second, (QStringList{QStringLiteral("MIT text"), QStringLiteral("Second alpha text")}));
  EXPECT_TRUE(harness->find(QStringLiteral("licensePackage-Alpha")));
  EXPECT_TRUE(harness->find(QStringLiteral("licensePackage-Beta")));
  LicenseService::resetForTests();
  // Swaps the made-up packages for the application's own before the page is mounted again.
  LicenseService::registerLicenses();
  harness.reset();
  mount(new LicensesScreen);
  harness->renderToPng(QStringLiteral("licenses_page"));
  EXPECT_TRUE(harness->find(QStringLiteral("licensePackage-JetBrains Mono")));
  LicenseService::resetForTests();
}

}  // namespace
}  // namespace wendrake
