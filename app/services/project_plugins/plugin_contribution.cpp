/*
 * Turns the hub's contribution lists into groups by slot and unpacks a plugin's evaluation reply
 * into its raw report and those groups. Elements that do not build are skipped one by one, so a
 * bad contribution does not cost the others. Groups sit in a vector of pairs searched linearly,
 * which preserves the order in which slots first appeared.
 */
#include "app/services/project_plugins/plugin_contribution.h"

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

std::optional<ResolvedContribution> ResolvedContribution::fromJson(const Json& value) {
  std::optional<QString> pluginId = pj::text(value, "plugin_id");
  std::optional<QString> slot = pj::text(value, "slot");
  if (!pluginId || !slot) return std::nullopt;
  ResolvedContribution c;
  c.decoration = pj::record<PluginDecoration>(value, "decoration", PluginDecoration::fromJson);
  c.action = pj::record<PluginAction>(value, "action", PluginAction::fromJson);
  // One of the two is enough; a malformed decoration is simply dropped when the action builds.
  if (!c.decoration && !c.action) return std::nullopt;
  c.pluginId = std::move(*pluginId);
  c.slot = std::move(*slot);
  c.contributionId = pj::textOr(value, "contribution_id", QString());
  c.freshness = pj::textOr(value, "freshness", QStringLiteral("fresh"));
  return c;
}

// Finds the slot's list or adds an empty one at the end. Use the reference before asking for
// another slot: adding one can reallocate slots_ and leave it dangling.
std::vector<ResolvedContribution>& PluginContributions::slotList(const QString& slot) {
  for (Slot& s : slots_)
    if (s.first == slot) return s.second;
  slots_.push_back({slot, {}});
  return slots_.back().second;
}

void PluginContributions::append(ResolvedContribution contribution) {
  const QString slot = contribution.slot;
  slotList(slot).push_back(std::move(contribution));
}

PluginContributions PluginContributions::fromList(const Json& value) {
  PluginContributions out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    if (std::optional<ResolvedContribution> c = ResolvedContribution::fromJson(element)) out.append(std::move(*c));
  }
  return out;
}

// For example, {a: [1]} and {b: [2], a: [3]} merge to {a: [1, 3], b: [2]}. Duplicates are not
// removed.
PluginContributions PluginContributions::merged(const std::vector<PluginContributions>& parts) {
  PluginContributions out;
  for (const PluginContributions& part : parts) {
    for (const Slot& s : part.slots_) {
      std::vector<ResolvedContribution>& into = out.slotList(s.first);
      into.insert(into.end(), s.second.begin(), s.second.end());
    }
  }
  return out;
}

const std::vector<ResolvedContribution>& PluginContributions::forSlot(const QString& slot) const {
  // Static, so the reference returned for an absent slot outlives the call.
  static const std::vector<ResolvedContribution> kNone;
  for (const Slot& s : slots_)
    if (s.first == slot) return s.second;
  return kNone;
}

std::optional<PluginReport> PluginReport::fromReply(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  if (const Json* error = pj::find(reply, "error"); error && !error->is_null()) return std::nullopt;
  const Json* report = pj::find(reply, "report");
  if (!report || !report->is_object()) return std::nullopt;
  PluginReport out;
  out.report = *report;
  // Optional: without a "contributions" array the report still counts and just fills no slots.
  if (const Json* list = pj::find(reply, "contributions")) out.contributions = PluginContributions::fromList(*list);
  return out;
}

}  // namespace wendrake
