/*
 * Reads the hub's answer with a default for each member, so one without a text "outcome" counts as
 * failed and only a literal true sets a flag.
 */
#include "app/services/project_plugins/plugin_action_outcome.h"

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

PluginActionOutcome PluginActionOutcome::fromJson(const Json& value) {
  PluginActionOutcome o;
  o.outcome = pj::textOr(value, "outcome", QStringLiteral("failed"));
  o.output = pj::textOr(value, "output", QString());
  o.truncated = pj::strictFlag(value, "truncated");
  o.reportInvalidated = pj::strictFlag(value, "report_invalidated");
  return o;
}

}  // namespace wendrake
