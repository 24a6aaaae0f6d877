#include "app/models/hub_conversation_event.h"

namespace wendrake {

RecordResult<HubConversationEvent> HubConversationEvent::fromJson(const Json& json) {
  RecordReader r(json);
  HubConversationEvent out;
  out.eventType = r.text("event_type");
  if (const Json* data = r.present("data"); data && data->is_object()) {
    out.data = *data;
  } else if (const Json* payload = r.present("payload"); payload && payload->is_object()) {
    out.data = *payload;
  }
  return r.finish(std::move(out));
}

}  // namespace wendrake
