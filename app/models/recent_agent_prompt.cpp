/*
 * Reads a recent agent prompt from JSON, filling defaults, and checks the types of further members
 * whose values it does not keep.
 */
#include "app/models/recent_agent_prompt.h"

#include <cmath>

namespace wendrake {

RecordResult<RecentAgentPrompt> RecentAgentPrompt::fromJson(const Json& json) {
  RecordReader r(json);
  RecentAgentPrompt out;
  out.paneKey = r.optionalText("paneKey");
  out.text = r.text("text");
  out.source = r.text("source", QStringLiteral("unknown"));
  const double created = r.number("createdAt");
  // Tested first because casting NaN or infinity to an integer is undefined; 1700.9 becomes 1700.
  out.createdAt = std::isfinite(created) ? static_cast<qint64>(std::trunc(created)) : 0;
  for (const char* key : {"daemonId", "eventId", "conversationId", "path"}) r.expectText(key);
  r.expectNumber("seq");
  return r.finish(std::move(out));
}

}  // namespace wendrake
