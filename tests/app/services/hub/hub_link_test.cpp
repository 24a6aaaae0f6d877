/*
 * These tests run the hub link against an in-process hub over real sockets, while timers follow a
 * fake clock. A test usually prepares the stored session or URL, builds the provider container,
 * waits for the account to settle, then reads the hub provider, which creates the link and starts
 * its first dial. From there it works from both ends: it pushes, closes or silences on the hub
 * side, and checks the published state, the link's own book and the messages the hub received.
 * Socket waits leave the fake time where it is, so a deadline is reached only by an explicit clock
 * advance. Channel generations and connection numbers tell one attempt from the next.
 */
#include "app/services/hub/hub_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include <QTcpServer>
#include <QTcpSocket>

#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/badge/app_badge_service.h"
#include "app/services/hub/hub_limits.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/version_info.h"
#include "runtime/async/microtask.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The signature stays null until the first read(), so a link opened before then has no network to
// compare a reading with. change() alone never sets it.
class FakeNetworkMonitor final : public NetworkMonitor {
 public:
  std::optional<int> epoch() const override { return epoch_; }
  Stream<NetworkChange>& changes() override { return changes_; }
  std::optional<QString> signature() const override { return signature_; }
  void change() {
    // The epoch goes up before the event is sent, so a listener that reads epoch() from its
    // handler sees the new value.
    ++epoch_;
    changes_.add({});
  }
  // A reading of the named network, notified as the device monitor notifies every
  // reading, an unchanged one included.
  void read(const QString& signature) {
    // Stored before the notification for the same reason: a listener asking for signature() during
    // the event must get the new reading.
    signature_ = signature;
    change();
  }

 private:
  int epoch_ = 1;
  std::optional<QString> signature_;
  Stream<NetworkChange> changes_;
};

// An identity that has not loaded yet: the stored one is withdrawn right after the
// load, and arrives only when the test says.
class LateIdentity final : public ClientIdentityNotifier {
 public:
  // The withdrawal is queued rather than done here, so the identity becomes null after
  // construction, not during it. The token turns the microtask into a no-op if the notifier is
  // destroyed before it runs.
  explicit LateIdentity(PreferenceStore& prefs) : ClientIdentityNotifier(prefs) {
    scheduleMicrotask([this, alive = withdrawAlive_.token()] {
      if (alive) setState(std::nullopt);
    });
  }
  void arrive() { setState(ClientIdentity{QStringLiteral("client-late"), QStringLiteral("late-host")}); }

 private:
  // As a member of the derived class it is destroyed before the base, so the token is already dead
  // when the base state goes away.
  AliveFlag withdrawAlive_;
};

// Keys come out in iteration order, and the caller compares them with a list that is not
// alphabetical. The check therefore covers field order too, and relies on Json keeping insertion
// order.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class HubLinkTest : public ::testing::Test {
 protected:
  // The URL is copied into a field so that a test can point it at another server before
  // makeContainer() reads it.
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    hubUrl = hub.wsUrl();
  }

  // A session that a past sign-in left; the account restores it at start.
  void savedSession() {
    // Call this before makeContainer(): the account looks for the stored token when it starts. The
    // user must exist before a session is seeded for it, and the token is written in the encoded
    // form the storage service uses.
    accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    secure.entries()[QStringLiteral("account_refresh_token")] =
        SecureStorageService::encodeValue(accounts.seedSession(QStringLiteral("ada")));
  }

  // The container gets raw pointers to the fixture's store, secure bridge and monitor, and the URL
  // as it is now; changing hubUrl afterwards does not redirect this container.
  void makeContainer(std::vector<Override> extra = {}) {
    // The casts give the overrides the interface pointer types instead of the fakes' own types.
    std::vector<Override> overrides = {
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, hubUrl),
        overrideWithValue(networkMonitorProvider, static_cast<NetworkMonitor*>(&monitor)),
    };
    for (auto& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // Lets the account finish its restore before the link exists.
  void restoreAccount(AuthStatus expected) {
    // This waits on real I/O only and does not advance the clock. A failed ASSERT ends just this
    // helper, so the test body still runs on after it.
    ASSERT_TRUE(testing::waitFor([&] { return container->state(authProvider).status == expected; }));
  }

  // The first read of the hub provider, through link(), state() or a listener, is what creates the
  // link. Tests that need the token in place restore the account before it.
  HubNotifier& link() { return container->read(hubProvider); }
  const HubState& state() { return container->state(hubProvider); }

  // Real I/O, with the timers that are due now firing as they would on a real clock.
  bool settle(const std::function<bool()>& done, int timeoutMs = 5000) {
    return testing::waitFor(
        [&] {
          // Advancing by zero fires what is already due and leaves the time unchanged. However
          // long a socket takes, waiting here cannot bring on a ping, a backoff or a dial
          // time-out; timeoutMs is real time.
          clock.advance(Millis(0));
          return done();
        },
        timeoutMs);
  }

  bool healthyOn(int generation) {
    // The phase alone would not do: after a close or a network change the old channel can still
    // read as healthy, and the wait would end before the reconnect. The generation ties the answer
    // to one attempt.
    return settle([&] { return state().phase == HubPhase::protocolHealthy && state().channelGeneration == generation; });
  }

  // Connection numbers start at 1 while hub.connections() is indexed from 0, so connection 1 is
  // connections()[0]. An empty type matches every message, in the order the hub received them.
  std::vector<peers::HubWsMessage> messagesOn(int connection, const QString& type = {}) const {
    std::vector<peers::HubWsMessage> out;
    for (const auto& m : hub.messages()) {
      if (m.connection == connection && (type.isEmpty() || m.type() == type)) out.push_back(m);
    }
    return out;
  }

  FakeClock clock;
  // Must stay above accounts, which is constructed from it.
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore secure;
  FakeNetworkMonitor monitor;
  std::unique_ptr<PreferenceStore> prefs;
  QString hubUrl;
  // Declared last so that it is destroyed first, while the store, bridge and monitor it points to
  // still exist.
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(HubLinkTest, ConnectsRegistersWithTheAccessTokenAndBecomesHealthy) {
  // The version the registration reports comes from the updater host.
  Messenger updater;
  updater.setMethodHandler(QString::fromLatin1(kUpdaterChannel), [](MethodCall call) -> QCoro::Task<MethodResult> {
    // Only the build number has its own answer; any other method gets the version. The two
    // together make the "1.4.2 · build 57" expected in the registration.
    if (call.method == QLatin1String("getBuildNumber")) co_return MethodResult::success(qint64(57));
    co_return MethodResult::success(QStringLiteral("1.4.2"));
  });
  // The version is static state. Resetting it in a destructor also covers an ASSERT that returns
  // early, so it cannot leak into the next test.
  struct VersionReset {
    ~VersionReset() { VersionInfo::reset(); }
  } versionReset;
  // Awaited before the container exists, so the version is known by the time the registration is
  // built.
  auto versionKnown = testing::start(VersionInfo::init(&updater, nullptr));
  ASSERT_TRUE(settle([&] { return *versionKnown; }));
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  // Creating the link does not dial on the spot; the phase moves on only once the event loop runs.
  EXPECT_EQ(link().state().phase, HubPhase::disconnected);

  ASSERT_TRUE(healthyOn(1));
  // Health comes from a pong and says nothing about the registration, so its arrival at the hub
  // needs a wait of its own.
  ASSERT_TRUE(settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() == 1; }));
  EXPECT_TRUE(hub.connections()[0].header("Authorization").isEmpty()) << "credentials travel inside the registration";

  const std::vector<peers::HubWsMessage> frames = messagesOn(1);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].type(), QStringLiteral("ping")) << "the first ping goes out before the registration";
  const Json reg = *messagesOn(1, QStringLiteral("client_register"))[0].json;
  EXPECT_EQ(keysOf(reg), (std::vector<std::string>{"v", "type", "client_id", "instance_id", "client_name", "protocol",
                                                    "capabilities", "client_version", "channels", "access_token"}));
  EXPECT_EQ(json::readQString(reg, "access_token"), container->state(authProvider).accessToken);
  EXPECT_EQ(json::readQString(reg, "client_id"), container->state(clientIdentityProvider)->clientId);
  EXPECT_EQ(json::dump(reg["protocol"]), R"({"supportedVersions":[1],"preferredVersion":1})");
  EXPECT_EQ(json::readQString(reg, "client_version"), QString::fromUtf8("1.4.2 \u00B7 build 57"));

  EXPECT_TRUE(link().isProtocolHealthFresh());
  EXPECT_EQ(link().currentHubUrl(), hub.wsUrl());
  MeshHubLink* mesh = container->read(meshHubLinkProvider);
  // The mesh side must get the very same object, not a second link with its own connection.
  ASSERT_EQ(mesh, static_cast<MeshHubLink*>(&link()));
  EXPECT_EQ(mesh->isProtocolHealthy(), true);
  EXPECT_FALSE(link().link().reconnectScheduled());
}

TEST_F(HubLinkTest, ATreeSnapshotPushedByTheHubReachesTheHubState) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  (void)link();
  ASSERT_TRUE(healthyOn(1));
  ASSERT_TRUE(settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() == 1; }));

  // Pushed only after the hub has the registration, so this covers the plain order; the next test
  // covers a tree that comes before its machine.
  hub.push(testing::sampleTreeSnapshotFrame(7));
  ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
  EXPECT_EQ(state().treeSnapshot->generation, 7);
  EXPECT_EQ(state().treeSnapshot->machines.size(), testing::sampleFleet().size());
}

// The hub pushes its tree as soon as the client registers, which is often before the
// account's machines are known: the machine must fill once its connection arrives,
// not stay empty until the hub pushes again.
TEST_F(HubLinkTest, ATreeThatCameBeforeItsMachineWasKnownFillsTheMachineOnceItIs) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  (void)link();
  ASSERT_TRUE(healthyOn(1));
  hub.push(testing::sampleTreeSnapshotFrame(7));
  ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
  const MeshState& mesh = container->state(meshStateProvider);
  // A tree by itself must not create a machine; only the connection list does.
  EXPECT_EQ(mesh.machine(QStringLiteral("c-atlas")), nullptr);

  // The notifier is passed as a parameter because parameters are kept in the coroutine frame. A
  // capture would live in the temporary lambda, which is gone once this statement ends, while the
  // coroutine may still be suspended.
  auto added = testing::start([](ConnectionsNotifier& connections) -> QCoro::Task<void> {
    (void)co_await connections.add(Connection{.id = QStringLiteral("c-atlas"), .name = QStringLiteral("atlas"),
                                              .createdAt = QDateTime::fromSecsSinceEpoch(1767225600)});
  }(container->read(connectionsProvider)));
  ASSERT_TRUE(settle([&] { return *added; }));
  ASSERT_TRUE(settle([&] {
    // Looked up afresh on every poll: the machine is absent at first, and a pointer kept from an
    // earlier state could be stale.
    const MachineState* atlas = container->state(meshStateProvider).machine(QStringLiteral("c-atlas"));
    return atlas && atlas->sessionTree.has_value();
  })) << "the machine stayed empty although the tree held names it";
  const MachineState& atlas = *container->state(meshStateProvider).machine(QStringLiteral("c-atlas"));
  ASSERT_EQ(atlas.sessionTree->size(), 2);
  EXPECT_EQ(atlas.sessionTree->at(0).name, QStringLiteral("main"));
  EXPECT_EQ(atlas.liveness, MachineLiveness::online);
}

// Random schedules of machines added, removed and touched, trees pushed, and the link
// dropped and back, against what a user must see: while the link is up, every known
// machine the hub's last tree names shows that tree's sessions; a machine added while
// the link is down shows what it showed when it was taken out, not a tree held from
// before the drop.
TEST_F(HubLinkTest, RandomSchedulesOfMachinesTreesAndDropsFillEveryKnownMachineFromTheLiveTree) {
  const QList<testing::FixtureMachine> fleet = testing::sampleFleet();
  const QString nodes[] = {QStringLiteral("atlas"), QStringLiteral("borealis")};
  // A connection is named exactly as its node in the tree, while its id carries a prefix, so the
  // two cannot be mixed up unnoticed.
  const auto idOf = [](const QString& node) { return QStringLiteral("c-") + node; };
  // A tree naming both machines; `sessions[n]` of each machine's first sessions, repeated.
  const auto treeFrame = [&](qint64 generation, const std::map<QString, int>& sessions) {
    // Machines missing from the map are left out of the frame. With atlas mapped to 2, the frame
    // holds one machine with sessions s0 and s1, both copies of its first fixture session. The
    // loop copies each machine, so the shared fleet is not altered.
    QList<testing::FixtureMachine> machines;
    for (testing::FixtureMachine m : fleet) {
      const auto wanted = sessions.find(m.node);
      if (wanted == sessions.end()) continue;
      const testing::FixtureSession first = m.sessions.value(0);
      m.sessions.clear();
      for (int i = 0; i < wanted->second; ++i) {
        testing::FixtureSession s = first;
        s.name = QStringLiteral("s%1").arg(i);
        m.sessions.push_back(s);
      }
      machines.push_back(m);
    }
    return testing::hubTreeSnapshotFrame(generation, machines);
  };
  const auto sessionsShown = [&](const QString& node) {
    const MachineState* m = container->state(meshStateProvider).machine(idOf(node));
    // -1 stands for an unknown machine or one without a tree, which keeps it apart from a tree
    // with no sessions.
    return m && m->sessionTree ? int(m->sessionTree->size()) : -1;
  };
  // True means the task finished in time, not that it succeeded: its result is dropped. The task
  // is moved into the wrapper's parameter so that it lives as long as the wrapper's frame.
  const auto run = [&](QCoro::Task<ConnectionsResult> task) {
    auto done = testing::start([](QCoro::Task<ConnectionsResult> t) -> QCoro::Task<void> {
      (void)co_await std::move(t);
    }(std::move(task)));
    return settle([&] { return *done; });
  };

  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  (void)link();
  ASSERT_TRUE(healthyOn(1));
  ConnectionsNotifier& connections = container->read(connectionsProvider);

  // One link through every schedule, one after the other: a failure names the seed
  // and step, and the seeds before it replay the state it began from.
  std::mt19937 rng;
  // Raised before every push, so no two trees share a number, and waiting for that number proves
  // this very push arrived and not an earlier one.
  qint64 treeGeneration = 1;
  bool up = true;
  // Kept through a drop but not checked while down; coming back overwrites both entries before the
  // new tree is pushed.
  std::map<QString, int> live;        // the sessions of each machine in the last tree pushed while up
  std::map<QString, bool> known;      // the machines the connection list holds
  std::map<QString, bool> addedWhileDown;
  // What a machine showed when it was taken out: the fleet state keeps it.
  std::map<QString, int> remembered{{nodes[0], -1}, {nodes[1], -1}};
  // Four seeds of 40 steps, reseeded at steps 0, 40, 80 and 120. Overall step 85, for example, is
  // reported as seed 3 step 5.
  for (int step = 0; step < 4 * 40; ++step) {
    const unsigned seed = 1 + step / 40;
    if (step % 40 == 0) rng.seed(seed);
    const std::string trace = "seed " + std::to_string(seed) + " step " + std::to_string(step % 40);
    const QString node = nodes[rng() % 2];
    // Actions that do not fit the current state do nothing, such as a push while down. Pushing and
    // coming back draw two extra numbers, so the rest of a schedule depends on whether the link
    // was up.
    switch (rng() % 5) {
      case 0:
        if (known[node]) {
          // Must be read before the removal, while the machine is still listed.
          remembered[node] = sessionsShown(node);
          ASSERT_TRUE(run(connections.remove(idOf(node)))) << trace;
          known[node] = false;
        } else {
          ASSERT_TRUE(run(connections.add(Connection{.id = idOf(node), .name = node,
                                                     .createdAt = QDateTime::fromSecsSinceEpoch(1767225600)})))
              << trace;
          known[node] = true;
          addedWhileDown[node] = !up;
        }
        break;
      case 1:
        if (known[node]) {
          // A touch changes the connection entry without adding or removing a machine; the
          // sessions shown must survive it.
          ASSERT_TRUE(run(connections.updateLastConnected(idOf(node)))) << trace;
        }
        break;
      case 2:
        if (up) {
          // One to three sessions, never zero, so a filled machine cannot be mistaken for an empty
          // one.
          for (const QString& n : nodes) live[n] = 1 + int(rng() % 3);
          hub.push(treeFrame(++treeGeneration, live));
          ASSERT_TRUE(settle([&] { return state().treeSnapshot && state().treeSnapshot->generation == treeGeneration; }))
              << trace;
        }
        break;
      case 3:
        if (up) {
          // Down: the hub answers nothing on the next channel, so the link stays unhealthy.
          hub.setSilent(true);
          // Silencing comes before the close; the other way round, the redial could get a pong and
          // be healthy again.
          hub.close(hub.lastOpenConnection(), 1000, QStringLiteral("bye"));
          ASSERT_TRUE(settle([&] { return state().phase != HubPhase::protocolHealthy; })) << trace;
          up = false;
        }
        break;
      case 4:
        if (!up) {
          // Back, and the hub pushes its tree right after the register, as it does.
          const int before = state().channelGeneration;
          hub.setSilent(false);
          // The link may hold an open but silent channel or be between attempts, where the hub
          // reports 0 and there is nothing to close. Closing the silent one spares waiting for its
          // missed pongs.
          if (hub.lastOpenConnection() != 0) hub.close(hub.lastOpenConnection(), 1000, QStringLiteral("bye"));
          ASSERT_TRUE(testing::waitFor(
              [&] {
                // Unlike settle(), this moves the time on, 50 ms a poll, because the link may be
                // sitting out a reconnect delay that would otherwise never end.
                clock.advance(Millis(50));
                // Any later generation will do, since more than one attempt may be needed before
                // one is healthy.
                return state().phase == HubPhase::protocolHealthy && state().channelGeneration > before;
              },
              15'000))
              << trace;
          up = true;
          for (const QString& n : nodes) live[n] = 1 + int(rng() % 3);
          // Sent to the newest connection only, as the channel the link now uses.
          hub.push(hub.lastOpenConnection(), treeFrame(++treeGeneration, live));
          ASSERT_TRUE(settle([&] { return state().treeSnapshot && state().treeSnapshot->generation == treeGeneration; }))
              << trace;
          // The live tree covers these machines again, so the rule for machines added while down
          // no longer applies to them.
          for (auto& [n, down] : addedWhileDown) down = false;
        }
        break;
    }
    for (const QString& n : nodes) {
      if (!known[n]) continue;
      // Until a first tree has been pushed there is nothing to expect of a known machine, hence
      // the count check.
      if (up && live.count(n)) {
        // Waits, because the fill may come a little after the tree or the connection that caused
        // it.
        ASSERT_TRUE(settle([&] { return sessionsShown(n) == live[n]; }))
            << trace << ": " << n.toStdString() << " shows " << sessionsShown(n) << " sessions, the live tree "
            << live[n];
      } else if (!up && addedWhileDown[n]) {
        // Say atlas showed 2 sessions when removed, a later tree gave it 3, and the link then
        // dropped. Adding it back while down must show 2; showing 3 would mean the held tree was
        // used. A machine never filled stays at -1. The check is repeated after each step until
        // the link is back or the machine is removed.
        ASSERT_EQ(sessionsShown(n), remembered[n])
            << trace << ": " << n.toStdString() << " was filled from a tree held from before the drop";
      }
    }
  }
}

TEST_F(HubLinkTest, AMessageAboveTheHubLimitDropsTheConnectionAndTheLinkComesBack) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  (void)link();
  ASSERT_TRUE(healthyOn(1));
  ASSERT_TRUE(settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() == 1; }));

  // Well above a plain socket's default bound, well within the hub's.
  Json padded = testing::sampleTreeSnapshotFrame(7);
  // 2 MiB of padding around a valid tree, so acceptance can be seen in the state as well as in the
  // connection staying open.
  padded["padding"] = std::string(2 * 1024 * 1024, 'p');
  hub.push(1, padded);
  ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
  EXPECT_TRUE(hub.connections()[0].open);

  // The link drops the connection instead of taking the message, and comes back.
  hub.pushText(1, QString(kHubMaxMessageBytes + 1, u'x'));
  // The text just pushed is one byte over the limit, since each x takes a single byte in UTF-8.
  ASSERT_TRUE(settle([&] { return !hub.connections()[0].open; }, 15'000));
  // healthyOn() does not move the clock, so passing here also shows that the redial has no delay
  // after a healthy link is lost.
  EXPECT_TRUE(healthyOn(2));
  EXPECT_EQ(hub.connections().size(), 2u);
}

TEST_F(HubLinkTest, WithoutAClientIdentityTheOpenLinkRegistersOnceTheIdentityArrives) {
  savedSession();
  LateIdentity* identity = nullptr;
  // The container owns the notifier; the raw pointer is only a handle for the test. It stays null
  // until the provider is first read, which is why it is checked before use.
  makeContainer({overrideWith(clientIdentityProvider, [&](Ref& ref) {
    auto late = std::make_unique<LateIdentity>(*ref.read(preferenceStoreProvider));
    identity = late.get();
    return late;
  })});
  restoreAccount(AuthStatus::authenticated);
  int paneStateFetches = 0;
  // Set right after the link is created and before the event loop runs, so no fetch can slip by
  // uncounted.
  link().seams().fetchPaneStates = [&] { ++paneStateFetches; };

  ASSERT_TRUE(healthyOn(1)) << "pongs prove the link without a registration";
  EXPECT_TRUE(messagesOn(1, QStringLiteral("client_register")).empty());
  EXPECT_TRUE(link().link().registration().awaitingIdentity());

  ASSERT_NE(identity, nullptr);
  identity->arrive();
  ASSERT_TRUE(settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() == 1; }));
  EXPECT_EQ(json::readQString(*messagesOn(1, QStringLiteral("client_register"))[0].json, "client_id"),
            QStringLiteral("client-late"));
  EXPECT_FALSE(link().link().registration().awaitingIdentity());

  // The fetch hangs on a timer that starts with the registration. settle() kept the time still, so
  // one advance by the full delay reaches it, and it must have run exactly once.
  clock.advance(kHubPaneStatesDelay);
  EXPECT_EQ(paneStateFetches, 1) << "the pane-state fetch follows a late registration too";
}

TEST_F(HubLinkTest, ASilentHubIsAbandonedAfterTwoMissedPongsAndReconnectedAtOnce) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  // Silenced before the listener below creates the link, so not even the first ping is answered.
  hub.setSilent(true);
  std::vector<std::pair<HubPhase, Millis>> phases;
  ProviderSubscription sub = container->listen(hubProvider, [&](const HubState& s) {
    // Only changes of phase are kept, with their fake time; other state updates in the same phase
    // would break the exact list compared below.
    if (phases.empty() || phases.back().first != s.phase) phases.emplace_back(s.phase, clock.monotonic());
  });
  // An open transport is enough to register; no pong is needed first.
  ASSERT_TRUE(settle([&] { return !messagesOn(1, QStringLiteral("client_register")).empty(); }));
  EXPECT_EQ(state().phase, HubPhase::transportOpen);

  // Pings go out at 0, 5,000 and 10,000 ms, which makes the three counted below. At 14,999 ms the
  // link still holds, and at 15,000 it gives up.
  clock.advance(Millis(5'000));
  clock.advance(Millis(5'000));
  ASSERT_TRUE(testing::waitFor([&] { return messagesOn(1, QStringLiteral("ping")).size() == 3; }));
  EXPECT_EQ(state().phase, HubPhase::transportOpen);
  clock.advance(Millis(4'999));
  EXPECT_EQ(state().phase, HubPhase::transportOpen);

  // The hub must answer again before the last millisecond passes, since the redial happens in that
  // same instant.
  hub.setSilent(false);
  clock.advance(Millis(1));
  ASSERT_TRUE(healthyOn(2));
  ASSERT_GE(phases.size(), 4u);
  // Only the first attempt and the start of the second are compared; the second attempt's later
  // phases follow them. The size check above keeps the range valid.
  const std::vector<std::pair<HubPhase, Millis>> dead(phases.begin(), phases.begin() + 4);
  EXPECT_EQ(dead, (std::vector<std::pair<HubPhase, Millis>>{{HubPhase::dialing, Millis(0)},
                                                             {HubPhase::transportOpen, Millis(0)},
                                                             {HubPhase::disconnected, Millis(15'000)},
                                                             {HubPhase::dialing, Millis(15'000)}}));
  EXPECT_EQ(hub.connections().size(), 2u);
  ASSERT_TRUE(testing::waitFor([&] { return !hub.connections()[0].open; })) << "the next attempt closes the dead channel";
  EXPECT_EQ(json::readInt(*messagesOn(2, QStringLiteral("ping"))[0].json, "seq"), 1) << "sequence restarts";
}

TEST_F(HubLinkTest, AccessTokenRejectedCloseRefreshesThenReconnectsWithTheNewToken) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  // Every error is recorded as it comes, because a successful refresh may replace it before the
  // test can look at the state.
  std::vector<std::optional<QString>> authErrors;
  ProviderSubscription sub =
      container->listen(authProvider, [&](const AuthState& auth) { authErrors.push_back(auth.error); });
  ASSERT_TRUE(healthyOn(1));
  // A copy taken before the close, to prove later that the token sent is a different one.
  const QString firstToken = container->state(authProvider).token();

  hub.close(1, kHubCloseAccessTokenRejected, QString());
  ASSERT_TRUE(healthyOn(2));
  ASSERT_TRUE(settle([&] { return messagesOn(2, QStringLiteral("client_register")).size() == 1; }));

  EXPECT_NE(std::find(authErrors.begin(), authErrors.end(), QStringLiteral("code_4402")), authErrors.end());
  // One refresh restored the saved session at start, and the second answers the rejected token.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 2u);
  const QString sent = json::readQString(*messagesOn(2, QStringLiteral("client_register"))[0].json, "access_token")
                           .value_or(QString());
  EXPECT_EQ(sent, container->state(authProvider).token());
  EXPECT_NE(sent, firstToken);
}

TEST_F(HubLinkTest, AccountRequiredCloseWithoutATokenLeavesTheLinkDown) {
  struct Case {
    const char* closeReason;
    const char* error;
  };
  // The hub lives through both cases while the container is rebuilt, so the connection number is
  // worked out from those already made: 1 for the first case, 2 for the second.
  for (const Case& c : {Case{"", "account_required"}, Case{"needs_account", "needs_account"}}) {
    makeContainer();
    restoreAccount(AuthStatus::unauthenticated);
    const int connection = int(hub.connections().size()) + 1;
    (void)link();
    ASSERT_TRUE(settle([&] { return int(hub.connections().size()) == connection && state().phase == HubPhase::protocolHealthy; }));
    EXPECT_TRUE(messagesOn(connection, QStringLiteral("client_register")).empty()) << "no token, no registration";

    hub.close(connection, kHubCloseAccountRequired, QString::fromLatin1(c.closeReason));
    ASSERT_TRUE(settle([&] { return state().phase == HubPhase::disconnected; }));
    // A reason such as needs_account is shown as the error unchanged.
    EXPECT_EQ(state().error, QString::fromLatin1(c.error));
    EXPECT_FALSE(link().link().reconnectScheduled());
    // A minute of fake time would fire any reconnect timer left behind; the connection count must
    // not move.
    clock.advance(Millis(60'000));
    EXPECT_EQ(int(hub.connections().size()), connection);
    // Ends this case's link first. Without it, makeContainer() would build the new container
    // before the assignment destroys the old one.
    container.reset();
  }
}

TEST_F(HubLinkTest, AccountRequiredCloseWithATokenReconnectsAtOnce) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  ASSERT_TRUE(healthyOn(1));
  // The same close code that leaves a signed-out link down. With a token at hand the link redials
  // without any clock advance, and the account stays signed in.
  hub.close(1, kHubCloseAccountRequired, QStringLiteral("stale"));
  ASSERT_TRUE(healthyOn(2));
  EXPECT_EQ(container->state(authProvider).status, AuthStatus::authenticated);
}

TEST_F(HubLinkTest, FailedConnectsWaitTwoSecondsMorePerAttempt) {
  // A port that ends every connection at once. It stays held, since a port let go could
  // be taken by another test's server running beside this one, which would never fail
  // the connect.
  QTcpServer refuser;
  ASSERT_TRUE(refuser.listen(QHostAddress::LocalHost));
  QObject::connect(&refuser, &QTcpServer::newConnection, [&refuser] {
    // One signal may stand for several waiting connections, so the queue is emptied each time. The
    // abort ends the socket at once, before any upgrade is answered.
    while (QTcpSocket* socket = refuser.nextPendingConnection()) {
      socket->abort();
      socket->deleteLater();
    }
  });
  // Must be set before makeContainer(), which copies the URL.
  hubUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(refuser.serverPort());
  makeContainer();
  restoreAccount(AuthStatus::unauthenticated);

  (void)link();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(settle([&] { return state().channelGeneration == attempt && state().phase == HubPhase::disconnected; }))
        << attempt;
    EXPECT_TRUE(state().error.has_value());
    // The wait grows with the attempt number: 2,000, 4,000 and 6,000 ms with a two-second step.
    // After attempt 2 the generation is still 2 at 3,999 ms and becomes 3 one millisecond later.
    const Millis wait = kHubReconnectStep * attempt;
    clock.advance(wait - Millis(1));
    EXPECT_EQ(state().channelGeneration, attempt) << "attempt " << attempt << " waits " << wait.count() << " ms";
    clock.advance(Millis(1));
    ASSERT_TRUE(testing::waitFor([&] { return state().channelGeneration == attempt + 1; })) << attempt;
  }
}

TEST_F(HubLinkTest, NetworkChangesReconnectOnceAndTheReplacedChannelIsSilent) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  ASSERT_TRUE(healthyOn(1));

  // No signature is set in this test, so there is no reading to compare and the change itself
  // leads to a reconnect. The second change restarts the debounce: the full wait counts from it,
  // not from the first.
  monitor.change();
  clock.advance(Millis(1'000));
  monitor.change();
  clock.advance(kHubNetworkDebounce - Millis(1));
  EXPECT_EQ(state().channelGeneration, 1);
  clock.advance(Millis(1));
  ASSERT_TRUE(healthyOn(2));
  ASSERT_TRUE(testing::waitFor([&] { return !hub.connections()[0].open; }));
  // Fires whatever the old channel's close might have scheduled, so that the checks below would
  // see it.
  clock.advance(Millis(0));
  EXPECT_EQ(hub.connections().size(), 2u);
  EXPECT_EQ(state().phase, HubPhase::protocolHealthy) << "the old channel's close reaches nobody";
  EXPECT_FALSE(link().link().reconnectScheduled());

  HubLink& core = link().link();
  const std::optional<Millis> proof = core.book().lastProtocolProofAt;
  // Moves the time so that a new proof would differ from the recorded one; otherwise the stale
  // call could pass unnoticed.
  clock.advance(Millis(100));
  core.markProtocolHealthy(QStringLiteral("pong"), 1);
  EXPECT_EQ(core.book().lastProtocolProofAt, proof) << "a stale generation proves nothing";
  core.markProtocolHealthy(QStringLiteral("pong"), 2);
  EXPECT_EQ(core.book().lastProtocolProofAt, clock.monotonic());
}

TEST_F(HubLinkTest, OnlyAReadingThatDiffersFromTheOneTheLinkOpenedOnReconnects) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  ASSERT_TRUE(healthyOn(1));

  struct Row {
    const char* name;
    QStringList readings;  // within one debounce
    int generationAfter;
  };
  // The link opened before the monitor's first reading: that reading is no change.
  const std::vector<Row> rows = {
      {"first reading", {"ethernet"}, 1},
      {"the same reading again, as a resume resamples it", {"ethernet", "ethernet"}, 1},
      {"away and back within the debounce", {"none", "ethernet"}, 1},
      {"another network", {"wifi"}, 2},
      {"the network the new link opened on", {"wifi"}, 2},
      {"back to the first network", {"ethernet"}, 3},
  };
  // The rows share one link and build on each other. The last reading of a row is compared, once
  // the debounce ends, with the one the current channel opened on: wifi after ethernet gives
  // generation 2, wifi again keeps 2, and ethernet then gives 3.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const QString& reading : row.readings) monitor.read(reading);
    clock.advance(kHubNetworkDebounce);
    ASSERT_TRUE(healthyOn(row.generationAfter));
    // When no reconnect is due, healthyOn() passes at once, so extra time is given for an unwanted
    // one to show.
    clock.advance(Millis(500));
    EXPECT_EQ(state().channelGeneration, row.generationAfter);
    EXPECT_EQ(hub.openConnectionCount(), 1);
  }
}

TEST_F(HubLinkTest, TheFollowedPaneIsResumedWithinThirtySecondsAndResubscribedAfter) {
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  ASSERT_TRUE(healthyOn(1));
  // The book outlives the reconnect. Filling it by hand stands in for a followed pane, without a
  // real terminal subscription.
  HubLinkBook& book = link().link().book();
  book.terminalConnectionId = QStringLiteral("conn-1");
  book.terminalNodeIp = QStringLiteral("10.0.0.5");
  book.terminalPaneId = QStringLiteral("%3");
  book.terminalStreamEpoch = QStringLiteral("e7");
  book.terminalLastSeq = 42;

  hub.close(1, 1000, QStringLiteral("bye"));
  ASSERT_TRUE(healthyOn(2));
  // No fake time passes between the close and the reconnect, so the loss is well within the resume
  // window.
  ASSERT_TRUE(settle([&] { return !messagesOn(2, QStringLiteral("resume_terminal")).empty(); }));
  EXPECT_EQ(messagesOn(2, QStringLiteral("resume_terminal"))[0].text,
            QStringLiteral(R"({"v":1,"type":"resume_terminal","node_ip":"10.0.0.5","pane_id":"%3","stream_epoch":"e7","after_seq":42})"));

  struct Case {
    Millis age;
    const char* sent;
  };
  clock.advance(Millis(1'000));
  // The limit is inclusive: a loss 30,000 ms old still resumes, one of 30,001 subscribes anew.
  for (const Case& c : {Case{Millis(30'000), "resume_terminal"}, Case{Millis(30'001), "subscribe_terminal"}}) {
    // Connection 2 already carries the resume sent on reconnect, so the test looks for one more
    // message instead of the first.
    const std::size_t before = messagesOn(2, QString::fromLatin1(c.sent)).size();
    book.terminalLossAt = clock.monotonic() - c.age;
    link().link().resumeOrSubscribeTerminalAfterConnect();
    ASSERT_TRUE(settle([&] { return messagesOn(2, QString::fromLatin1(c.sent)).size() == before + 1; })) << c.sent;
  }
  // A fresh subscription names only the node and pane; the epoch and sequence number belong to a
  // resume.
  EXPECT_EQ(messagesOn(2, QStringLiteral("subscribe_terminal")).back().text,
            QStringLiteral(R"({"v":1,"type":"subscribe_terminal","node_ip":"10.0.0.5","pane_id":"%3"})"));
}

// The link opens while the saved session is still being read: the registration waits
// for the token and then goes out once on that connection, followed by the pane-state
// fetch, however the token arrived.
TEST_F(HubLinkTest, ARegistrationDeferredByTheRestoreGoesOutOncePerConnection) {
  savedSession();
  // Slows the read of the saved session. restoreAccount() is left out here, as waiting for it
  // would put the token in place before the link opens.
  secure.setDelay(Millis(100));
  makeContainer();
  int paneStateFetches = 0;
  link().seams().fetchPaneStates = [&] { ++paneStateFetches; };
  ASSERT_TRUE(settle([&] { return state().phase != HubPhase::disconnected && link().link().registration().retryScheduled(); }));
  EXPECT_TRUE(messagesOn(1, QStringLiteral("client_register")).empty());

  // At most 50 steps of 100 ms, ending as soon as the registration is seen. The short settle()
  // lets sockets work between steps; its result is ignored because the loop condition checks the
  // same thing.
  for (int step = 0; step < 50 && messagesOn(1, QStringLiteral("client_register")).empty(); ++step) {
    clock.advance(Millis(100));
    settle([&] { return !messagesOn(1, QStringLiteral("client_register")).empty(); }, 100);
  }
  ASSERT_EQ(messagesOn(1, QStringLiteral("client_register")).size(), 1u);
  EXPECT_EQ(container->state(authProvider).status, AuthStatus::authenticated);
  EXPECT_FALSE(link().link().registration().retryScheduled());

  // Two more seconds in small steps give a leftover retry the chance to fire. The wait after it is
  // expected to run out, leaving real time for a duplicate to reach the hub.
  for (int step = 0; step < 20; ++step) clock.advance(Millis(100));
  settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() > 1; }, 300);
  EXPECT_EQ(messagesOn(1, QStringLiteral("client_register")).size(), 1u) << "registered twice on one connection";
  clock.advance(kHubPaneStatesDelay);
  EXPECT_EQ(paneStateFetches, 1);
  EXPECT_EQ(hub.connections().size(), 1u);
}

// A peer that accepts the TCP connection and never answers the upgrade.
TEST_F(HubLinkTest, AHungDialIsAbandonedAfterFifteenSecondsAndReconnectReplacesIt) {
  QTcpServer mute;
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
  // Holding the sockets keeps the connections open and unanswered. Declared after the server,
  // which is their Qt parent, the list deletes them first, so the server does not delete them
  // again.
  std::vector<std::unique_ptr<QTcpSocket>> accepted;
  QObject::connect(&mute, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = mute.nextPendingConnection()) accepted.emplace_back(socket);
  });
  hubUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(mute.serverPort());
  makeContainer();
  restoreAccount(AuthStatus::unauthenticated);
  (void)link();
  // The attempt's own generation: a dial replacing a dial publishes no new phase.
  auto dialing = [&](int generation) {
    return state().phase == HubPhase::dialing && link().link().book().channelGen == generation;
  };

  ASSERT_TRUE(settle([&] { return accepted.size() == 1 && dialing(1); }));
  // One millisecond short of the limit the dial must still be going; the next one ends it.
  clock.advance(kHubDialTimeout - Millis(1));
  EXPECT_TRUE(dialing(1));
  clock.advance(Millis(1));
  ASSERT_TRUE(settle([&] { return state().phase == HubPhase::disconnected; }));
  EXPECT_TRUE(state().error.has_value());
  EXPECT_TRUE(link().link().reconnectScheduled());

  // The next attempt hangs too; the retry button replaces it at once.
  clock.advance(kHubReconnectStep);
  ASSERT_TRUE(settle([&] { return accepted.size() == 2 && dialing(2); }));
  clock.advance(Millis(5'000));
  // Called 5 s into the second attempt, it dials again without waiting for that attempt's time-out
  // or a reconnect delay.
  link().reconnect();
  ASSERT_TRUE(settle([&] { return accepted.size() == 3 && dialing(3); }));

  // The replaced attempt's time-out changes nothing; the new one has its own.
  clock.advance(kHubDialTimeout - Millis(5'000));
  // Attempt 2 would now be 15 s old and attempt 3 is 10 s old. The wait is expected to run out; it
  // gives a stray time-out from attempt 2 real time to show. Five more seconds then bring attempt
  // 3 to its own limit.
  settle([&] { return !dialing(3); }, 200);
  EXPECT_TRUE(dialing(3));
  EXPECT_FALSE(link().link().reconnectScheduled());
  clock.advance(Millis(5'000));
  ASSERT_TRUE(settle([&] { return state().phase == HubPhase::disconnected; }));
  // The next attempt is only scheduled so far, so the generation has not moved.
  EXPECT_EQ(link().link().book().channelGen, 3);
  EXPECT_TRUE(link().link().reconnectScheduled());
}

TEST_F(HubLinkTest, SigningOutPurgesTheAccountDataAndRegistersNothing) {
  // A badge host that records every count written.
  Messenger badgeHost;
  PluginRegistry registry(badgeHost);
  registry.registrarFor(QStringLiteral("badge")).registerPlugin(PluginKind::appIconBadge, true);
  std::vector<qint64> badges;
  badgeHost.setMethodHandler(pluginChannel(PluginKind::appIconBadge), [&](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == QLatin1String("isSupported")) co_return MethodResult::success(true);
    // -99 marks a call that came without an integer, so it cannot pass for a real count.
    if (call.method == QLatin1String("updateBadgeCount")) badges.push_back(call.arguments.integer().value_or(-99));
    co_return MethodResult::success();
  });
  AppBadgeService::resetForTests();
  AppBadgeService::configure(&badgeHost, &registry);
  // The badge service is static and was given pointers to the host and registry above. Declared
  // after them, this resets it before they are destroyed, on an early return too.
  struct BadgeReset {
    ~BadgeReset() { AppBadgeService::resetForTests(); }
  } badgeReset;
  savedSession();
  makeContainer();
  restoreAccount(AuthStatus::authenticated);
  int purges = 0;
  link().seams().purgeAccountData = [&] { ++purges; };
  ASSERT_TRUE(healthyOn(1));
  ASSERT_TRUE(settle([&] { return messagesOn(1, QStringLiteral("client_register")).size() == 1; }));
  // Plants account data in the hub state, so that finding it empty after the sign-out means
  // something.
  link().link().replaceHubState(state().copyWith({.topCommands = QList<TopCommand>{{.command = QStringLiteral("ls")}}}));
  // The badge has to be above zero first, or clearing it would not show as a change.
  auto unread = testing::start(AppBadgeService::setUnreadCount(3));
  ASSERT_TRUE(settle([&] { return *unread; }));
  ASSERT_FALSE(badges.empty());
  ASSERT_EQ(badges.back(), 3);
  const std::size_t badgesBefore = badges.size();

  auto done = testing::start(container->read(authProvider).logout());
  ASSERT_TRUE(settle([&] { return done->has_value(); }));
  EXPECT_EQ(container->state(authProvider).status, AuthStatus::unauthenticated);
  EXPECT_GE(purges, 1);
  EXPECT_TRUE(state().topCommands.isEmpty());
  // Signing out removes the account's data but does not close the channel.
  EXPECT_EQ(state().phase, HubPhase::protocolHealthy) << "the link itself stays";
  clock.advance(Millis(1'000));
  EXPECT_EQ(messagesOn(1, QStringLiteral("client_register")).size(), 1u) << "no token, nothing sent";
  // Exactly one more write is expected, the clearing one.
  ASSERT_TRUE(settle([&] { return badges.size() == badgesBefore + 1; }));
  EXPECT_EQ(badges.back(), 0) << "signing out clears the badge";
}

}  // namespace
}  // namespace wendrake
