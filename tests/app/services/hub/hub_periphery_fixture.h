#pragma once
// A signed-in client whose hub link runs against the test hub on loopback, on a fake
// clock: the base of the request, fallback and upload tests.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_requests.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

class HubPeripheryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    hubUrl = hub.wsUrl();
  }
  void TearDown() override {
    releaseClient();
    if (capturing_) setConsoleSink(previousSink_);
  }

  // The console lines from now until the test ends, in place of the console.
  QStringList& captureConsole() {
    if (!capturing_) previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { consoleLines << line; });
    capturing_ = true;
    return consoleLines;
  }

  // Drops the client, then lets I/O run briefly: a dial still in flight resolves and its
  // coroutine ends, where it would otherwise be left suspended and reported as a leak
  // at exit.
  void releaseClient() {
    container.reset();
    (void)pumpEvents(25);
  }

  // A signed-in account whose link is healthy on its first connection.
  void connectSignedIn(std::vector<Override> extra = {}) {
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    connectSignedInAs(QStringLiteral("ada"), std::move(extra));
  }

  // The same for a user the test added itself.
  void connectSignedInAs(const QString& username, std::vector<Override> extra = {}) {
    secure.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts.seedSession(username));
    std::vector<Override> overrides = {
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        // Read on every use, so a test can move the hub address after signing in.
        std::make_shared<ValueOverride<QString>>(&hubUrlProvider, [this](Ref&) { return hubUrl; }),
    };
    for (auto& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    ASSERT_TRUE(waitFor([&] { return container->state(authProvider).status == AuthStatus::authenticated; }));
    (void)link();
    ASSERT_TRUE(settle([&] { return state().phase == HubPhase::protocolHealthy; }));
    ASSERT_TRUE(settle([&] { return !hub.messagesOfType(QStringLiteral("client_register")).empty(); }));
  }

  void pointHubAt(const QString& url) {
    hubUrl = url;
    container->invalidate(hubUrlProvider);
  }

  HubNotifier& link() { return container->read(hubProvider); }
  const HubState& state() { return container->state(hubProvider); }

  // Real I/O, with the timers that are due now firing as they would on a real clock.
  bool settle(const std::function<bool()>& done, int timeoutMs = 5000) {
    return waitFor(
        [&] {
          clock.advance(Millis(0));
          return done();
        },
        timeoutMs);
  }

  // Advances the fake clock in steps, letting I/O run between them.
  void advance(Millis by, Millis step = Millis(100)) {
    for (Millis done{0}; done < by; done += step) {
      clock.advance(std::min(step, by - done));
      QCoreApplication::processEvents();
    }
    (void)pumpEvents(20);
  }

  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  QString hubUrl;
  std::unique_ptr<ProviderContainer> container;
  QStringList consoleLines;

 private:
  bool capturing_ = false;
  LogSink previousSink_;
};

}  // namespace wendrake::testing
