#pragma once
// The last five routes over which each saved machine's daemon was actually reached,
// newest first, derived from the topology state and kept under
// "wendrake_daemon_route_history_v1".

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "app/services/route/daemon_topology_state.h"
#include "runtime/async/alive.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

inline constexpr char kDaemonRouteHistoryKey[] = "wendrake_daemon_route_history_v1";

struct DaemonRouteHistoryEntry {
  QString connectionId;
  std::optional<QString> connectionName;
  DaemonTopologyRoute route = DaemonTopologyRoute::hubProxy;
  std::optional<QString> target;
  std::optional<QString> fallbackReason;
  QDateTime selectedAt;

  // Same machine, route, target and fallback reason; the times are not compared.
  bool sameSelectionAs(const DaemonRouteHistoryEntry& other) const;
  Json toJson() const;
  // None for an entry that is not valid; throws std::invalid_argument when a text
  // field holds another kind (the whole restore is then abandoned).
  static std::optional<DaemonRouteHistoryEntry> fromJson(const Json& json);
  bool operator==(const DaemonRouteHistoryEntry&) const = default;
};

struct DaemonRouteHistoryState {
  static constexpr std::size_t kMaxEntries = 5;
  using Entries = std::vector<DaemonRouteHistoryEntry>;

  // Shared so that "nothing new" can hand back the very same object.
  std::shared_ptr<const std::map<QString, Entries>> connections = std::make_shared<const std::map<QString, Entries>>();

  bool isEmpty() const { return connections->empty(); }
  const Entries& entriesFor(const std::optional<QString>& connectionId) const;
  std::optional<DaemonRouteHistoryEntry> latestFor(const QString& connectionId) const;
  // The topology's selection recorded at `now`; the same state when there is nothing new.
  DaemonRouteHistoryState record(const DaemonTopologyState& topology, const QDateTime& now) const;
  DaemonRouteHistoryState recordEntry(const DaemonRouteHistoryEntry& entry) const;
  bool isSameObject(const DaemonRouteHistoryState& other) const { return connections == other.connections; }

  Json toJson() const;
  // Throws as DaemonRouteHistoryEntry::fromJson does.
  static DaemonRouteHistoryState fromJson(const Json& json);
  bool operator==(const DaemonRouteHistoryState& other) const {
    return connections == other.connections || *connections == *other.connections;
  }
};

// The entry a topology makes: only authenticated, with a connection id, over webRtc,
// direct, regionalRelay or hubProxy.
std::optional<DaemonRouteHistoryEntry> daemonRouteHistoryEntryFrom(const DaemonTopologyState& topology,
                                                                  const QDateTime& now);
// The route the session service prefers when it recovers: "direct", "hub_proxy",
// "webrtc", or none.
std::optional<QString> preferredRecoveryRouteFrom(const std::optional<DaemonRouteHistoryEntry>& latest);

class DaemonRouteHistoryNotifier : public Notifier<DaemonRouteHistoryState> {
 public:
  // Starts from the empty history with `current` recorded; the stored history is read
  // and merged in on a later turn.
  DaemonRouteHistoryNotifier(PreferenceStore* store, const DaemonTopologyState& current);

  void onTopology(const DaemonTopologyState& topology);

 private:
  void restore();
  void persist();

  PreferenceStore* store_;
  AliveFlag alive_;
};

}  // namespace wendrake
