// The shared client's provider: a network change, a new client identity and an
// account change each close the parked links, as the test daemon sees them.
#include <gtest/gtest.h>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/hub/hub_link_seams.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using testing::pumpEvents;

// The epoch starts at 1 and moves only through change(), so a test decides exactly when the
// network counts as changed.
class ProviderTestNetworkMonitor final : public NetworkMonitor {
 public:
  std::optional<int> epoch() const override { return epoch_; }
  Stream<NetworkChange>& changes() override { return changes_; }
  void change() {
    // The epoch is raised before the event goes out, so a listener that reads epoch() while
    // handling the first change sees 2 and not 1.
    ++epoch_;
    changes_.add({});
  }

 private:
  int epoch_ = 1;
  Stream<NetworkChange> changes_;
};

class ProviderTestIdentity final : public ClientIdentityNotifier {
 public:
  using ClientIdentityNotifier::ClientIdentityNotifier;
  // Publishes an identity directly through setState(); passing nullopt stands for an identity that
  // has lost its id.
  void show(std::optional<ClientIdentity> identity) { setState(std::move(identity)); }
};

class ProviderTestAuth final : public AuthNotifier {
 public:
  explicit ProviderTestAuth(SecureStoreBridge& store)
      : AuthNotifier(Deps{.secureStore = &store, .hubUrl = [] { return QString(); }}) {}
  void show(AuthState state) { setState(std::move(state)); }
};

// The device id is the same for every account, so two states from here differ only in accountId.
// Going from "acct-1" to "acct-2" is therefore purely an account change.
AuthState signedIn(const char* account) {
  AuthState state;
  state.status = AuthStatus::authenticated;
  state.accountId = QString::fromLatin1(account);
  state.deviceId = QStringLiteral("device-1");
  return state;
}

class DaemonClientProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    // The sink goes in before the container is built, so whatever the providers log from their
    // creation on lands in lines, which droppedWith() searches.
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(networkMonitorProvider, static_cast<NetworkMonitor*>(&monitor)),
        overrideWith(clientIdentityProvider,
                     [this](Ref& ref) {
                       // The container owns the notifier; identity is only a borrowed pointer,
                       // filled when this factory runs and dangling once the container is reset.
                       // The auth override below follows the same pattern.
                       auto notifier = std::make_unique<ProviderTestIdentity>(*ref.read(preferenceStoreProvider));
                       identity = notifier.get();
                       return notifier;
                     }),
        overrideWith(authProvider,
                     [this](Ref&) {
                       auto notifier = std::make_unique<ProviderTestAuth>(secure);
                       auth = notifier.get();
                       return notifier;
                     }),
    });
    client = container->read(daemonClientProvider);
    // The stored identity and the (empty) saved session load on later turns: let
    // both settle before anything is parked.
    ASSERT_TRUE(waitFor([&] {
      return container->state(clientIdentityProvider).has_value() &&
             container->state(authProvider).status != AuthStatus::restoring;
    }));
    ASSERT_NE(auth, nullptr);
    // Gives the account case a known starting account. It is shown only after the restore has
    // finished, so the saved session cannot load later and replace it.
    auth->show(signedIn("acct-1"));
  }

  // The client and the container go first, while the preferences, store and monitor they were
  // handed by pointer still exist. The sink is restored last because its lambda writes to this
  // fixture, and closing links may still log.
  void TearDown() override {
    client.reset();
    container.reset();
    setConsoleSink(previousSink_);
  }

  // Returns false both when the attempt does not finish in time and when it finishes
  // unsuccessfully. The && keeps an empty result from being dereferenced. Calling it again with
  // another id is how the test gets a parked link.
  bool connectAs(const QString& connectionId) {
    client->setConnectionId(connectionId);
    auto out = start(client->connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + "/ws", Millis(5000), {},
                                                       DaemonIdentity::verified));
    return waitFor([&] { return out->has_value(); }) && **out;
  }
  // Only the two ends of the line are compared, so the text between them may vary. For
  // "account_changed" the line must end in " parked (account_changed)". Lines are never cleared
  // between rounds, which works because each case has its own reason.
  bool droppedWith(const QString& reason) const {
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
      return l.startsWith(QStringLiteral("[MachineTransportPool] dropping ")) &&
             l.endsWith(QStringLiteral(" parked (%1)").arg(reason));
    });
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  FakeClock clock;
  peers::TestDaemon daemon;
  FakeSecureStore secure;
  ProviderTestNetworkMonitor monitor;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  ProviderTestIdentity* identity = nullptr;
  ProviderTestAuth* auth = nullptr;
  std::shared_ptr<DaemonClient> client;
  QStringList lines;

 private:
  LogSink previousSink_;
};

// All three cases run on one client in sequence, so what one round leaves behind, such as the new
// client id, is still there in the next.
TEST_F(DaemonClientProviderTest, NetworkIdentityAndAccountChangesCloseTheParkedLinks) {
  struct Case {
    const char* name;
    std::function<void()> change;
    QString reason;
    // True only for the account change: a new network or client id spares the link in use, while a
    // new account must end that one too.
    bool activeLinkCloses;
  };
  const std::vector<Case> cases = {
      {"network", [this] { monitor.change(); }, "network_epoch_changed", false},
      {"identity",
       [this] {
         identity->show(ClientIdentity{QStringLiteral("client-next"), QStringLiteral("host")});
       },
       "identity_changed", false},
      {"account", [this] { auth->show(signedIn("acct-2")); }, "account_changed", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round number keeps the ids fresh (A0 and B0, then A1 and B1), so no round reconnects to
    // a machine from an earlier one.
    const QString parked = QStringLiteral("A%1").arg(round);
    const QString active = QStringLiteral("B%1").arg(round);
    ASSERT_TRUE(connectAs(parked));
    ASSERT_TRUE(connectAs(active));  // the first link is parked, still authenticated
    // Relies on the two connects above having opened the two newest connections, in that order:
    // the parked one comes just before the active one.
    const int parkedConnection = daemon.lastOpenConnection() - 1;
    const int activeConnection = daemon.lastOpenConnection();
    // Proves the parked link is alive before the change; otherwise the later check that it is no
    // longer authenticated could pass without the change having done anything.
    ASSERT_TRUE(waitFor([&] { return daemon.isAuthenticated(parkedConnection); }));
    // A screen the client holds for the active machine.
    DaemonClientImpl& d = DaemonClientImpl::of(*client);
    // Without an entry here the check that an account change empties the cache would pass
    // trivially, and the check that the other changes keep it would fail.
    d.screenCache.cacheTerminalState(DaemonScreenCache::cacheKey(active, "%1"), {});

    c.change();
    // The log line and the closed connection are awaited separately, because the client logs on
    // its side and the daemon notices the close on a later turn.
    EXPECT_TRUE(waitFor([&] { return droppedWith(c.reason); }));
    EXPECT_TRUE(waitFor([&] { return !daemon.isAuthenticated(parkedConnection); }));
    if (c.activeLinkCloses) {
      EXPECT_TRUE(waitFor([&] { return !daemon.isAuthenticated(activeConnection); }));
      EXPECT_TRUE(waitFor([&] { return client->state() == DaemonConnectionState::disconnected; }));
      EXPECT_TRUE(d.screenCache.cachedKeys().isEmpty()) << "the old account's screens go";
    } else {
      // A close that should not happen cannot be waited for, so events are pumped for a while to
      // let one reach the daemon before the link is checked.
      testing::pumpEvents(60);
      EXPECT_TRUE(daemon.isAuthenticated(activeConnection));
      EXPECT_FALSE(d.screenCache.cachedKeys().isEmpty());
    }
    ++round;
  }
  // The id shown in the second round is still in use after the third, so the account change did
  // not reset it.
  EXPECT_EQ(DaemonClientImpl::of(*client).clientId, QString("client-next"));

  // With nothing parked a change closes nothing and says nothing.
  const qsizetype before = lines.size();
  monitor.change();
  EXPECT_FALSE(std::any_of(lines.begin() + before, lines.end(),
                           [](const QString& l) { return l.startsWith("[MachineTransportPool] dropping"); }));
  // An identity that lost its id keeps the previous client id.
  identity->show(std::nullopt);
  EXPECT_EQ(DaemonClientImpl::of(*client).clientId, QString("client-next"));
}

}  // namespace
}  // namespace wendrake
