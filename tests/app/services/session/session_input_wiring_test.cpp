// Keystrokes through the session service against the test daemon on a fake clock:
// queued input that outlives the daemon and the client, machines that keep their
// own queue, the mouse reports and copy mode, and the account purge of the queue.
#include <QFile>

#include "app/models/tmux_cursor.h"
#include "app/models/tmux_session.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/providers/account_purge_registry_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/input_queue_store.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"
#include "tests/app/services/terminal/terminal_polling_port.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

// Each test runs a whole client, a container plus its session service, over the daemon link of the
// base fixture. stopClient and startClient replace only those two, while the preferences, the
// secure store, the link and the queue files stay, so a restart inside a test sees what a new
// client process would find stored.
class SessionInputWiringTest : public testing::DaemonLinkFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    // Opened here and not in startClient, so that a second client in the same test reads the
    // preferences the first one wrote.
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    pane.setAnswersAttach(true);
    pane.setEchoesInput(true);
    startClient();
  }

  void TearDown() override {
    // The service and container go before the base fixture takes down the link, since both reach
    // its client through a plain pointer.
    stopClient();
    DaemonLinkFixture::TearDown();
  }

  // A client process: a container and its session service over the shared link.
  void startClient() {
    // The deleter does nothing because the fixture owns the client. With the usual deleter,
    // dropping the container would delete a client that the fixture and the next startClient still
    // use.
    std::shared_ptr<DaemonClient> shared(client.get(), [](DaemonClient*) {});
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(daemonClientProvider, shared),
        overrideWithValue(terminalPollingSessionPortProvider, static_cast<TerminalPollingSessionPort*>(&port)),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, QStringLiteral("ws://127.0.0.1:9/ws")),
    });
    SessionServiceSeams seams;
    seams.telemetry = [this](SessionServiceSeams::Level, const QString&, const QString& event, const Json&,
                             const std::optional<QString>&) { events << event; };
    service = std::make_unique<SessionServiceNotifier>(sessionServiceDeps(*container), std::move(seams));
    MeshStateNotifier& mesh = container->read(meshStateProvider);
    // Both machines get the same tree and a cursor on the same pane id, %1. The pane id therefore
    // cannot tell them apart, and a key sent to the wrong machine would still find a pane to land
    // in.
    for (const QString& conn : {QStringLiteral("c1"), QStringLiteral("c2")}) {
      mesh.initMachine(conn);
      mesh.updateTree(conn, TmuxParser::parseFullTree(pane.treeListing()), true);
      mesh.setCursor(conn, TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
    }
  }

  void stopClient() {
    // The service was built from the container's dependencies, so it has to go first.
    service.reset();
    container.reset();
  }

  // Claims the connection, loads its queue and attaches %1, proven by its frame.
  void attach(const QString& conn) {
    service->clearForTransition(conn);
    // The service and the connection are parameters, not captures: parameters are kept in the
    // coroutine's frame, while the lambda object is gone once this statement ends. The bool gives
    // a task without a result something for has_value to show.
    auto loaded = testing::start([](SessionServiceNotifier& s, QString c) -> QCoro::Task<bool> {
      QCoro::Task<void> loading = s._loadQueuedInputForConnection(std::move(c));
      co_await std::move(loading);
      co_return true;
    }(*service, conn));
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and may report follow-up failures.
    ASSERT_TRUE(testing::waitFor([&] { return loaded->has_value(); }));
    SessionServiceMembers& m = service->members();
    m.prepareAttachGenerationForDaemon();
    m.attachDaemonAndRequireFrame(conn, QStringLiteral("%1"), QStringLiteral("initial"), QStringLiteral("main"), 0);
    // The frame is handed in directly instead of coming from the daemon. Its generation is read
    // after the attach above, so it counts for this attach and not for an earlier one.
    service->observeTerminalFrame(m._genCounter, conn, false, QStringLiteral("%1"), TerminalIOMode::daemon);
    ASSERT_TRUE(std::holds_alternative<AttachAttached>(service->state().attach));
  }

  // Moves the clock in 50 ms steps and handles events after each, so a timer or socket reply that
  // starts further work is served before time goes on. A span that is no multiple of 50 is rounded
  // up: 120 ms takes three steps, 150 ms.
  void advance(Millis by) {
    for (Millis done{0}; done < by; done += Millis(50)) {
      clock.advance(Millis(50));
      QCoreApplication::processEvents();
    }
    settle();
  }

  // Read from the container on each call, because a restart replaces the container and a kept
  // reference would dangle.
  OperationJournalNotifier& journal() { return container->read(operationJournalProvider); }
  QString acceptText(const QString& conn, const QString& text,
                     UserOperationSource source = UserOperationSource::liveKeyboard) {
    return journal().acceptTerminalText(conn, QStringLiteral("%1"), std::nullopt, false, source, text).id;
  }
  // An empty result means the journal has no row for the id, which the tests tell apart from a row
  // with any status.
  std::optional<UserOperationStatus> statusOf(const QString& id) {
    const UserOperation* op = journal().state().find(id);
    return op ? std::optional(op->status) : std::nullopt;
  }

  // Types text into the current pane and runs the clock until the send answers.
  SendResult type(const QString& text, const std::optional<QString>& operationId) {
    // Gives the send up to 100 steps of 50 ms, 5 s of fake time, which is longer than the 2 s
    // acknowledgement wait, so a held acknowledgement still ends in an answer. If none comes, the
    // test is marked failed and dropped is returned so that the caller can go on.
    auto out = testing::start(service->sendKeyData(text, operationId));
    for (int i = 0; i < 100 && !out->has_value(); ++i) advance(Millis(50));
    EXPECT_TRUE(out->has_value());
    return out->value_or(SendResult::dropped);
  }

  // The path comes from the store class itself, so the tests hold no copy of its naming rule.
  QString queueFile(const QString& conn) const {
    return InputQueueStore(InputQueueStore::defaultFolder(), nullptr).pathFor(conn);
  }
  QStringList inputKindsFor(const QString& deliveryIdPrefix) const {
    QStringList kinds;
    for (const DaemonInputAck& a : acks) {
      if (a.deliveryId.startsWith(deliveryIdPrefix)) kinds << daemonAckKindName(a.kind);
    }
    return kinds;
  }

  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  testing::RecordingPollingPort port;
  peers::TestDaemonPane pane{daemon};
  std::unique_ptr<ProviderContainer> container;
  // Declared after the container, and the container after the stores and port it points to, so
  // destruction in reverse order never leaves a user without what it uses.
  std::unique_ptr<SessionServiceNotifier> service;
  QStringList events;
};

// Four keys meet four situations: "a" and "b" are acknowledged at once, "c" is written but not
// acknowledged in time, "d" is typed with no daemon. After both sides restart, the pane must hold
// each of them once.
TEST_F(SessionInputWiringTest, QueuedInputOutlivesTheDaemonAndTheClientAndArrivesOnce) {
  ASSERT_TRUE(connected());
  attach(QStringLiteral("c1"));
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  const QString a = acceptText(QStringLiteral("c1"), QStringLiteral("a"));
  const QString b = acceptText(QStringLiteral("c1"), QStringLiteral("b"));
  EXPECT_EQ(type(QStringLiteral("a"), a), SendResult::sent);
  EXPECT_EQ(type(QStringLiteral("b"), b), SendResult::sent);
  EXPECT_EQ(pane.screen().text, QStringLiteral("ab"));
  EXPECT_EQ(statusOf(a), UserOperationStatus::confirmed);
  EXPECT_EQ(statusOf(b), UserOperationStatus::confirmed);

  // "c" is written but its acknowledgement is held past the 2 s wait.
  daemon.setInputAcks(peers::DaemonInputAckScript{.kind = QStringLiteral("written"), .delay = Millis(60000)});
  const QString c = acceptText(QStringLiteral("c1"), QStringLiteral("c"));
  // The answer is queued although the daemon already has the key, so "c" will be sent a second
  // time. Only the delivery id kept with the queued item lets the daemon recognise the repeat.
  EXPECT_EQ(type(QStringLiteral("c"), c), SendResult::queued);
  const QStringList written = daemon.writtenDeliveryIds();
  ASSERT_EQ(written.size(), 3);
  EXPECT_EQ(operationIdFromDeliveryId(written.back()), c);
  ASSERT_EQ(service->inputDelivery()->queue().items().size(), 1u);
  EXPECT_EQ(service->inputDelivery()->queue().items()[0].deliveryId, written.back()) << "queued under its delivery id";

  daemon.stop();
  // Waits until the client has noticed the loss. Before that, "d" could still be sent on a link
  // that looks authenticated.
  ASSERT_TRUE(testing::waitFor([&] { return client->state() != DaemonConnectionState::authenticated; }));
  // "d" comes from the input dialog, whose operations the journal stores.
  const QString d = acceptText(QStringLiteral("c1"), QStringLiteral("d"), UserOperationSource::modalInput);
  EXPECT_EQ(type(QStringLiteral("d"), d), SendResult::queued);
  // Saved explicitly, so the file checks do not depend on when the queue would be written by
  // itself.
  service->inputDelivery()->saveQueueNow();
  ASSERT_TRUE(QFile::exists(queueFile(QStringLiteral("c1"))));
  const QFileDevice::Permissions mode = QFile::permissions(queueFile(QStringLiteral("c1")));
  // testFlags needs both owner bits to be set, while the mask in the next check fails on any
  // single group or other bit.
  EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther)) << "typed text is the user's alone";

  // The client ends and starts again; the daemon comes back on its port.
  stopClient();
  startClient();
  // The 60 s hold is lifted before the link returns, otherwise the acknowledgement of the resent
  // "c" would be held as well.
  daemon.setInputAcks(peers::DaemonInputAckScript{});
  ASSERT_TRUE(daemon.restart());
  ASSERT_TRUE(connected());
  attach(QStringLiteral("c1"));
  // Allows 40 rounds of 250 ms, 10 s of fake time, and stops as soon as the queue file is gone,
  // the sign that the queue has drained.
  for (int i = 0; i < 40 && QFile::exists(queueFile(QStringLiteral("c1"))); ++i) advance(Millis(250));

  EXPECT_EQ(pane.screen().text, QStringLiteral("abcd")) << "every key exactly once";
  EXPECT_EQ(pane.inputs(), (QStringList{"a", "b", "c", "d"}));
  // The colon closes the operation id, so an id that merely begins with the same characters does
  // not match. The emptiness check matters because the loop after it would pass on an empty list.
  const QStringList cKinds = inputKindsFor(c + u':');
  EXPECT_FALSE(cKinds.isEmpty());
  for (const QString& kind : cKinds) EXPECT_EQ(kind, QStringLiteral("duplicate")) << "a resent c keeps its id";
  // Keyboard operations live in memory only (a key typed at a prompt may be part of a
  // password), so the restarted journal has no "c"; the dialog's "d" was stored as
  // queued and its delivery confirms it.
  EXPECT_EQ(statusOf(c), std::nullopt);
  EXPECT_EQ(statusOf(d), UserOperationStatus::confirmed);
  service->inputDelivery()->saveQueueNow();
  EXPECT_FALSE(QFile::exists(queueFile(QStringLiteral("c1"))));
  EXPECT_EQ(service->state().queuedInputLength, 0);
}

// One daemon plays both machines in turn, told apart by the connection name. The keys must neither
// reach c2 nor be lost while c2 is current, hence the check that c1's file still exists before c1
// connects.
TEST_F(SessionInputWiringTest, AnotherMachineNeverReceivesTheQueuedKeysOfTheFirst) {
  // c1 has no link: its keys wait.
  service->clearForTransition(QStringLiteral("c1"));
  auto queued = testing::start(service->sendKeyDataToPane(QStringLiteral("%1"), QStringLiteral("abc")));
  ASSERT_TRUE(testing::waitFor([&] { return queued->has_value(); }));
  EXPECT_EQ(**queued, SendResult::queued);

  daemon.setInputAcks(peers::DaemonInputAckScript{});
  ASSERT_TRUE(connectAs(QStringLiteral("c2")));
  attach(QStringLiteral("c2"));
  advance(Millis(3000));
  EXPECT_TRUE(pane.inputs().isEmpty()) << "machine B got none of A's keys";
  service->inputDelivery()->saveQueueNow();
  EXPECT_TRUE(QFile::exists(queueFile(QStringLiteral("c1"))));

  disconnect();
  ASSERT_TRUE(connectAs(QStringLiteral("c1")));
  attach(QStringLiteral("c1"));
  advance(Millis(3000));
  EXPECT_EQ(pane.inputs(), QStringList{QStringLiteral("abc")});
  service->inputDelivery()->saveQueueNow();
  EXPECT_FALSE(QFile::exists(queueFile(QStringLiteral("c1"))));
}

TEST_F(SessionInputWiringTest, WheelClicksAndCopyModeReachTheDaemonAsTheirBytesAndCommands) {
  ASSERT_TRUE(connected());
  attach(QStringLiteral("c1"));
  // Takes the task by value and moves it into the wrapping coroutine, which keeps it alive until
  // it ends. Up to 40 steps of 100 ms are allowed.
  auto run = [&](QCoro::Task<void> task) {
    auto done = testing::start([](QCoro::Task<void> t) -> QCoro::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
    for (int i = 0; i < 40 && !done->has_value(); ++i) advance(Millis(100));
    EXPECT_TRUE(done->has_value());
  };
  run(service->sendMouseWheel(3, 5, 2));
  run(service->sendMouseWheel(-2, std::nullopt, std::nullopt));
  run(service->sendMouseClick(4, 7));
  ASSERT_TRUE(received(QStringLiteral("Input"), 3));
  const std::vector<peers::DaemonMessage> inputs = sent(QStringLiteral("Input"));
  const QString up = QStringLiteral("\x1b[<64;5;2M");
  // One call makes one Input message with a report per line: 3 lines give button 64 three times at
  // column 5, row 2. The call with -2 gives button 65 twice, at 10;10 because no position was
  // passed.
  EXPECT_EQ(peers::TestDaemon::inputText(inputs[0].map), up + up + up);
  const QString down = QStringLiteral("\x1b[<65;10;10M");
  EXPECT_EQ(peers::TestDaemon::inputText(inputs[1].map), down + down);
  // A click is a press, ending in "M", and a release, ending in "m", in the same message, so the
  // two cannot be separated on the way.
  EXPECT_EQ(peers::TestDaemon::inputText(inputs[2].map), QStringLiteral("\x1b[<0;4;7M\x1b[<0;4;7m"));
  EXPECT_TRUE(json::readQString(inputs[0].map, "delivery_id").value_or(QString()).startsWith("wheel:"));
  EXPECT_TRUE(json::readQString(inputs[2].map, "delivery_id").value_or(QString()).startsWith("click:"));

  // Copy mode goes to the cursor pane only in tmux's own "%N" form.
  run(service->enterTmuxCopyMode());
  run(service->cancelTmuxCopyMode());
  // A tree naming a pane "%1; rm -rf ~": the cursor takes it, no command goes out.
  const QString hostile = QStringLiteral("%1; rm -rf ~");
  const TmuxWindow window{.index = 0, .name = QStringLiteral("w"), .paneCount = 1,
                          .panes = {TmuxPane{.index = 0, .id = hostile, .active = true}}};
  container->read(meshStateProvider)
      .updateTree(QStringLiteral("c1"), {TmuxSession{.name = "main", .windowCount = 1, .windows = {window}}}, true);
  container->read(meshStateProvider)
      .setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = hostile});
  // Shows that the cursor really holds the odd id. Without this, the missing third command could
  // also mean that the cursor had never changed.
  ASSERT_EQ(service->fleetCursorPaneId(), hostile);
  run(service->enterTmuxCopyMode());
  const QString enter = QStringLiteral("tmux copy-mode -t '%1'");
  const QString cancel = QStringLiteral("tmux send-keys -t '%1' -X cancel");
  EXPECT_EQ(pane.tmuxCommands(), (QStringList{enter, cancel}));
}

TEST_F(SessionInputWiringTest, WheelLinesWaitForTheLinkOfTheirPaneOnly) {
  service->clearForTransition(QStringLiteral("c1"));
  auto wheel = [&](int lines) {
    auto done = testing::start([](SessionServiceNotifier& s, int n) -> QCoro::Task<bool> {
      QCoro::Task<void> sending = s.sendMouseWheel(n, std::nullopt, std::nullopt);
      co_await std::move(sending);
      co_return true;
    }(*service, lines));
    ASSERT_TRUE(testing::waitFor([&] { return done->has_value(); }));
  };
  // No attach and no I/O mode yet: the wheel pane is the machine's active pane.
  wheel(60);
  // All 60 lines are still counted while waiting. The limit shows only on sending: 40 reports go
  // out, and no pane is left pending, so the other 20 are not kept for later.
  EXPECT_EQ(service->wheelQueueSnapshot()["pendingLines"], 60);
  EXPECT_EQ(service->wheelQueueSnapshot()["ttlMs"], 3000);
  ASSERT_TRUE(connected());
  attach(QStringLiteral("c1"));
  // Only 200 ms pass here, well below the 3000 ms lifetime of waiting wheel lines.
  advance(Millis(200));
  ASSERT_TRUE(received(QStringLiteral("Input"), 1));
  const QString up = QStringLiteral("\x1b[<64;10;10M");
  EXPECT_EQ(peers::TestDaemon::inputText(sent(QStringLiteral("Input"))[0].map), up.repeated(40)) << "clamped to 40";
  EXPECT_EQ(service->wheelQueueSnapshot()["pendingPanes"], 0);
}

TEST_F(SessionInputWiringTest, TheAccountPurgeForgetsTheQueueAndItsFile) {
  std::shared_ptr<AccountPurgeRegistry> registry = container->read(accountPurgeRegistryProvider);
  std::optional<PurgeParticipant> part;
  // The participant is found by its label and copied, so it can be used after the loop. The purge
  // relies on the folder and prefix it names.
  for (const PurgeParticipant& p : registry->participants()) {
    if (p.label == QStringLiteral("inputQueue")) part = p;
  }
  ASSERT_TRUE(part.has_value());
  EXPECT_TRUE(part->folders.contains(InputQueueStore::defaultFolder()));
  EXPECT_TRUE(part->prefixes.contains(QStringLiteral("input_queue:")));

  service->clearForTransition(QStringLiteral("c1"));
  auto queued = testing::start(service->sendKeyDataToPane(QStringLiteral("%1"), QStringLiteral("secret")));
  ASSERT_TRUE(testing::waitFor([&] { return queued->has_value(); }));
  service->inputDelivery()->saveQueueNow();
  ASSERT_TRUE(QFile::exists(queueFile(QStringLiteral("c1"))));
  // Memory is cleared first, then the participant's reset runs, and the file is checked after
  // both. The save that follows would write the file again if any queued key had stayed in memory.
  service->inputDelivery()->forgetAllForPurge();
  part->reset(*container);
  EXPECT_FALSE(QFile::exists(queueFile(QStringLiteral("c1"))));
  EXPECT_EQ(service->state().queuedInputLength, 0);
  auto saved = testing::start([](SessionInputDelivery& d) -> QCoro::Task<bool> {
    co_await d.saveQueueToStorage();
    co_return true;
  }(*service->inputDelivery()));
  ASSERT_TRUE(testing::waitFor([&] { return saved->has_value(); }));
  EXPECT_FALSE(QFile::exists(queueFile(QStringLiteral("c1")))) << "nothing in memory comes back";
}

}  // namespace
}  // namespace wendrake
