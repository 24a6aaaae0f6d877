#pragma once
// The client's model of the fleet: one MachineState per saved connection id, with
// the machine's tmux tree, cursor, per-session bookkeeping, hub data and liveness,
// and the views screens read from it. Only MeshStateNotifier makes new states.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "app/models/attention_item.h"
#include "app/models/insertion_map.h"
#include "app/models/machine_liveness.h"
#include "app/models/pane_ref.h"
#include "app/models/pane_state_projection.h"
#include "app/models/tmux_cursor.h"
#include "app/models/tmux_session.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

// A window the client uses for itself; its panes are never listed.
inline constexpr char16_t kIsolationWindowName[] = u"__wendrake_iso__";

// Per-session bookkeeping of one machine.
struct SessionMeta {
  QString sessionName;
  int windowCount = 0;
  int totalPaneCount = 0;
  bool isAttached = false;
  std::optional<QDateTime> lastAccessedAt;
  std::optional<int> lastWindowIndex;
  std::optional<QString> lastPaneId;
  QDateTime connectedAt;

  // All eight keys; absent values as null, dates as ISO-8601 text.
  Json toJson() const;
  // "sessionName" and "connectedAt" are required texts; counts 0 and "isAttached"
  // false when absent.
  static RecordResult<SessionMeta> fromJson(const Json& json);

  bool operator==(const SessionMeta&) const = default;
};

struct MachineHubData {
  QList<AttentionItem> attentionItems;                   // in the hub's order
  InsertionMap<QString, PaneStateProjection> briefings;  // tmux pane id -> projection

  bool operator==(const MachineHubData&) const = default;
};

struct MeshPane {
  QString connectionId;
  TmuxSession session;
  TmuxWindow window;
  TmuxPane pane;
  std::optional<SessionMeta> meta;
  std::optional<PaneStateProjection> projection;

  PaneRef ref() const { return {connectionId, pane.id}; }
  // The pane's activity, else the session's last use, its activity, its first
  // recording, else the epoch.
  QDateTime lastSeenAt() const;

  bool operator==(const MeshPane&) const = default;
};

struct PresentedSession {
  QString name;
  QList<MeshPane> panes;
  std::optional<SessionMeta> meta;

  // The latest lastSeenAt of its panes; without panes the metadata's times, else the epoch.
  QDateTime lastActivity() const;

  bool operator==(const PresentedSession&) const = default;
};

struct UnreadPaneEntry {
  PaneStateProjection projection;
  bool operator==(const UnreadPaneEntry&) const = default;
};

struct MachineState {
  QString connectionId;
  // None until a tree was received; an empty list is a tree without sessions.
  std::optional<QList<TmuxSession>> sessionTree;
  std::optional<TmuxCursor> cursor;
  MachineHubData hubData;
  InsertionMap<QString, SessionMeta> sessionMeta;
  std::optional<QDateTime> lastTreeFetch;
  MachineLiveness liveness = MachineLiveness::unknown;
  std::optional<qint64> lastHeartbeatMs;  // Unix milliseconds, as the hub reports it
  int activeCursorX = 0;
  int activeCursorY = 0;
  bool activeCursorVisible = true;
  // The last connect to its daemon found no route that answered, whatever the hub's
  // presence says; cleared by the next connect that gets through. Never persisted.
  bool daemonNotAnswering = false;

  bool isLive() const { return isLiveLiveness(liveness); }
  bool isOnline() const { return liveness == MachineLiveness::online; }
  std::optional<QString> currentTarget() const { return cursor ? cursor->paneId : std::nullopt; }

  // The records under the cursor, or null. Valid while this state lives.
  const TmuxSession* activeSession() const;
  const TmuxWindow* activeWindow() const;
  const TmuxPane* activePane() const;

  // Visits the panes in list order until `visit` returns false. Machines that are not
  // live have none; until a tree arrives the panes are built from the hub's briefings.
  void forEachPane(const std::function<bool(const MeshPane&)>& visit) const;
  QList<MeshPane> allPanes() const;
  QList<PresentedSession> presentedSessions() const;

  bool operator==(const MachineState&) const = default;
};

struct MeshState {
  InsertionMap<QString, MachineState> machines;

  // Null for an absent id. Valid while this state lives.
  const MachineState* machine(const QString& connectionId) const { return machines.find(connectionId); }
  const MachineState* operator[](const std::optional<QString>& connectionId) const {
    return connectionId ? machine(*connectionId) : nullptr;
  }

  // Every machine's panes, machines in map order; `visit` returns false to stop.
  void forEachPane(const std::function<bool(const MeshPane&)>& visit) const;
  QList<MeshPane> allPanes() const;
  // Projections marked unread, one per projection id, newest update first.
  QList<UnreadPaneEntry> unreadPanes() const;
  qsizetype unreadPaneCount() const { return unreadPanes().size(); }
  // Unseen items (oldest first), then those whose agent is busy, then seen ones.
  QList<AttentionItem> allAttentionItems() const;

  bool operator==(const MeshState&) const = default;
};

}  // namespace wendrake
