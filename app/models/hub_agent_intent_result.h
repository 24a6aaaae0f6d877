#pragma once
// The hub's reply to an agent intent ("agent_intent_response").

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct HubAgentIntentResult {
  bool ok = false;
  QString message = QStringLiteral("No response");
  bool relayed = false;

  // "ok" and "relayed" count only when they are the boolean true.
  static RecordResult<HubAgentIntentResult> fromJson(const Json& json);

  bool operator==(const HubAgentIntentResult&) const = default;
};

}  // namespace wendrake
