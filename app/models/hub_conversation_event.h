#pragma once
// One event of an assistant conversation ("conversation_event").

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct HubConversationEvent {
  QString eventType;             // "event_type"
  Json data = Json::object();   // "data" when an object, else "payload" when an object

  static RecordResult<HubConversationEvent> fromJson(const Json& json);

  bool operator==(const HubConversationEvent&) const = default;
};

}  // namespace wendrake
