#pragma once
// One node the hub serves, as its "/nodes" lists it; the manual connection form
// offers them as choices for a connection's hub node name.

#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct HubNode {
  QString name;
  QString ip;
  QString user;

  bool operator==(const HubNode&) const = default;
};

// The "nodes" list of a "/nodes" answer: each object element is a node (absent,
// null or mistyped texts read as empty); other elements are skipped, and a missing
// or mistyped list is empty. Never fails.
std::vector<HubNode> parseHubNodes(const Json& answer);

}  // namespace wendrake
