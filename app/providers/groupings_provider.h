#pragma once
// The user's custom groupings, read once from "wendrake_groupings_v1" shortly after
// first use (empty until then) and kept for the holder's life; nothing here writes
// them. A stored value that cannot be read gives no groupings and is left as it is.

#include <memory>
#include <vector>

#include "app/services/work_list/groupings.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

inline constexpr char kGroupingsKey[] = "wendrake_groupings_v1";

class GroupingsNotifier final : public Notifier<std::vector<Grouping>> {
 public:
  // Starts the load on the event loop and is empty until it publishes.
  explicit GroupingsNotifier(ProviderContainer& container);

  // Reads the stored list; runs once per holder.
  void _load();

 private:
  ProviderContainer& container_;
  bool loaded_ = false;
  std::unique_ptr<ScheduledCall> pendingLoad_;
};

extern NotifierProvider<GroupingsNotifier> groupingsProvider;

}  // namespace wendrake
