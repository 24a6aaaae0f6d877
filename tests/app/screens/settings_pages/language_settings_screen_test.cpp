#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/components/app_switch.h"
#include "app/models/app_settings.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/settings/language_settings_screen.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

const LocaleTarget kAutoOsaka{"auto", true, 34.69, 135.50};

class LanguageSettingsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesignColors::reset();
    if (!L10nSource::instance().loaded()) {
      auto loaded = testing::start(L10nSource::instance().load());
      (void)testing::waitFor([&] { return *loaded; });
    }
    store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }
  void TearDown() override {
    harness.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  void mount(std::vector<Override> extra = {}) {
    std::vector<Override> o{overrideWithValue(preferenceStoreProvider, store.get()),
                            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))};
    for (Override& e : extra) o.push_back(std::move(e));
    harness = std::make_unique<testing::WidgetHarness>(std::move(o), QSize(560, 900));
    page = new LanguageSettingsScreen;
    harness->mount(new Navigator(page, QStringLiteral("language")));
    settle();
  }
  void settle(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      clock.flush();
      harness->settle();
    }
  }
  template <class T>
  void run(QCoro::Task<T> task) {
    auto done = testing::start(std::move(task));
    settle(8);
  }
  SettingsBaseRow* row(const char* name) { return harness->find<SettingsBaseRow>(QString::fromLatin1(name)); }
  QString subtitle(const char* name) { return row(name)->subtitleLabel()->text(); }
  SettingsNotifier& settings() { return harness->container().read(settingsProvider); }
  const AppSettings& state() { return harness->container().state(settingsProvider); }
  QString t(const char* key) { return dlString(harness->container(), QString::fromLatin1(key)); }
  // Opens a slot's picker: its option titles, in order.
  QStringList openPicker(const char* rowName) {
    QTest::mouseClick(row(rowName), Qt::LeftButton);
    settle();
    QStringList titles;
    for (int i = 0;; ++i) {
      auto* option = harness->find<QAbstractButton>(settingsOptionName(i));
      if (!option) break;
      auto* title = option->findChild<QLabel*>();
      titles << (title ? title->text() : QString());
      if (option->property("selected").toBool()) marked = i;
    }
    return titles;
  }
  void choose(int index) {
    auto* option = harness->find<QAbstractButton>(settingsOptionName(index));
    ASSERT_TRUE(option);
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] {
      settle(1);
      return harness->find(QStringLiteral("settingsDialog")) == nullptr;
    }));
    settle();
  }

  int marked = -1;  // the row the last picker marked
  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> store;
  std::unique_ptr<testing::WidgetHarness> harness;
  LanguageSettingsScreen* page = nullptr;
};

TEST_F(LanguageSettingsScreenTest, DefaultSettingsShowEnglishAndNoSecondaryLanguage) {
  mount();
  harness->renderToPng(QStringLiteral("language_page"));
  EXPECT_EQ(subtitle(kLanguagePrimaryRowName), t("languageEnglish"));
  EXPECT_EQ(subtitle(kLanguageSecondaryRowName), t("languageNone"));
  EXPECT_EQ(row(kLanguagePrimaryDialectName), nullptr);
  EXPECT_EQ(row(kLanguageSecondaryDialectName), nullptr);
}

TEST_F(LanguageSettingsScreenTest, ThePrimaryPickerOffersNoNoneAndAutoBringsTheDialectSwitchWhichAFixedChoiceTakesAway) {
  mount();
  const QStringList primary = openPicker(kLanguagePrimaryRowName);
  EXPECT_EQ(primary, (QStringList{t("languageAuto"), t("languageEnglish"), t("languageJapanese"), t("languageChineseSimplified")}));
  EXPECT_EQ(marked, 1) << "English is marked";
  choose(0);
  EXPECT_EQ(state().primaryLanguageMode, LanguageMode::automatic);
  ASSERT_TRUE(row(kLanguagePrimaryDialectName));
  EXPECT_EQ(subtitle(kLanguagePrimaryRowName), t("languageAutoShort"));
  QTest::mouseClick(settingsRowSwitch(row(kLanguagePrimaryDialectName)), Qt::LeftButton);
  settle();
  EXPECT_TRUE(state().primaryDialectEnabled);
  EXPECT_EQ(subtitle(kLanguagePrimaryRowName), t("languageAutoShort") + QStringLiteral(" \u00B7 ") + t("languageDialectTitle"));

  (void)openPicker(kLanguagePrimaryRowName);
  choose(2);  // Japanese
  EXPECT_EQ(state().primaryLanguage, AppLanguage::ja);
  EXPECT_EQ(state().primaryLanguageMode, LanguageMode::fixed);
  EXPECT_FALSE(state().primaryDialectEnabled);
  EXPECT_EQ(row(kLanguagePrimaryDialectName), nullptr);
}

TEST_F(LanguageSettingsScreenTest, NoneForAnAutomaticSecondarySlotKeepsItsModeButShowsNone) {
  mount();
  const QStringList secondary = openPicker(kLanguageSecondaryRowName);
  ASSERT_EQ(secondary.size(), 5);
  EXPECT_EQ(secondary.first(), t("languageNone"));
  EXPECT_EQ(marked, 0);
  choose(1);  // automatic
  EXPECT_EQ(state().secondaryLanguage, AppLanguage::en) << "automatic with no language picks English";
  EXPECT_EQ(state().secondaryLanguageMode, LanguageMode::automatic);
  ASSERT_TRUE(row(kLanguageSecondaryDialectName));
  (void)openPicker(kLanguageSecondaryRowName);
  choose(0);  // none
  EXPECT_FALSE(state().secondaryLanguage.has_value());
  EXPECT_EQ(state().secondaryLanguageMode, LanguageMode::automatic);
  EXPECT_EQ(subtitle(kLanguageSecondaryRowName), t("languageNone"));
  EXPECT_EQ(row(kLanguageSecondaryDialectName), nullptr);
  // Dismissing the picker changes nothing.
  (void)openPicker(kLanguageSecondaryRowName);
  QTest::keyClick(OverlayHost::of(&harness->window()), Qt::Key_Escape);
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return harness->find(QStringLiteral("settingsDialog")) == nullptr;
  }));
  EXPECT_FALSE(state().secondaryLanguage.has_value());
}

TEST_F(LanguageSettingsScreenTest, TheHubsResolvedDialectReplacesTheFallbackWithoutLeavingThePage) {
  peers::TestHub hub;
  ASSERT_NE(hub.listen(), 0);
  hub.route("POST", QStringLiteral("/v1/localize/batch"), [](const peers::HubRequest&) {
    return peers::HubResponse::json(
        Json{{"localeTag", "ja-JP"}, {"translations", Json::object()}, {"region", "JP-27"}, {"dialectNote", "Kansai"}});
  });
  mount({overrideWithValue(localeTargetsProvider, LocaleTargets{kAutoOsaka, std::nullopt}),
         overrideWith(dynamicL10nProvider, [&hub](Ref&) {
           return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
               .hubUrl = [&hub] { return hub.wsUrl(); },
               .accessToken = [] { return QStringLiteral("tok"); },
               .afterFrame = [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); },
               .cacheFile = testing::freshFolder(QStringLiteral("language_page")) + QStringLiteral("/cache.json"),
           });
         })});
  run(settings().setPrimaryLanguageAuto());
  run(settings().setPrimaryDialectEnabled(true));
  QPointer<LanguageSettingsScreen> before = page;
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return subtitle(kLanguagePrimaryRowName).endsWith(QStringLiteral("Kansai"));
  })) << subtitle(kLanguagePrimaryRowName).toStdString();
  EXPECT_EQ(subtitle(kLanguagePrimaryRowName), t("languageAutoShort") + QStringLiteral(" \u00B7 Kansai"));
  EXPECT_TRUE(before) << "the same page, rebuilt";

  // Clearing the cache forgets the resolution and says so.
  const size_t batchesBefore = hub.requestsTo(QStringLiteral("/v1/localize/batch")).size();
  QTest::mouseClick(row(kLanguageClearCacheName), Qt::LeftButton);
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    OverlayHost* host = OverlayHost::of(page);
    return host && host->snackBars().current() && host->snackBars().current()->text == t("languageClearCacheDone");
  }));
  // The emptied cache makes the page's texts be asked for afresh.
  ASSERT_TRUE(testing::waitFor([&] {
    settle(1);
    return hub.requestsTo(QStringLiteral("/v1/localize/batch")).size() > batchesBefore;
  }));
  // The controller asks the hub of this test, so it goes first.
  harness.reset();
  (void)testing::runOutPendingTimers(clock);
}

TEST(LanguageSlotSubtitle, PickerSelectionFollowsTheSlot) {
  EXPECT_EQ(languagePickerSelected(true, std::nullopt, true), QStringLiteral("none"));
  EXPECT_EQ(languagePickerSelected(false, std::nullopt, false), QStringLiteral("en"));
  EXPECT_EQ(languagePickerSelected(false, AppLanguage::zh, true), QStringLiteral("auto"));
  EXPECT_EQ(languagePickerSelected(true, AppLanguage::ja, false), QStringLiteral("ja"));
  EXPECT_EQ(languagePickerValues(false), (QStringList{"auto", "en", "ja", "zh"}));
  EXPECT_EQ(languagePickerValues(true), (QStringList{"none", "auto", "en", "ja", "zh"}));
}

}  // namespace
}  // namespace wendrake
