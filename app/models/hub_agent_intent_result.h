#pragma once
// The hub's reply to an agent intent ("agent_intent_response").

#include <QString>

#include "app/models/json_type_error.h"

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
