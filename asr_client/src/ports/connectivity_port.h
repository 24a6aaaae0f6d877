#pragma once
// Network connectivity as the voice engine uses it: the current class of network
// (for outcome reports) and a notification on every change (to re-probe).

#include <memory>

#include "runtime/async/stream.h"

namespace wendrake::asr {

enum class NetworkClass { vpn, mobile, wifi, ethernet, unknown };
const char* name(NetworkClass value);

class ConnectivityPort {
 public:
  virtual ~ConnectivityPort() = default;
  virtual NetworkClass current() = 0;
  // One event per platform notification.
  virtual Stream<NetworkClass>& changes() = 0;
};

// QNetworkInformation when a backend loads; otherwise the class stays unknown and no
// change is ever reported (not an error).
std::shared_ptr<ConnectivityPort> makeSystemConnectivityPort();

}  // namespace wendrake::asr
