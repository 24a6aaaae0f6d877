// Random schedules of the surfaces that show a pane, over the real session service,
// pane-focus service and operation journal of a signed-in client, the test hub and
// two test daemons on loopback, each machine with two panes of one window. The
// surfaces are driven as their screens drive these services: the terminal page opens
// a pane through the router's focus, the canvas stage through its cover after a
// click, a wall tile by claiming the focus of its slot; each then sets the session
// up for its pane, types into the pane the session shows (and nowhere when that is
// not its own pane), and Retry of an operation whose fate is unknown sends it again
// under its own delivery id, or leaves it in its place while the session still
// queues it. Between them: switches back to a surface, socket resets, outages (the
// machine's daemon out of reach for a few steps while the user types on), acknowledgements
// lost on the way, stalls and time.
//
// After every step the daemons' written input is checked: each key reached only the
// pane its surface showed when it was typed, at most once, and the keys of a pane in
// the order typed (a retried key counts as typed again when it is retried); at the
// end, with every machine visited again, each key that was sent or queued arrived
// exactly once. A failing run names its seed.
//
// WENDRAKE_SURFACE_MODEL_SEEDS (default 200, the suite's run), WENDRAKE_SURFACE_MODEL_FIRST_SEED
// (default 1) and WENDRAKE_SURFACE_MODEL_STEPS (default 16) choose the runs; each of the
// four chunks takes every fourth seed and runs as a test shard of its own.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <set>

#include <QCoreApplication>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/session/pane_focus.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "runtime/json/json.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

using testing::start;

int modelSetting(const char* name, int fallback) {
  bool ok = false;
  const int n = qgetenv(name).toInt(&ok);
  return ok && n > 0 ? n : fallback;
}

constexpr int kChunks = 4;
constexpr int kMachines = 2;
const QString kPanes[2] = {QStringLiteral("%1"), QStringLiteral("%2")};

enum class Surface { page, canvas, wall };
constexpr Surface kSurfaces[] = {Surface::page, Surface::canvas, Surface::wall};

struct Shown {
  int machine = 0;
  QString pane;
};

struct TypedKey {
  QString text;
  int machine = 0;
  QString pane;
  qint64 order = 0;       // when it was typed
  qint64 retriedAt = 0;   // when it was last retried, 0 before
  testing::Outcome<SendResult> result;
  bool recorded = false;  // its answer was seen and journalled as the screen does
  bool mayBeLost = false;  // dropped: it may or may not have been written
  int arrivals = 0;
};

struct Written {
  int machine = 0;
  QString pane;
  QString data;
  QString deliveryId;
};

class SurfaceInputModel : public testing::HubPeripheryTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    QList<testing::FixtureMachine> listed;
    for (int i = 0; i < kMachines; ++i) {
      Machine& m = machines[i];
      m.daemon = std::make_unique<peers::TestDaemon>();
      m.daemon->setDaemonId(QStringLiteral("model-daemon-%1").arg(i));
      ASSERT_NE(m.daemon->listen(), 0);
      m.daemon->setInputAcks(peers::DaemonInputAckScript{});
      m.pane = std::make_unique<peers::TestDaemonPane>(*m.daemon, kPanes[0]);
      m.pane->addSiblingPane(kPanes[1], QStringLiteral("$ two"));
      m.pane->setText(QStringLiteral("$ one"));
      m.pane->setAnswersAttach(true);
      m.connectionId = QStringLiteral("c%1").arg(i + 1);
      m.daemon->onInputWritten([this, i](const peers::DaemonMessage& message, const QString& data) {
        written.push_back({i, json::readQString(message.map, "pane").value_or(QString()), data,
                           json::readQString(message.map, "delivery_id").value_or(QString())});
      });
      testing::FixtureMachine machine{.node = m.daemon->daemonId(), .hostId = QStringLiteral("h%1").arg(i)};
      machine.directWebSocketUrls = {m.daemon->url()};
      machine.daemonPublicKey = m.daemon->publicKeyBase64();
      listed.push_back(machine);
    }
    const Json frame = testing::hubTreeSnapshotFrame(1, listed);
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    connectSignedIn({overrideWithValue(directRouteAllowsLoopbackProvider, true)});
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    for (int i = 0; i < kMachines; ++i) {
      Connection connection;
      connection.id = machines[i].connectionId;
      connection.name = QStringLiteral("machine-%1").arg(i);
      connection.daemonId = machines[i].daemon->daemonId();
      auto added = start(container->read(connectionsProvider).add(connection));
      ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
    }
  }

  void TearDown() override {
    keys.clear();
    // A connect to a machine that was out of reach waits on the clock: it ends first.
    (void)testing::runOutPendingTimers(clock, Millis(300'000));
    container.reset();
    (void)testing::runOutPendingTimers(clock, Millis(300'000));
    for (Machine& m : machines) {
      m.pane.reset();
      m.daemon.reset();
    }
  }

  SessionServiceNotifier& service() { return container->read(sessionServiceProvider); }
  OperationJournalNotifier& journal() { return container->read(operationJournalProvider); }

  // The fake clock moved on in small steps, the loopback I/O running between them.
  void pass(Millis by, Millis step = Millis(20)) {
    for (Millis done{0}; done < by; done += step) {
      clock.advance(std::min(step, by - done));
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
  }
  bool passUntil(const std::function<bool()>& done, Millis limit) {
    for (Millis spent{0}; spent < limit; spent += Millis(20)) {
      if (done()) return true;
      pass(Millis(20));
    }
    return done();
  }

  std::optional<QString> attachedPane(int machine) {
    const SessionState& s = service().state();
    const auto* attached = std::get_if<AttachAttached>(&s.attach);
    if (!attached || s.connectionId != machines[machine].connectionId) return std::nullopt;
    return attached->paneId;
  }

  // What the surface's screen does when it is opened or tapped: it takes its pane's
  // focus as that surface does, and sets the session up for its pane.
  void present(Surface surface, const Shown& shown) {
    const QString conn = machines[shown.machine].connectionId;
    PaneFocusNotifier& focus = container->read(paneFocusProvider);
    switch (surface) {
      case Surface::page: focus.focus(QStringLiteral("router"), conn, shown.pane); break;
      case Surface::canvas:
        PointerActivity::instance().note(QStringLiteral("click"));
        focus.focus(QStringLiteral("canvas-cover"), conn, shown.pane);
        break;
      case Surface::wall: focus.focus(QStringLiteral("wall-focus"), conn, shown.pane); break;
    }
    if (attachedPane(shown.machine) == shown.pane) return;
    service().clearForTransition(conn);
    auto done = start(service().connectAndSetup(
        conn, SessionServiceNotifier::SetupRequest{.sessionName = QStringLiteral("main"), .lastWindowIndex = 0,
                                                   .lastPaneId = shown.pane}));
    (void)passUntil([&] { return *done && attachedPane(shown.machine) == shown.pane; }, Millis(12000));
  }

  // The pane a terminal aims its keys at: the attached one; while the machine's link is
  // down, the one it was attached to, or else the one the machine's tmux cursor is on.
  std::optional<QString> keyTarget(int machine) {
    if (std::optional<QString> attached = attachedPane(machine)) return attached;
    const SessionState& s = service().state();
    if (s.connectionId != machines[machine].connectionId) return std::nullopt;
    if (const auto* resync = std::get_if<AttachResyncing>(&s.attach)) {
      if (resync->previous && resync->previous->connectionId == machines[machine].connectionId)
        return resync->previous->paneId;
    }
    const MachineState* m = container->state(meshStateProvider).machine(machines[machine].connectionId);
    return m && m->cursor ? m->cursor->paneId : std::nullopt;
  }

  // A key typed into the active surface, as its terminal sends it: into the pane it aims
  // at when that is the surface's own pane, else nowhere.
  void type(const QString& text) {
    if (!active || !shows[*active]) return;
    const Shown& shown = *shows[*active];
    const std::optional<QString> target = keyTarget(shown.machine);
    if (target != shown.pane) {
      ++typedNowhere;
      return;
    }
    const QString opId = journal().newOperationId();
    TypedKey key{.text = text, .machine = shown.machine, .pane = shown.pane, .order = ++typedCount};
    if (machines[shown.machine].daemon->isStopped()) ++typedInOutage;
    key.result = start(service().inputDelivery()->sendKeyDataToPane(
        shown.pane, text,
        SessionInputDelivery::PaneDataOptions{.connectionId = machines[shown.machine].connectionId,
                                              .operationId = opId,
                                              .deliveryId = SessionInputDelivery::operationDeliveryId(opId, 0)}));
    keyOf[opId] = keys.size();
    keys.push_back(std::move(key));
    ops.push_back(opId);
    seedOps.push_back(opId);
  }

  // The screen's journal row of a key that was not sent at once.
  void recordAnswers() {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      TypedKey& key = keys[i];
      if (key.recorded || !key.result->has_value()) continue;
      key.recorded = true;
      const SendResult r = **key.result;
      if (r == SendResult::sent) continue;
      TerminalTextOptions options;
      options.id = ops[i];
      const UserOperation op = journal().acceptTerminalText(machines[key.machine].connectionId, key.pane, std::nullopt,
                                                            false, UserOperationSource::liveKeyboard, key.text, options);
      if (r == SendResult::dropped) {
        key.mayBeLost = true;
        journal().markFailed(op.id, QStringLiteral("Could not queue this input"));
      } else {
        journal().markQueued(op.id, QStringLiteral("Waiting for terminal input"));
      }
    }
  }

  // The queue sheet's Retry of an operation whose fate is unknown, on its pane's surface.
  bool retry(const QString& opId) {
    const UserOperation* op = journal().state().find(opId);
    if (!op || (op->status != UserOperationStatus::uncertain && op->status != UserOperationStatus::failed)) return false;
    if (!active || !shows[*active]) return false;
    TypedKey& key = keys[keyOf[opId]];
    if (shows[*active]->machine != key.machine || shows[*active]->pane != key.pane) return false;
    ++retried;
    if (service().hasQueuedOperation(opId)) {
      journal().markQueued(opId, QStringLiteral("Waiting for terminal input"));
      return true;
    }
    ++resent;
    service().inputDelivery()->restartOperationDelivery(opId);
    journal().markSending(opId);
    key.retriedAt = ++typedCount;
    key.mayBeLost = true;  // until its answer comes
    auto result = start(service().sendKeyDataToPane(key.pane, key.text, machines[key.machine].connectionId, opId));
    retries.push_back({opId, result});
    return true;
  }

  void settleRetries() {
    for (auto it = retries.begin(); it != retries.end();) {
      if (!it->second->has_value()) {
        ++it;
        continue;
      }
      TypedKey& key = keys[keyOf[it->first]];
      const SendResult r = **it->second;
      key.mayBeLost = r == SendResult::dropped;
      if (r == SendResult::sent) journal().markConfirmed(it->first);
      if (r == SendResult::queued) journal().markQueued(it->first, QStringLiteral("Waiting for terminal input"));
      if (r == SendResult::dropped) journal().markFailed(it->first, QStringLiteral("Could not queue this input"));
      it = retries.erase(it);
    }
  }

  // Each key written at most once, only into its own pane, and a pane's keys in order.
  bool ledgerHolds(unsigned seed, int step, const char* what) {
    for (TypedKey& key : keys) key.arrivals = 0;
    std::map<std::pair<int, QString>, qint64> lastOrder;
    for (const Written& w : written) {
      const std::optional<QString> opId = operationIdFromDeliveryId(w.deliveryId);
      const auto found = opId ? keyOf.find(*opId) : keyOf.end();
      if (found == keyOf.end()) {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (" << what << "): machine " << w.machine << " pane "
                      << w.pane.toStdString() << " got '" << w.data.toStdString() << "' that nobody typed there ("
                      << w.deliveryId.toStdString() << ")";
        return false;
      }
      TypedKey& key = keys[found->second];
      if (key.machine != w.machine || key.pane != w.pane || key.text != w.data) {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (" << what << "): '" << key.text.toStdString()
                      << "' typed for machine " << key.machine << " pane " << key.pane.toStdString()
                      << " reached machine " << w.machine << " pane " << w.pane.toStdString();
        return false;
      }
      if (++key.arrivals > 1) {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (" << what << "): '" << key.text.toStdString()
                      << "' arrived twice in " << w.pane.toStdString();
        return false;
      }
      // A retried key may land where it was typed (its first copy) or where it was retried.
      qint64& last = lastOrder[{w.machine, w.pane}];
      if (key.order >= last) {
        last = key.order;
      } else if (key.retriedAt >= last) {
        last = key.retriedAt;
      } else {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (" << what << "): '" << key.text.toStdString()
                      << "' arrived in " << w.pane.toStdString() << " after a key typed later";
        return false;
      }
    }
    return true;
  }

  bool runSeed(unsigned seed, int steps) {
    resetSchedule();
    std::mt19937 rng(seed);
    auto roll = [&](int below) { return int(rng() % unsigned(below)); };
    for (int step = 0; step < steps; ++step) {
      const char* what = "";
      const int r = roll(100);
      if (r < 18 || !active) {
        what = "open";
        const Surface surface = kSurfaces[roll(3)];
        const Shown shown{roll(kMachines), kPanes[roll(2)]};
        shows[int(surface)] = shown;
        active = int(surface);
        present(surface, shown);
      } else if (r < 26) {
        what = "switch";
        const int surface = roll(3);
        if (shows[surface]) {
          active = surface;
          present(kSurfaces[surface], *shows[surface]);
        }
      } else if (r < 60) {
        what = "type";
        for (int n = 1 + roll(4); n > 0; --n) type(QStringLiteral("k%1.").arg(typedCount + 1));
      } else if (r < 66) {
        what = "time";
        static constexpr int kSpans[] = {20, 200, 700, 2100, 2100};
        pass(Millis(kSpans[roll(5)]));
      } else if (r < 70) {
        what = "reset";
        machines[roll(kMachines)].daemon->abortAll();
      } else if (r < 77) {
        // The machine is out of reach for a few steps: keys typed meanwhile wait in
        // the queue, where the stall pass and Retry find them.
        what = "outage";
        Machine& m = machines[roll(kMachines)];
        if (!m.daemon->isStopped()) m.daemon->stop();
        m.downFor = 1 + roll(4);
      } else if (r < 81) {
        what = "acks";
        const int m = roll(kMachines);
        if (roll(2) == 0) {
          machines[m].daemon->setInputAcks(std::nullopt);
        } else {
          machines[m].daemon->setInputAcks(peers::DaemonInputAckScript{});
        }
      } else if (r < 91) {
        // The stall pass gives up on a key that waited too long, and the user may
        // retry it at once, before the queue's next attempt.
        what = "stall";
        const bool retryNow = roll(2) == 0;
        for (const QString& id : seedOps) {
          const UserOperation* op = journal().state().find(id);
          if (op && (op->status == UserOperationStatus::queued || op->status == UserOperationStatus::sentUnconfirmed)) {
            journal().markUncertain(id, QStringLiteral("Queued but not delivered; delivery unconfirmed"));
            if (retryNow) (void)retry(id);
            break;
          }
        }
      } else {
        what = "retry";
        for (const QString& id : seedOps)
          if (retry(id)) break;
      }
      pass(Millis(20));
      for (Machine& m : machines) {
        if (m.daemon->isStopped() && --m.downFor <= 0 && !m.daemon->restart()) {
          ADD_FAILURE() << "seed " << seed << " step " << step << ": a daemon did not listen again";
          return false;
        }
      }
      recordAnswers();
      settleRetries();
      if (!ledgerHolds(seed, step, what)) return false;
    }
    return settleAll(seed, steps);
  }

  // Acknowledgements back, every machine visited again: everything sent or queued
  // arrives, once.
  bool settleAll(unsigned seed, int steps) {
    for (Machine& m : machines) {
      m.daemon->setInputAcks(peers::DaemonInputAckScript{});
      if (m.daemon->isStopped() && !m.daemon->restart()) {
        ADD_FAILURE() << "seed " << seed << ": a daemon did not listen again";
        return false;
      }
    }
    auto allIn = [&] {
      recordAnswers();
      settleRetries();
      (void)ledgerHolds(seed, steps, "settle");
      for (const TypedKey& key : keys)
        if (!key.mayBeLost && (key.arrivals != 1 || !key.result->has_value())) return false;
      return retries.empty();
    };
    for (int round = 0; round < 3 && !allIn(); ++round) {
      for (int i = 0; i < kMachines; ++i) {
        const int page = int(Surface::page);
        active = page;
        shows[page] = Shown{i, kPanes[0]};
        present(Surface::page, *shows[page]);
        (void)passUntil(allIn, Millis(6000));
      }
    }
    if (!ledgerHolds(seed, steps, "settle")) return false;
    for (const TypedKey& key : keys) {
      if (key.mayBeLost || key.arrivals == 1) continue;
      ADD_FAILURE() << "seed " << seed << ": '" << key.text.toStdString() << "' typed for machine " << key.machine
                    << " pane " << key.pane.toStdString() << " arrived " << key.arrivals << " times (answer "
                    << (key.result->has_value() ? sendResultText(**key.result).toStdString() : "none") << ")";
      return false;
    }
    return true;
  }

  // What earlier schedules typed stays known: a late copy of it still has to land in
  // its own pane, once.
  void resetSchedule() {
    seedOps.clear();
    active.reset();
    for (auto& s : shows) s.reset();
    for (Machine& m : machines) m.daemon->setInputAcks(peers::DaemonInputAckScript{});
  }

  struct Machine {
    std::unique_ptr<peers::TestDaemon> daemon;
    std::unique_ptr<peers::TestDaemonPane> pane;
    QString connectionId;
    int downFor = 0;  // steps left of an outage
  };
  Machine machines[kMachines];
  std::optional<Shown> shows[3];
  std::optional<int> active;
  std::vector<TypedKey> keys;
  std::map<QString, std::size_t> keyOf;
  std::vector<QString> ops;      // every key's operation id, by key
  std::vector<QString> seedOps;  // those of the running schedule
  std::vector<std::pair<QString, testing::Outcome<SendResult>>> retries;
  std::vector<Written> written;
  qint64 typedCount = 0;
  int typedNowhere = 0;
  int typedInOutage = 0;
  int retried = 0;
  int resent = 0;
};

TEST_P(SurfaceInputModel, EveryKeyReachesThePaneItsSurfaceShowedOnceAndInOrder) {
  const int seeds = modelSetting("WENDRAKE_SURFACE_MODEL_SEEDS", 200);
  const int first = modelSetting("WENDRAKE_SURFACE_MODEL_FIRST_SEED", 1);
  const int steps = modelSetting("WENDRAKE_SURFACE_MODEL_STEPS", 16);
  for (int n = GetParam(); n < seeds; n += kChunks) {
    const unsigned seed = unsigned(first + n);
    ASSERT_TRUE(runSeed(seed, steps)) << "failing seed " << seed << " (WENDRAKE_SURFACE_MODEL_FIRST_SEED=" << seed
                                      << " WENDRAKE_SURFACE_MODEL_SEEDS=1)";
  }
  // The schedules did reach the panes: keys of both machines, into both panes of each.
  std::set<std::pair<int, QString>> reached;
  for (const Written& w : written) reached.insert({w.machine, w.pane});
  if (seeds / kChunks >= 20) {
    EXPECT_EQ(reached.size(), std::size_t(kMachines * 2));
    EXPECT_GT(typedInOutage, 0) << "no schedule typed while a machine was out of reach";
  }
  std::cout << "[surface model] " << keys.size() << " keys typed, " << written.size() << " written, " << typedNowhere
            << " typed into a surface that was not live, " << typedInOutage << " during an outage, " << retried
            << " retried (" << resent << " sent again)\n";
}

INSTANTIATE_TEST_SUITE_P(Chunks, SurfaceInputModel, ::testing::Range(0, kChunks));

}  // namespace
}  // namespace wendrake
