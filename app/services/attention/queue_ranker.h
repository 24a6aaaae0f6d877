#pragma once
// The attention queue in rank order: which panes ask for the user first. Built from
// the fleet's attention items and the saved connections; a plain value, a new
// ranker after each change of either. One queued item per pane (the first in the
// fleet's order); its rank is its position, 0 first.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/attention_item.h"
#include "app/services/hub/pane_key_resolver.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct MeshState;

// The sort rank of a pane that has no queued item.
inline constexpr int kUnrankedPane = 999999;

class AttentionQueueRanker {
 public:
  AttentionQueueRanker() = default;
  // `items` in the fleet's order (unseen oldest first, then busy, then seen).
  AttentionQueueRanker(const QList<AttentionItem>& items, PaneKeyResolver resolver);
  AttentionQueueRanker(const MeshState& fleet, PaneKeyResolver resolver);

  // The queue: the first attention item of every pane, in queue order.
  const QList<AttentionItem>& actionable() const { return actionable_; }
  const QList<AttentionItem>& actionableItems() const { return actionable_; }

  // The queued items of a saved connection, in queue order; with a session name and
  // a window index only those that carry exactly them (a window index alone matches
  // that window in any session).
  QList<AttentionItem> filter(const QString& connectionId, const std::optional<QString>& sessionName = std::nullopt,
                              std::optional<qint64> windowIndex = std::nullopt) const;
  std::optional<AttentionItem> bestPaneForConnection(const QString& connectionId) const;
  std::optional<AttentionItem> bestPaneForSession(const QString& connectionId, const QString& sessionName) const;
  std::optional<AttentionItem> bestPaneForWindow(const QString& connectionId, const QString& sessionName,
                                                 qint64 windowIndex) const;

  // The pane's rank, looked up under the connection id, then the names the hub may
  // give the machine; none for a connection that is not saved or a pane not queued.
  std::optional<int> rankOf(const QString& connectionId, const QString& paneId) const;
  // rankOf, or kUnrankedPane.
  int sortRank(const QString& connectionId, const QString& paneId) const;
  std::optional<Connection> connectionForItem(const AttentionItem& item) const;

  bool operator==(const AttentionQueueRanker& other) const {
    return actionable_ == other.actionable_ && resolver_ == other.resolver_;
  }

 private:
  QList<AttentionItem> actionable_;
  QHash<QString, int> ranks_;  // item id, and "<connection id>:<pane id>" -> rank
  PaneKeyResolver resolver_;
};

}  // namespace wendrake
