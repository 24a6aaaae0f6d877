// The fleet-wide pane title map rebuilt over 2,000 panes (20 machines of 100 panes,
// 1,000 of them with a hub projection), against a loop copying the same panes'
// ids and titles into a map, in the same loop. "ratio" is the provider's time per
// rebuild over the loop's.
#include <memory>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QHash>

#include "paired_ratio.h"

#include "app/models/connection.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr int kTitleMapMachines = 20;
constexpr int kTitleMapSessionsPerMachine = 10;
constexpr int kTitleMapPanesPerSession = 10;  // 20 x 10 x 10 = 2,000 panes

// Both builders below call this, so machine m and saved connection m carry the same id, conn-3 for
// m = 3.
QString titleMapConnectionId(int m) { return QStringLiteral("conn-%1").arg(m); }

// Every other pane carries a hub projection: 1,000 in all.
InsertionMap<QString, MachineState> titleMapMachines() {
  InsertionMap<QString, MachineState> machines;
  for (int m = 0; m < kTitleMapMachines; ++m) {
    MachineState machine;
    machine.connectionId = titleMapConnectionId(m);
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    // Runs on across the sessions of one machine and restarts at 0 for the next, so pane 4 of
    // session 3 is number 34 on every machine. Pane ids are therefore unique only within a
    // machine.
    int paneNumber = 0;
    for (int s = 0; s < kTitleMapSessionsPerMachine; ++s) {
      TmuxWindow window{.index = 0, .name = QStringLiteral("editor"), .paneCount = kTitleMapPanesPerSession};
      for (int p = 0; p < kTitleMapPanesPerSession; ++p, ++paneNumber) {
        // Only %1 is replaced and the first percent sign stays, so number 7 gives the id %7.
        const QString paneId = QStringLiteral("%%1").arg(paneNumber);
        window.panes.append(TmuxPane{.index = p,
                                     .id = paneId,
                                     .currentCommand = QStringLiteral("zsh"),
                                     .title = QStringLiteral("host-%1: ~/src/project-%2").arg(m).arg(s)});
        // Even numbers only, 50 of the 100 panes of each machine. The odd ones have no briefing,
        // so the baseline takes its fallback to the pane's own title for them.
        if (paneNumber % 2 == 0) {
          PaneStateProjection projection;
          projection.id = QStringLiteral("proj-%1-%2").arg(m).arg(paneNumber);
          projection.node = QStringLiteral("node-%1").arg(m);
          projection.paneId = paneId;
          projection.sessionName = QStringLiteral("work-%1").arg(s);
          projection.adapter = QStringLiteral("claude");
          projection.title = QStringLiteral("Fix flaky login test %1").arg(paneNumber);
          // Reads back the title set just above, so that assignment has to come first.
          projection.titles.insert(QStringLiteral("en"), *projection.title);
          projection.titles.insert(QStringLiteral("ja"), QStringLiteral("ログインテスト修正 %1").arg(paneNumber));
          projection.command = QStringLiteral("claude");
          projection.status = QStringLiteral("working");
          projection.summary = QStringLiteral("Running the test suite after the retry change");
          projection.updatedAt = 1.7e9 + paneNumber;
          // Keyed by the bare pane id, which is enough because each machine has its own briefings.
          machine.hubData.briefings.insert(paneId, projection);
        }
      }
      sessions.append(TmuxSession{.name = QStringLiteral("work-%1").arg(s),
                                  .windowCount = 1,
                                  .totalPaneCount = kTitleMapPanesPerSession,
                                  .windows = {window}});
    }
    // Set for every machine; copyPaneTitles dereferences it without a check.
    machine.sessionTree = sessions;
    // Points at the first pane built above: number 0, in session work-0.
    machine.cursor = TmuxCursor{.session = QStringLiteral("work-0"), .windowIndex = 0, .paneIndex = 0,
                                .paneId = QStringLiteral("%0")};
    machines.insert(machine.connectionId, machine);
  }
  return machines;
}

QList<Json> titleMapConnections() {
  QList<Json> out;
  for (int m = 0; m < kTitleMapMachines; ++m) {
    Connection c;
    c.id = titleMapConnectionId(m);
    c.name = QStringLiteral("Machine %1").arg(m);
    c.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + m, Qt::UTC);
    // The same node name that titleMapMachines puts in the projections of machine m.
    c.hubNodeName = QStringLiteral("node-%1").arg(m);
    out.append(c.toJson());
  }
  return out;
}

// The baseline: the same ids and titles copied into a map by a plain loop.
void copyPaneTitles(const InsertionMap<QString, MachineState>& machines) {
  // Built from empty and destroyed in each call, so the baseline's time includes growing the map
  // and freeing it.
  QHash<QString, QString> titles;
  for (const auto& [connectionId, machine] : machines) {
    for (const TmuxSession& session : *machine.sessionTree) {
      for (const TmuxWindow& window : session.windows) {
        for (const TmuxPane& pane : window.panes) {
          // Null for a pane without a projection. On machine 0, pane %2 yields "Fix flaky login
          // test 2" and pane %3 its own "host-0: ~/src/project-0". A projection without a title
          // would give an empty string, not the pane's title.
          const PaneStateProjection* projection = machine.hubData.briefings.find(pane.id);
          const std::optional<QString>& title = projection ? projection->title : pane.title;
          // The connection id has to be part of the key: every machine has panes %0 to %99, so
          // bare pane ids would fold the 2,000 entries into 100.
          titles.insert(connectionId + u':' + pane.id, title.value_or(QString()));
        }
      }
    }
  }
  // Using the size keeps the compiler from dropping the map as unused work.
  benchmark::DoNotOptimize(titles.size());
}

// Each iteration rebuilds the provider's map and runs the plain loop.
void BM_PaneTitleMapRebuild(benchmark::State& state) {
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(
                                                   std::make_shared<MemoryPreferenceBackend::Disk>()))
                             .value());
  FakeSecureStore secure;
  // The container's overrides get raw pointers to this store and to secure. Both are declared
  // before the container, so they are destroyed after it.
  PreferenceStore* prefsPtr = prefs.get();
  const QList<Json> saved = titleMapConnections();
  ProviderContainer container({overrideWithValue(preferenceStoreProvider, prefsPtr),
                               overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
                               overrideWith(connectionsProvider, [prefsPtr, saved](Ref&) {
                                 return std::make_unique<ConnectionsNotifier>(*prefsPtr, saved);
                               })});
  while (container.state(connectionsProvider).isLoading) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Kept as a local because the baseline walks this same data, which is also restored into the
  // provider.
  const InsertionMap<QString, MachineState> machines = titleMapMachines();
  container.read(meshStateProvider).restoreMachines(machines);
  // Keeps the map's provider alive between rebuilds.
  auto watcher = container.listen(paneTitleMapProvider, [](const PaneTitleMap&) {});
  qsizetype panes = 0;
  bench::pairedLoop(
      state,
      [&] {
        // Without this the read below would have no reason to rebuild, and the loop would time a
        // lookup of the finished map.
        container.invalidate(paneTitleMapProvider);
        const PaneTitleMap& map = container.read(paneTitleMapProvider);
        // Adds up both maps, so the "entries" counter covers the id and the name entries together
        // and is not a count of panes. The variable lives outside the lambda because the counter
        // is set after the loop.
        panes = map.byConnId.size() + map.byConnName.size();
        benchmark::DoNotOptimize(panes);
      },
      [&] { copyPaneTitles(machines); });
  state.counters["entries"] = double(panes);
  // Fixed text, so it has to be edited by hand when the size constants or the choice of panes with
  // projections change.
  state.SetLabel("2000_panes_1000_projections");
}

BENCHMARK(BM_PaneTitleMapRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
