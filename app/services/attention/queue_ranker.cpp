/*
 * Boils the fleet's attention items down to one per pane and numbers them in order. The
 * constructor does all the work, filling the queue and a rank table together; the queries then
 * only read. The filter and best-pane queries walk the queue from the front, so their first match
 * is the best one, while rankOf goes through the table with the resolver's help.
 */
#include "app/services/attention/queue_ranker.h"

#include <QSet>

#include "app/models/mesh_state.h"

namespace wendrake {

AttentionQueueRanker::AttentionQueueRanker(const QList<AttentionItem>& items, PaneKeyResolver resolver)
    : resolver_(std::move(resolver)) {
  QSet<QString> seen;
  seen.reserve(items.size());
  // Room for two entries an item: its own id and its pane key.
  ranks_.reserve(items.size() * 2);
  // Many items share a machine: resolve each node and address once.
  QHash<QString, std::optional<QString>> connectionOfNode;
  for (const AttentionItem& item : items) {
    // The separator keeps node "ab" with address "c" apart from node "a" with address "bc".
    const QString node = item.node + QChar(0x1f) + item.nodeIp;
    auto resolved = connectionOfNode.constFind(node);
    if (resolved == connectionOfNode.cend()) {
      const std::optional<Connection> connection = resolver_.resolveConnection(item.node, item.nodeIp);
      // A machine that resolves to nothing is remembered too, so it is not looked up again for its
      // next item.
      resolved = connectionOfNode.insert(node, connection ? std::optional<QString>(connection->id) : std::nullopt);
    }
    const std::optional<QString>& connection = resolved.value();
    // Items of an unsaved machine are told apart by node name, yet get no pane key in the rank
    // table below.
    const QString key = (connection ? *connection : item.node) + QLatin1Char(':') + item.paneId;
    if (seen.contains(key)) continue;
    seen.insert(key);
    // The rank is taken before the item is appended, so skipped duplicates leave no gaps: panes A,
    // A, B get ranks 0 and 1 for A and B.
    const int rank = static_cast<int>(actionable_.size());
    actionable_.push_back(item);
    ranks_.insert(item.id, rank);
    if (connection) ranks_.insert(key, rank);
  }
}

AttentionQueueRanker::AttentionQueueRanker(const MeshState& fleet, PaneKeyResolver resolver)
    : AttentionQueueRanker(fleet.allAttentionItems(), std::move(resolver)) {}

QList<AttentionItem> AttentionQueueRanker::filter(const QString& connectionId,
                                                  const std::optional<QString>& sessionName,
                                                  std::optional<qint64> windowIndex) const {
  QList<AttentionItem> out;
  for (const AttentionItem& item : actionable_) {
    if (!resolver_.itemMatchesConnection(connectionId, item.node, item.nodeIp)) continue;
    if (sessionName && item.sessionName != *sessionName) continue;
    if (windowIndex && item.windowIndex != *windowIndex) continue;
    out.push_back(item);
  }
  return out;
}

std::optional<AttentionItem> AttentionQueueRanker::bestPaneForConnection(const QString& connectionId) const {
  for (const AttentionItem& item : actionable_) {
    if (resolver_.itemMatchesConnection(connectionId, item.node, item.nodeIp)) return item;
  }
  return std::nullopt;
}

std::optional<AttentionItem> AttentionQueueRanker::bestPaneForSession(const QString& connectionId,
                                                                      const QString& sessionName) const {
  // The filter keeps queue order, so the first item found has the lowest rank.
  const QList<AttentionItem> found = filter(connectionId, sessionName);
  if (found.isEmpty()) return std::nullopt;
  return found.first();
}

std::optional<AttentionItem> AttentionQueueRanker::bestPaneForWindow(const QString& connectionId,
                                                                     const QString& sessionName,
                                                                     qint64 windowIndex) const {
  const QList<AttentionItem> found = filter(connectionId, sessionName, windowIndex);
  if (found.isEmpty()) return std::nullopt;
  return found.first();
}

std::optional<int> AttentionQueueRanker::rankOf(const QString& connectionId, const QString& paneId) const {
  return resolver_.lookupRank(ranks_, connectionId, paneId);
}

// The fallback is a large number, so unranked panes sort behind queued ones in ascending order.
int AttentionQueueRanker::sortRank(const QString& connectionId, const QString& paneId) const {
  return rankOf(connectionId, paneId).value_or(kUnrankedPane);
}

std::optional<Connection> AttentionQueueRanker::connectionForItem(const AttentionItem& item) const {
  return resolver_.resolveConnection(item.node, item.nodeIp);
}

}  // namespace wendrake
