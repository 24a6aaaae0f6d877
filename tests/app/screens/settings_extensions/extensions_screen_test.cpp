/*
 * Tests the extensions settings page, first through the pure functions that choose its wording,
 * then through real widgets driven against an in-process hub. A fixture test usually fills the
 * catalog and scripts hub answers or saved preferences, calls build() to sign in and mount a
 * navigator, and then open() to push the page. From there it clicks widgets, and polls because hub
 * answers arrive through the event loop while delays and retries wait on the fake clock. Rows are
 * found by their subjectId property, and the checks read the text, colour and switch a user would
 * see. The project plugin catalog is static state shared by the whole process, so the fixture
 * clears it around each test.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "app/components/app_switch.h"
#include "app/components/clamped_text.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/settings/extension_detail_screen.h"
#include "app/screens/settings/extensions_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using peers::HubResponse;

// Expected text colours as opaque 0xAARRGGBB values: amber marks a state that waits for access or
// for a sync, red a save the hub refused.
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kRed = 0xFFEF4444;
constexpr QRgb kGreen = 0xFF22C55E;

// Builds one catalog entry in the hub's payload shape. defaultOn sets both enabled and
// default_enabled, so the entry starts without a difference between the two. granted applies to
// the single permission listed, which makes granted=false enough to put the row into its
// access-waiting state.
Json catalogPlugin(const char* id, const char* name, bool defaultOn, bool granted, const Json& slotList = Json::array()) {
  Json entry{{"id", id},
              {"version", "1.2.3"},
              {"display_name", name},
              {"description", std::string("About ") + name},
              {"enabled", defaultOn},
              {"default_enabled", defaultOn},
              {"publisher", {{"id", "acme"}, {"trust", "verified"}}},
              {"permissions", Json::array({{{"capability", "project.read.metadata"}, {"granted", granted}}})}};
  entry["slots"] = slotList;
  return entry;
}

// The page over the real sign-in against the test hub, in a window with a navigator
// and an overlay; time runs on a fake clock.
class ExtensionsScreenTest : public ::testing::Test {
 protected:
  // The catalog is cleared here as well as in TearDown, so a test starts empty whatever ran before
  // it in the same process. The user must exist before build() signs in with the same name and
  // password.
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    ProjectPluginCatalog::clear();
    accounts.addUser("ada", "pw");
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }
  // The order matters: the harness was built on a reference to the container, so the widgets go
  // first and the container after them. Timers still pending on the fake clock are then run out
  // while the clock and the hub, both fixture members, are alive.
  void TearDown() override {
    harness.reset();
    container.reset();
    testing::runOutPendingTimers(clock);
    ProjectPluginCatalog::clear();
  }
  // Signs in, loads the toggles and mounts the window. Whatever the page should find at its first
  // showing, such as the catalog, saved preferences or the legacy list, is set up before this
  // call. With signIn=false the login is skipped and the container stays signed out.
  void build(bool signIn = true, QSize size = QSize(720, 900)) {
    // The container gets raw pointers to prefs and secure, so both fixture members have to outlive
    // it.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl())});
    if (signIn) {
      // The login runs asynchronously and needs the event loop to turn, hence the wait before the
      // status is checked.
      auto done = testing::start(container->read(authProvider).login("ada", "pw"));
      ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
      ASSERT_EQ(container->state(authProvider).status, AuthStatus::authenticated);
    }
    (void)container->read(extensionTogglesProvider);
    harness = std::make_unique<testing::WidgetHarness>(*container, size);
    root = new QWidget;
    nav = harness->mount(new Navigator(root, QStringLiteral("root")));
    overlay = new OverlayHost(&harness->window());
    overlay->show();
    settle();
  }
  // Publishes a catalog to the static ProjectPluginCatalog. The serial rises on each call, giving
  // "v1", then "v2", so two payloads in one test never carry the same version.
  void setCatalog(Json plugins) {
    Json catalog{{"version", "v" + std::to_string(++catalogSerial)}, {"plugins", std::move(plugins)}};
    ASSERT_TRUE(ProjectPluginCatalog::applyPayload(catalog));
  }
  // Lets queued work, frames and socket events reach the widgets. A round spends at least 5 ms of
  // real time, so the default six take 30 ms or more. It does not move the fake clock forward by
  // any delay; a test that needs a timer to fire calls clock.advance() itself.
  void settle(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
      clock.flush();
      FrameScheduler::instance().scheduleFrame();
      harness->settle();
      QCoreApplication::processEvents();
      QTest::qWait(5);
    }
  }
  // Pushes a new page above the root and returns it. The pointer is only good while that page is
  // on the navigator, so tests that pop and reopen take a fresh one. With a plugin id in the
  // catalog, the detail page ends up on top of the returned page.
  ExtensionsScreen* open(std::optional<QString> pluginId = std::nullopt) {
    auto* page = new ExtensionsScreen(std::move(pluginId));
    (void)nav->push(page, QStringLiteral("extensions"));
    settle();
    return page;
  }
  // Finds a visible row by subject: a bare plugin id such as "git-status", or plugin/contribution
  // such as "wendrake.terminal/zoom". Rows on a covered or hidden page do not count, and null
  // means no such row is on show.
  QWidget* row(const QString& subjectId) {
    for (QWidget* w : harness->window().findChildren<QWidget*>(QString::fromLatin1(kExtensionRowName))) {
      if (w->isVisible() && w->property("subjectId").toString() == subjectId) return w;
    }
    return nullptr;
  }
  // Plugin ids from top to bottom as drawn. Ids with a slash are built-in controls and are left
  // out. Sorting by the y position in the window is needed because findChildren follows the object
  // tree, which need not match the layout.
  QStringList pluginRowOrder() {
    QList<QWidget*> rows;
    for (QWidget* w : harness->window().findChildren<QWidget*>(QString::fromLatin1(kExtensionRowName))) {
      if (w->isVisible() && !w->property("subjectId").toString().contains(QLatin1Char('/'))) rows << w;
    }
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y(); });
    QStringList out;
    for (QWidget* w : rows) out << w->property("subjectId").toString();
    return out;
  }
  // Accepts a null row and returns null for it, so pollers can chain it onto row() while the row
  // is not there yet.
  static ClampedText* stateOf(QWidget* row) { return row ? row->findChild<ClampedText*>(QStringLiteral("extensionStateText")) : nullptr; }
  // Waits (real events, the fake clock still) until the row's state reads `text`.
  bool stateReads(const QString& subjectId, const QString& text) {
    // Row and label are looked up again on each poll, so a widget replaced between two rounds is
    // never touched. A missing row just counts as not yet matching, and the result is false once
    // the wait gives up.
    return testing::waitFor([&] {
      settle(1);
      ClampedText* s = stateOf(row(subjectId));
      return s && s->text() == text;
    });
  }

  // Declaration order carries meaning here: accounts and plugins are built on hub and must follow
  // it, and since members are destroyed in reverse, the clock, hub and stores outlast the
  // container and the harness.
  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::HubProjectPlugins plugins{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<testing::WidgetHarness> harness;
  QWidget* root = nullptr;
  Navigator* nav = nullptr;
  OverlayHost* overlay = nullptr;
  int catalogSerial = 0;
};

// The preference is looked at before the outcome. A blocked permission changes the text for an
// entry that is off by default, but one the user turned off reads plainly "Off by you" whatever
// its access. For an entry that is on, the outcome decides, and a suppressed one reads the same as
// off by the user.
TEST(ExtensionTextsTest, TheStateKeyFollowsThePreferenceThenTheOutcome) {
  using S = ExtensionPreferenceState;
  using O = ExtensionOutcome;
  struct Case {
    S state;
    O outcome;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {S::protectedEntry, O::showing, "extensionStateRequired", "Cannot be turned off"},
      {S::offByDefault, O::permissionBlocked, "extensionStatePermissionBlockedOff", "Off by default · Access required"},
      {S::offByDefault, O::suppressed, "extensionStateOffByDefault", "Off by default"},
      {S::offByUser, O::permissionBlocked, "extensionStateOffByUser", "Off by you"},
      {S::on, O::showing, "extensionStateShowing", "On · Showing now"},
      {S::on, O::noContext, "extensionStateOnNoContext", "On · Appears in matching projects"},
      {S::on, O::unsupportedPlatform, "extensionStateUnsupportedDevice", "On · Not available on this device"},
      {S::on, O::permissionBlocked, "extensionStatePermissionBlocked", "On · Waiting for required access"},
      {S::on, O::suppressed, "extensionStateOffByUser", "Off by you"},
      {S::on, O::capacity, "extensionStateCapacity", "On · Not showing here because this area is full"},
  };
  for (const Case& c : cases) {
    const QString key = extensionStateKey(ExtensionRowState{c.state, c.outcome});
    EXPECT_EQ(key, QString::fromLatin1(c.key)) << c.key;
    EXPECT_EQ(kExtensionStateFallbacksOf(key), QString::fromUtf8(c.text)) << c.key;
  }
  // An unknown key yields an empty string instead of the key itself.
  EXPECT_EQ(kExtensionStateFallbacksOf(QStringLiteral("nope")), QString());
  // Pins the size of the whole table, because the ten cases above reach only nine different keys.
  // A text added or removed has to be reflected here.
  EXPECT_EQ(kExtensionStateTexts.size(), 14u);
}

TEST(ExtensionTextsTest, PermissionsPlacesTrustAndKeySuffixesAreWorded) {
  // A capability with a known prefix has the part after the colon put into its sentence, and an
  // empty part leaves the sentence ending in a space. Others must match in full:
  // "project.read.metadata.extra" is not taken for "project.read.metadata", and unknown
  // capabilities come back unchanged.
  const std::pair<const char*, const char*> permissions[] = {
      {"project.read.metadata", "See project names and file details"},
      {"project.read.files:docs/specs", "Read files in docs/specs"},
      {"project.read.files:", "Read files in "},
      {"process.exec:npm test", "Run npm test checks"},
      {"work.read.associations", "See which work belongs to this project"},
      {"work.read.labels", "See work labels"},
      {"net.fetch:example.com", "net.fetch:example.com"},
      {"project.read.metadata.extra", "project.read.metadata.extra"},
  };
  for (const auto& [capability, text] : permissions) {
    EXPECT_EQ(extensionPermissionCopy(QString::fromUtf8(capability)), QString::fromUtf8(text)) << capability;
  }
  QStringList places;
  // Five slots become three places: the repeated "work.row.badges" is listed once,
  // "project.summary" has no place text and is dropped, and the rest keep the order of their first
  // appearance.
  for (const ExtensionText& t : extensionPlaces({"work.row.badges", "terminal.header.badges", "work.row.badges", "project.summary",
                                                 "work.detail.actions"})) {
    places << QString::fromUtf8(t.fallback);
  }
  EXPECT_EQ(places, QStringList({"Work list", "Terminal bar", "Work details"}));
  EXPECT_TRUE(extensionPlaces({"project.summary"}).empty());
  // The fallback is still a template at this point, with {publisher} left for the caller to fill
  // in.
  EXPECT_STREQ(extensionTrustText(QStringLiteral("verified")).fallback, "Verified publisher: {publisher}");
  EXPECT_STREQ(extensionTrustText(QStringLiteral("first-party")).fallback, "Made by Wendrake");
  // A trust level without a text of its own falls back to the community wording, the most cautious
  // of the three.
  EXPECT_STREQ(extensionTrustText(QStringLiteral("partner")).key, "extensionTrustCommunity");

  // Dashes, dots and underscores, also in runs or at the ends, vanish and capitalise the letter
  // that follows. A slash is not a separator, so "acme/lint_runner" keeps its slash and the small
  // "l" after it.
  const std::pair<const char*, const char*> suffixes[] = {
      {"git-status", "GitStatus"}, {"git.status", "GitStatus"}, {"__git--status..", "GitStatus"},
      {"acme/lint_runner", "Acme/lintRunner"}, {"x", "X"}, {"", ""},
  };
  for (const auto& [id, suffix] : suffixes) {
    EXPECT_EQ(ExtensionsScreen::_keySuffix(QString::fromLatin1(id)), QString::fromLatin1(suffix)) << id;
  }
}

// No catalog is set, so the rows on show come from the built-in controls alone, and the id passed
// to open() cannot match a plugin.
TEST_F(ExtensionsScreenTest, AnEmptyCatalogStillListsTheBuiltInControlsAndAnUnknownIdOpensNothing) {
  build();
  ExtensionsScreen* page = open(QStringLiteral("not-in-catalog"));
  EXPECT_EQ(nav->currentPage(), page) << "an unknown plugin id opens nothing";
  QWidget* empty = harness->find(QString::fromLatin1(kExtensionsEmptyName));
  ASSERT_NE(empty, nullptr);
  QStringList texts;
  for (ThemedLabel* l : empty->findChildren<ThemedLabel*>()) texts << l->text();
  EXPECT_EQ(texts, QStringList({"No project extensions available",
                                "Your Wendrake setup is not offering any project-specific controls."}));
  // The user-facing controls, in manifest order; host mounts get no row.
  EXPECT_NE(row(QStringLiteral("wendrake.assets/ledger")), nullptr);
  EXPECT_NE(row(QStringLiteral("wendrake.terminal/zoom")), nullptr);
  EXPECT_EQ(row(QStringLiteral("wendrake.plugins/terminal_chips")), nullptr);
  QWidget* zoom = row(QStringLiteral("wendrake.terminal/zoom"));
  EXPECT_EQ(zoom->findChild<ThemedLabel*>(QStringLiteral("extensionRowTitle"))->text(), QStringLiteral("Text size"));
  // No project is open here, so a control that is on reports that it will appear in matching
  // projects.
  EXPECT_EQ(stateOf(zoom)->text(), QStringLiteral("On · Appears in matching projects"));

  // A protected control: a lock and "Required" instead of a switch.
  QWidget* lock = row(QStringLiteral("wendrake.terminal/work_item_lock"));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->findChild<AppSwitch*>(), nullptr);
  QWidget* required = lock->findChild<QWidget*>(QString::fromLatin1(kExtensionRowRequiredName));
  ASSERT_NE(required, nullptr);
  EXPECT_EQ(required->accessibleName(), QStringLiteral("Control status. Required. Cannot be turned off."));
  EXPECT_EQ(stateOf(lock)->text(), QStringLiteral("Cannot be turned off"));
  // No preferences were saved, so the line that counts choices for missing plugins must be absent
  // altogether.
  EXPECT_EQ(harness->find(QString::fromLatin1(kExtensionsOrphanName)), nullptr);
}

// The payload is given in the reverse of the expected order. "alpha" and "Alpha" tie because case
// is ignored, and the id then puts a-alpha before b-alpha; a case-sensitive sort would have placed
// "Beta" between them. The plugin with id zeta comes last through its name, Beta.
TEST_F(ExtensionsScreenTest, PluginsSortByNameThenIdAndMissingAccessReadsInAmber) {
  setCatalog(Json::array({catalogPlugin("zeta", "Beta", true, true), catalogPlugin("b-alpha", "alpha", false, false),
                          catalogPlugin("a-alpha", "Alpha", true, false)}));
  build();
  open();
  EXPECT_EQ(pluginRowOrder(), QStringList({"a-alpha", "b-alpha", "zeta"}));
  ClampedText* off = stateOf(row(QStringLiteral("b-alpha")));
  EXPECT_EQ(off->text(), QStringLiteral("Off by default · Access required"));
  EXPECT_EQ(off->color(), QColor::fromRgba(kAmber));
  ClampedText* on = stateOf(row(QStringLiteral("a-alpha")));
  EXPECT_EQ(on->text(), QStringLiteral("On · Waiting for required access"));
  EXPECT_EQ(on->color(), QColor::fromRgba(kAmber));
  EXPECT_EQ(row(QStringLiteral("zeta"))->findChild<ThemedLabel*>(QStringLiteral("extensionRowTitle"))->text(),
            QStringLiteral("Beta"));
  EXPECT_TRUE(row(QStringLiteral("zeta"))->findChild<AppSwitch*>()->isChecked());
  EXPECT_EQ(row(QStringLiteral("zeta"))->findChild<AppSwitch*>()->accessibleName(), QStringLiteral("Beta account setting"));
}

// One row goes through three kinds of hub answer in turn, and each part starts from the switch
// position the part before left: off after the first save, still off after the refusal, on after
// the offline save.
TEST_F(ExtensionsScreenTest, ASwitchSavesRetriesARefusalAndWaitsOffline) {
  setCatalog(Json::array({catalogPlugin("git-status", "Git status", true, true)}));
  build();
  open();
  // Held answer: "Saving…" until the hub confirms.
  plugins.scriptPutNext(HubResponse::json(Json{{"revision", 7}}).delayed(Millis(3000)));
  row(QStringLiteral("git-status"))->findChild<AppSwitch*>()->click();
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QString::fromUtf8("Saving…")));
  EXPECT_FALSE(row(QStringLiteral("git-status"))->findChild<AppSwitch*>()->isChecked()) << "the switch moves at once";
  // The request must have reached the hub before the clock moves. Advancing earlier would use up
  // the 3000 ms before the delayed answer was even scheduled, and the row would stay at "Saving…".
  ASSERT_TRUE(testing::waitFor(
      [&] { return hub.requestsTo(QStringLiteral("/v1/account/extension-preferences/git-status")).size() == 1u; }));
  clock.advance(Millis(3000));
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QStringLiteral("Off by you")));

  // A refusal: the previous state with the failure line; "Try again" writes what the row shows.
  plugins.scriptPutNext(HubResponse::error(422, QStringLiteral("rejected")));
  row(QStringLiteral("git-status"))->findChild<AppSwitch*>()->click();
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QStringLiteral("Couldn't save this setting")));
  EXPECT_EQ(stateOf(row(QStringLiteral("git-status")))->color(), QColor::fromRgba(kRed));
  // The click asked for on, and the refusal puts the switch back to off.
  EXPECT_FALSE(row(QStringLiteral("git-status"))->findChild<AppSwitch*>()->isChecked());
  // Counted just before the retry, so the check below proves that the button sends exactly one
  // more request, however many came before.
  const std::size_t puts = hub.requestsTo(QStringLiteral("/v1/account/extension-preferences/git-status")).size();
  auto* retry = row(QStringLiteral("git-status"))->findChild<QAbstractButton*>(QString::fromLatin1(kExtensionRetryName));
  ASSERT_NE(retry, nullptr);
  retry->click();
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QStringLiteral("Off by you")));
  const auto sent = hub.requestsTo(QStringLiteral("/v1/account/extension-preferences/git-status"));
  ASSERT_EQ(sent.size(), puts + 1);
  // The refused click had sent true. The retry sends false, the value on show, so it confirms the
  // current state and does not repeat the refused change.
  EXPECT_EQ(sent.back().json()->at("enabled"), false) << "the retry re-sends the state the row shows";

  // A hub that cannot be reached: saved here, synced later.
  plugins.scriptPutNext(HubResponse::error(503, QStringLiteral("unavailable")));
  row(QStringLiteral("git-status"))->findChild<AppSwitch*>()->click();
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QStringLiteral("Saved on this device · Will sync when connected")));
  EXPECT_EQ(stateOf(row(QStringLiteral("git-status")))->color(), QColor::fromRgba(kAmber));
  // The resend hangs on a timer of the fake clock, so without this step the row would go on
  // waiting to sync.
  clock.advance(ExtensionTogglesNotifier::kRetryDelay);
  ASSERT_TRUE(stateReads(QStringLiteral("git-status"), QStringLiteral("On · Appears in matching projects")));
}

// With no account to write to, the choice still takes effect on the device. The state text shows
// the pending sync, and the provider already reports the control as disabled.
TEST_F(ExtensionsScreenTest, SignedOutASwitchWaitsToSync) {
  build(/*signIn=*/false);
  open();
  row(QStringLiteral("wendrake.terminal/zoom"))->findChild<AppSwitch*>()->click();
  ASSERT_TRUE(stateReads(QStringLiteral("wendrake.terminal/zoom"), QStringLiteral("Saved on this device · Will sync when connected")));
  EXPECT_TRUE(container->read(extensionTogglesProvider).isDisabled(ContributionId{"wendrake.terminal", "zoom"}));
}

TEST_F(ExtensionsScreenTest, SavedChoicesForVanishedPluginsAreCounted) {
  setCatalog(Json::array({catalogPlugin("git-status", "Git status", true, true)}));
  for (const char* id : {"gone-a", "gone-b", "gone-c"}) plugins.setPreference(QStringLiteral("plugin"), QString::fromLatin1(id), false);
  // A fourth saved choice, for a plugin the catalog does have. It must not be counted, so the line
  // below says 3 and not 4.
  plugins.setPreference(QStringLiteral("plugin"), QStringLiteral("git-status"), false);
  build();
  open();
  // The saved preferences come from the hub after sign-in, so the line can appear later than the
  // page itself.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return harness->find(QString::fromLatin1(kExtensionsOrphanName)) != nullptr;
  }));
  EXPECT_EQ(harness->find<ThemedLabel>(QString::fromLatin1(kExtensionsOrphanName))->text(),
            QStringLiteral("3 saved choice is for an extension no longer available."));
  EXPECT_EQ(stateOf(row(QStringLiteral("git-status")))->text(), QStringLiteral("Off by you"));
}

TEST_F(ExtensionsScreenTest, TheMigrationIsOfferedOncePerOpeningAndAButtonDecides) {
  // Written before build(), so that the list is already in the store when the toggles are first
  // read.
  ASSERT_TRUE(prefs->setStringList(QString::fromLatin1(ExtensionTogglesNotifier::kLegacyKey), {"wendrake.terminal/zoom"}));
  setCatalog(Json::array({catalogPlugin("git-status", "Git status", true, true)}));
  build();
  ExtensionsScreen* page = open();
  QWidget* dialog = harness->find(QString::fromLatin1(kExtensionMigrationName));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<ThemedLabel*>(QStringLiteral("extensionMigrationBody"))->text(),
            QString::fromUtf8("This device currently hides —. Apply that choice to all your devices?"))
      << "no legacy plugin ids: no names";
  // The page remembers that it has asked. That memory belongs to one page instance, which is why a
  // second open() asks again while settling the same page does not.
  EXPECT_TRUE(page->migrationShown());
  // Dismissed without a button: nothing is decided, and this opening does not ask again.
  QTest::keyClick(dialog, Qt::Key_Escape);
  settle();
  EXPECT_EQ(harness->find(QString::fromLatin1(kExtensionMigrationName)), nullptr);
  // Escape leaves the stored decision untouched; only a button may record one.
  EXPECT_FALSE(container->read(extensionTogglesProvider).legacyMigrationDeclined());
  nav->pop();
  settle();

  // The next opening asks again; keeping the device as it is declines for good.
  open();
  dialog = harness->find(QString::fromLatin1(kExtensionMigrationName));
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QAbstractButton*>(QString::fromLatin1(kExtensionMigrationKeepName))->click();
  settle();
  EXPECT_TRUE(container->read(extensionTogglesProvider).legacyMigrationDeclined());
  nav->pop();
  settle();
  // The third opening stays silent because the refusal is kept by the toggles, outside the page
  // that was popped.
  open();
  EXPECT_EQ(harness->find(QString::fromLatin1(kExtensionMigrationName)), nullptr);
}

// With the terminal_chips entry in the stored list, the dialog names the catalog's plugins. They
// appear in payload order, Second before First, whereas the rows on the page are sorted by name.
TEST_F(ExtensionsScreenTest, TurningOffEverywhereMovesTheLegacyChoiceToTheAccount) {
  ASSERT_TRUE(prefs->setStringList(QString::fromLatin1(ExtensionTogglesNotifier::kLegacyKey),
                                   {"wendrake.plugins/terminal_chips", "wendrake.terminal/zoom"}));
  setCatalog(Json::array({catalogPlugin("b", "Second", true, true), catalogPlugin("a", "First", true, true)}));
  build();
  open();
  QWidget* dialog = harness->find(QString::fromLatin1(kExtensionMigrationName));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<ThemedLabel*>(QStringLiteral("extensionMigrationBody"))->text(),
            QStringLiteral("This device currently hides Second, First. Apply that choice to all your devices?"));
  dialog->findChild<QAbstractButton*>(QString::fromLatin1(kExtensionMigrationApplyName))->click();
  // The device list is emptied only after the choices have gone to the hub, so this needs polling.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return container->read(extensionTogglesProvider).state().legacyDisabled.empty();
  }));
  // The key itself must be gone from the store, not merely hold an empty list, so that a later
  // start finds nothing left to migrate.
  EXPECT_FALSE(prefs->getStringList(QString::fromLatin1(ExtensionTogglesNotifier::kLegacyKey)));
  ASSERT_TRUE(stateReads(QStringLiteral("wendrake.terminal/zoom"), QStringLiteral("Off by you")));
}

TEST_F(ExtensionsScreenTest, ResettingIntroductionsReportsTheHubsAnswer) {
  build();
  open();
  // Only the next clear request gets the 500; the second tap receives the hub's normal answer.
  plugins.scriptClearNext(HubResponse::error(500, QStringLiteral("unavailable")));
  harness->find<QWidget>(QString::fromLatin1(kExtensionsResetName));
  // Looks the row up at each tap and clicks near its left edge, at a fixed point inside it.
  auto tap = [&] {
    auto* reset = harness->find<QWidget>(QString::fromLatin1(kExtensionsResetName));
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton, {}, QPoint(40, 10));
  };
  tap();
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return overlay->snackBars().current() != nullptr;
  }));
  EXPECT_EQ(overlay->snackBars().current()->text, QStringLiteral("Couldn't save this setting"));
  EXPECT_EQ(plugins.introductionsCleared(), 0);
  // Without this the second wait would be satisfied at once by the failure message still on show,
  // and the text check would read the wrong snack bar.
  overlay->snackBars().clear();
  tap();
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return overlay->snackBars().current() != nullptr;
  }));
  EXPECT_EQ(overlay->snackBars().current()->text, QStringLiteral("Show extension introductions again"));
  // The hub counts only clears it carried out, so the refused attempt left this at 0 and the
  // accepted one makes it 1.
  EXPECT_EQ(plugins.introductionsCleared(), 1);
}

// The entry is altered to reach the special cases of the detail page in one go: a repeated slot,
// no description, a trust level without its own text, a granted but newly requested permission and
// an unknown one that is not granted.
TEST_F(ExtensionsScreenTest, APluginIdOpensItsDetailPageAtOnce) {
  Json entry = catalogPlugin("git-status", "Git status", true, true,
                             Json::array({"work.row.badges", "terminal.header.badges", "work.row.badges"}));
  entry.erase("description");
  entry["publisher"] = Json{{"id", "acme"}, {"trust", "partner"}};
  entry["permissions"] = Json::array({{{"capability", "project.read.files:src/"}, {"granted", true}, {"newly_requested", true}},
                                      {{"capability", "custom.thing"}, {"granted", false}}});
  setCatalog(Json::array({entry}));
  build();
  open(QStringLiteral("git-status"));
  auto* detail = dynamic_cast<ExtensionDetailScreen*>(nav->currentPage());
  ASSERT_NE(detail, nullptr);
  // The root, the extensions page and the detail page, so going back leads to the list and not out
  // of the settings.
  EXPECT_EQ(nav->depth(), 3);
  const auto text = [&](const char* name) { return detail->findChild<ThemedLabel*>(QString::fromLatin1(name))->text(); };
  EXPECT_EQ(text(kExtensionDetailPlacesName), QStringLiteral("Work list · Terminal bar"));
  // A missing description leaves the label out. It is looked up directly because the text helper
  // dereferences what it finds.
  EXPECT_EQ(detail->findChild<ThemedLabel*>(QString::fromLatin1(kExtensionDetailDescriptionName)), nullptr);
  EXPECT_EQ(text(kExtensionDetailVersionName), QStringLiteral("Version 1.2.3"));
  EXPECT_EQ(text(kExtensionDetailTrustName), QStringLiteral("Community publisher · Review its access before turning it on"));
  QList<QWidget*> permissions = detail->findChildren<QWidget*>(QString::fromLatin1(kExtensionDetailPermissionName));
  ASSERT_EQ(permissions.size(), 2);
  EXPECT_EQ(permissions[0]->findChild<ThemedLabel*>(QStringLiteral("extensionPermissionTitle"))->text(), QStringLiteral("Read files in src/"));
  // The permission is granted, but being newly requested takes precedence in the wording.
  EXPECT_EQ(permissions[0]->findChild<ThemedLabel*>(QStringLiteral("extensionPermissionState"))->text(), QStringLiteral("New access requested"));
  EXPECT_EQ(permissions[1]->findChild<ThemedLabel*>(QStringLiteral("extensionPermissionTitle"))->text(), QStringLiteral("custom.thing"));
  EXPECT_EQ(permissions[1]->findChild<ThemedLabel*>(QStringLiteral("extensionPermissionState"))->text(), QStringLiteral("Not granted"));
  auto* status = detail->findChild<SettingsBaseRow*>(QString::fromLatin1(kExtensionDetailSwitchRowName));
  ASSERT_NE(status, nullptr);
  // The preference and the access are separate: the switch shows on although the plugin still
  // waits for access.
  EXPECT_EQ(status->subtitleLabel()->text(), QStringLiteral("On · Waiting for required access"));
  EXPECT_TRUE(settingsRowSwitch(status)->isChecked());

  // Switched off here, the page and the list below follow.
  settingsRowSwitch(status)->click();
  // Looks the status row up anew on each poll, since the page may replace it when the state
  // changes.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    auto* s = detail->findChild<SettingsBaseRow*>(QString::fromLatin1(kExtensionDetailSwitchRowName));
    return s && s->subtitleLabel()->text() == QStringLiteral("Off by you");
  }));
  harness->renderToPng(QStringLiteral("extension_detail_page"));
  nav->pop();
  settle();
  EXPECT_EQ(stateOf(row(QStringLiteral("git-status")))->text(), QStringLiteral("Off by you"));
}

// The app cannot grant a plugin's access, so a plugin that waits for some says where
// it is granted; one with all its access does not.
TEST_F(ExtensionsScreenTest, AccessStillWaitingSaysWhereItIsGranted) {
  setCatalog(Json::array({catalogPlugin("waits", "Waits", true, false), catalogPlugin("ready", "Ready", true, true)}));
  build();
  open();
  struct Case {
    const char* id;
    const char* state;
    bool note;
  };
  const Case cases[] = {{"waits", "On · Waiting for required access", true}, {"ready", "On · Appears in matching projects", false}};
  // Both plugins are on and differ only in their access, so the note can depend on nothing else.
  // Each pass returns to the list, because row() finds only visible rows and the next case needs
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(stateReads(QString::fromLatin1(c.id), QString::fromUtf8(c.state)));
    // Without a position Qt clicks the centre of the row, away from the switch, so this opens the
    // detail page and leaves the setting alone.
    QTest::mouseClick(row(QString::fromLatin1(c.id)), Qt::LeftButton);
    settle();
    auto* detail = dynamic_cast<ExtensionDetailScreen*>(nav->currentPage());
    ASSERT_NE(detail, nullptr) << "the row opens its detail page";
    auto* note = detail->findChild<ThemedLabel*>(QString::fromLatin1(kExtensionDetailAccessNoteName));
    EXPECT_EQ(note != nullptr, c.note);
    if (note) {
      EXPECT_EQ(note->text(), QStringLiteral("Access is granted on your Wendrake hub, not in this app. This page shows it "
                                             "once the hub has granted it."));
      harness->renderToPng(QStringLiteral("extension_detail_access_waiting"));
    }
    nav->pop();
    settle();
  }
}

// The same page instance is resized from 720 to 360, which shows that the layout follows the
// window while the page is open and is not fixed when it is created.
TEST_F(ExtensionsScreenTest, NarrowWindowsPutTheSwitchUnderTheTexts) {
  setCatalog(Json::array({catalogPlugin("git-status", "Git status", true, true),
                          catalogPlugin("openspec", "OpenSpec checks", false, false)}));
  build(true, QSize(720, 1400));
  ExtensionsScreen* page = open();
  EXPECT_FALSE(page->compact());
  EXPECT_FALSE(row(QStringLiteral("git-status"))->property("compact").toBool());
  EXPECT_EQ(stateOf(row(QStringLiteral("wendrake.assets/ledger")))->color().rgba(), QColor::fromRgba(0xFF77807F).rgba());
  harness->renderToPng(QStringLiteral("extensions_page_wide"));
  harness->resize(360, 1400);
  settle();
  EXPECT_TRUE(page->compact());
  QWidget* narrow = row(QStringLiteral("git-status"));
  ASSERT_NE(narrow, nullptr);
  EXPECT_TRUE(narrow->property("compact").toBool());
  auto* toggle = narrow->findChild<AppSwitch*>();
  auto* state = stateOf(narrow);
  // Both positions are mapped into the row's coordinates, because the title and the switch may sit
  // in different parent widgets and their own y values would not compare.
  EXPECT_GT(toggle->mapTo(narrow, QPoint()).y(), narrow->findChild<ThemedLabel*>(QStringLiteral("extensionRowTitle"))->mapTo(narrow, QPoint()).y())
      << "the switch sits below the title";
  // Compares vertical centres, not top edges, since the switch and the text differ in height. Up
  // to 12 pixels apart still counts as sharing a line.
  EXPECT_NEAR(toggle->mapTo(narrow, QPoint(0, toggle->height() / 2)).y(), state->mapTo(narrow, QPoint(0, state->height() / 2)).y(), 12);
  harness->renderToPng(QStringLiteral("extensions_page_narrow"));
  (void)kGreen;
}

}  // namespace
}  // namespace wendrake
