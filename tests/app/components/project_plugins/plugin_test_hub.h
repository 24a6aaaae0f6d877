/*
 * Signs a user in to a test hub and sets up a window whose widgets read from the resulting
 * provider container. SetUp starts the hub, builds the container from the base overrides plus the
 * test's own, logs in, and only then creates the harness, navigator and overlay. Plugins and
 * reports are set on the hub's peer object, and applyCatalog() copies its catalog into the
 * process-wide one, which both SetUp and TearDown clear. TearDown takes things apart from the
 * widgets down, since each layer uses the one below.
 */
#pragma once
// The plugin views' tests over the real sign-in against the test hub: a window with
// an overlay and a navigator, and a catalog the process knows.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/test_hub.h"
#include "tests/app/services/project_plugins/plugin_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

// Runs the task to its end, processing real events meanwhile.
inline void runToEnd(QCoro::Task<void> task, int timeoutMs = 5000) {
  // The flag is polled while events run. A timeout is recorded as a failure, but the test goes on.
  std::shared_ptr<bool> done = start(std::move(task));
  EXPECT_TRUE(waitFor([&] { return *done; }, timeoutMs)) << "the task did not finish";
}

class PluginHubFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zero means that no port was opened. A fatal failure in SetUp keeps the test body from
    // running.
    ASSERT_NE(hub.listen(), 0);
    ProjectPluginCatalog::clear();
    accounts.addUser("ada", "pw");
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    std::vector<Override> overrides{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hub.wsUrl())};
    // The test's own overrides follow the base ones and are moved out, so extra holds nothing
    // usable afterwards.
    for (Override& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    auto done = start(container->read(authProvider).login("ada", "pw"));
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
    ASSERT_EQ(container->state(authProvider).status, AuthStatus::authenticated);
    harness = std::make_unique<WidgetHarness>(*container, QSize(900, 700));
    root = new QWidget;
    nav = harness->mount(new Navigator(root, QStringLiteral("root")));
    overlay = new OverlayHost(&harness->window());
    overlay->show();
  }
  void TearDown() override {
    // Widgets go first because they read from the container, then the subscriptions made on it,
    // then the container itself. The timers left over are run out last, so none reaches the next
    // test.
    harness.reset();
    subs.clear();
    container.reset();
    runOutPendingTimers(clock);
    ProjectPluginCatalog::clear();
  }
  void applyCatalog() { ASSERT_TRUE(ProjectPluginCatalog::applyPayload(plugins.catalog())); }
  std::size_t requests(const char* path) { return hub.requestsTo(QString::fromLatin1(path)).size(); }

  // Further overrides of a test, set before SetUp runs.
  std::vector<Override> extra;
  FakeClock clock;
  // Must stay declared before accounts and plugins, which are constructed from it.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::HubProjectPlugins plugins{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<WidgetHarness> harness;
  std::vector<ProviderSubscription> subs;
  QWidget* root = nullptr;
  Navigator* nav = nullptr;
  OverlayHost* overlay = nullptr;
};

}  // namespace wendrake::testing
