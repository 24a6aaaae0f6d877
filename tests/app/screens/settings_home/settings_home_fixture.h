#pragma once
// A settings home over memory stores: the settings, split-view settings and the page
// registry of a test, with every page maker set to a named stand-in unless told.

#include <memory>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "app/providers/account_info_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/providers/l10n_source.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

// A page that names what it stands for and the focus key it was given.
inline QWidget* standInPage(const QString& name, const std::optional<QString>& focus) {
  auto* page = new QLabel(name + QStringLiteral(":") + focus.value_or(QStringLiteral("-")));
  page->setObjectName(QStringLiteral("standIn-") + name);
  return page;
}

inline SettingsPageMaker standIn(const QString& name) {
  return [name](const std::optional<QString>& focus) { return standInPage(name, focus); };
}

// Every page of the registry set to a stand-in.
inline SettingsPages allStandInPages() {
  SettingsPages p;
  p.account = standIn(QStringLiteral("account"));
  p.privacy = standIn(QStringLiteral("privacy"));
  p.snippets = standIn(QStringLiteral("snippets"));
  p.extensions = standIn(QStringLiteral("extensions"));
  p.language = standIn(QStringLiteral("language"));
  p.daemonAutoUpdate = standIn(QStringLiteral("daemonAutoUpdate"));
  p.agentHooks = standIn(QStringLiteral("agentHooks"));
  p.dataUsage = standIn(QStringLiteral("dataUsage"));
  p.llmCost = standIn(QStringLiteral("llmCost"));
  p.licenses = standIn(QStringLiteral("licenses"));
  p.cli = standIn(QStringLiteral("cli"));
  p.fileDrops = standIn(QStringLiteral("fileDrops"));
  p.machines = standIn(QStringLiteral("machines"));
  p.updateTile = [] {
    auto* w = new QLabel(QStringLiteral("Update tile"));
    w->setObjectName(QStringLiteral("standIn-update"));
    return static_cast<QWidget*>(w);
  };
  return p;
}

class SettingsHomeFixture {
 public:
  SettingsHomeFixture() {
    DesignColors::reset();
    // The curated English texts, for the titles that have no fallback of their own.
    if (!L10nSource::instance().loaded()) {
      auto loaded = start(L10nSource::instance().load());
      (void)waitFor([&] { return *loaded; });
    }
    store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
  }
  ~SettingsHomeFixture() {
    harness_.reset();
    // What the pages left waiting on the clock ends, so nothing it holds leaks.
    (void)runOutPendingTimers(clock_);
    DesignColors::reset();
  }

  // A new harness; `admin` overrides the account's role when set.
  WidgetHarness& make(std::optional<bool> admin = false, SettingsPages pages = allStandInPages(),
                      std::vector<Override> extra = {}, QSize size = QSize(560, 900)) {
    harness_.reset();
    std::vector<Override> o{overrideWithValue(preferenceStoreProvider, store_.get()),
                            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
                            overrideWithValue(settingsPagesProvider, std::move(pages))};
    if (admin) o.push_back(overrideWithValue(accountIsAdminOrAboveProvider, *admin));
    for (Override& e : extra) o.push_back(std::move(e));
    harness_ = std::make_unique<WidgetHarness>(std::move(o), size);
    clock_.flush();
    harness_->settle();
    return *harness_;
  }

  // The same disk after a restart.
  void restart() {
    harness_.reset();
    (void)runOutPendingTimers(clock_);
    store_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
  }

  ProviderContainer& container() { return harness_->container(); }
  SettingsNotifier& settings() { return container().read(settingsProvider); }
  SplitViewSettingsNotifier& splitView() { return container().read(splitViewSettingsProvider); }
  // Runs a holder operation to its end.
  template <class T>
  void run(QCoro::Task<T> task) {
    auto done = start(std::move(task));
    for (int i = 0; i < 10; ++i) {
      clock_.flush();
      harness_->settle();
    }
  }
  void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
      clock_.flush();
      harness_->settle();
    }
  }

  FakeClock clock_;
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk_ = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> store_;
  FakeSecureStore secure_;
  std::unique_ptr<WidgetHarness> harness_;
};

// A consumer over a harness window, for asking the catalog outside a page. Both go
// with the window.
class CatalogProbe {
 public:
  explicit CatalogProbe(WidgetHarness& h) : owner_(new QWidget(&h.window())), consumer_(new Consumer(owner_, h.container())) {}
  SettingsBuild build() { return {owner_, *consumer_}; }
  Consumer& consumer() { return *consumer_; }

 private:
  QWidget* owner_;
  Consumer* consumer_;
};

}  // namespace wendrake::testing
