#pragma once
// This installation's identity toward the hub, fixed for the process once loaded.

#include <QString>

namespace wendrake {

struct ClientIdentity {
  QString clientId;    // a random UUID version 4, without braces
  QString clientName;  // the host name unless the stored value says otherwise
  bool operator==(const ClientIdentity&) const = default;
};

}  // namespace wendrake
