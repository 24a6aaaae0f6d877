#pragma once
// The app's one store of measured upload throughput per daemon target, route and
// network, kept in the preference "route_throughput_v1". Restored in the background
// when first read; each recorded window changes memory at once and reaches the
// preference at most once per 2 s (and on flush), since a chunk window comes every
// few seconds per upload.

#include <memory>
#include <optional>

#include "mesh_route/route_throughput_store.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
struct DaemonRoutePlan;

inline constexpr const char* kRouteThroughputKey = "route_throughput_v1";
inline constexpr Millis kRouteThroughputPersistEvery{2000};

class RouteThroughputRecorder {
 public:
  // Without preferences nothing is restored or saved.
  explicit RouteThroughputRecorder(PreferenceStore* preferences);

  mesh_route::RouteThroughputStore& store() { return store_; }
  const mesh_route::RouteThroughputStore& store() const { return store_; }
  // Adopts the saved samples (a newer held sample wins); a bad text is ignored.
  void restore();
  void record(qint64 bytes, qint64 elapsedMs, const QString& networkSignature, qint64 nowMs, const QString& route,
              const QString& target);
  // Writes a pending change now.
  void flush();
  int persistCount() const { return persists_; }

 private:
  PreferenceStore* preferences_;
  mesh_route::RouteThroughputStore store_;
  Timer persistTimer_;
  bool dirty_ = false;
  int persists_ = 0;
};

// The plan's attempts ordered by the throughput measured for the target on this
// network (a route without a sample scores 64); none when the store holds no
// sample of this target and network younger than 7 days.
std::optional<DaemonRoutePlan> orderedByThroughput(const DaemonRoutePlan& plan, const mesh_route::RouteThroughputStore& store,
                                                   const QString& networkSignature, qint64 nowMs, const QString& target);

}  // namespace wendrake
