// The JSON reader on arbitrary text, as a hub frame or as an HTTP answer's body: what
// it accepts is copied, written back and handed to the readers of the hub's frames
// and answers, as the client's handlers do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/models/hub_conversation_event.h"
#include "app/models/hub_tree.h"
#include "app/models/pane_state_projection.h"
#include "runtime/json/json.h"

namespace {

using namespace wendrake;

void readPaneStates(const Json* list) {
  if (!list || !list->is_array()) return;
  for (const Json& entry : *list) (void)PaneStateProjection::fromJson(entry);
}

void readHubFrame(const Json& frame) {
  const std::optional<std::string> type = json::readString(frame, "type");
  if (!type) return;
  if (*type == "tree_snapshot") {
    (void)HubTreeSnapshot::fromJson(frame);
  } else if (*type == "conversation_event") {
    (void)HubConversationEvent::fromJson(frame);
  } else if (*type == "pane_state") {
    readPaneStates(json::readArray(frame, "pane_states"));
  }
}

// The hub's "/state" answer.
void readHttpBody(const Json& body) {
  if (const Json* tree = json::readObject(body, "tree_snapshot")) (void)HubTreeSnapshot::fromJson(*tree);
  readPaneStates(json::readArray(body, "pane_states"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool httpBody = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<Json> parsed = json::parse(text);
  if (!parsed) return 0;
  const Json copy = *parsed;
  (void)json::dump(copy);
  if (httpBody) {
    readHttpBody(copy);
  } else {
    readHubFrame(copy);
  }
  return 0;
}
