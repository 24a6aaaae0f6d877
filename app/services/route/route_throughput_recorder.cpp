/*
 * Collects throughput samples in memory, saves them in batches, and orders a route plan by them.
 * record() updates the store, marks it dirty and starts a timer whose callback is flush(), which
 * writes the encoded store. restore() merges saved samples into the same store.
 */
#include "app/services/route/route_throughput_recorder.h"

#include "app/services/daemon/daemon_route_plan.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

RouteThroughputRecorder::RouteThroughputRecorder(PreferenceStore* preferences) : preferences_(preferences) {}

void RouteThroughputRecorder::restore() {
  if (!preferences_) return;
  const mesh_route::RouteThroughputStore saved = mesh_route::RouteThroughputStore::decode(preferences_->getString(QString::fromLatin1(kRouteThroughputKey)));
  // Samples are adopted one by one instead of replacing the store, since record() may have run
  // before the restore.
  for (const auto& [key, sample] : saved.debugSamples()) store_.adopt(key, sample);
}

void RouteThroughputRecorder::record(qint64 bytes, qint64 elapsedMs, const QString& networkSignature, qint64 nowMs,
                                     const QString& route, const QString& target) {
  store_.record(bytes, elapsedMs, networkSignature, nowMs, route, target);
  dirty_ = true;
  // A running timer is not restarted, so steady uploads cannot postpone the save: records at 0,
  // 500 and 1500 ms share one write at about 2000 ms.
  if (!persistTimer_.isActive()) persistTimer_.start(kRouteThroughputPersistEvery, [this] { flush(); });
}

void RouteThroughputRecorder::flush() {
  persistTimer_.stop();
  if (!dirty_ || !preferences_) return;
  // Cleared whatever the save returns, so after a failure the next record() is what brings another
  // write.
  dirty_ = false;
  ++persists_;
  (void)preferences_->setString(QString::fromLatin1(kRouteThroughputKey), store_.encode());  // a failed save is not worth a retry
}

std::optional<DaemonRoutePlan> orderedByThroughput(const DaemonRoutePlan& plan, const mesh_route::RouteThroughputStore& store,
                                                   const QString& networkSignature, qint64 nowMs, const QString& target) {
  // None tells the caller that nothing was measured, as opposed to a plan whose order happened to
  // stay the same.
  if (!store.hasAnySampleFor(networkSignature, nowMs, target)) return std::nullopt;
  return plan.reorderedByScore([&](const DaemonRouteAttempt& attempt) {
    return store.scoreFor(networkSignature, nowMs, attempt.routeName(), target);
  });
}

}  // namespace wendrake
