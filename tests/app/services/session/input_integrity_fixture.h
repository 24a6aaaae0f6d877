#pragma once
// Keystroke delivery over two machines: the shared daemon client on a fake clock,
// test daemon A (the link fixture's) and test daemon B on loopback, the session's
// delivery with its real store, writer and journal, and each daemon's ledger of the
// texts it wrote, in order.

#include <map>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"
#include "tests/app/services/session/recording_session_port.h"

namespace wendrake::testing {

class InputIntegrityFixture : public DaemonLinkFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    daemonB.setDaemonId(QStringLiteral("daemon-b"));
    ASSERT_NE(daemonB.listen(), 0);
    for (peers::TestDaemon* d : {&daemon, &daemonB}) {
      d->setInputAcks(peers::DaemonInputAckScript{});
      const QString conn = d == &daemon ? QStringLiteral("A") : QStringLiteral("B");
      d->onInputWritten([this, conn](const peers::DaemonMessage&, const QString& data) { ledger[conn] << data; });
    }
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    folder = freshFolder(QStringLiteral("input-integrity")) + QStringLiteral("/queue");
    journal = std::make_unique<OperationJournalNotifier>(*prefs, [this] { return QStringLiteral("op%1").arg(++opCount); });
    store = std::make_unique<InputQueueStore>(folder, prefs.get());
    makeDelivery();
  }
  void TearDown() override {
    delivery.reset();
    (void)runOutPendingTimers(clock, Millis(10000));
    DaemonLinkFixture::TearDown();
  }

  // A new delivery over the same store: the application starting again.
  void makeDelivery() {
    delivery.reset();
    delivery = std::make_unique<SessionInputDelivery>(port, *client, journal.get(), store.get());
  }

  peers::TestDaemon& daemonOf(const QString& conn) { return conn == QStringLiteral("A") ? daemon : daemonB; }

  // The session moves to the machine and its link comes up; false when the daemon
  // refused or is not there.
  bool switchTo(const QString& conn) {
    if (client->state() != DaemonConnectionState::disconnected) disconnect();
    port.attachDaemon(conn);
    return connectLink(conn);
  }
  bool connectLink(const QString& conn) {
    client->setConnectionId(conn);
    const QString other = secondRoute ? secondRoute(conn) : QString();
    const QString url = other.isEmpty() ? daemonOf(conn).url() : other;
    auto out = start(client->connectViaDirectWebSocket(QStringLiteral("cap"), url + "/ws",
                                                       Millis(5000), {}, DaemonIdentity::verified));
    return waitFor([&] { return out->has_value(); }) && **out;
  }

  QString accept(const QString& conn, const QString& text) {
    return journal
        ->acceptTerminalText(conn, QStringLiteral("%1"), std::nullopt, false, UserOperationSource::liveKeyboard, text)
        .id;
  }
  Outcome<SendResult> type(const QString& text, const QString& op) {
    return start(delivery->sendKeyData(text, {.operationId = op}));
  }
  SendResult typed(const QString& text, const QString& op) {
    auto out = type(text, op);
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    return out->value_or(SendResult::dropped);
  }
  std::optional<UserOperationStatus> statusOf(const QString& op) const {
    const UserOperation* found = journal->state().find(op);
    return found ? std::optional(found->status) : std::nullopt;
  }
  QStringList inputsOn(const peers::TestDaemon& d) const {
    QStringList out;
    for (const auto& m : d.messagesOfType(QStringLiteral("Input"))) out << peers::TestDaemon::inputText(m.map);
    return out;
  }
  // Fake time in 50 ms steps with a moment of loopback I/O after each.
  void pass(Millis span) {
    for (Millis spent{0}; spent < span; spent += Millis(50)) {
      clock.advance(Millis(50));
      (void)pumpEvents(2);
    }
  }
  // The texts of the connection's queued items, oldest first.
  QStringList queuedFor(const QString& conn) const {
    QStringList out;
    for (const QueuedInput& item : delivery->queue().itemsOf(conn)) out << item.data;
    return out;
  }

  peers::TestDaemon daemonB;
  // When set and not empty for a machine, its link goes to that address instead.
  std::function<QString(const QString& conn)> secondRoute;
  std::map<QString, QStringList> ledger;
  RecordingSessionPort port;
  int opCount = 0;
  std::unique_ptr<PreferenceStore> prefs;
  QString folder;
  std::unique_ptr<OperationJournalNotifier> journal;
  std::unique_ptr<InputQueueStore> store;
  std::unique_ptr<SessionInputDelivery> delivery;
};

}  // namespace wendrake::testing
