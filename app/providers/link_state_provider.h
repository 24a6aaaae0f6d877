#pragma once
// The link condition the link indicator shows, written by the terminal screen.

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

// In rising severity after `changing`: the link control reads the position.
enum class LinkCondition { ready, changing, inputLimited, slow, reconnecting, unavailable };
// "LinkCondition.ready", ...
QString linkConditionText(LinkCondition condition);

struct LinkState {
  LinkCondition condition = LinkCondition::changing;
  int queued = 0;  // pending user operations of the pane
  bool viaCloudUnexpectedly = false;
  int latencyMs = 0;

  LinkState withSegments(int queuedCount, bool viaCloud) const {
    return LinkState{condition, queuedCount, viaCloud, latencyMs};
  }
  // "LinkState(LinkCondition.slow, queued: 3, viaCloudUnexpectedly: true, 900ms)".
  QString toText() const;
  bool operator==(const LinkState&) const = default;
};

size_t qHash(const LinkState& state, size_t seed = 0) noexcept;

// A plain value holder; the terminal screen publishes only changed values and puts
// the initial one back when it stops being presented.
class LinkStateNotifier final : public Notifier<LinkState> {
 public:
  void set(LinkState next) { setState(next); }
};

extern NotifierProvider<LinkStateNotifier> linkStateProvider;

}  // namespace wendrake
