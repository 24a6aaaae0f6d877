/*
 * Turns the saved connections and the mesh state into sorted value records, and derives from them
 * what the grid and its table show. buildMachineEntries finds the live panes of a machine first,
 * uses them to tier its projects, then sorts panes, projects and machines in turn. flattenPanes
 * points into that result and sortPanes orders the pointers, so the entries must stay in place
 * while rows are in use. The account functions both read the active machine ids, one for a
 * comparison key and one to narrow the connections. Time is passed in as `nowMs`, never read from
 * a clock here.
 */
#include "app/screens/command_grid/machine_entries.h"

#include <algorithm>
#include <vector>

#include "app/services/attention/queue_ranker.h"
#include "app/services/auth/account_machine_scope.h"
#include "app/utils/relative_age.h"

namespace wendrake {
namespace {

constexpr qint64 kMinuteSeconds = 60;
constexpr qint64 kHourSeconds = 60 * kMinuteSeconds;
constexpr qint64 kDaySeconds = 24 * kHourSeconds;

// A pane is live through either of two sources, and the set merges a pane found by both. Busy
// attention counts only with a timestamp and only while fresh: 1799 s old is live, 1800 s is not.
// An ongoing briefing counts without an age check here.
QSet<QString> livePanes(const MachineState& machine, double nowSeconds) {
  QSet<QString> live;
  for (const AttentionItem& item : machine.hubData.attentionItems) {
    if (item.agentState != QStringLiteral("busy") || !item.agentStateAt) continue;
    if (nowSeconds - *item.agentStateAt < kLivePaneBusySeconds) live.insert(item.paneId);
  }
  for (auto it = machine.hubData.briefings.begin(); it != machine.hubData.briefings.end(); ++it) {
    if (it->second.isAgentOngoing()) live.insert(it->first);
  }
  return live;
}

// The smaller tier value comes first, then the name regardless of case. Connection times decide
// only when both projects have a valid one; otherwise neither precedes the other and the stable
// sort keeps their incoming order.
bool projectBefore(const SessionGroup& a, const SessionGroup& b) {
  if (a.tier != b.tier) return a.tier < b.tier;
  const QString an = a.name.toLower();
  const QString bn = b.name.toLower();
  if (an != bn) return an < bn;
  if (a.meta && b.meta && a.meta->connectedAt.isValid() && b.meta->connectedAt.isValid())
    return a.meta->connectedAt < b.meta->connectedAt;
  return false;
}

// Sorts pairs of rank and original index, then moves the panes into place. A lower rank comes
// first; within a rank the tmux-active pane leads, then window and pane index decide.
void sortSessionPanes(QList<MeshPane>& panes, const QString& connectionId, const AttentionQueueRanker& ranker) {
  // The rank is looked up once per pane, not once per comparison.
  std::vector<std::pair<int, qsizetype>> keyed;
  keyed.reserve(static_cast<std::size_t>(panes.size()));
  for (qsizetype i = 0; i < panes.size(); ++i) keyed.emplace_back(ranker.sortRank(connectionId, panes[i].pane.id), i);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    const MeshPane& a = panes[x.second];
    const MeshPane& b = panes[y.second];
    if (a.pane.active != b.pane.active) return a.pane.active;
    if (a.window.index != b.window.index) return a.window.index < b.window.index;
    return a.pane.index < b.pane.index;
  });
  QList<MeshPane> sorted;
  sorted.reserve(panes.size());
  // Moving has to wait until the sort is done, because the comparison reads `panes`. Each index
  // occurs once, so no pane is moved from twice.
  for (const auto& [rank, index] : keyed) sorted.push_back(std::move(panes[index]));
  panes = std::move(sorted);
}

}  // namespace

// False both without sessions and when every session is metadata-only.
bool MachineEntry::hasPanes() const {
  return std::any_of(sessions.begin(), sessions.end(), [](const SessionGroup& s) { return !s.panes.isEmpty(); });
}

ActivityTier activityTierFor(const QDateTime& lastActivity, qint64 nowMs) {
  // The division drops the fraction, so 59,999 ms is 59 s and still active now, while 60,000 ms is
  // 60 s and recent.
  const qint64 elapsed = (nowMs - lastActivity.toMSecsSinceEpoch()) / 1000;
  if (elapsed < kMinuteSeconds) return ActivityTier::activeNow;
  if (elapsed < kHourSeconds) return ActivityTier::recent;
  if (elapsed < kDaySeconds) return ActivityTier::today;
  return ActivityTier::earlier;
}

QString activityTierLabel(ActivityTier tier) {
  switch (tier) {
    case ActivityTier::activeNow: return QStringLiteral("Active now");
    case ActivityTier::recent: return QStringLiteral("Recent");
    case ActivityTier::today: return QStringLiteral("Today");
    case ActivityTier::earlier: break;
  }
  return QStringLiteral("Earlier");
}

QList<MachineEntry> buildMachineEntries(const QList<Connection>& connections, const MeshState& mesh,
                                        const AttentionQueueRanker& ranker, qint64 nowMs) {
  const double nowSeconds = static_cast<double>(nowMs) / 1000.0;
  QList<MachineEntry> entries;
  entries.reserve(connections.size());
  for (const Connection& connection : connections) {
    MachineEntry entry;
    entry.connection = connection;
    // A connection without a machine state still gets an entry, with no tree, no sessions and no
    // last activity.
    if (const MachineState* machine = mesh.machine(connection.id)) {
      entry.hasTree = machine->sessionTree.has_value();
      entry.livePaneIds = livePanes(*machine, nowSeconds);
      for (PresentedSession& presented : machine->presentedSessions()) {
        SessionGroup group;
        group.name = presented.name;
        // Asked for before `meta` and `panes` are moved out of the presented session, so that it
        // sees the session whole.
        group.lastActivity = presented.lastActivity();
        group.meta = std::move(presented.meta);
        group.panes = std::move(presented.panes);
        const bool live = std::any_of(group.panes.begin(), group.panes.end(), [&](const MeshPane& p) {
          return entry.livePaneIds.contains(p.pane.id);
        });
        // A live pane overrides the clock: a project last active three hours ago would be today,
        // but with an agent at work it is active now. This is why livePaneIds is filled before the
        // loop.
        group.tier = live ? ActivityTier::activeNow : activityTierFor(group.lastActivity, nowMs);
        sortSessionPanes(group.panes, connection.id, ranker);
        entry.sessions.push_back(std::move(group));
      }
      std::stable_sort(entry.sessions.begin(), entry.sessions.end(), projectBefore);
      // All groups are scanned because the first is not always the newest: a live project leads by
      // tier even when its last activity is old.
      for (const SessionGroup& group : entry.sessions) {
        if (!entry.lastActivity || group.lastActivity > *entry.lastActivity) entry.lastActivity = group.lastActivity;
      }
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const MachineEntry& a, const MachineEntry& b) {
    // `lastActivity` is set as soon as there is one project, so having a value here means having
    // projects.
    if (a.lastActivity.has_value() != b.lastActivity.has_value()) return a.lastActivity.has_value();
    return a.connection.name.toLower() < b.connection.name.toLower();
  });
  return entries;
}

// Yields a string that changes when the accessible machines do. Ids m2 and m1 give the status name
// followed by ":m1|m2"; without ids the loading and error flags take their place, so those states
// have different keys too.
QString accountAccessKey(AuthStatus status, const AsyncValue<std::optional<AccountInfo>>& account) {
  const AccountInfo* record = account.dataOrNull() && account.dataOrNull()->has_value() ? &**account.dataOrNull()
                                                                                        : nullptr;
  const std::optional<QSet<QString>> ids = activeAccountMachineIds(record);
  const QString name = authStatusName(status);
  if (!ids || ids->isEmpty()) {
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return name + QStringLiteral(":loading=") + flag(account.isLoading()) + QStringLiteral(":error=") +
           flag(account.hasError());
  }
  QStringList sorted(ids->begin(), ids->end());
  // A QSet has no fixed iteration order; unsorted, the same ids could give different keys.
  sorted.sort();
  return name + QLatin1Char(':') + sorted.join(QLatin1Char('|'));
}

QList<Connection> accountScopedConnections(const QList<Connection>& saved,
                                           const AsyncValue<std::optional<AccountInfo>>& account) {
  const AccountInfo* record = account.dataOrNull() && account.dataOrNull()->has_value() ? &**account.dataOrNull()
                                                                                        : nullptr;
  const std::optional<QSet<QString>> ids = activeAccountMachineIds(record);
  // No record and a record without active ids end alike, in an empty list and not in the
  // unfiltered one.
  if (!ids || ids->isEmpty()) return {};
  const std::vector<Connection> all(saved.begin(), saved.end());
  const std::vector<Connection> scoped = filterConnectionsForMachineIds(all, *ids);
  return QList<Connection>(scoped.begin(), scoped.end());
}

// Rows come out by machine, project and pane in the entries' own order, which sortPanes then keeps
// for ties. A project without panes adds no row.
QList<FlatPane> flattenPanes(const QList<MachineEntry>& entries) {
  QList<FlatPane> out;
  for (const MachineEntry& entry : entries) {
    for (const SessionGroup& session : entry.sessions) {
      for (const MeshPane& pane : session.panes) out.push_back({&pane, &entry.connection, &session});
    }
  }
  return out;
}

QList<FlatPane> sortPanes(QList<FlatPane> panes, SortColumn column, bool ascending) {
  auto less = [column](const FlatPane& a, const FlatPane& b) {
    switch (column) {
      case SortColumn::command:
        // A pane without a command sorts as an empty string, so it comes first when ascending.
        // Text is compared with case, unlike the machine and project names above.
        return a.pane->pane.currentCommand.value_or(QString()) < b.pane->pane.currentCommand.value_or(QString());
      case SortColumn::session: return a.pane->session.name < b.pane->session.name;
      case SortColumn::window: return a.pane->window.name < b.pane->window.name;
      case SortColumn::lastActive: break;
    }
    return a.pane->lastSeenAt() < b.pane->lastSeenAt();
  };
  if (ascending) {
    std::stable_sort(panes.begin(), panes.end(), less);
  } else {
    // Swapping the arguments, rather than reversing an ascending result, keeps ties in their
    // incoming order: bash A, bash B, vim becomes vim, bash A, bash B.
    std::stable_sort(panes.begin(), panes.end(), [&](const FlatPane& a, const FlatPane& b) { return less(b, a); });
  }
  return panes;
}

// Changes both of the caller's values in place. From session ascending, choosing lastActive gives
// descending, and choosing it again gives ascending.
void selectSortColumn(SortColumn column, SortColumn& current, bool& ascending) {
  if (column == current) {
    ascending = !ascending;
    return;
  }
  current = column;
  ascending = column != SortColumn::lastActive;
}

// With base B, both "/t.png" and "t.png" become B/t.png. A blank URL would give just B and a
// slash; gridThumbnailForSession skips those beforehand.
QString gridAbsoluteHubUrl(const QString& httpBase, const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://"))) return trimmed;
  if (trimmed.startsWith(QLatin1Char('/'))) return httpBase + trimmed;
  return httpBase + QLatin1Char('/') + trimmed;
}

// The machine's own thumbnail wins even over a newer one elsewhere; the other machines are
// searched only when it has none. The lambda carries `best` from one machine to the next, so the
// fallback finds the newest of all.
std::optional<SessionThumbnailProjection> gridThumbnailForSession(const QString& connectionId, const MeshState& mesh,
                                                                  const QString& sessionName) {
  auto newestIn = [&sessionName](const MachineState& machine, std::optional<SessionThumbnailProjection>& best) {
    for (const auto& [paneId, projection] : machine.hubData.briefings) {
      if (projection.sessionName != sessionName || !projection.sessionThumbnail) continue;
      if (projection.sessionThumbnail->url.trimmed().isEmpty()) continue;
      if (!best || projection.sessionThumbnail->updatedAt > best->updatedAt) best = projection.sessionThumbnail;
    }
  };
  std::optional<SessionThumbnailProjection> best;
  if (const MachineState* own = mesh.machine(connectionId)) newestIn(*own, best);
  if (best) return best;
  for (const auto& [id, machine] : mesh.machines) newestIn(machine, best);
  return best;
}

QString gridShortAge(const QDateTime& time, qint64 nowMs) {
  return formatRelativeAge(nowMs, time.toMSecsSinceEpoch(), kRelativeAgeTerminal);
}

QString gridCompactAge(const QDateTime& time, qint64 nowMs) {
  return formatRelativeAge(nowMs, time.toMSecsSinceEpoch(), kRelativeAgeTile);
}

}  // namespace wendrake
