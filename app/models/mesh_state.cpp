#include "app/models/mesh_state.h"

#include <algorithm>
#include <cmath>

#include <QSet>

#include "app/models/iso_date_time.h"
#include "app/models/mesh_pane_sight.h"
#include "app/models/tmux_session.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

// Made once and in UTC: a local-time value reads the time zone on every conversion,
// and rows of panes never seen ask for it thousands of times per rebuild.
QDateTime epoch() {
  static const QDateTime zero = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  return zero;
}

Json optionalDateJson(const std::optional<QDateTime>& value) {
  return value ? Json(json::toStd(toIso8601(*value))) : Json(nullptr);
}

bool isIsolationWindow(const TmuxWindow& window) { return window.name == QStringView(kIsolationWindowName); }

// Projections grouped the way a tree would hold them, for machines whose tree is unknown.
QList<TmuxSession> sessionsFromBriefings(const InsertionMap<QString, PaneStateProjection>& briefings) {
  struct WindowGroup {
    qint64 index;
    QList<const PaneStateProjection*> projections;
  };
  struct SessionGroup {
    QString name;
    QList<WindowGroup> windows;
  };
  QList<SessionGroup> groups;
  for (const auto& entry : briefings) {
    const auto& projection = entry.second;
    if (isInternalWendrakeSession(projection.sessionName)) continue;
    auto session = std::find_if(groups.begin(), groups.end(),
                                [&](const SessionGroup& g) { return g.name == projection.sessionName; });
    if (session == groups.end()) {
      groups.push_back({projection.sessionName, {}});
      session = groups.end() - 1;
    }
    auto window = std::find_if(session->windows.begin(), session->windows.end(),
                               [&](const WindowGroup& w) { return w.index == projection.windowIndex; });
    if (window == session->windows.end()) {
      session->windows.push_back({projection.windowIndex, {}});
      window = session->windows.end() - 1;
    }
    window->projections.push_back(&projection);
  }

  QList<TmuxSession> sessions;
  for (const auto& group : groups) {
    TmuxSession session{.name = group.name, .windowCount = int(group.windows.size())};
    for (const auto& windowGroup : group.windows) {
      TmuxWindow window{.index = int(windowGroup.index),
                        .name = QStringLiteral("%1:%2").arg(group.name).arg(windowGroup.index),
                        .active = windowGroup.index == 0,
                        .paneCount = int(windowGroup.projections.size())};
      for (qsizetype i = 0; i < windowGroup.projections.size(); ++i) {
        const PaneStateProjection& p = *windowGroup.projections[i];
        window.panes.push_back(TmuxPane{
            .index = int(i),
            .id = p.paneId,
            .active = i == 0,
            .currentCommand = p.command,
            .title = p.title,
            .width = 80,
            .height = 24,
            .lastActivity = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(p.updatedAt * 1000.0))),
        });
      }
      session.totalPaneCount += window.paneCount;
      session.windows.push_back(std::move(window));
    }
    sessions.push_back(std::move(session));
  }
  return sessions;
}

}  // namespace

Json SessionMeta::toJson() const {
  Json out = Json::object();
  out["sessionName"] = json::toStd(sessionName);
  out["windowCount"] = windowCount;
  out["totalPaneCount"] = totalPaneCount;
  out["isAttached"] = isAttached;
  out["lastAccessedAt"] = optionalDateJson(lastAccessedAt);
  out["lastWindowIndex"] = lastWindowIndex ? Json(*lastWindowIndex) : Json(nullptr);
  out["lastPaneId"] = lastPaneId ? Json(json::toStd(*lastPaneId)) : Json(nullptr);
  out["connectedAt"] = json::toStd(toIso8601(connectedAt));
  return out;
}

RecordResult<SessionMeta> SessionMeta::fromJson(const Json& json) {
  RecordReader r(json);
  SessionMeta meta{.sessionName = r.requiredText("sessionName")};
  const QString connected = r.requiredText("connectedAt");
  meta.windowCount = int(r.optionalInteger("windowCount").value_or(0));
  meta.totalPaneCount = int(r.optionalInteger("totalPaneCount").value_or(0));
  meta.isAttached = r.boolean("isAttached");
  if (auto index = r.optionalInteger("lastWindowIndex")) meta.lastWindowIndex = int(*index);
  meta.lastPaneId = r.optionalText("lastPaneId");
  if (auto accessed = r.optionalText("lastAccessedAt")) {
    meta.lastAccessedAt = r.parsed("lastAccessedAt", *accessed, "date-time", parseIso8601);
  }
  meta.connectedAt = r.parsed("connectedAt", connected, "date-time", parseIso8601).value_or(QDateTime());
  return r.finish(std::move(meta));
}

QDateTime MeshPane::lastSeenAt() const {
  if (pane.lastActivity) return *pane.lastActivity;
  if (meta && meta->lastAccessedAt) return *meta->lastAccessedAt;
  if (session.lastActivity) return *session.lastActivity;
  if (meta) return meta->connectedAt;
  return epoch();
}

QDateTime PresentedSession::lastActivity() const {
  if (!panes.isEmpty()) {
    QDateTime latest = panes.first().lastSeenAt();
    for (qsizetype i = 1; i < panes.size(); ++i) {
      const QDateTime seen = panes[i].lastSeenAt();
      if (seen > latest) latest = seen;
    }
    return latest;
  }
  if (meta && meta->lastAccessedAt) return *meta->lastAccessedAt;
  if (meta) return meta->connectedAt;
  return epoch();
}

const TmuxSession* MachineState::activeSession() const {
  if (!cursor || !sessionTree) return nullptr;
  for (const auto& s : *sessionTree) {
    if (s.name == cursor->session) return &s;
  }
  return nullptr;
}

const TmuxWindow* MachineState::activeWindow() const {
  const TmuxSession* session = activeSession();
  if (!session) return nullptr;
  for (const auto& w : session->windows) {
    if (w.index == cursor->windowIndex) return &w;
  }
  return nullptr;
}

const TmuxPane* MachineState::activePane() const {
  const TmuxWindow* window = activeWindow();
  if (!window || !cursor->paneId) return nullptr;
  for (const auto& p : window->panes) {
    if (p.id == *cursor->paneId) return &p;
  }
  return nullptr;
}

void forEachPaneSight(const MachineState& machine, const std::function<bool(const MeshPaneSight&)>& visit) {
  QList<TmuxSession> kept;
  forEachPaneSight(machine, kept, visit);
}

void forEachPaneSight(const MachineState& machine, QList<TmuxSession>& kept,
                      const std::function<bool(const MeshPaneSight&)>& visit) {
  if (!machine.isLive()) return;
  // The hub's pane descriptions stand in only until a tree arrives: a tree without
  // sessions is the machine's answer, and the hub may go on describing the panes of a
  // tmux server that ended.
  const bool fromTree = machine.sessionTree.has_value();
  kept = fromTree ? *machine.sessionTree : sessionsFromBriefings(machine.hubData.briefings);
  const QList<TmuxSession>& sessions = std::as_const(kept);
  for (const auto& session : sessions) {
    if (fromTree && isInternalWendrakeSession(session.name)) continue;
    const SessionMeta* meta = machine.sessionMeta.find(session.name);
    for (const auto& window : session.windows) {
      if (fromTree && isIsolationWindow(window)) continue;
      for (const auto& pane : window.panes) {
        if (!visit(MeshPaneSight{session, window, pane, meta, machine.hubData.briefings.find(pane.id)})) return;
      }
    }
  }
}

namespace {

// The pane as the mesh hands it out: a copy of what was seen, on its machine.
MeshPane meshPaneOf(const QString& connectionId, const MeshPaneSight& seen) {
  return MeshPane{connectionId, seen.session, seen.window, seen.pane,
                  seen.meta ? std::optional<SessionMeta>(*seen.meta) : std::nullopt,
                  seen.projection ? std::optional<PaneStateProjection>(*seen.projection) : std::nullopt};
}

// Every pane that `holder` (a machine or the whole mesh) visits, in its order.
template <class Holder>
QList<MeshPane> allPanesOf(const Holder& holder) {
  QList<MeshPane> out;
  holder.forEachPane([&out](const MeshPane& p) {
    out.push_back(p);
    return true;
  });
  return out;
}

}  // namespace

void MachineState::forEachPane(const std::function<bool(const MeshPane&)>& visit) const {
  forEachPaneSight(*this, [&](const MeshPaneSight& seen) {
    return visit(meshPaneOf(connectionId, seen));
  });
}

QList<MeshPane> MachineState::allPanes() const { return allPanesOf(*this); }

QList<PresentedSession> MachineState::presentedSessions() const {
  QList<PresentedSession> out;
  if (!isLive()) return out;
  auto groupOf = [&out](const QString& name) -> PresentedSession* {
    for (auto& g : out) {
      if (g.name == name) return &g;
    }
    return nullptr;
  };
  // The panes of a session come one after the other: the last group is tried first.
  qsizetype last = -1;
  forEachPaneSight(*this, [&](const MeshPaneSight& seen) {
    if (last < 0 || out[last].name != seen.session.name) {
      PresentedSession* group = groupOf(seen.session.name);
      if (!group) {
        out.push_back(PresentedSession{.name = seen.session.name});
        group = &out.last();
      }
      last = group - out.data();
    }
    out[last].panes.push_back(meshPaneOf(connectionId, seen));
    return true;
  });
  for (const auto& [name, meta] : sessionMeta) {
    if (groupOf(name) || isInternalWendrakeSession(name)) continue;
    out.push_back(PresentedSession{.name = name});
  }
  for (auto& group : out) {
    if (const SessionMeta* meta = sessionMeta.find(group.name)) group.meta = *meta;
  }
  return out;
}

void MeshState::forEachPane(const std::function<bool(const MeshPane&)>& visit) const {
  bool stopped = false;
  for (const auto& [id, machine] : machines) {
    machine.forEachPane([&](const MeshPane& p) {
      stopped = !visit(p);
      return !stopped;
    });
    if (stopped) return;
  }
}

QList<MeshPane> MeshState::allPanes() const { return allPanesOf(*this); }

QList<UnreadPaneEntry> MeshState::unreadPanes() const {
  QList<UnreadPaneEntry> out;
  QSet<QString> taken;
  for (const auto& [connectionId, machine] : machines) {
    for (const auto& [paneKey, projection] : machine.hubData.briefings) {
      if (!projection.readState || !projection.readState->unread) continue;
      const QString key = projection.id.isEmpty() ? connectionId + QLatin1Char(':') + paneKey : projection.id;
      if (taken.contains(key)) continue;
      taken.insert(key);
      out.push_back(UnreadPaneEntry{projection});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const UnreadPaneEntry& a, const UnreadPaneEntry& b) {
    return a.projection.updatedAt > b.projection.updatedAt;
  });
  return out;
}

QList<AttentionItem> MeshState::allAttentionItems() const {
  QList<AttentionItem> unseen;
  QList<AttentionItem> busy;
  QList<AttentionItem> seen;
  QSet<QString> ids;
  const double nowSeconds = double(Clock::current().wallMillis()) / 1000.0;
  for (const auto& [connectionId, machine] : machines) {
    for (const auto& item : machine.hubData.attentionItems) {
      if (ids.contains(item.id)) continue;
      ids.insert(item.id);
      if (item.seenAt) {
        seen.push_back(item);
      } else if (item.isAgentBusy(nowSeconds)) {
        busy.push_back(item);
      } else {
        unseen.push_back(item);
      }
    }
  }
  auto byTime = [](const AttentionItem& a, const AttentionItem& b) { return a.timestamp < b.timestamp; };
  std::stable_sort(unseen.begin(), unseen.end(), byTime);
  std::stable_sort(busy.begin(), busy.end(), byTime);
  std::stable_sort(seen.begin(), seen.end(), [](const AttentionItem& a, const AttentionItem& b) { return *a.seenAt < *b.seenAt; });
  return unseen + busy + seen;
}

}  // namespace wendrake
