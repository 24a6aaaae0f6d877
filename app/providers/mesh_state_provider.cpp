/*
 * Holds the core of the fleet state: building it, publishing changes, tracking liveness, and
 * wiring it to storage and the hub. A change copies the machine map out of state(), edits the copy
 * and hands it to publish, which replaces the state and then, if asked, requests a save.
 * applyLiveness works on a map its caller is still editing, so a batch of machines can go out as
 * one publication. The provider near the end ties holder and persistence together through
 * closures.
 */
#include "app/providers/mesh_state_provider.h"

#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/mesh/liveness_aging.h"
#include "app/services/mesh/mesh_hub_link.h"
#include "app/services/mesh/mesh_state_persistence.h"
#include "runtime/core/log.h"
#include "runtime/platform/heap_release.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// A machine back online within this long of going offline counts as a presence flap.
constexpr Millis kPresenceFlapWindow{600'000};

}  // namespace

MeshStateNotifier::MeshStateNotifier(Options options)
    : Notifier(MeshState{}), options_(std::move(options)), start_(Clock::current().monotonic()) {
  if (!options_.diagnosticLog) {
    options_.diagnosticLog = [](const QString& source, const QString& message, const Json& ctx) {
      PhoneDiagnosticLog::instance().add(source, message, ctx);
    };
  }
  // The callback captures this. The timer is the last member declared, so it is destroyed before
  // the other members.
  agingTimer_.startPeriodic(kAgingTickInterval, [this] { ageMachineLiveness(); });
}

MeshStateNotifier::~MeshStateNotifier() = default;

MachineState MeshStateNotifier::freshMachine(const QString& connectionId) {
  return MachineState{.connectionId = connectionId};
}

// Monotonic time counted from construction: a change of the wall clock does not disturb it, and
// values compare only with others from the same holder.
Millis MeshStateNotifier::now() const { return Clock::current().monotonic() - start_; }

MeshHubLink* MeshStateNotifier::hubLink() const { return options_.hubLink ? options_.hubLink() : nullptr; }

void MeshStateNotifier::requestSave() {
  if (options_.scheduleSave) options_.scheduleSave();
}

// The state is replaced before the save is requested, so a save that reads the holder finds the
// new machines.
void MeshStateNotifier::publish(Machines machines, bool save) {
  setState(MeshState{std::move(machines)});
  if (save) requestSave();
}

void MeshStateNotifier::changeMachine(const QString& connectionId, bool save,
                                      const std::function<bool(MachineState&)>& change) {
  const MachineState* current = state().machine(connectionId);
  if (!current) return;
  MachineState next = *current;
  // Returning false drops the copy: listeners hear nothing and no save is requested, even if the
  // callback had edited it.
  if (!change(next)) return;
  Machines machines = state().machines;
  machines.insert(connectionId, std::move(next));
  publish(std::move(machines), save);
}

void MeshStateNotifier::setDaemonAnswering(const QString& connectionId, bool answering) {
  changeMachine(connectionId, false, [answering](MachineState& machine) {
    // The flag is stored inverted. With answering true and the flag already false, both sides are
    // false and nothing is published.
    if (machine.daemonNotAnswering == !answering) return false;
    machine.daemonNotAnswering = !answering;
    return true;
  });
}

void MeshStateNotifier::restoreMachines(InsertionMap<QString, MachineState> machines) {
  publish(std::move(machines), false);
}

void MeshStateNotifier::cancelPendingSave() {
  if (options_.cancelPendingSave) options_.cancelPendingSave();
}

void MeshStateNotifier::initMachine(const QString& connectionId) {
  // An existing machine keeps its tree and cursor, so repeated calls are harmless.
  if (state().machine(connectionId)) return;
  Machines machines = state().machines;
  machines.insert(connectionId, freshMachine(connectionId));
  publish(std::move(machines), false);
}

// Returns whether the map changed; publishing is left to the caller. An id without a machine gets
// one for any liveness except online.
bool MeshStateNotifier::applyLiveness(Machines& machines, const QString& connectionId, MachineLiveness liveness,
                                      std::optional<qint64> lastHeartbeatMs) {
  const MachineState* current = machines.find(connectionId);
  if (!current) {
    if (liveness == MachineLiveness::online) return false;
    MachineState machine = freshMachine(connectionId);
    machine.liveness = liveness;
    machine.lastHeartbeatMs = lastHeartbeatMs;
    machines.insert(connectionId, std::move(machine));
    return true;
  }
  // An unchanged liveness ends here, so a heartbeat time that comes with it is not stored.
  if (current->liveness == liveness) return false;
  recordTempFlap(connectionId, current->liveness, liveness);
  MachineState next = *current;
  next.liveness = liveness;
  // A report without a heartbeat time keeps the earlier one.
  if (lastHeartbeatMs) next.lastHeartbeatMs = lastHeartbeatMs;
  machines.insert(connectionId, std::move(next));
  return true;
}

void MeshStateNotifier::recordTempFlap(const QString& connectionId, MachineLiveness from, MachineLiveness to) {
  // Going from unknown to offline sets no mark, since the machine was not seen up. Passing from
  // offline to stale leaves the mark in place, so a later online still closes it.
  if (to == MachineLiveness::offline && (from == MachineLiveness::online || from == MachineLiveness::stale)) {
    flapMarks_.insert(connectionId, now());
    return;
  }
  if (to != MachineLiveness::online) return;
  const auto mark = flapMarks_.constFind(connectionId);
  if (mark == flapMarks_.cend()) return;
  const Millis wentOffline = *mark;
  // The time is copied out first because erasing invalidates the iterator. The mark goes even when
  // the window has passed, so one outage counts at most once.
  flapMarks_.erase(mark);
  // Offline at 100,000 ms and online at 400,000 ms is a gap of 300,000 and counts; online at
  // 700,000 ms is exactly 600,000 and does not.
  if (now() - wentOffline < kPresenceFlapWindow) ++flapCount_;
}

NotifierProvider<MeshStateNotifier> meshStateProvider(
    "meshState",
    [](Ref& ref) {
      ProviderContainer& container = ref.container();
      MeshStateNotifier::Options options;
      // Looked up on each call, not while the holder is being built. The container is captured by
      // reference and must outlive the holder.
      options.hubLink = [&container] { return container.read(meshHubLinkProvider); };
      // Owned through the options: it goes with the holder, and its pending save with it.
      auto persistence = std::make_shared<MeshStatePersistence>(ref.read(preferenceStoreProvider));
      // A change worth storing follows a tree taken in, the burst that leaves the most
      // freed heap behind (a large fleet's parse and conversion).
      auto release = std::make_shared<HeapRelease>();
      options.scheduleSave = [persistence, release] {
        persistence->scheduleSave();
        release->noteBurst();
      };
      options.cancelPendingSave = [persistence] { persistence->cancelPending(); };
      auto notifier = std::make_unique<MeshStateNotifier>(std::move(options));
      // Persistence needs the holder and the holder's options need persistence, so persistence is
      // made first and attached once the holder exists. The plain pointer avoids an ownership
      // cycle, as the holder's options already own persistence.
      MeshStateNotifier* holder = notifier.get();
      persistence->attach({
          .state = [holder]() -> const MeshState& { return holder->state(); },
          .restoreMachines = [holder](InsertionMap<QString, MachineState> machines) {
            holder->restoreMachines(std::move(machines));
          },
      });
      return notifier;
    },
    Lifetime::keepAlive);

Provider<MeshHubLink*> meshHubLinkProvider(
    "meshHubLink", [](Ref& ref) -> MeshHubLink* { return &ref.read(hubProvider); }, Lifetime::keepAlive);

}  // namespace wendrake
