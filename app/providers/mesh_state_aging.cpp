// MeshStateNotifier: liveness aging while hub data stops arriving.

#include "app/providers/mesh_state_provider.h"
#include "app/services/mesh/liveness_aging.h"
#include "app/services/mesh/mesh_hub_link.h"
#include "runtime/core/log.h"
#include "runtime/ui/app_lifecycle.h"

namespace wendrake {

MeshStateNotifier::LivenessCounts MeshStateNotifier::countLiveness(const Machines& machines) {
  LivenessCounts counts;
  for (const auto& [id, machine] : machines) {
    switch (machine.liveness) {
      case MachineLiveness::online: ++counts.online; break;
      case MachineLiveness::stale: ++counts.stale; break;
      case MachineLiveness::offline: ++counts.offline; break;
      // Unknown machines are in no counter, so the three counts can add up to less than the number
      // of machines.
      case MachineLiveness::unknown: break;
    }
  }
  return counts;
}

void MeshStateNotifier::ageMachineLiveness() {
  const Millis tickTime = now();
  const std::optional<Millis> previousTick = previousAgingTick_;
  // Stored before the decision, so every way out of this method leaves the current tick as the
  // base for the next gap. The earlier value lives on in previousTick for the decision and the
  // record.
  previousAgingTick_ = tickTime;

  const AgingDecision decision =
      decideAging(tickTime, kLivenessOfflineAge, previousTick, lastHubDataAt_, kLivenessStaleAge, kAgingSuspendGap);
  switch (decision.action) {
    case AgingAction::none: return;
    case AgingAction::suspendGuard: {
      const LivenessCounts counts = countLiveness(state().machines);
      // Recorded before the hub time is reset below, otherwise the logged snapshot age would be 0.
      // Nothing is downgraded on this path, so the same counts serve as before and after.
      recordAgingEvaluation(tickTime, previousTick, true, std::nullopt, counts, counts, 0);
      // The old hub data says nothing after a suspension: start the age again and ask
      // for a fresh snapshot instead of downgrading everything at once.
      lastHubDataAt_ = tickTime;
      if (MeshHubLink* link = hubLink()) {
        // A failed request must not escape the aging tick; it is logged, and aging goes on from
        // the restarted age.
        try {
          link->requestTreeSnapshot();
        } catch (...) {
          consoleLog(u"MeshState", QStringLiteral("fresh snapshot request failed after a suspension"), LogLevel::warn);
        }
      }
      return;
    }
    case AgingAction::downgrade: break;
  }

  const MachineLiveness target = *decision.target;
  const LivenessCounts before = countLiveness(state().machines);
  // Changes gather in this copy while the loop takes its keys from the published state, so
  // listeners see one update for all machines and never a half-aged map.
  Machines machines = state().machines;
  int changed = 0;
  for (const QString& connectionId : state().machines.keys()) {
    const MachineState& machine = *machines.find(connectionId);
    if (!machine.isLive()) continue;
    // Going stale lowers only online machines: an offline one must not be raised to stale by it.
    if (target == MachineLiveness::stale && machine.liveness != MachineLiveness::online) continue;
    // Skipping machines already at the target keeps the changed count honest, and with it the
    // decision whether to publish at all.
    if (machine.liveness == target) continue;
    recordTempFlap(connectionId, machine.liveness, target);
    // Copied before the insert, because the reference points into the map that is about to change.
    MachineState next = machine;
    next.liveness = target;
    machines.insert(connectionId, std::move(next));
    ++changed;
  }
  // Later ticks with the same target usually find nothing left to lower; they end here without
  // publishing or logging.
  if (changed == 0) return;
  const LivenessCounts after = countLiveness(machines);
  publish(std::move(machines), false);
  recordAgingEvaluation(tickTime, previousTick, false, target, before, after, changed);
}

void MeshStateNotifier::recordAgingEvaluation(Millis tickTime, std::optional<Millis> previousTick, bool suspicious,
                                              std::optional<MachineLiveness> target, LivenessCounts before,
                                              LivenessCounts after, int changed) {
  Json ctx = Json::object();
  ctx["suspicious"] = suspicious;
  // A record is written either for the suspension guard or for a downgrade that changed something,
  // so this is simply the opposite of the line above.
  ctx["downgraded"] = !suspicious;
  // Null means that no hub data has been noted yet, which an age of 0 would hide. With data at
  // 10000 ms and a tick at 95000 ms the value is 85000.
  ctx["snapshot_age_ms"] = lastHubDataAt_ ? Json((tickTime - *lastHubDataAt_).count()) : Json(nullptr);
  ctx["aging_tick_gap_ms"] = previousTick ? Json((tickTime - *previousTick).count()) : Json(nullptr);
  if (target) ctx["target"] = json::toStd(machineLivenessName(*target));
  ctx["online_before"] = before.online;
  ctx["stale_before"] = before.stale;
  ctx["offline_before"] = before.offline;
  ctx["online_after"] = after.online;
  ctx["stale_after"] = after.stale;
  ctx["offline_after"] = after.offline;
  ctx["machines_changed"] = changed;
  const MeshHubLink* link = hubLink();
  // Empty both without a link and when the link has no verdict on its health; either case is
  // logged as null, apart from a plain false.
  const std::optional<bool> healthy = link ? link->isProtocolHealthy() : std::nullopt;
  ctx["hub_connected"] = healthy ? Json(*healthy) : Json(nullptr);
  ctx["lifecycle"] = json::toStd(appLifecycleStateName(AppLifecycle::instance().current()));
  options_.diagnosticLog(QStringLiteral("mesh.aging"), suspicious ? QStringLiteral("suspend_guard") : QStringLiteral("downgrade"),
                         ctx);
}

}  // namespace wendrake
