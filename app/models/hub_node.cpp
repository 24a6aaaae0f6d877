#include "app/models/hub_node.h"

namespace wendrake {

std::vector<HubNode> parseHubNodes(const Json& answer) {
  std::vector<HubNode> nodes;
  if (!answer.is_object()) return nodes;
  auto list = answer.find("nodes");
  if (list == answer.end() || !list->is_array()) return nodes;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    // "port" is listed too; the client does not keep it.
    nodes.push_back(HubNode{.name = json::readQString(element, "name").value_or(QString()),
                            .ip = json::readQString(element, "ip").value_or(QString()),
                            .user = json::readQString(element, "user").value_or(QString())});
  }
  return nodes;
}

}  // namespace wendrake
