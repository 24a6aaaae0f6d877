// Route history against a reference model: seeded random schedules of topologies
// (every route, targets, fallbacks, links that are not authenticated, machines
// without an id), clock steps and restarts from the store. After each step the
// holder's history equals the model's: at most five entries per machine, newest
// first, no selection repeated back to back, and what a restart reads back is what
// was shown before it.
#include "app/services/route/daemon_route_history.h"

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Route = DaemonTopologyRoute;

struct ModelEntry {
  Route route;
  std::optional<QString> target;
  std::optional<QString> fallback;
  qint64 at;
  bool operator==(const ModelEntry&) const = default;
};

DaemonTopologyState randomTopology(std::mt19937& rng) {
  static const Route kRoutes[] = {Route::webRtc, Route::direct, Route::regionalRelay, Route::hubProxy, Route::hub,
                                  Route::unknown};
  static const char* const kIds[] = {"c1", "c2", ""};
  static const char* const kTargets[] = {"ws://10.0.0.1:8787", "wss://hub/proxy/d1", "wss://relay-eu/r"};
  DaemonTopologyState t;
  const char* id = kIds[rng() % 3];
  if (*id) t.connectionId = QString::fromLatin1(id);
  t.activeRoute = kRoutes[rng() % 6];
  t.activeTarget = QString::fromLatin1(kTargets[rng() % 3]);
  t.connectionState = rng() % 5 == 0 ? DaemonConnectionState::connecting : DaemonConnectionState::authenticated;
  // Now and then the hub proxy is selected after the direct route failed: a fallback.
  if (rng() % 3 == 0) {
    t.candidates = {{DaemonRouteCandidateKind::direct, DaemonRouteCandidateState::failed, std::nullopt,
                     rng() % 2 ? std::optional<QString>(QStringLiteral("timed out")) : std::nullopt},
                    {DaemonRouteCandidateKind::hubProxy, DaemonRouteCandidateState::selected, std::nullopt, std::nullopt}};
  }
  return t;
}

// What the model records of a topology: the same rule, written out plainly.
void modelRecord(std::map<QString, std::vector<ModelEntry>>& model, const DaemonTopologyState& t, qint64 now) {
  if (!t.connectionId || t.connectionId->isEmpty()) return;
  if (t.connectionState != DaemonConnectionState::authenticated) return;
  if (t.activeRoute == Route::hub || t.activeRoute == Route::unknown) return;
  std::vector<ModelEntry>& list = model[*t.connectionId];
  const ModelEntry next{t.activeRoute, t.activeTarget, t.fallbackReason(), now};
  if (!list.empty() && list.front().route == next.route && list.front().target == next.target &&
      list.front().fallback == next.fallback)
    return;
  list.insert(list.begin(), next);
  if (list.size() > 5) list.resize(5);
}

std::string historyMismatch(const DaemonRouteHistoryState& state, const std::map<QString, std::vector<ModelEntry>>& model) {
  for (const QString& id : {QStringLiteral("c1"), QStringLiteral("c2")}) {
    const DaemonRouteHistoryState::Entries& got = state.entriesFor(id);
    const auto it = model.find(id);
    const std::vector<ModelEntry> want = it == model.end() ? std::vector<ModelEntry>{} : it->second;
    if (got.size() != want.size()) return id.toStdString() + ": " + std::to_string(got.size()) + " entries, model " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const ModelEntry seen{got[i].route, got[i].target, got[i].fallbackReason, got[i].selectedAt.toMSecsSinceEpoch()};
      if (!(seen == want[i])) return id.toStdString() + ": entry " + std::to_string(i) + " differs";
      if (i > 0 && got[i].sameSelectionAs(got[i - 1])) return id.toStdString() + ": a selection repeats";
      if (i > 0 && got[i].selectedAt > got[i - 1].selectedAt) return id.toStdString() + ": not newest first";
    }
  }
  if (!state.entriesFor(QString()).empty()) return "an entry without a machine";
  return {};
}

TEST(DaemonRouteHistoryModel, RandomSchedulesOfTopologiesClockStepsAndRestartsKeepTheModel) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    FakeClock clock;
    auto disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    std::unique_ptr<PreferenceStore> store = PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value();
    // The holder starts from a link that records nothing, so its start is the store's.
    DaemonTopologyState idle;
    auto holder = std::make_unique<DaemonRouteHistoryNotifier>(store.get(), idle);
    clock.flush();
    std::map<QString, std::vector<ModelEntry>> model;
    for (int step = 0; step < 120; ++step) {
      const unsigned op = rng() % 10;
      std::string what;
      if (op < 7) {
        const DaemonTopologyState t = randomTopology(rng);
        modelRecord(model, t, clock.wallMillis());
        holder->onTopology(t);
        what = "topology";
      } else if (op < 9) {
        clock.advance(Millis(1 + rng() % 5000));
        what = "clock";
      } else {
        holder.reset();
        holder = std::make_unique<DaemonRouteHistoryNotifier>(store.get(), idle);
        clock.flush();
        what = "restart";
      }
      const std::string mismatch = historyMismatch(holder->state(), model);
      ASSERT_TRUE(mismatch.empty()) << "seed " << seed << " step " << step << " (" << what << "): " << mismatch;
    }
  }
}

}  // namespace
}  // namespace wendrake
