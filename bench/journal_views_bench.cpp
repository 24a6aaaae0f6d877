// What the terminal screen derives from the journal on each change: the composer's
// upload lane and its change key, the link control's pending count for the pane, and
// the pending-elsewhere dock's groups, over 200 operations and a fleet of 50 or 500
// panes, against one plain pass over the same 200 operations (counting the open ones
// of the scope) in the same loop. The journal is the same for both fleets (it names
// the same 50 panes, spread through the larger fleet's trees), so only the fleet
// grows; the dock places its groups through the tree index kept between journal
// changes, as the running program does. "ratio" should stay under 10 and not grow
// with the pane count.
#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/screens/terminal/terminal_composer_model.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/session/active_terminal.h"

namespace wendrake {
namespace {

constexpr int kJournalOperations = 200;
constexpr int kMachines = 5;
// The panes of each machine the journal names, "%0" to "%9": every fleet has them.
constexpr int kNamedPanesPerMachine = 10;
// Pane ids go through the tree in strides of this, coprime with every fleet's panes
// per machine, so the named panes are spread through the tree rather than first.
constexpr int kIdStride = 37;

MeshState fleet(int panes) {
  MeshState mesh;
  const int perMachine = panes / kMachines;
  for (int m = 0; m < kMachines; ++m) {
    MachineState machine;
    machine.connectionId = QStringLiteral("c%1").arg(m);
    machine.liveness = MachineLiveness::online;
    QList<TmuxSession> sessions;
    for (int s = 0; s < perMachine / 10; ++s) {
      TmuxWindow window{.index = s, .name = QStringLiteral("w"), .paneCount = 10};
      for (int p = 0; p < 10; ++p) {
        const int id = ((s * 10 + p) * kIdStride) % perMachine;
        window.panes.append(TmuxPane{.index = p, .id = QStringLiteral("%%1").arg(id)});
      }
      TmuxSession session;
      session.name = QStringLiteral("s%1").arg(s);
      session.windows = {window};
      sessions.append(session);
    }
    machine.sessionTree = sessions;
    mesh.machines.insert(machine.connectionId, machine);
  }
  return mesh;
}

OperationJournalState journal() {
  OperationJournalState j;
  const UserOperationKind kinds[] = {UserOperationKind::terminalText, UserOperationKind::terminalSubmit,
                                     UserOperationKind::fileUpload, UserOperationKind::voiceTranscript};
  const UserOperationStatus statuses[] = {UserOperationStatus::accepted, UserOperationStatus::queued,
                                          UserOperationStatus::sending, UserOperationStatus::confirmed,
                                          UserOperationStatus::sentUnconfirmed, UserOperationStatus::failed};
  for (int i = 0; i < kJournalOperations; ++i) {
    UserOperation op;
    op.id = QStringLiteral("op-%1").arg(i);
    op.kind = kinds[i % 4];
    op.status = statuses[i % 6];
    op.connectionId = QStringLiteral("c%1").arg(i % kMachines);
    op.paneId = QStringLiteral("%%1").arg((i / kMachines * 3) % kNamedPanesPerMachine);
    op.paneKey = op.connectionId + QStringLiteral(":main:") + *op.paneId;
    op.updatedAt = LocalMicros{1'700'000'000'000'000 - i * 1000};
    op.createdAt = op.updatedAt;
    op.payload = Json{{"text", "echo"}, {"totalBytes", 4096}, {"uploadedBytes", 1024}};
    j.operations.push_back(std::move(op));
  }
  return j;
}

void BM_JournalViewsAgainstOnePass(benchmark::State& state) {
  const int panes = static_cast<int>(state.range(0));
  const MeshState mesh = fleet(panes);
  const OperationJournalState j = journal();
  QList<Connection> connections;
  for (int m = 0; m < kMachines; ++m) {
    Connection c;
    c.id = QStringLiteral("c%1").arg(m);
    c.name = QStringLiteral("machine-%1").arg(m);
    connections.append(c);
  }
  const QString conn = QStringLiteral("c0");
  const std::optional<QString> pane = QStringLiteral("%0");
  const std::optional<QString> paneKey = QStringLiteral("c0:s0:%0");
  const ElsewherePendingKey key{conn, pane};
  ElsewhereTreeIndex trees;
  wendrake::bench::pairedLoop(
      state,
      [&] {
        const auto uploads = composerActiveUploads(j, conn, pane, paneKey);
        benchmark::DoNotOptimize(composerActiveUploadsKey(uploads));
        benchmark::DoNotOptimize(j.pendingCountForScope(conn, pane, paneKey));
        benchmark::DoNotOptimize(computeElsewherePendingGroups(key, j, mesh, connections, trees));
      },
      [&] {
        int open = 0;
        for (const UserOperation& op : j.operations) {
          if (op.connectionId == conn && op.status != UserOperationStatus::confirmed &&
              op.status != UserOperationStatus::cancelled)
            ++open;
        }
        benchmark::DoNotOptimize(open);
      });
  state.counters["panes"] = panes;
  state.counters["groups"] = double(computeElsewherePendingGroups(key, j, mesh, connections).size());
  state.counters["tree_builds"] = trees.builds();
}
BENCHMARK(BM_JournalViewsAgainstOnePass)->Arg(50)->Arg(500);

}  // namespace
}  // namespace wendrake
