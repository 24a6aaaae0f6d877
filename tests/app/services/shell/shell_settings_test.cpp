/*
 * Tests the shell code that reads or writes small pieces of state: version info, start-up links,
 * preference migration, synced settings, layout settings and the desktop clipboard. Many tests
 * walk a table, and the rows that use preferences each get a fresh in-memory store, so no row sees
 * what another wrote. Asynchronous calls are begun with testing::start and waited for with
 * waitFor, while the notifiers' queued loads run when a test calls runPendingMicrotasks().
 * VersionInfo, the clipboard service and the console sink are shared by the whole process, so the
 * tests that change them set them back.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QWidget>

#include "app/providers/device_layout_provider.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/services/deep_link/deep_link_service.h"
#include "app/services/desktop_clipboard_service.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/prefs/prefs_migrator.h"
#include "app/services/settings/settings_scope.h"
#include "app/services/version_info.h"
#include "app/models/app_settings.h"
#include "runtime/async/microtask.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/engine/engine.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Each store starts empty, because its backend is new and shares no disk with another.
std::unique_ptr<PreferenceStore> shellPrefs() {
  return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
}

TEST(ShellVersionInfo, HostWithoutUpdaterChannelGivesUnknown) {
  FakeClock clock;
  Messenger messenger;
  auto prefs = shellPrefs();
  (void)prefs->setString("version_changelog", "notes");
  auto done = testing::start(VersionInfo::init(&messenger, prefs.get()));
  clock.flush();
  ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  // Without a handler on the updater channel the version becomes the text UNKNOWN and the build
  // number stays unset, so the combined form has no build part. The changelog comes from the
  // preferences and does not need the channel.
  EXPECT_EQ(VersionInfo::version(), "UNKNOWN");
  EXPECT_FALSE(VersionInfo::buildNumber());
  EXPECT_EQ(VersionInfo::versionWithBuild(), "UNKNOWN");
  EXPECT_EQ(VersionInfo::changelog(), QString("notes"));

  // The handler is added after the first init, so the second init also shows that the values are
  // asked for again and replace UNKNOWN.
  messenger.setMethodHandler(kUpdaterChannel, [](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == "getBuildNumber") co_return MethodResult::success(qint64(57));
    co_return MethodResult::success(QString("1.4.2"));
  });
  done = testing::start(VersionInfo::init(&messenger, prefs.get()));
  ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return *done; }));
  EXPECT_EQ(VersionInfo::versionWithBuild(), QString("1.4.2 \u00B7 build 57"));
  // The values are static and would otherwise still be set in later tests.
  VersionInfo::reset();
}

TEST(ShellDeepLinks, ParseUriTable) {
  struct Case {
    const char* uri;
    bool actionable;
    // Runs for links that are not actionable as well. It returns true where the flag alone
    // matters.
    std::function<bool(const DeepLinkData&)> check;
  };
  // A server, an OAuth code, a pairing code, or the unread or work-items place makes a link
  // actionable, while a session, window and pane without a server do not. A profile is read under
  // chaos and ignored under open. A pane that is not a number is left unset without spoiling the
  // rest of the link. In a query, a plus sign becomes a space and the last of two equal keys wins,
  // so server=a+b&server=last gives last. Another scheme such as https is refused even with a
  // server.
  const Case cases[] = {
      {"wendrake://oauth?code=abc&provider=github", true,
       [](const DeepLinkData& d) { return d.oauthCode == QString("abc") && d.oauthProvider == QString("github"); }},
      {"lurvo://pair?code=XY12&hub_url=https%3A%2F%2Fhub.example%2Fws", true,
       [](const DeepLinkData& d) { return d.pairCode == QString("XY12") && d.hubUrl == QString("https://hub.example/ws"); }},
      {"wendrake://open?server=Box&session=main&window=w1&pane=2", true,
       [](const DeepLinkData& d) { return d.server == QString("Box") && d.pane == 2 && d.window == QString("w1"); }},
      {"wendrake://open?server=Box&pane=x", true, [](const DeepLinkData& d) { return !d.pane; }},
      {"wendrake://chaos?profile=slow", true, [](const DeepLinkData& d) { return d.profile == QString("slow"); }},
      {"wendrake://open?profile=slow", false, [](const DeepLinkData& d) { return !d.profile; }},
      {"wendrake://open?gateway_url=https%3A%2F%2Fg", false, [](const DeepLinkData&) { return true; }},
      {"wendrake://open?session=a&window=b&pane=1", false, [](const DeepLinkData&) { return true; }},
      {"https://open?server=Box", false, [](const DeepLinkData&) { return true; }},
      {"wendrake://work-items?server=Box", true, [](const DeepLinkData& d) { return d.workItems; }},
      {"wendrake://unread", true, [](const DeepLinkData& d) { return d.unread; }},
      {"wendrake://open?server=a+b&server=last", true, [](const DeepLinkData& d) { return d.server == QString("last"); }},
      {"wendrake://open?server=a+b", true, [](const DeepLinkData& d) { return d.server == QString("a b"); }},
      // Location links open a pane or a session; other places are not for start-up links.
      {"wdloc:/terminal/pane?connection=c1&session=demo&window=0&pane=%250", true,
       [](const DeepLinkData& d) { return d.location && d.location->startsWith("wdloc:/terminal/pane"); }},
      {"wdloc:/settings", false, [](const DeepLinkData& d) { return !d.location; }},
  };
  for (const Case& c : cases) {
    const DeepLinkData d = DeepLinkService::parseUri(c.uri);
    EXPECT_EQ(d.isActionable(), c.actionable) << c.uri;
    EXPECT_TRUE(c.check(d)) << c.uri;
  }
  const DeepLinkData secret =
      DeepLinkService::parseUri("wendrake://open?gateway_url=https%3A%2F%2Fg.example&gateway_token=TOPSECRET");
  // The text form may tell that a token is there, but neither the token nor the gateway's address
  // may appear in it.
  EXPECT_FALSE(secret.toString().contains("TOPSECRET"));
  EXPECT_FALSE(secret.toString().contains("g.example"));
  EXPECT_TRUE(secret.toString().contains("gatewayToken: set"));
  // The program name and the unknown option are passed over, and the link comes back unchanged,
  // still percent-encoded.
  EXPECT_EQ(DeepLinkService::firstLinkArgument({"Wendrake", "--x", "wdloc:/terminal/pane?connection=c1&session=s&window=0&pane=%251"}),
            QString("wdloc:/terminal/pane?connection=c1&session=s&window=0&pane=%251"));
}

TEST(ShellPrefsMigrator, MigrationsRunOnceAndLoseNothingOnFailure) {
  FakeClock clock;
  struct Case {
    const char* what;
    // An unset value here and in the next two fields means that the key is absent before the run.
    std::optional<qint64> stored;
    std::optional<QString> legacy;
    std::optional<QString> secureBefore;
    bool failWrite;
    // The versions whose step completed in this run, in order.
    QList<int> ran;
    qint64 versionAfter;
    std::optional<QString> secureAfter;
    bool legacyKept;
  };
  // A fresh store runs both steps, and a stored version of 2 or above runs none, so a legacy token
  // found at 2 stays where it is. Step 2 moves the legacy token into the secure store, but a token
  // already there wins and the legacy copy is removed. With a failing write step 1 still counts:
  // the version stops at 1 and the legacy token is kept, so a later run can try again.
  const Case cases[] = {
      {"fresh", std::nullopt, std::nullopt, std::nullopt, false, {1, 2}, 2, std::nullopt, false},
      {"at 2", 2, QString("old"), std::nullopt, false, {}, 2, std::nullopt, true},
      {"above", 5, std::nullopt, std::nullopt, false, {}, 5, std::nullopt, false},
      {"legacy moves", 1, QString("old"), std::nullopt, false, {2}, 2, QString("old"), false},
      {"secure wins", 1, QString("old"), QString("kept"), false, {2}, 2, QString("kept"), false},
      {"failing write", std::nullopt, QString("old"), std::nullopt, true, {1}, 1, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prefs = shellPrefs();
    FakeSecureStore bridge;
    SecureStorageService secure(bridge, false);
    if (c.stored) (void)prefs->setInt(kPrefsSchemaVersionKey, *c.stored);
    if (c.legacy) (void)prefs->setString(kLegacyGatewayTokenKey, *c.legacy);
    if (c.secureBefore) {
      // Saved before the failures are switched on, and waited for, so that the migration finds it.
      auto saved = testing::start(secure.saveGatewayToken(*c.secureBefore));
      ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return saved->has_value(); }));
    }
    if (c.failWrite) bridge.failAll(SecureStoreError::Kind::other);
    auto ran = testing::start(PrefsMigrator::run(*prefs, secure));
    ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return ran->has_value(); }));
    EXPECT_EQ(**ran, c.ran);
    EXPECT_EQ(prefs->getInt(kPrefsSchemaVersionKey).value_or(0), c.versionAfter);
    EXPECT_EQ(prefs->contains(kLegacyGatewayTokenKey), c.legacyKept);
    // The failures are switched off again, so the read below shows what the store holds and not
    // the fake's error.
    bridge.failAll(std::nullopt);
    auto token = testing::start(secure.getGatewayToken());
    ASSERT_TRUE(testing::waitFor([&] { clock.flush(); return token->has_value(); }));
    EXPECT_EQ((*token)->value(), c.secureAfter);
  }
  EXPECT_EQ(PrefsMigrator::formatVersions({1, 2}), "[1, 2]");
}

TEST(ShellSyncedSettings, WriteRulesByKind) {
  struct Case {
    const char* key;
    Json value;
    // An unset value means no such key, both before the write and after it.
    std::optional<PreferenceValue> before;
    std::optional<PreferenceValue> after;
  };
  // Null leaves a plain setting as it was but removes one that may be unset, such as the accent
  // colour. Numbers take the kind of the setting: 80.7 is cut to 80, not rounded to 81, and the
  // integer 1 is stored as 1.0. The text "80" is not read as a number, so nothing is written. From
  // a list the strings are kept and the 3 is dropped, and the result is stored as JSON text.
  const Case cases[] = {
      {"settings_dark_mode", nullptr, PreferenceValue(false), PreferenceValue(false)},
      {"settings_secondary_language", nullptr, PreferenceValue(QString("ja")), std::nullopt},
      {"settings_accent_color", nullptr, PreferenceValue(qint64(5)), std::nullopt},
      {"settings_terminal_cols", 80.7, std::nullopt, PreferenceValue(qint64(80))},
      {"settings_terminal_cols", "80", std::nullopt, std::nullopt},
      {"settings_quindle_volume", 1, std::nullopt, PreferenceValue(1.0)},
      {"settings_quindle_channels", testing::parseJson(R"(["a", 3, "b"])"), std::nullopt,
       PreferenceValue(QString(R"(["a","b"])"))},
  };
  for (const Case& c : cases) {
    auto prefs = shellPrefs();
    if (c.before) (void)prefs->setValue(c.key, *c.before);
    const SyncedSetting* s = findSyncedSetting(c.key);
    ASSERT_NE(s, nullptr) << c.key;
    s->write(*prefs, c.value);
    EXPECT_EQ(prefs->value(c.key), c.after) << c.key;
  }
  // A fixed count, so adding or removing a synced setting has to be repeated here.
  EXPECT_EQ(accountSyncedSettings().size(), 22u);
  // An unset colour reads as null, the same value that removes the key when it is written.
  EXPECT_TRUE(findSyncedSetting("settings_accent_color")->read(AppSettings{}).is_null());
  // The two texts must differ for an integer and a double of equal value to count as a change.
  EXPECT_NE(syncedValueText(Json(1)), syncedValueText(Json(1.0)));
}

TEST(ShellLayoutSettings, LoadCasesAndEarlySetSlotKeepsStoredLayout) {
  FakeClock clock;
  auto prefs = shellPrefs();
  (void)prefs->setString("layout.tablet", R"({"slots":[{},{},{},{},{},{}]})");
  (void)prefs->setString("layout.desktop", R"({"slots":[3,{"paneId":"%1"}]})");
  (void)prefs->setString("layout.phone_landscape", "not json");
  DeviceLayoutNotifier layouts(*prefs);
  // Made before the load ran: it waits for the load, then keeps both.
  auto done = testing::start(layouts.setSlot(DeviceClass::desktop, 2, LayoutSlot{.connectionId = QString("c1")}));
  // Runs the queued load, which setSlot was started ahead of.
  runPendingMicrotasks();
  clock.flush();
  ASSERT_TRUE(testing::waitFor([&] { runPendingMicrotasks(); return *done; }));
  EXPECT_EQ(layouts.layoutFor(DeviceClass::tablet).slotList.size(), 6u);
  const DeviceLayout desktop = layouts.layoutFor(DeviceClass::desktop);
  // The stored list was 3 and an object with pane %1. The 3 is not an object and is dropped, so %1
  // moves up to index 0. The layout has four slots in the end, and index 2 holds the new
  // connection.
  ASSERT_EQ(desktop.slotList.size(), 4u);
  EXPECT_EQ(desktop.slotList[0].paneId, QString("%1"));
  EXPECT_EQ(desktop.slotList[2].connectionId, QString("c1"));
  // Text that is not JSON gives the one-slot default, and the stored text is left alone instead of
  // being replaced by that default.
  EXPECT_EQ(layouts.layoutFor(DeviceClass::phoneLandscape).slotList.size(), 1u);
  EXPECT_EQ(prefs->getString("layout.phone_landscape"), QString("not json"));
  // Saving slot 2 writes the whole layout, so the pane that was loaded has to be in it.
  EXPECT_TRUE(prefs->getString("layout.desktop")->contains("%1"));

  MasonrySettingsNotifier masonry(*prefs);
  runPendingMicrotasks();
  auto m = testing::start(masonry.setColumns(9));
  ASSERT_TRUE(testing::waitFor([&] { return *m; }));
  // 9 is brought down to 6 before it is stored.
  EXPECT_EQ(prefs->getInt(MasonrySettingsNotifier::kColumnsKey), 6);
}

TEST(ShellLayoutSettings, SplitViewPublishesDefaultsThenItsStoredKeys) {
  struct Case {
    const char* what;
    std::optional<qint64> maxPanes;
    std::optional<QString> fill;
    std::optional<QString> overflow;
    SplitViewSettings loaded;
  };
  // The defaults are no limit, snake and lru. A name that is unknown or differs in case gives the
  // default, and a key that is missing does not affect the others: with columns alone stored, the
  // overflow mode is still lru.
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt, {}},
      {"all stored", 3, QString("rows"), QString("fifo"), {3, FillOrder::rows, OverflowMode::fifo}},
      {"columns", std::nullopt, QString("columns"), std::nullopt, {std::nullopt, FillOrder::columns, OverflowMode::lru}},
      {"unknown fill order", std::nullopt, QString("diagonal"), QString("lifo"), {}},
      {"names match exactly", std::nullopt, QString("Rows"), QString("FIFO"), {}},
      {"no range check", 9, std::nullopt, std::nullopt, {9, FillOrder::snake, OverflowMode::lru}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto prefs = shellPrefs();
    if (c.maxPanes) (void)prefs->setInt(SplitViewSettingsNotifier::kMaxPanesKey, *c.maxPanes);
    if (c.fill) (void)prefs->setString(SplitViewSettingsNotifier::kFillOrderKey, *c.fill);
    if (c.overflow) (void)prefs->setString(SplitViewSettingsNotifier::kOverflowModeKey, *c.overflow);
    SplitViewSettingsNotifier split(*prefs);
    // The constructor leaves the load to a microtask, so nothing stored is visible until the
    // microtasks run.
    EXPECT_EQ(split.state(), SplitViewSettings{}) << "the defaults come first";
    runPendingMicrotasks();
    EXPECT_EQ(split.state(), c.loaded);
  }

  // Automatic limits per device class; a set limit is used as it is, also above them.
  struct Limit {
    std::optional<int> maxPanes;
    std::vector<int> perClass;  // phonePortrait, phoneLandscape, tablet, desktop
  };
  for (const Limit& l : {Limit{std::nullopt, {1, 1, 2, 4}}, Limit{3, {3, 3, 3, 3}}, Limit{6, {6, 6, 6, 6}}}) {
    const SplitViewSettings settings{.maxPanes = l.maxPanes};
    std::vector<int> got;
    // The expected numbers match by position, so they depend on kDeviceClasses keeping the order
    // named at perClass.
    for (DeviceClass c : kDeviceClasses) got.push_back(settings.effectiveMaxPanes(c));
    EXPECT_EQ(got, l.perClass) << l.maxPanes.value_or(0);
  }

  auto prefs = shellPrefs();
  SplitViewSettingsNotifier split(*prefs);
  runPendingMicrotasks();
  auto set = testing::start(split.setMaxPanes(2));
  ASSERT_TRUE(testing::waitFor([&] { return *set; }));
  EXPECT_EQ(prefs->getInt(SplitViewSettingsNotifier::kMaxPanesKey), 2);
  set = testing::start(split.setMaxPanes(std::nullopt));
  ASSERT_TRUE(testing::waitFor([&] { return *set; }));
  EXPECT_FALSE(prefs->contains(SplitViewSettingsNotifier::kMaxPanesKey)) << "automatic removes the key";
  // With the limit of 2 cleared, the desktop is back at its automatic 4.
  EXPECT_EQ(split.state().effectiveMaxPanes(DeviceClass::desktop), 4);
}

TEST(ShellLayoutSettings, RefusedAndUnchangedSlotsWriteNothingAndMasonryGoesBackToAuto) {
  FakeClock clock;
  QStringList lines;
  const LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines << line; });
  // Counts the lines by their beginning, so whatever a message adds at its end does not matter.
  const auto logged = [&](const QString& start) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
  };
  auto prefs = shellPrefs();
  DeviceLayoutNotifier layouts(*prefs);
  runPendingMicrotasks();
  // Nothing is stored, so each of the four device classes gets its default and logs one line.
  EXPECT_EQ(logged("[DeviceLayout] seeded default for class="), 4);
  const auto setSlot = [&](DeviceClass deviceClass, int index, LayoutSlot slot) {
    auto done = testing::start(layouts.setSlot(deviceClass, index, std::move(slot)));
    ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  };
  // Phone portrait has one slot, so 0 is its one valid index. Both 1 and -1 are refused with a log
  // line and leave the layout as it was.
  setSlot(DeviceClass::phonePortrait, 1, LayoutSlot{.connectionId = QString("c1")});
  EXPECT_EQ(logged("[DeviceLayout] setSlot rejected: class=phone_portrait index=1 size=1"), 1);
  setSlot(DeviceClass::phonePortrait, -1, LayoutSlot{.connectionId = QString("c1")});
  EXPECT_EQ(logged("[DeviceLayout] setSlot rejected: class=phone_portrait index=-1 size=1"), 1);
  // The default slot is already empty, so this index is valid but the call changes nothing. It
  // takes the unchanged path, not the refused one.
  setSlot(DeviceClass::desktop, 0, LayoutSlot{});
  // Neither the seeded defaults nor the calls above may have reached the store.
  EXPECT_FALSE(prefs->contains("layout.phone_portrait"));
  EXPECT_FALSE(prefs->contains("layout.desktop")) << "an equal slot is not written";
  EXPECT_EQ(logged("[DeviceLayout] save "), 0);
  EXPECT_EQ(layouts.layoutFor(DeviceClass::phonePortrait).slotList.size(), 1u);

  (void)prefs->setInt(MasonrySettingsNotifier::kColumnsKey, 7);
  MasonrySettingsNotifier masonry(*prefs);
  runPendingMicrotasks();
  // 0 stands for automatic. A value from the store that is out of range falls back to it, unlike a
  // 9 passed to setColumns, which is brought down to 6.
  EXPECT_EQ(masonry.state().columns, 0) << "a stored 7 is out of range";
  // 3 is stored, the first -1 turns into 0 for automatic, and the second -1 finds 0 already set.
  // That makes one log line for 3 and one for auto.
  for (const int n : {3, -1, -1}) {
    auto done = testing::start(masonry.setColumns(n));
    ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  }
  EXPECT_EQ(masonry.state().columns, 0);
  EXPECT_EQ(prefs->getInt(MasonrySettingsNotifier::kColumnsKey), 0);
  EXPECT_EQ(logged(QString::fromUtf8("[PaneSurface] masonry columns \u2192 3")), 1);
  EXPECT_EQ(logged(QString::fromUtf8("[PaneSurface] masonry columns \u2192 auto")), 1) << "the second -1 does nothing";
  // The sink captures lines by reference, so it is replaced before lines goes out of scope.
  setConsoleSink(previous);
}

// The host's side of the clipboard channel on the engine's messenger, as the host
// window builds it, and what reached the screen's two handlers.
class DesktopClipboardRelay : public ::testing::Test {
 protected:
  // The service is one instance for the whole process. Resetting it on both sides keeps an
  // installed messenger, or a handler that captures this fixture, from carrying over into another
  // test.
  void SetUp() override { DesktopClipboardService::instance().resetForTests(); }
  void TearDown() override { DesktopClipboardService::instance().resetForTests(); }

  void takePastes() {
    DesktopClipboardService::instance().setPasteTextHandler([this](const QString& text) { texts << text; });
    DesktopClipboardService::instance().setPasteImageHandler([this](const QByteArray& bytes, const QString& mime) {
      images.emplace_back(bytes, mime);
    });
  }

  // Sends one call as the host does and returns its answer.
  MethodResult hostSends(const QString& method, ChannelValue argument) {
    auto answer = testing::start(host.invokeMethod(method, std::move(argument)));
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_TRUE(testing::waitFor([&] {
      clock.flush();
      return answer->has_value();
    }));
    // A call that got no answer is reported as not implemented, so the caller's isSuccess() check
    // fails too and no empty optional is read.
    return answer->has_value() ? **answer : MethodResult::notImplemented();
  }

  FakeClock clock;
  // The engine is given this widget and the channel uses the engine's messenger, so the order of
  // these members must stay: each is destroyed before the one it depends on.
  QWidget root;
  Engine engine{&root};
  MethodChannel host{QString::fromLatin1(kClipboardChannel), &engine.messenger()};
  QStringList texts;
  std::vector<std::pair<QByteArray, QString>> images;
};

TEST_F(DesktopClipboardRelay, PastesReachTheHandlersAndEveryCallIsAnsweredWithNothing) {
  DesktopClipboardService::instance().init(&engine.messenger());
  ASSERT_TRUE(DesktopClipboardService::instance().installed());
  ASSERT_TRUE(engine.messenger().hasMethodHandler(QString::fromLatin1(kClipboardChannel)));

  // Without handlers the pastes are dropped, and still answered.
  const MethodResult dropped = hostSends(QStringLiteral("onPasteText"), QStringLiteral("early"));
  EXPECT_TRUE(dropped.isSuccess());
  // A default ChannelValue is the empty one, so this checks that the answer is a success that
  // carries nothing.
  EXPECT_EQ(dropped.value().type(), ChannelValue().type());

  takePastes();
  // The length is given because the data contains a zero byte, at which a plain C string would
  // end.
  const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
  struct Row {
    const char* name;
    const char* method;
    ChannelValue argument;
    QStringList texts;
    std::vector<std::pair<QByteArray, QString>> images;
  };
  // An image may come as bytes or as a list of integers, and both reach the handler as the same
  // kind of byte array with image/png as the type. One entry that is not an integer drops the
  // whole image, not just that entry. An argument of the wrong type or an unknown method reaches
  // neither handler, yet the host still gets a success.
  const std::vector<Row> rows = {
      {"text", "onPasteText", QStringLiteral("ls -la\n"), {QStringLiteral("ls -la\n")}, {}},
      {"image bytes", "onPasteImage", png, {}, {{png, QStringLiteral("image/png")}}},
      {"image as a list of integers", "onPasteImage", ChannelValue::List{137, 80, 78, 71, 255},
       {}, {{QByteArray("\x89PNG\xff", 5), QStringLiteral("image/png")}}},
      {"image list with a non-integer", "onPasteImage", ChannelValue::List{137, QStringLiteral("x")}, {}, {}},
      {"image as text", "onPasteImage", QStringLiteral("not bytes"), {}, {}},
      {"text as a number", "onPasteText", 42, {}, {}},
      {"another method", "onPasteFiles", QStringLiteral("/tmp/a"), {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so an empty expectation proves that this call delivered nothing.
    texts.clear();
    images.clear();
    const MethodResult answer = hostSends(QString::fromLatin1(row.method), row.argument);
    EXPECT_TRUE(answer.isSuccess());
    EXPECT_EQ(answer.value().type(), ChannelValue().type());
    EXPECT_EQ(texts, row.texts);
    EXPECT_EQ(images, row.images);
  }

  // A screen that goes away clears its handlers: the next paste is dropped.
  DesktopClipboardService::instance().setPasteTextHandler({});
  texts.clear();
  EXPECT_TRUE(hostSends(QStringLiteral("onPasteText"), QStringLiteral("late")).isSuccess());
  EXPECT_TRUE(texts.isEmpty());
}

TEST_F(DesktopClipboardRelay, OnlyTheFirstInitInstallsTheHandler) {
  Messenger other;
  // A null messenger must not use up the one installation, or the init that follows would do
  // nothing.
  DesktopClipboardService::instance().init(nullptr);
  EXPECT_FALSE(DesktopClipboardService::instance().installed()) << "no messenger, nothing installed";
  DesktopClipboardService::instance().init(&engine.messenger());
  // The service is already installed, so the second messenger gets no handler and the first keeps
  // its own.
  DesktopClipboardService::instance().init(&other);
  EXPECT_TRUE(engine.messenger().hasMethodHandler(QString::fromLatin1(kClipboardChannel)));
  EXPECT_FALSE(other.hasMethodHandler(QString::fromLatin1(kClipboardChannel)));
  takePastes();
  EXPECT_TRUE(hostSends(QStringLiteral("onPasteText"), QStringLiteral("once")).isSuccess());
  // The paste arrives exactly once, so the repeated init did not add a second delivery.
  EXPECT_EQ(texts, QStringList{QStringLiteral("once")});
}

}  // namespace
}  // namespace wendrake
