#pragma once
// What the hub's plugins contribute to one project: resolved contributions, each
// aimed at one slot of the interface, grouped by slot in arrival order, and the
// report a plugin's evaluation answers with.

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "app/services/project_plugins/plugin_action.h"
#include "app/services/project_plugins/plugin_decoration.h"

namespace wendrake {

// The slots the client shows; a contribution of any other slot is kept but shown nowhere.
inline constexpr const char* kPluginSlotTerminalHeaderBadges = "terminal.header.badges";
inline constexpr const char* kPluginSlotTerminalContextActions = "terminal.context.actions";
inline constexpr const char* kPluginSlotWorkRowBadges = "work.row.badges";
inline constexpr const char* kPluginSlotWorkDetailActions = "work.detail.actions";
inline constexpr const char* kPluginSlotProjectSummary = "project.summary";

struct ResolvedContribution {
  QString pluginId;
  QString contributionId;
  QString slot;
  QString freshness;  // "fresh" by default
  std::optional<PluginDecoration> decoration;
  std::optional<PluginAction> action;

  bool isStale() const { return freshness != QLatin1String("fresh"); }
  // Needs text "plugin_id" and "slot" and a decoration or an action that builds.
  static std::optional<ResolvedContribution> fromJson(const Json& value);
  bool operator==(const ResolvedContribution&) const = default;
};

class PluginContributions {
 public:
  using Slot = std::pair<QString, std::vector<ResolvedContribution>>;

  // A JSON array of contributions; anything else gives no slots.
  static PluginContributions fromList(const Json& value);
  // Each input in order, each of its slots in its order, appended to the same slot.
  static PluginContributions merged(const std::vector<PluginContributions>& parts);

  // The slot's contributions in arrival order; empty for an absent slot.
  const std::vector<ResolvedContribution>& forSlot(const QString& slot) const;
  // Slots in order of first appearance.
  const std::vector<Slot>& bySlot() const { return slots_; }
  bool empty() const { return slots_.empty(); }

  void append(ResolvedContribution contribution);
  bool operator==(const PluginContributions&) const = default;

 private:
  std::vector<ResolvedContribution>& slotList(const QString& slot);
  std::vector<Slot> slots_;
};

struct PluginReport {
  Json report = Json::object();  // kept verbatim: every action of the plugin sends it back
  PluginContributions contributions;

  // A reply object without a non-null "error" whose "report" is an object, else none.
  static std::optional<PluginReport> fromReply(const Json& reply);
  bool operator==(const PluginReport&) const = default;
};

}  // namespace wendrake
