/*
 * Exercises SettingsNotifier over an in-memory preference disk and a fake secure store. A holder
 * shows a start record at once, completes it with an asynchronous load, and publishes each change
 * before its write finishes. Tests drive that work with the fake clock and imitate a restart by
 * opening a new store over the same disk. The gateway token goes to the secure store, the other
 * settings to preferences. The accent and the logging settings also act on process-wide state,
 * which the fixture resets around each test.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "app/theme/design_colors.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

namespace k = settings_keys;
using Disk = MemoryPreferenceBackend::Disk;

// Differs from the 14.0 in a plain AppSettings, so a test can tell the system size from the
// built-in default.
constexpr double kSystemFontSize = 13.0;

QString key(const char* name) { return QString::fromLatin1(name); }

// Owns the disk, the stores and the holder under test. The disk and the secure store outlive each
// holder, which is what lets a value survive a restart within one test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DesignColors and DiagnosticLoggingConfig are shared by the whole process. Without the reset
    // here and in TearDown, one test's accent or logging switch would leak into the next.
    DesignColors::reset();
    DiagnosticLoggingConfig::instance().setEnabled(true);
    reopenStore();
  }
  void TearDown() override {
    // The holder goes before the resets, so nothing it does can undo them.
    holder_.reset();
    DesignColors::reset();
    DiagnosticLoggingConfig::instance().setEnabled(true);
  }

  // A store over the same disk, as after a restart.
  void reopenStore() {
    // The holder has a raw pointer to the store, so it must be gone before the store is replaced.
    holder_.reset();
    store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
  }

  // Builds a holder and flushes the clock so that its load has finished on return. The reference
  // dies with the next start() or reopenStore(). Tests that look at the state before the load
  // build the holder themselves.
  SettingsNotifier& start() {
    holder_ = std::make_unique<SettingsNotifier>(SettingsNotifier::Deps{
        .prefs = store_.get(),
        .secureStore = &secure_,
        .systemDefaultFontSize = [] { return kSystemFontSize; },
    });
    clock_.flush();
    return *holder_;
  }

  // Runs an operation to its end and gives its result.
  SettingsWriteResult run(QCoro::Task<SettingsWriteResult> task) {
    auto out = testing::start(std::move(task));
    clock_.flush();
    EXPECT_TRUE(out->has_value());
    // The expectation above has already recorded a failure if the task did not finish; this only
    // avoids reading an empty optional.
    return out->value_or(SettingsWriteResult{});
  }

  // Writes straight to the disk and past the store, so tests call reopenStore() afterwards to have
  // the value read by a newly opened store.
  void seed(const char* name, PreferenceValue value) { disk_->entries[key(name)] = std::move(value); }

  const AppSettings& settings() const { return holder_->state(); }

  // Destruction runs from the bottom up: the holder goes before the secure store and the
  // preference store it points to, and the clock goes last.
  FakeClock clock_;
  std::shared_ptr<Disk> disk_ = std::make_shared<Disk>();
  std::unique_ptr<PreferenceStore> store_;
  FakeSecureStore secure_;
  std::unique_ptr<SettingsNotifier> holder_;
};

AppSettings defaultsWithSystemFont() {
  AppSettings d;
  d.fontSize = kSystemFontSize;
  return d;
}

TEST_F(SettingsTest, AnEmptyStoreGivesTheDefaults) {
  // With nothing stored, the start record and the loaded record are the same, so the load changes
  // nothing visible.
  EXPECT_EQ(SettingsNotifier::startRecord(kSystemFontSize), defaultsWithSystemFont());
  start();
  EXPECT_EQ(settings(), defaultsWithSystemFont());
  const AppSettings d;
  EXPECT_EQ(d.fontSize, 14.0);
  EXPECT_EQ(d.quindleChannels, QStringList{"wendrake_phone"});
  EXPECT_EQ(d.accent.id, "cyan");
  EXPECT_EQ(d.scrollbackMode, ScrollbackMode::automatic);
  EXPECT_EQ(d.tessarchButtonPosition, TessarchButtonPosition::right);
}

// The hub link and the session read the address the moment they start; a stored
// override that only arrived with the load let the first connect go to the built-in hub.
TEST_F(SettingsTest, TheStoredHubAddressIsInTheRecordFromTheStart) {
  seed(k::kHubUrlOverride, QStringLiteral("wss://hub.example.org/ws"));
  reopenStore();
  // Built without start(), whose flush would finish the load and hide the state being checked
  // here.
  holder_ = std::make_unique<SettingsNotifier>(SettingsNotifier::Deps{.prefs = store_.get(), .secureStore = &secure_});
  EXPECT_FALSE(holder_->isLoaded());
  EXPECT_EQ(settings().hubUrlOverride, QStringLiteral("wss://hub.example.org/ws"));
  clock_.flush();
  EXPECT_TRUE(holder_->isLoaded());
  EXPECT_EQ(settings().hubUrlOverride, QStringLiteral("wss://hub.example.org/ws"));
}

// Every setting: the operation that changes it, the entry it writes (key and typed
// value), and the field it shows, both at once and after a restart.
TEST_F(SettingsTest, EverySettingRoundTripsThroughTheStoreAndARestart) {
  using Op = std::function<QCoro::Task<SettingsWriteResult>(SettingsNotifier&)>;
  using Check = std::function<bool(const AppSettings&)>;
  struct Row {
    const char* key;
    // Compared together with its type, which is why whole numbers are written as qint64 and sizes
    // as doubles.
    PreferenceValue stored;
    Op op;
    Check shows;
  };
  const AppAccent custom = AppAccent::fromBase(QColor(0x3B, 0x82, 0xF6));
  // Each value differs from the default, since the loop expects the record to change. The terminal
  // geometry call writes two keys and so has two rows. setAccent also has two: a named accent is
  // checked by its id, a custom one by its colour.
  const Row rows[] = {
      {k::kDarkMode, false, [](auto& n) { return n.setDarkMode(false); }, [](auto& s) { return !s.darkMode; }},
      {k::kFontSize, 17.5, [](auto& n) { return n.setFontSize(17.5); }, [](auto& s) { return s.fontSize == 17.5; }},
      {k::kFontFamily, QStringLiteral("Iosevka"), [](auto& n) { return n.setFontFamily(QStringLiteral("Iosevka")); },
       [](auto& s) { return s.fontFamily == "Iosevka"; }},
      {k::kVibration, false, [](auto& n) { return n.setEnableVibration(false); },
       [](auto& s) { return !s.enableVibration; }},
      {k::kKeepScreenOn, false, [](auto& n) { return n.setKeepScreenOn(false); },
       [](auto& s) { return !s.keepScreenOn; }},
      {k::kKeepConnectionInBackground, true, [](auto& n) { return n.setKeepConnectionInBackground(true); },
       [](auto& s) { return s.keepConnectionInBackground; }},
      {k::kWallDrivesPaneSize, false, [](auto& n) { return n.setWallDrivesPaneSize(false); },
       [](auto& s) { return !s.wallDrivesPaneSize; }},
      {k::kDirectInputEnabled, true, [](auto& n) { return n.setDirectInputEnabled(true); },
       [](auto& s) { return s.directInputEnabled; }},
      {k::kKeysUnlocked, true, [](auto& n) { return n.unlockInputKeys(); }, [](auto& s) { return s.keysUnlocked; }},
      {k::kDirectInputRevealed, true, [](auto& n) { return n.revealDirectInput(); },
       [](auto& s) { return s.directInputRevealed; }},
      {k::kInputKeysCoachSeen, true, [](auto& n) { return n.markInputKeysCoachSeen(); },
       [](auto& s) { return s.inputKeysCoachSeen; }},
      {k::kYoloMode, true, [](auto& n) { return n.setYoloMode(true); }, [](auto& s) { return s.yoloMode; }},
      {k::kLastPaneTui, QStringLiteral("codex"), [](auto& n) { return n.setLastPaneTui(QStringLiteral("codex")); },
       [](auto& s) { return s.lastPaneTui == "codex"; }},
      {k::kShowTerminalCursor, false, [](auto& n) { return n.setShowTerminalCursor(false); },
       [](auto& s) { return !s.showTerminalCursor; }},
      {k::kShowConnectionActivity, true, [](auto& n) { return n.setShowConnectionActivity(true); },
       [](auto& s) { return s.showConnectionActivity; }},
      {k::kDebugLoggingEnabled, false, [](auto& n) { return n.setDebugLoggingEnabled(false); },
       [](auto& s) { return !s.debugLoggingEnabled; }},
      {k::kPrivacyLocalOnly, true, [](auto& n) { return n.setPrivacyLocalOnlyMode(true); },
       [](auto& s) { return s.privacyLocalOnlyMode; }},
      {k::kTerminalCols, qint64{132}, [](auto& n) { return n.setTerminalCols(132); },
       [](auto& s) { return s.terminalCols == 132; }},
      {k::kStartupTerminalCols, qint64{120}, [](auto& n) { return n.rememberStartupTerminalGeometry(120, 40); },
       [](auto& s) { return s.startupTerminalCols == 120; }},
      {k::kStartupTerminalRows, qint64{40}, [](auto& n) { return n.rememberStartupTerminalGeometry(120, 40); },
       [](auto& s) { return s.startupTerminalRows == 40; }},
      {k::kQuindleEnabled, false, [](auto& n) { return n.setQuindleEnabled(false); },
       [](auto& s) { return !s.quindleEnabled; }},
      {k::kQuindleVolume, 1.7, [](auto& n) { return n.setQuindleVolume(1.7); },
       [](auto& s) { return s.quindleVolume == 1.7; }},
      {k::kQuindleChannels, QStringLiteral("[\"desk\",\"phone\"]"),
       [](auto& n) { return n.setQuindleChannels({QStringLiteral("desk"), QStringLiteral("phone")}); },
       [](auto& s) { return s.quindleChannels == QStringList{"desk", "phone"}; }},
      {k::kGatewayUrl, QStringLiteral("https://gw.example"),
       [](auto& n) { return n.setGateway(QStringLiteral("https://gw.example"), std::nullopt); },
       [](auto& s) { return s.gatewayUrl == QStringLiteral("https://gw.example"); }},
      {k::kHubUrlOverride, QStringLiteral("ws://127.0.0.1:8080/ws"),
       [](auto& n) { return n.setHubUrlOverride(QStringLiteral("ws://127.0.0.1:8080/ws")); },
       [](auto& s) { return s.hubUrlOverride == QStringLiteral("ws://127.0.0.1:8080/ws"); }},
      {k::kTessarchButtonPosition, QStringLiteral("left"),
       [](auto& n) { return n.setTessarchButtonPosition(TessarchButtonPosition::left); },
       [](auto& s) { return s.tessarchButtonPosition == TessarchButtonPosition::left; }},
      {k::kTessarchButtonBottom, 96.0,
       [](auto& n) { return n.setTessarchButtonPlacement(TessarchButtonPosition::right, 96.0); },
       [](auto& s) { return s.tessarchButtonBottom == 96.0; }},
      {k::kTessarchRelayEnabled, false, [](auto& n) { return n.setTessarchRelayEnabled(false); },
       [](auto& s) { return !s.tessarchRelayEnabled; }},
      {k::kScrollbackMode, QStringLiteral("virtualized"),
       [](auto& n) { return n.setScrollbackMode(ScrollbackMode::virtualized); },
       [](auto& s) { return s.scrollbackMode == ScrollbackMode::virtualized; }},
      {k::kRokidGlassesEnabled, true, [](auto& n) { return n.setRokidGlassesEnabled(true); },
       [](auto& s) { return s.rokidGlassesEnabled; }},
      {k::kPrimaryLanguage, QStringLiteral("ja"), [](auto& n) { return n.setPrimaryLanguageFixed(AppLanguage::ja); },
       [](auto& s) { return s.primaryLanguage == AppLanguage::ja; }},
      {k::kPrimaryLanguageMode, QStringLiteral("auto"), [](auto& n) { return n.setPrimaryLanguageAuto(); },
       [](auto& s) { return s.primaryLanguageMode == LanguageMode::automatic; }},
      {k::kPrimaryDialect, true, [](auto& n) { return n.setPrimaryDialectEnabled(true); },
       [](auto& s) { return s.primaryDialectEnabled; }},
      {k::kSecondaryLanguage, QStringLiteral("zh"),
       [](auto& n) { return n.setSecondaryLanguageFixed(AppLanguage::zh); },
       [](auto& s) { return s.secondaryLanguage == AppLanguage::zh; }},
      {k::kSecondaryLanguageMode, QStringLiteral("auto"), [](auto& n) { return n.setSecondaryLanguageAuto(); },
       [](auto& s) { return s.secondaryLanguageMode == LanguageMode::automatic; }},
      {k::kSecondaryDialect, true, [](auto& n) { return n.setSecondaryDialectEnabled(true); },
       [](auto& s) { return s.secondaryDialectEnabled; }},
      {k::kAccentId, QStringLiteral("violet"),
       [](auto& n) { return n.setAccent(AppAccent::resolve(QStringLiteral("violet"), std::nullopt)); },
       [](auto& s) { return s.accent.id == "violet"; }},
      {k::kAccentColor, argbValue(custom.primary), [custom](auto& n) { return n.setAccent(custom); },
       [custom](auto& s) { return s.accent == custom; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Starts each row from an empty disk, so an entry written by an earlier row cannot satisfy
    // this one.
    disk_->entries.clear();
    reopenStore();
    SettingsNotifier& holder = start();
    // A copy, because settings() returns a reference to state that the operation is about to
    // change.
    const AppSettings before = settings();
    // Starts the operation without flushing the clock, so the next check sees the published value
    // while the write is still pending.
    auto out = testing::start(row.op(holder));
    EXPECT_TRUE(row.shows(settings())) << "published before the write completes";
    EXPECT_NE(settings(), before);
    clock_.flush();
    ASSERT_TRUE(out->has_value());
    EXPECT_TRUE((*out)->ok());
    ASSERT_TRUE(disk_->entries.count(key(row.key)));
    EXPECT_EQ(disk_->entries.at(key(row.key)), row.stored);

    // Copied because reopenStore() destroys the holder. Comparing the whole record after the
    // restart also catches an operation that changed a second field in memory without storing it.
    const AppSettings published = settings();
    reopenStore();
    start();
    EXPECT_TRUE(row.shows(settings()));
    EXPECT_EQ(settings(), published);
  }
}

// A value of the right type can still be unusable, and it then falls back to what an empty store
// would give: an unknown position reads as right, an unknown scrollback name as automatic. Names
// are matched exactly, so "AUTO" is not "auto" and the mode stays fixed.
TEST_F(SettingsTest, StoredValuesAreReadByTheirRules) {
  // Some edge values are kept: a button bottom of 0.0 counts as set, while -1.0, infinity and NaN
  // count as unset. An empty channel array means no channels, but text that is not an array gives
  // the default channels. Within an array only strings survive, so [1,true,"a"] becomes just "a".
  // Scrollback also accepts a boolean, with true read as daemon and false as automatic.
  const struct Row {
    const char* name;
    const char* key;
    PreferenceValue stored;
    std::function<bool(const AppSettings&)> expect;
  } rows[] = {
      {"empty channel array", k::kQuindleChannels, QStringLiteral("[]"),
       [](auto& s) { return s.quindleChannels.isEmpty(); }},
      {"channel array without strings", k::kQuindleChannels, QStringLiteral("[1,true,\"a\"]"),
       [](auto& s) { return s.quindleChannels == QStringList{"a"}; }},
      {"channel object", k::kQuindleChannels, QStringLiteral("{\"a\":1}"),
       [](auto& s) { return s.quindleChannels == defaultQuindleChannels(); }},
      {"channel text not JSON", k::kQuindleChannels, QStringLiteral("desk"),
       [](auto& s) { return s.quindleChannels == defaultQuindleChannels(); }},
      {"button bottom negative", k::kTessarchButtonBottom, -1.0,
       [](auto& s) { return !s.tessarchButtonBottom; }},
      {"button bottom infinite", k::kTessarchButtonBottom, std::numeric_limits<double>::infinity(),
       [](auto& s) { return !s.tessarchButtonBottom; }},
      {"button bottom NaN", k::kTessarchButtonBottom, std::nan(""), [](auto& s) { return !s.tessarchButtonBottom; }},
      {"button bottom zero", k::kTessarchButtonBottom, 0.0, [](auto& s) { return s.tessarchButtonBottom == 0.0; }},
      {"button position unknown", k::kTessarchButtonPosition, QStringLiteral("top"),
       [](auto& s) { return s.tessarchButtonPosition == TessarchButtonPosition::right; }},
      {"scrollback by name", k::kScrollbackMode, QStringLiteral("daemon"),
       [](auto& s) { return s.scrollbackMode == ScrollbackMode::daemon; }},
      {"scrollback unknown name", k::kScrollbackMode, QStringLiteral("sideways"),
       [](auto& s) { return s.scrollbackMode == ScrollbackMode::automatic; }},
      {"scrollback older boolean true", k::kScrollbackMode, true,
       [](auto& s) { return s.scrollbackMode == ScrollbackMode::daemon; }},
      {"scrollback older boolean false", k::kScrollbackMode, false,
       [](auto& s) { return s.scrollbackMode == ScrollbackMode::automatic; }},
      {"primary language not curated", k::kPrimaryLanguage, QStringLiteral("fr"),
       [](auto& s) { return s.primaryLanguage == AppLanguage::en; }},
      {"secondary language not curated", k::kSecondaryLanguage, QStringLiteral("fr"),
       [](auto& s) { return !s.secondaryLanguage; }},
      {"secondary language empty", k::kSecondaryLanguage, QString(), [](auto& s) { return !s.secondaryLanguage; }},
      {"language mode unknown", k::kPrimaryLanguageMode, QStringLiteral("AUTO"),
       [](auto& s) { return s.primaryLanguageMode == LanguageMode::fixed; }},
      {"empty font family stays empty", k::kFontFamily, QString(), [](auto& s) { return s.fontFamily.isEmpty(); }},
      {"empty hub override stays empty text", k::kHubUrlOverride, QString(),
       [](auto& s) { return s.hubUrlOverride == QString(); }},
      {"scrollback lines", k::kScrollback, qint64{2500}, [](auto& s) { return s.scrollback == 2500; }},
      {"min font size", k::kMinFontSize, 6.0, [](auto& s) { return s.minFontSize == 6.0; }},
      {"auto fit", k::kAutoFitEnabled, false, [](auto& s) { return !s.autoFitEnabled; }},
      {"notifications", k::kNotifications, false, [](auto& s) { return !s.notifications; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    disk_->entries.clear();
    seed(row.key, row.stored);
    reopenStore();
    start();
    EXPECT_TRUE(row.expect(settings()));
  }
}

TEST_F(SettingsTest, AMistypedValueCostsOnlyItsOwnKey) {
  seed(k::kFontSize, QStringLiteral("big"));         // wrong type
  // The integer 0 is not converted to false: darkMode is expected to keep its default of true.
  seed(k::kDarkMode, qint64{0});                     // wrong type
  seed(k::kYoloMode, true);
  seed(k::kFontFamily, QStringLiteral("Iosevka"));
  seed(k::kAccentId, QStringLiteral("amber"));
  seed(k::kDebugLoggingEnabled, false);
  reopenStore();
  QStringList lines;
  // The sink holds a reference to lines, so it is taken out again before the test ends. The checks
  // in between are EXPECTs, which do not return early and skip that step.
  auto previous = setConsoleSink([&](LogLevel, const QString& line) { lines << line; });

  start();
  EXPECT_EQ(settings().fontSize, kSystemFontSize);
  EXPECT_TRUE(settings().darkMode);
  EXPECT_TRUE(settings().yoloMode);
  EXPECT_EQ(settings().fontFamily, "Iosevka");
  EXPECT_EQ(settings().accent.id, "amber");
  // The load applies the stored accent to the shared design colours, even though two other entries
  // are unusable.
  EXPECT_EQ(DesignColors::primary(), QColor(0xF5, 0x9E, 0x0B));
  EXPECT_FALSE(DiagnosticLoggingConfig::instance().enabled()) << "the load still applies the switch";

  (void)testing::start(holder_->reload());
  // The second load meets the same two bad entries again, yet the counts below stay at 1: a
  // mistyped key is logged once per holder, not once per load.
  clock_.flush();
  setConsoleSink(previous);
  EXPECT_EQ(lines.filter(QStringLiteral("settings_font_size")).size(), 1);
  EXPECT_EQ(lines.filter(QStringLiteral("settings_dark_mode")).size(), 1);
  EXPECT_TRUE(lines.filter(QStringLiteral("big")).isEmpty()) << "values are not logged";
}

TEST_F(SettingsTest, TheGatewayTokenLivesInTheSecureStore) {
  SettingsNotifier& holder = start();
  EXPECT_TRUE(run(holder.setGateway(QStringLiteral("https://gw"), QStringLiteral("tok-1"))).ok());
  EXPECT_EQ(settings().gatewayToken, QStringLiteral("tok-1"));
  // Looks through the stored entries whatever their key, so the token is also caught if it is
  // saved under an unexpected name.
  for (const auto& [name, value] : disk_->entries) EXPECT_NE(value, PreferenceValue(QStringLiteral("tok-1"))) << name.toStdString();

  // Only the preference store is reopened. The secure store is the same object, and the new holder
  // reads the token back from it.
  reopenStore();
  start();
  EXPECT_EQ(settings().gatewayUrl, QStringLiteral("https://gw"));
  EXPECT_EQ(settings().gatewayToken, QStringLiteral("tok-1"));

  // Goes through holder_ because the holder reference above died with reopenStore(). Passing no
  // value for both removes both entries instead of storing empty ones.
  EXPECT_TRUE(run(holder_->setGateway(std::nullopt, std::nullopt)).ok());
  EXPECT_FALSE(settings().gatewayUrl);
  EXPECT_FALSE(settings().gatewayToken);
  EXPECT_FALSE(disk_->entries.count(key(k::kGatewayUrl)));
  EXPECT_FALSE(secure_.entries().count(QString::fromLatin1(SecureStorageService::kGatewayToken)));
}

TEST_F(SettingsTest, ASecureStoreFailureLeavesTheTokenOutAndLoadsTheRest) {
  seed(k::kGatewayUrl, QStringLiteral("https://gw"));
  reopenStore();
  // Armed before start(), because the load's secure read happens during the flush inside it. The
  // failure costs only the token; the gateway address still loads from preferences.
  secure_.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
  start();
  EXPECT_EQ(settings().gatewayUrl, QStringLiteral("https://gw"));
  EXPECT_FALSE(settings().gatewayToken);
}

TEST_F(SettingsTest, APlainHubAddressIsAcceptedOnlyForThisMachine) {
  SettingsNotifier& n = start();
  // Puts a valid address in place first, so that each refusal below has something it must leave
  // untouched.
  ASSERT_TRUE(run(n.setHubUrlOverride(QStringLiteral("wss://hub.example.com/ws"))).ok());
  for (const char* refused : {"ws://10.0.0.2:9000/ws", "WS://hub.example.com/ws", "ws://127.example.com/ws",
                              " ws://192.168.1.4/ws", "http://hub.example.com/ws", "HTTP://10.0.0.2/ws"}) {
    SCOPED_TRACE(refused);
    const auto written = run(n.setHubUrlOverride(QString::fromLatin1(refused)));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, SettingsWriteError::Kind::invalidValue);
    EXPECT_TRUE(written.error().message.contains(QStringLiteral("wss://"))) << written.error().message.toStdString();
    // The address in force stays, in memory and on disk.
    EXPECT_EQ(settings().hubUrlOverride, QStringLiteral("wss://hub.example.com/ws"));
    EXPECT_EQ(disk_->entries.at(key(k::kHubUrlOverride)), PreferenceValue(QStringLiteral("wss://hub.example.com/ws")));
  }
  // Unencrypted addresses are accepted for loopback in its three usual spellings: IPv4, host name
  // and bracketed IPv6.
  for (const char* accepted : {"ws://127.0.0.1:8080/ws", "ws://localhost:9000/ws", "ws://[::1]:9000/ws"}) {
    SCOPED_TRACE(accepted);
    EXPECT_TRUE(run(n.setHubUrlOverride(QString::fromLatin1(accepted))).ok());
    EXPECT_EQ(settings().hubUrlOverride, QString::fromLatin1(accepted));
  }
}

TEST_F(SettingsTest, OperationsFollowTheirOwnRules) {
  SettingsNotifier& n = start();

  // Two spaces are kept exactly as given, in memory and on disk. Only an empty string clears the
  // override and removes its entry.
  EXPECT_TRUE(run(n.setHubUrlOverride(QStringLiteral("  "))).ok());
  EXPECT_EQ(settings().hubUrlOverride, QStringLiteral("  "));
  EXPECT_EQ(disk_->entries.at(key(k::kHubUrlOverride)), PreferenceValue(QStringLiteral("  ")));
  EXPECT_TRUE(run(n.setHubUrlOverride(QString())).ok());
  EXPECT_FALSE(settings().hubUrlOverride);
  EXPECT_FALSE(disk_->entries.count(key(k::kHubUrlOverride)));

  // Names are trimmed and lowercased, then empty ones and repeats are dropped: "  Desk ", "desk",
  // "" and "phone" leave desk and phone. The cleaned list is what gets stored.
  EXPECT_TRUE(run(n.setQuindleChannels({QStringLiteral("  Desk "), QStringLiteral("desk"), QString(),
                                         QStringLiteral("phone")}))
                  .ok());
  EXPECT_EQ(settings().quindleChannels, (QStringList{"desk", "phone"}));
  EXPECT_EQ(disk_->entries.at(key(k::kQuindleChannels)), PreferenceValue(QStringLiteral("[\"desk\",\"phone\"]")));

  // Automatic mode needs a language to start from, so with none chosen it sets and stores "en".
  // Calling setSecondaryLanguage() without an argument clears the language and removes the entry.
  EXPECT_TRUE(run(n.setSecondaryLanguageAuto()).ok());
  EXPECT_EQ(settings().secondaryLanguage, AppLanguage::en);
  EXPECT_EQ(disk_->entries.at(key(k::kSecondaryLanguage)), PreferenceValue(QStringLiteral("en")));
  EXPECT_TRUE(run(n.setSecondaryLanguage()).ok());
  EXPECT_FALSE(settings().secondaryLanguage);
  EXPECT_FALSE(disk_->entries.count(key(k::kSecondaryLanguage)));

  // Placement sets the side and the bottom distance together. Setting the position alone
  // afterwards discards the distance of 40, both in the record and on disk.
  EXPECT_TRUE(run(n.setTessarchButtonPlacement(TessarchButtonPosition::left, 40)).ok());
  EXPECT_TRUE(run(n.setTessarchButtonPosition(TessarchButtonPosition::right)).ok());
  EXPECT_FALSE(settings().tessarchButtonBottom);
  EXPECT_FALSE(disk_->entries.count(key(k::kTessarchButtonBottom)));

  // Fixing the primary language switches its dialect off. The entry is rewritten as false, not
  // removed.
  EXPECT_TRUE(run(n.setPrimaryDialectEnabled(true)).ok());
  EXPECT_TRUE(run(n.setPrimaryLanguageFixed(AppLanguage::zh)).ok());
  EXPECT_FALSE(settings().primaryDialectEnabled);
  EXPECT_EQ(disk_->entries.at(key(k::kPrimaryDialect)), PreferenceValue(false));
}

TEST_F(SettingsTest, OnceOnlyAndOnChangeOperationsSkipWhatIsAlreadyThere) {
  SettingsNotifier& n = start();
  int published = 0;
  auto sub = n.addListener([&] { ++published; });

  // The counter is compared with a value taken here, so writes made before this point do not
  // matter.
  const int before = disk_->committedWrites;
  EXPECT_TRUE(run(n.unlockInputKeys()).ok());
  EXPECT_TRUE(run(n.unlockInputKeys()).ok());
  EXPECT_EQ(disk_->committedWrites, before + 1);

  // Cleared because the first unlock was itself published; from here on no publication is
  // expected.
  published = 0;
  const int writes = disk_->committedWrites;
  // The first three calls set what an untouched record already holds, and a width of 0 is not
  // usable as a geometry. All four still report success, but they neither publish nor write.
  EXPECT_TRUE(run(n.setYoloMode(false)).ok());
  EXPECT_TRUE(run(n.setLastPaneTui(QStringLiteral("claude"))).ok());
  EXPECT_TRUE(run(n.setShowConnectionActivity(false)).ok());
  EXPECT_TRUE(run(n.rememberStartupTerminalGeometry(0, 40)).ok());
  EXPECT_EQ(published, 0);
  EXPECT_EQ(disk_->committedWrites, writes);

  EXPECT_TRUE(run(n.rememberStartupTerminalGeometry(100, 30)).ok());
  const int afterPair = disk_->committedWrites;
  // Columns and rows are separate entries, so a new pair costs two writes. The same pair again
  // costs none.
  EXPECT_EQ(afterPair, writes + 2);
  EXPECT_TRUE(run(n.rememberStartupTerminalGeometry(100, 30)).ok());
  EXPECT_EQ(disk_->committedWrites, afterPair);
}

TEST_F(SettingsTest, TheAccentDrivesTheDesignColours) {
  SettingsNotifier& n = start();
  const AppAccent custom = AppAccent::fromBase(QColor(0x3B, 0x82, 0xF6));
  // One base colour drives the whole palette: the darker primary and the editorial accent are
  // derived from it when the accent is set.
  EXPECT_TRUE(run(n.setAccent(custom)).ok());
  EXPECT_EQ(DesignColors::primaryDark(), QColor(0x0B, 0x5F, 0xE9));
  EXPECT_EQ(DesignColors::editorialAccent(), QColor(0x60, 0x95, 0xEB));
  // The colour is stored as alpha, red, green and blue: FF, 3B, 82, F6. That is 4282090230, above
  // the 32-bit signed maximum of 2147483647, hence the 64-bit integer.
  EXPECT_EQ(disk_->entries.at(key(k::kAccentColor)), PreferenceValue(qint64{0xFF3B82F6}));

  // A named accent removes the custom colour entry, so the old colour cannot come back at the next
  // load.
  EXPECT_TRUE(run(n.setAccent(AppAccent::resolve(QStringLiteral("rose"), std::nullopt))).ok());
  EXPECT_FALSE(disk_->entries.count(key(k::kAccentColor)));
  EXPECT_EQ(DesignColors::primary(), QColor(0xF4, 0x3F, 0x5E));

  // A fresh holder's start record leaves the colours alone until its load.
  DesignColors::reset();
  reopenStore();
  // Built without a flush, so the colours can be checked before the load has run. They stay at the
  // default until then and turn to the stored rose afterwards.
  holder_ = std::make_unique<SettingsNotifier>(SettingsNotifier::Deps{.prefs = store_.get(), .secureStore = &secure_});
  EXPECT_EQ(DesignColors::primary(), AppAccent::defaultAccent().primary);
  clock_.flush();
  EXPECT_EQ(DesignColors::primary(), QColor(0xF4, 0x3F, 0x5E));
}

// The switch is on only while debug logging is on and local-only mode is off. Both settings keep
// their own value, so leaving local-only mode brings back whatever debug logging was last set to.
TEST_F(SettingsTest, LocalOnlyModeHoldsTheDiagnosticSwitchOff) {
  SettingsNotifier& n = start();
  auto& diagnostics = DiagnosticLoggingConfig::instance();
  EXPECT_TRUE(diagnostics.enabled());
  EXPECT_TRUE(run(n.setPrivacyLocalOnlyMode(true)).ok());
  EXPECT_FALSE(diagnostics.enabled());
  // The choice is accepted and remembered, but local-only mode still holds the switch off. It
  // takes effect when that mode ends below.
  EXPECT_TRUE(run(n.setDebugLoggingEnabled(true)).ok());
  EXPECT_FALSE(diagnostics.enabled());
  EXPECT_TRUE(run(n.setPrivacyLocalOnlyMode(false)).ok());
  EXPECT_TRUE(diagnostics.enabled());
  EXPECT_TRUE(run(n.setDebugLoggingEnabled(false)).ok());
  EXPECT_FALSE(diagnostics.enabled());
}

TEST_F(SettingsTest, AFailedWriteKeepsThePublishedValueAndReportsIt) {
  SettingsNotifier& n = start();
  // Makes only the next write fail. The new size stays in the record for this run, the caller gets
  // the error, and the disk keeps no entry, so a restart would not see 22.
  disk_->failNextWrites = 1;
  const SettingsWriteResult written = run(n.setFontSize(22));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, SettingsWriteError::Kind::preferences);
  EXPECT_EQ(settings().fontSize, 22);
  EXPECT_FALSE(disk_->entries.count(key(k::kFontSize)));
}

// The switch is set from the published record and not from the outcome of the write. If it waited
// for the write, a failed save of local-only mode would leave logging on while the setting shows
// it as off.
TEST_F(SettingsTest, TheDiagnosticSwitchFollowsThePublishedRecordWhenTheWriteFails) {
  struct Case {
    const char* name;
    // The starting values, seeded on disk so that the load applies them before the operation runs.
    bool debugLogging;  // before the operation
    bool localOnly;
    std::function<QCoro::Task<SettingsWriteResult>(SettingsNotifier&)> operation;
    bool loggingAfter;
  };
  const Case cases[] = {
      {"local-only on", true, false, [](SettingsNotifier& n) { return n.setPrivacyLocalOnlyMode(true); }, false},
      {"local-only off", true, true, [](SettingsNotifier& n) { return n.setPrivacyLocalOnlyMode(false); }, true},
      {"logging off", true, false, [](SettingsNotifier& n) { return n.setDebugLoggingEnabled(false); }, false},
      {"logging on", false, false, [](SettingsNotifier& n) { return n.setDebugLoggingEnabled(true); }, true},
      {"logging on under local-only", false, true,
       [](SettingsNotifier& n) { return n.setDebugLoggingEnabled(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk_->entries.clear();
    seed(k::kDebugLoggingEnabled, c.debugLogging);
    seed(k::kPrivacyLocalOnly, c.localOnly);
    reopenStore();
    SettingsNotifier& n = start();
    auto& diagnostics = DiagnosticLoggingConfig::instance();
    // Confirms that the load has put the switch where the row expects it; otherwise a row could
    // pass without the operation changing anything.
    ASSERT_EQ(diagnostics.enabled(), c.debugLogging && !c.localOnly);

    // Set after start(), so that the failure falls on the write of the operation.
    disk_->failNextWrites = 1;
    auto written = testing::start(c.operation(n));
    EXPECT_EQ(diagnostics.enabled(), c.loggingAfter) << "at once, before the write has finished";
    clock_.flush();
    ASSERT_TRUE(written->has_value());
    ASSERT_FALSE((*written)->ok()) << "the failed write is reported";
    EXPECT_EQ((*written)->error().kind, SettingsWriteError::Kind::preferences);
    EXPECT_EQ(diagnostics.enabled(), c.loggingAfter);
    // Ties the switch to the record as it stands after the failure. For "logging on under
    // local-only" both settings are true, and the switch is off.
    EXPECT_EQ(diagnostics.enabled(), settings().debugLoggingEnabled && !settings().privacyLocalOnlyMode);
  }
}

TEST_F(SettingsTest, ALoadThatOutlivesItsHolderPublishesNothing) {
  seed(k::kDarkMode, false);
  reopenStore();
  // Holds the secure read back for 50 ms. The flush below does not move the clock that far, so the
  // load stays suspended in the middle.
  secure_.setDelay(Millis(50));
  auto holder = std::make_unique<SettingsNotifier>(SettingsNotifier::Deps{.prefs = store_.get(), .secureStore = &secure_});
  clock_.flush();
  // The stored false is not visible yet, because the load publishes its record only once the
  // secure store has answered.
  EXPECT_TRUE(holder->state().darkMode) << "still waiting for the secure store";
  holder.reset();
  // Moves past the 50 ms so that the secure store's answer arrives with the holder already
  // destroyed. The resumed load must notice this and not touch it.
  clock_.advance(Millis(100));
  // There is no state left to compare; getting here without a crash is the result.
  SUCCEED();
}

TEST_F(SettingsTest, ProvidersExposeTheHolderAndTheRelaySwitch) {
  seed(k::kTessarchRelayEnabled, false);
  reopenStore();
  // Declared after the test's data and local to it, so the container is destroyed before the store
  // and the secure store it points to.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, store_.get()),
                               overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_))});
  std::vector<bool> relay;
  // The final true reports the current value during the call, before the load has run. The list
  // therefore begins with the default true, then gets the stored false from the load and the true
  // from the operation.
  auto sub = container.listen(tessarchRelayEnabledProvider, [&](const bool& on) { relay.push_back(on); }, true);
  clock_.flush();
  EXPECT_FALSE(container.read(tessarchRelayEnabledProvider));
  (void)testing::start(container.read(settingsProvider).setTessarchRelayEnabled(true));
  clock_.flush();
  EXPECT_TRUE(container.read(tessarchRelayEnabledProvider));
  EXPECT_EQ(relay, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace wendrake
