/*
 * Builds WorkListItem rows from three sources: a mesh pane, a resumable conversation and a visited
 * page. Each builder fills a fresh row field by field and passes it through WorkListItem::make.
 * For conversations the caller first derives lifecycle, attention and reachability with the
 * helpers at the end, then hands them in, so the builder itself does not read liveness. Nothing is
 * kept between calls.
 */
#include "app/services/work_list/work_list_source.h"

#include <cmath>

#include <QHash>

#include "app/models/mesh_state.h"
#include "app/models/resume_item.h"
#include "app/navigation/navigation_history.h"
#include "app/utils/optional_text.h"

namespace wendrake {
namespace {

// Blank text counts as no agent, but any other text is returned as it came, surrounding spaces
// included.
std::optional<QString> sourceAgentOf(const std::optional<QString>& agent) {
  if (!agent || agent->trimmed().isEmpty()) return std::nullopt;
  return agent;
}

// Lifecycle, attention and reachability all ask this one test, which keeps them in agreement about
// a strand that cannot be reached.
bool strandIsOffline(const QString& liveness) {
  return liveness == u"live_unreachable" || liveness == u"offline";
}

}  // namespace

WorkListItem workItemFromMeshPane(const MeshPane& pane, const MeshPaneRowInput& input) {
  const std::optional<PaneStateProjection>& projection = pane.projection;
  WorkListItem row;
  // This has the same form as the key forEachListedPane passes on, which lets a row id find its
  // entry in the targets table.
  row.id = input.connectionId + u':' + pane.pane.id;
  row.kind = WorkRowKind::pane;
  row.title = input.title;
  row.titleOriginal = input.titleOriginal;
  row.titleEmoji = input.titleEmoji;
  row.machine = input.machine;
  row.closing = input.closing;
  row.session = pane.session.name;
  row.cwd = pane.pane.currentPath;
  row.repo = repoFromPath(row.cwd);
  row.paneId = pane.pane.id;
  row.closeTarget = WorkCloseTarget{.paneId = pane.pane.id};
  row.agent = sourceAgentOf(pane.pane.agent);
  row.presence = input.focused ? WorkPresence::focused : WorkPresence::offScreen;
  // Unread is tested before ongoing work, so a pane with both shows as needing attention rather
  // than running.
  if (projection && projection->readState && projection->readState->unread) {
    row.attention = WorkAttention::needsYou;
  } else if (projection && projection->isAgentOngoing()) {
    row.attention = WorkAttention::running;
  } else {
    row.attention = WorkAttention::idle;
  }
  row.lifecycle = WorkLifecycle::live;
  row.machineReachable = true;
  row.lastActivity = pane.lastSeenAt().toMSecsSinceEpoch();
  if (projection) row.summary = trimmedOrNone(projection->summary);
  if (projection && projection->readState && projection->readState->latestReadAt) {
    // The read time arrives in seconds with a fraction and is rounded to whole milliseconds:
    // 12.3456 becomes 12345.6 and then 12346.
    row.lastReadAt = static_cast<qint64>(std::llround(*projection->readState->latestReadAt * 1000.0));
  }
  row.quiet = pane.pane.quiet;
  // This depends on row.agent being set above. A quiet pane with an agent is cleared, one without
  // is sleeping, and a blank agent name falls in the second case.
  row.quietReason = !row.quiet ? WorkQuietReason::none
                    : row.agent ? WorkQuietReason::cleared
                                : WorkQuietReason::sleeping;
  if (projection) {
    row.followups = projection->followups;
    // The prefix is the node of the projection, not the connection id used in row.id, so the two
    // keys can differ for one pane.
    row.paneKey = projection->node + u':' + pane.pane.id;
  }
  row.container = false;
  row.matched = true;
  return WorkListItem::make(std::move(row));
}

WorkListItem workItemFromResumeItem(const ResumeItem& item, WorkAttention attention, bool closing,
                                    WorkLifecycle lifecycle, bool machineReachable) {
  WorkListItem row;
  // An item without a row id falls back to its conversation id, with a prefix that marks the id as
  // made here.
  row.id = !item.rowId.isEmpty() ? item.rowId : QStringLiteral("cv:") + item.conversationId;
  row.kind = WorkRowKind::strand;
  row.title = item.title;
  row.machine = item.machine;
  row.session = item.sessionName.value_or(QStringLiteral("\u2014"));
  row.cwd = item.cwd;
  row.repo = repoFromPath(item.cwd);
  row.paneId = item.paneId;
  // The pane id is copied above in any case, but a close target is given only for a confirmed
  // pane. The dereference relies on confirmation implying that a pane id is present. The
  // conversation id goes along as the one expected there.
  if (item.paneIsConfirmed()) {
    row.closeTarget = WorkCloseTarget{.paneId = *item.paneId, .expectConversationId = item.conversationId};
  }
  row.agent = sourceAgentOf(item.agent);
  row.presence = WorkPresence::offScreen;
  row.attention = attention;
  row.lifecycle = lifecycle;
  row.machineReachable = machineReachable;
  row.closing = closing;
  row.lastActivity = item.lastActivityMs;
  const std::optional<QString> summary = trimmedOrNone(item.summary);
  // A summary that merely repeats the title is dropped; both sides are trimmed before the
  // comparison.
  if (summary && *summary != item.title.trimmed()) row.summary = summary;
  row.matched = item.kind != u"suggestion";
  return WorkListItem::make(std::move(row));
}

// A brief visit differs from a full one only in being quiet, with sleeping as the reason.
WorkListItem workItemFromVisit(const NavigationHistoryEntry& entry, bool brief) {
  WorkListItem row;
  row.id = QStringLiteral("visit:") + entry.stableKey();
  row.title = entry.title;
  row.kind = WorkRowKind::visit;
  row.presence = WorkPresence::offScreen;
  row.attention = WorkAttention::idle;
  row.lifecycle = WorkLifecycle::live;
  row.machineReachable = true;
  row.lastActivity = entry.visitedAt.toMSecsSinceEpoch();
  row.summary = entry.subtitle;
  row.quiet = brief;
  row.quietReason = brief ? WorkQuietReason::sleeping : WorkQuietReason::none;
  row.matched = true;
  return WorkListItem::make(std::move(row));
}

std::optional<QString> repoFromPath(const std::optional<QString>& path) {
  if (!path || path->isEmpty()) return std::nullopt;
  // The last segment that is not empty.
  qsizetype end = path->size();
  while (end > 0 && path->at(end - 1) == u'/') --end;
  if (end == 0) return std::nullopt;
  // For "/srv/app/" the loop moves end from 9 to 8, the slash is found at 4, and mid(5, 3) gives
  // "app". With no slash lastIndexOf returns -1 and the text from its start up to end is taken.
  const qsizetype slash = path->lastIndexOf(u'/', end - 1);
  return path->mid(slash + 1, end - slash - 1);
}

// Keys keep the case of the machine name, as the claim built in addStrandRows does. Items holding
// A:%1, A:%1 and B:%1 give just A:%1.
QSet<QString> contestedPanes(const std::vector<ResumeItem>& items) {
  QHash<QString, int> counts;
  for (const ResumeItem& item : items) {
    if (!item.paneId) continue;
    ++counts[item.machine + u':' + *item.paneId];
  }
  QSet<QString> out;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > 1) out.insert(it.key());
  }
  return out;
}

// A dormant strand still counts as live, and a liveness text not recognised here counts as closed.
WorkLifecycle lifecycleOfStrand(const ResumeItem& item) {
  if (item.liveness == u"live" || item.liveness == u"dormant") return WorkLifecycle::live;
  if (strandIsOffline(item.liveness)) return WorkLifecycle::unreachable;
  return WorkLifecycle::closed;
}

WorkAttention attentionOfStrand(const ResumeItem& item) {
  // Being offline overrides the feed section, so an unreachable strand does not ask for attention.
  if (strandIsOffline(item.liveness)) return WorkAttention::idle;
  switch (item.section()) {
    case WorkFeedSection::needsYou: return WorkAttention::needsYou;
    case WorkFeedSection::running: return WorkAttention::running;
    case WorkFeedSection::earlier: return WorkAttention::idle;
  }
  return WorkAttention::idle;
}

bool machineReachableOfStrand(const ResumeItem& item) { return !strandIsOffline(item.liveness); }

}  // namespace wendrake
