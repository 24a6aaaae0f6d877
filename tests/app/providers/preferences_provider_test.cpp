/*
 * Checks the preference store's failure path end to end: openAppPreferences on a path it cannot
 * open, a setting changed through settingsProvider while saving is impossible, and the notice text
 * built from a PreferenceOpenReport. The first two tests put real obstacles in a fresh folder. The
 * last one fills reports by hand and needs no file. A store is returned even when its file cannot
 * be opened, and its openReport carries the reason that later errors repeat.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A preference file that cannot be opened: each row leaves an obstacle at the path
// and takes it away again.
struct Obstacle {
  const char* name;
  // put and clear use ASSERT macros, which return only from the callback itself, so the caller has
  // to look at HasFatalFailure after each call.
  std::function<void(const QString& path)> put;
  std::function<void(const QString& path)> clear;
};

const Obstacle kObstacles[] = {
    {"a folder where the file should be",
     [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
     [](const QString& path) { ASSERT_TRUE(QDir(path).removeRecursively()); }},
    {"a file where its folder should be",
     [](const QString& path) {
       // For ".../inner/preferences.sqlite" absolutePath() is ".../inner", so this makes a plain
       // file named "inner" and no folder of that name can be created. Opening does not create
       // parent folders, so the folder above must already exist.
       QFile blocker(QFileInfo(path).absolutePath());
       ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
     },
     [](const QString& path) { ASSERT_TRUE(QFile::remove(QFileInfo(path).absolutePath())); }},
};

TEST(AppPreferences, AnUnopenableFileRefusesEveryWriteUntilTheNextStart) {
  for (const Obstacle& obstacle : kObstacles) {
    SCOPED_TRACE(obstacle.name);
    const QString path = testing::freshFolder(QStringLiteral("app-prefs")) + QStringLiteral("/inner/preferences.sqlite");
    obstacle.put(path);
    if (::testing::Test::HasFatalFailure()) return;

    QStringList lines;
    // The sink writes to the local lines by reference, so the previous sink goes back right after
    // the open, before an ASSERT could leave the loop body with the sink still installed.
    LogSink previous = setConsoleSink([&](LogLevel, const QString& line) { lines << line; });
    auto store = openAppPreferences(path);
    setConsoleSink(std::move(previous));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->openReport().unavailableReason.has_value());
    EXPECT_FALSE(store->openReport().unavailableReason->isEmpty());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[prefs] preference file unavailable"))) << lines[0].toStdString();

    // Nothing set in this run may look saved.
    const QString key = QStringLiteral("darkMode");
    // The four writes share one result type, so one loop can hold them all to the same error kind
    // and wording, clear() included.
    for (const auto& write : std::vector<std::function<Result<void, PreferenceError>()>>{
             [&] { return store->setBool(key, true); },
             [&] { return store->setString(key, QStringLiteral("x")); },
             [&] { return store->setStringList(key, {QStringLiteral("a")}); },
             [&] { return store->clear(); },
         }) {
      const auto result = write();
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, PreferenceError::Kind::writeFailed);
      EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("settings cannot be saved")))
          << result.error().message.toStdString();
      EXPECT_TRUE(result.error().message.contains(*store->openReport().unavailableReason));
    }
    // A refused write must not leave its value readable in memory either.
    EXPECT_FALSE(store->contains(key));

    // The next start tries the file again.
    obstacle.clear(path);
    if (::testing::Test::HasFatalFailure()) return;
    store = openAppPreferences(path);
    EXPECT_FALSE(store->openReport().unavailableReason.has_value());
    ASSERT_TRUE(store->setBool(key, true).ok());
    // Opening once more and reading the value back shows that it reached the file and was not
    // merely held by the previous store.
    store = openAppPreferences(path);
    EXPECT_EQ(store->getBool(key), true);
  }
}

// A setting changed while nothing can be saved reports the failure to its caller.
TEST(AppPreferences, ASettingChangedWhileUnsavedFailsItsCaller) {
  FakeClock clock;
  const QString path = testing::freshFolder(QStringLiteral("app-prefs-setting")) + QStringLiteral("/preferences.sqlite");
  // Creating a folder at the file's own path makes the open fail.
  ASSERT_TRUE(QDir().mkpath(path));
  auto store = openAppPreferences(path);
  FakeSecureStore secure;
  // The container holds raw pointers to the store and the secure store. It is declared after both,
  // so it is destroyed before them.
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, store.get()),
                               overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
  auto result = testing::start(container.read(settingsProvider).setDarkMode(true));
  clock.flush();
  ASSERT_TRUE(result->has_value());
  ASSERT_FALSE((*result)->ok());
  EXPECT_TRUE((*result)->error().message.contains(QStringLiteral("cannot be saved")));
  // The change holds for this run; only saving it failed.
  EXPECT_TRUE(container.state(settingsProvider).darkMode);
}

class PreferenceNotice : public ::testing::Test {
 protected:
  // The L10nSource instance is shared by the whole process, so it is reset on both sides of each
  // test.
  void SetUp() override { L10nSource::instance().resetForTesting(); }
  void TearDown() override { L10nSource::instance().resetForTesting(); }

  FakeClock clock_;
  // The locale is pinned to "en", which lets the tests compare the notice with literal English
  // text.
  ProviderContainer container_{
      {overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt})}};
};

TEST_F(PreferenceNotice, NamesTheReasonOrWhereTheOldFileWent) {
  // A default report has neither an unavailable reason nor a damaged file, so there is nothing to
  // tell.
  EXPECT_EQ(preferenceNoticeText(PreferenceOpenReport{}, container_), std::nullopt);

  PreferenceOpenReport unavailable;
  unavailable.unavailableReason = QStringLiteral("unable to open database file (sqlite 14)");
  const auto refused = preferenceNoticeText(unavailable, container_);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, QStringLiteral("Settings cannot be saved: unable to open database file (sqlite 14). Changes made "
                                     "now are lost when Wendrake quits; the next start tries again."));

  PreferenceOpenReport reset;
  reset.damagedFileMovedAside = true;
  reset.movedAsidePath = QStringLiteral("/home/u/.local/share/Wendrake/preferences.sqlite.damaged-1767225600000");
  reset.damageReason = QStringLiteral("file is not a database (sqlite 26)");
  const auto told = preferenceNoticeText(reset, container_);
  ASSERT_TRUE(told.has_value());
  EXPECT_TRUE(told->startsWith(QStringLiteral("Settings were reset"))) << told->toStdString();
  EXPECT_TRUE(told->contains(reset.movedAsidePath)) << told->toStdString();
}

}  // namespace
}  // namespace wendrake
