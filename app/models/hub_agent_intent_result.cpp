#include "app/models/hub_agent_intent_result.h"

namespace wendrake {

RecordResult<HubAgentIntentResult> HubAgentIntentResult::fromJson(const Json& json) {
  RecordReader r(json);
  HubAgentIntentResult out;
  const Json* ok = r.present("ok");
  out.ok = ok && ok->is_boolean() && ok->get<bool>();
  const Json* relayed = r.present("relayed");
  out.relayed = relayed && relayed->is_boolean() && relayed->get<bool>();
  out.message = r.text("message", QStringLiteral("No response"));
  // "action" and "chatSync" are read only when they are objects, so any other value passes.
  for (const char* key : {"status", "conversationId", "traceId", "reason"}) r.expectText(key);
  return r.finish(std::move(out));
}

}  // namespace wendrake
