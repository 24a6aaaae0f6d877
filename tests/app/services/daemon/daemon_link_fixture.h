#pragma once
// A DaemonClient authenticated against the test daemon on a fake clock, with its
// sinks recorded: the fixture of the link tests (dispatch, keepalive, attach, input,
// viewport and file requests).

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

class DaemonLinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Screens the client persists must not reach the next test's client.
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    ASSERT_NE(daemon.listen(), 0);
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
    client = std::make_unique<DaemonClient>();
    client->setConnectionId(QStringLiteral("c1"));
    DaemonClientSinks& sinks = impl().sinks;
    sinks.recordUsage = [](UsageCategory, qint64, qint64) {};
    sinks.connectionEvent = [](const QString&, const std::optional<QString>&, const QString&,
                               const ConnectionEventOptions&) {};
    sinks.phoneLog = [this](const QString& source, const QString& message, const Json&) {
      phone << source + "/" + message;
    };
    sinks.diagnosticsEnabled = [] { return false; };
    sinks.lifecycleDetached = [] { return false; };
    sinks.recordNetworkEvent = [this](const QString& type, qint64, qint64) { recorder << type; };
    sinks.terminalUsage = [this](const DaemonTerminalUsage& u) { usage.push_back(u); };
    subs.push_back(client->leaseStateStream().listen([this](const DaemonLeaseState& s) { leases.push_back(s); }));
    subs.push_back(client->inputAcks().listen([this](const DaemonInputAck& a) { acks.push_back(a); }));
  }

  void TearDown() override {
    subs.clear();
    // Answer what still waits while the client exists: the waiters resume on a later
    // turn and may look at the client, which the destructor's own answers outlive.
    if (client) {
      if (!client->isDisposed()) client->dispose();
      const DaemonError gone = DaemonError::stateError(QStringLiteral("daemon disconnected"));
      impl().requests.pings.failAll(gone);
      impl().requests.completeForDisconnect(gone);
      runPendingMicrotasks();
    }
    client.reset();
    setConsoleSink(previousSink_);
    AppFolders::overrideRoot(previousRoot_);
  }

  DaemonClientImpl& impl() { return DaemonClientImpl::of(*client); }

  bool connectAs(const QString& connectionId) {
    client->setConnectionId(connectionId);
    auto out = start(client->connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + "/ws", Millis(5000), {},
                                                       DaemonIdentity::verified));
    return waitFor([&] { return out->has_value(); }) && **out;
  }
  bool connected() { return connectAs(QStringLiteral("c1")); }

  void disconnect() {
    auto done = start([](DaemonClient& c) -> QCoro::Task<bool> {
      co_await c.disconnect();
      co_return true;
    }(*client));
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
  }

  std::vector<peers::DaemonMessage> sent(const QString& type) const { return daemon.messagesOfType(type); }
  // Waits until the daemon has received `n` messages of the type.
  bool received(const QString& type, std::size_t n) {
    return waitFor([&] { return sent(type).size() >= n; });
  }
  // Lets loopback traffic settle without moving the fake clock.
  void settle() { pumpEvents(60); }
  bool loggedStart(const QString& start) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& l) { return l.startsWith(QStringLiteral("[DaemonClient] ") + start); });
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  std::unique_ptr<DaemonClient> client;
  QStringList lines;
  QStringList phone;
  QStringList recorder;
  std::vector<DaemonTerminalUsage> usage;
  std::vector<DaemonLeaseState> leases;
  std::vector<DaemonInputAck> acks;
  std::vector<Subscription> subs;

 private:
  LogSink previousSink_;
  QTemporaryDir folders_;
  QString previousRoot_;
};

}  // namespace wendrake::testing
