#pragma once
// The attention queue in rank order: which panes ask for the user first. Built from
// the fleet's attention items and the saved connections; a plain value, a new
// ranker after each change of either.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/attention_item.h"
#include "app/services/hub/pane_key_resolver.h"
#include "runtime/providers/provider.h"

namespace wendrake {

inline constexpr int kUnrankedPane = 999999;

class AttentionQueueRanker {
 public:
  AttentionQueueRanker() = default;
  // `items` in the fleet's order (unseen oldest first, then busy, then seen); the
  // first item of each machine and pane is the actionable one.
  AttentionQueueRanker(const QList<AttentionItem>& items, PaneKeyResolver resolver);

  const QList<AttentionItem>& actionableItems() const { return actionable_; }
  // The pane's rank (0 first), looked up under the connection id, then the names the
  // hub may give the machine; kUnrankedPane when the pane has no item.
  int sortRank(const QString& connectionId, const QString& paneId) const;
  std::optional<AttentionItem> bestPaneForSession(const QString& connectionId, const QString& sessionName) const;
  std::optional<AttentionItem> bestPaneForConnection(const QString& connectionId) const;

  bool operator==(const AttentionQueueRanker& other) const {
    return actionable_ == other.actionable_ && resolver_ == other.resolver_;
  }

 private:
  QList<AttentionItem> actionable_;
  QList<QString> connectionOf_;  // the saved connection of each actionable item, empty when none
  QHash<QString, int> ranks_;    // "<connection id or hub node>:<pane id>" -> rank
  PaneKeyResolver resolver_;
};

extern Provider<AttentionQueueRanker> queueRankerProvider;

}  // namespace wendrake
