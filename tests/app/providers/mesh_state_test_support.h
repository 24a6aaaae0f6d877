/*
 * Turns C strings and small literals into the Qt-based values the holder consumes, and wires a
 * MeshStateNotifier to lambdas that count or keep what it emits. Those lambdas capture the harness
 * itself, so it must stay at one address and outlive the notifier.
 */
#pragma once
// Builders and a recording harness shared by the fleet state holder tests.

#include <memory>
#include <vector>

#include <QStringList>

#include "app/models/hub_tree.h"
#include "app/models/presence_record.h"
#include "app/providers/mesh_state_provider.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/mesh/mesh_hub_link.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"
#include "runtime/core/log.h"

namespace wendrake::testing {

// A rejected document becomes an empty snapshot, so a mistake in a test's JSON shows up as missing
// machines, not as a parse failure.
inline HubTreeSnapshot hubSnapshot(const char* text) {
  auto parsed = HubTreeSnapshot::fromJson(parseJson(text));
  return parsed.ok() ? parsed.value() : HubTreeSnapshot{};
}

inline Connection savedConnection(const char* id, const char* name, const char* hubNodeName = nullptr) {
  Connection c{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name),
               .createdAt = QDateTime::fromSecsSinceEpoch(1767225600)};
  if (hubNodeName) c.hubNodeName = QString::fromLatin1(hubNodeName);
  return c;
}

inline TmuxPane tmuxPane(const char* id, bool active = false, int index = 0) {
  return TmuxPane{.index = index, .id = QString::fromLatin1(id), .active = active};
}

// Pane indexes are overwritten with list positions, whatever tmuxPane was given: panes {%4, %6} in
// window 5 become 5.0 and 5.1.
inline TmuxWindow tmuxWindow(int index, QList<TmuxPane> panes) {
  for (qsizetype i = 0; i < panes.size(); ++i) panes[i].index = int(i);
  return TmuxWindow{.index = index, .name = QStringLiteral("w"), .paneCount = int(panes.size()), .panes = panes};
}

inline TmuxSession tmuxSession(const char* name, QList<TmuxWindow> windows) {
  return TmuxSession{.name = QString::fromLatin1(name), .windowCount = int(windows.size()), .windows = windows};
}

inline TmuxCursor cursorAt(const char* session, int window, int pane, const char* paneId) {
  return TmuxCursor{.session = QString::fromLatin1(session), .windowIndex = window, .paneIndex = pane,
                    .paneId = QString::fromLatin1(paneId)};
}

class FakeHubLink final : public MeshHubLink {
 public:
  std::optional<bool> healthy = true;
  int snapshotRequests = 0;
  std::optional<bool> isProtocolHealthy() const override { return healthy; }
  void requestTreeSnapshot() override { ++snapshotRequests; }
};

struct DiagnosticRecord {
  QString source;
  QString message;
  Json ctx;
};

// A holder on a fake clock that counts publishes and save requests and keeps the
// console lines and diagnostic records it writes.
class MeshStateHarness {
 public:
  // The sink is installed before the notifier exists, so lines written during construction are
  // kept. The listener comes after it, so publishes count from a finished notifier.
  MeshStateHarness() {
    MeshStateNotifier::Options options;
    options.hubLink = [this] { return &hub; };
    options.scheduleSave = [this] { ++saves; };
    options.diagnosticLog = [this](const QString& s, const QString& m, const Json& c) { records.push_back({s, m, c}); };
    previousSink_ = setConsoleSink([this](LogLevel, const QString& line) { lines.push_back(line); });
    mesh = std::make_unique<MeshStateNotifier>(std::move(options));
    listening_ = mesh->addListener([this] { ++publishes; });
  }
  // The order matters: the listener is cancelled while its notifier still exists, and the notifier
  // goes while the sink can still write to lines. Last, the earlier sink returns, so that no later
  // log line reaches a destroyed harness.
  ~MeshStateHarness() {
    listening_.cancel();
    mesh.reset();
    setConsoleSink(previousSink_);
  }

  // Null while the id has no machine, which tests use to check that an update created nothing.
  const MachineState* machine(const char* id) const { return mesh->state().machine(QString::fromLatin1(id)); }

  void resolveWith(std::initializer_list<Connection> connections) { resolver = PaneKeyResolver(QList<Connection>(connections)); }

  FakeClock clock;
  FakeHubLink hub;
  PaneKeyResolver resolver;
  std::unique_ptr<MeshStateNotifier> mesh;
  int publishes = 0;
  int saves = 0;
  QStringList lines;
  std::vector<DiagnosticRecord> records;

 private:
  LogSink previousSink_;
  Subscription listening_;
};

}  // namespace wendrake::testing
