#include "app/services/attention/queue_ranker.h"

#include <QSet>

#include "app/providers/fleet_view_providers.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

AttentionQueueRanker::AttentionQueueRanker(const QList<AttentionItem>& items, PaneKeyResolver resolver)
    : resolver_(std::move(resolver)) {
  QSet<QString> seen;
  for (const AttentionItem& item : items) {
    if (item.paneId.isEmpty()) continue;
    const std::optional<Connection> connection = resolver_.resolveConnection(item.node, item.nodeIp);
    const QString owner = connection ? connection->id : item.node;
    const QString key = owner + QLatin1Char(':') + item.paneId;
    if (seen.contains(key)) continue;
    seen.insert(key);
    const int rank = static_cast<int>(actionable_.size());
    actionable_.push_back(item);
    connectionOf_.push_back(connection ? connection->id : QString());
    ranks_.insert(key, rank);
    if (!item.node.isEmpty()) ranks_.insert(item.node + QLatin1Char(':') + item.paneId, rank);
  }
}

int AttentionQueueRanker::sortRank(const QString& connectionId, const QString& paneId) const {
  return resolver_.lookupRank(ranks_, connectionId, paneId).value_or(kUnrankedPane);
}

std::optional<AttentionItem> AttentionQueueRanker::bestPaneForSession(const QString& connectionId,
                                                                      const QString& sessionName) const {
  for (qsizetype i = 0; i < actionable_.size(); ++i) {
    if (connectionOf_[i] == connectionId && actionable_[i].sessionName == sessionName) return actionable_[i];
  }
  return std::nullopt;
}

std::optional<AttentionItem> AttentionQueueRanker::bestPaneForConnection(const QString& connectionId) const {
  for (qsizetype i = 0; i < actionable_.size(); ++i) {
    if (connectionOf_[i] == connectionId) return actionable_[i];
  }
  return std::nullopt;
}

Provider<AttentionQueueRanker> queueRankerProvider("queueRanker", [](Ref& ref) {
  return AttentionQueueRanker(ref.watch(allAttentionItemsProvider), ref.watch(paneKeyResolverProvider));
});

}  // namespace wendrake
