// A seeded model of the wall's store, slots and tombstones: random pushes, focus,
// pins, dismissals, undo and wall sizes interleaved with panes vanishing and coming
// back, sessions renamed and the machine going offline. After every step, once the
// wall has had its frames: slot ids run s0, s1, …; no pane is on two piles; on an
// online machine every shown top is a tombstone exactly when its pane is gone and
// carries the session the pane is in now; while offline no flag changes.
#include <gtest/gtest.h>

#include <random>

#include <QCoreApplication>

#include "app/models/mesh_state.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/wall_debug_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/workspace_wall.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/providers/mesh_state_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

constexpr int kPanes = 8;
constexpr int kSteps = 60;
const QString kMachine = QStringLiteral("c1");

// The truth the wall is compared with: a step edits this model, publishes it as a machine state,
// and later checks the store against it.
struct FleetModel {
  bool online = true;
  // The initialiser lists kPanes values by hand; with a larger kPanes the added panes would start
  // out dead.
  bool alive[kPanes] = {true, true, true, true, true, true, true, true};
  QString sessionA = QStringLiteral("a");

  QString paneId(int i) const { return QStringLiteral("%") + QString::number(i + 1); }
  // Panes 0 to 3 follow sessionA and 4 to 7 stay in "b", so a rename moves half the fleet at once
  // while the pane ids stay the same.
  QString sessionOf(int i) const { return i < kPanes / 2 ? sessionA : QStringLiteral("b"); }
  // A dead pane and an unknown id both give nullopt, which the checks read as gone.
  std::optional<QString> sessionOfId(const QString& id) const {
    for (int i = 0; i < kPanes; ++i) {
      if (paneId(i) == id) return alive[i] ? std::optional<QString>(sessionOf(i)) : std::nullopt;
    }
    return std::nullopt;
  }

  MachineState machine() const {
    MachineState m;
    m.connectionId = kMachine;
    m.liveness = online ? MachineLiveness::online : MachineLiveness::offline;
    QList<TmuxSession> tree;
    // Both sessions are listed even when all their panes are dead; such a session has one window
    // without panes.
    for (const QString& name : {sessionA, QStringLiteral("b")}) {
      QList<TmuxPane> panes;
      for (int i = 0; i < kPanes; ++i) {
        // The temporary byte array behind constData() lives until the end of the full expression,
        // so the pointer is valid during the call.
        if (alive[i] && sessionOf(i) == name) panes.push_back(testing::tmuxPane(paneId(i).toLatin1().constData()));
      }
      TmuxSession s = testing::tmuxSession(name.toLatin1().constData(), {testing::tmuxWindow(0, panes)});
      tree.push_back(s);
    }
    m.sessionTree = tree;
    return m;
  }
};

// Writes the slots for failure messages, with (t) after a tombstone: a slot with one dead pane
// reads like s0[c1/a/0/%1(t) ].
std::string dump(const WorkspaceState& ws) {
  std::string out;
  for (const SlotState& slot : ws.slotList) {
    out += slot.slotId.toStdString() + "[";
    for (const PileEntry& e : slot.pile) out += e.pane.canonical().toStdString() + (e.tombstoned ? "(t) " : " ");
    out += "] ";
  }
  return out;
}

class WallModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
  }
  // The order matters: widgets go first, then their deferred deletions and queued microtasks run,
  // and only then does the container they read from go.
  void TearDown() override {
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
  }

  // Publishes the whole model as the only machine, so any edit to the model must be followed by
  // this call to reach the wall.
  void publishFleet() {
    InsertionMap<QString, MachineState> machines;
    machines.insert(kMachine, model.machine());
    container->read(meshStateProvider).restoreMachines(machines);
  }

  // Lets the wall lay out, confirm and commit: a few frames of fake time.
  void frames() {
    // Twelve frames of 20 ms make 240 ms of fake time.
    for (int i = 0; i < 12; ++i) {
      clock.advance(Millis(20));
      harness->settle();
    }
  }

  WorkspaceState active() { return container->read(workspaceProvider).activeFor(); }

  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<testing::WidgetHarness> harness;
  FleetModel model;
};

TEST_F(WallModelTest, RandomSchedulesKeepTheStoreAndTheTombstonesTrue) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    model = FleetModel{};
    // The old container holds a plain pointer to the old preferences, so it must go before prefs
    // is replaced.
    container.reset();
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(1440, 900));
    // No saved machines: the tiles show "machine no longer available" and connect
    // nowhere, while the fleet still decides about tombstones.
    auto* wall = harness->mount(new WorkspaceWall(WorkspaceWallArgs{}));
    publishFleet();
    frames();
    // The standard fixes this generator's output, so a failing seed replays the same draws.
    std::mt19937 random(seed);
    // Requires n above zero, which is why the callers return early on an empty slot list.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    WorkspaceNotifier& notifier = container->read(workspaceProvider);
    std::string trail;
    for (int step = 0; step < kSteps; ++step) {
      // Taken before the operation and compared with the state after it. As a step toggles the
      // connection at most once, offline at both ends means offline all through.
      const bool offlineThroughout = !model.online;
      QHash<QString, bool> flagsBefore;
      for (const SlotState& slot : active().slotList) {
        for (const PileEntry& e : slot.pile) flagsBefore.insert(e.pane.paneId, e.tombstoned);
      }
      // Ten equally likely draws: pushing takes two of them (0 and 1), and 9 falls to the default
      // case.
      const int op = pick(10);
      QString what;
      switch (op) {
        case 0:
        case 1: {
          // As the pick sheet does: only panes the fleet shows now.
          const int i = pick(kPanes);
          if (!model.alive[i] || !model.online) break;
          what = "push " + model.paneId(i);
          // The task is only started here; the frames after the switch let it finish. The capacity
          // is raised to at least 1 in case the wall has not reported one.
          spawn(notifier.pushPane(DeviceClass::desktop, {kMachine, model.sessionOf(i), 0, model.paneId(i)},
                                  std::max(1, container->state(workspaceWallCapacityProvider))),
                "model push");
          break;
        }
        case 2: {
          const int i = pick(kPanes);
          model.alive[i] = !model.alive[i];
          what = (model.alive[i] ? "revive " : "kill ") + model.paneId(i);
          publishFleet();
          break;
        }
        case 3:
          model.sessionA = model.sessionA == QStringLiteral("a") ? QStringLiteral("a2") : QStringLiteral("a");
          what = "rename to " + model.sessionA;
          publishFleet();
          break;
        case 4:
          model.online = !model.online;
          what = model.online ? "online" : "offline";
          publishFleet();
          break;
        case 5: {
          // A copy, so the slot reference taken from it stays valid whatever the store does
          // meanwhile.
          const WorkspaceState ws = active();
          if (ws.slotList.isEmpty()) break;
          const SlotState& slot = ws.slotList[pick(static_cast<int>(ws.slotList.size()))];
          what = "dismiss in " + slot.slotId;
          // A live top is left alone, so this step often changes nothing although its label says
          // dismiss.
          if (slot.top() && slot.top()->tombstoned) spawn(notifier.dismissTombstone(slot.top()->pane), "model dismiss");
          break;
        }
        case 6: {
          const WorkspaceState ws = active();
          if (ws.slotList.isEmpty()) break;
          const QString id = ws.slotList[pick(static_cast<int>(ws.slotList.size()))].slotId;
          what = "focus/pin " + id;
          spawn(pick(2) ? notifier.focusSlot(DeviceClass::desktop, id) : notifier.togglePin(id), "model focus");
          break;
        }
        case 7:
          what = "undo";
          // The notifier is a parameter and not a capture: the lambda object dies at the end of
          // this statement, while parameters live on in the coroutine frame across a suspension.
          spawn([](WorkspaceNotifier& n) -> QCoro::Task<void> { (void)co_await n.undo(DeviceClass::desktop); }(notifier),
                "model undo");
          break;
        case 8:
          what = "narrow";
          harness->resize(700, 460);
          break;
        default:
          what = "widen";
          harness->resize(1440, 900);
          break;
      }
      // One call covers 240 ms, short of the quiet 250 ms the wall waits before it shrinks the
      // store; two make 480 ms.
      frames();
      frames();
      const WorkspaceState ws = active();
      const std::optional<WallDebugSnapshot> snap = container->state(wallDebugProvider);
      // Collects the operations so far, so a failure message carries the schedule that led to it.
      // A push that was skipped adds an empty entry.
      trail += " | " + what.toStdString();
      const std::string where = "step " + std::to_string(step) + " (" + what.toStdString() + ") after" + trail;
      QSet<QString> seen;
      for (int s = 0; s < ws.slotList.size(); ++s) {
        const SlotState& slot = ws.slotList[s];
        // Ids must follow position without gaps: when s1 disappears, the former s2 has to become
        // s1.
        ASSERT_EQ(slot.slotId, QStringLiteral("s") + QString::number(s)) << where;
        for (const PileEntry& e : slot.pile) {
          // The set spans all slots, so a pane repeated within one pile fails as well. The pane id
          // is enough as a key because there is only one machine.
          ASSERT_FALSE(seen.contains(e.pane.paneId))
              << where << ": " << e.pane.paneId.toStdString() << " twice in " << dump(ws);
          seen.insert(e.pane.paneId);
        }
      }
      if (offlineThroughout && !model.online) {
        for (const SlotState& slot : ws.slotList) {
          for (const PileEntry& e : slot.pile) {
            const auto before = flagsBefore.constFind(e.pane.paneId);
            // A pane that was not on the wall before the step has no earlier flag to compare. Undo
            // is exempt because it brings back an earlier arrangement, whose flags may differ.
            if (before != flagsBefore.cend() && what != "undo") {
              ASSERT_EQ(*before, e.tombstoned) << where << ": an offline machine changed a tombstone";
            }
          }
        }
      }
      if (model.online && snap) {
        // Looks only at the slots the wall shows, since the store may hold more than the current
        // size has room for.
        for (int s = 0; s < snap->n && s < ws.slotList.size(); ++s) {
          const PileEntry* top = ws.slotList[s].top();
          if (!top) continue;
          const std::optional<QString> now = model.sessionOfId(top->pane.paneId);
          // Killing %3 makes now empty, so its tile must be a tombstone; reviving it must clear
          // the flag. After a rename from a to a2, a living %1 must carry a2.
          ASSERT_EQ(top->tombstoned, !now.has_value()) << where << ": " << top->pane.toString().toStdString();
          if (now) {
            ASSERT_EQ(top->pane.sessionName, *now) << where << ": not re-keyed";
          }
        }
      }
    }
    (void)wall;
    // The wall must be gone, deferred deletions included, before the next seed resets the
    // container it uses.
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace wendrake
