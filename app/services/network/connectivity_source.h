#pragma once
// Where the network monitor reads the device's connectivity: a reading is the ordered
// list of connectivity type names ("wifi", "ethernet", "mobile", "vpn", "bluetooth",
// "other", "none"). Tests script their own source.

#include <memory>

#include <QStringList>
#include <qcoro/qcorotask.h>

#include "runtime/async/stream.h"

namespace wendrake {

class ConnectivitySource {
 public:
  virtual ~ConnectivitySource() = default;
  // Raises when the platform cannot be read.
  virtual QCoro::Task<QStringList> current() = 0;
  // One reading per platform notification.
  virtual Stream<QStringList>& changes() = 0;
};

// QNetworkInformation's transport medium when a backend loads (["none"] while
// disconnected); otherwise the kinds of the up interfaces, or ["other"], and no
// notifications.
std::unique_ptr<ConnectivitySource> makePlatformConnectivitySource();

}  // namespace wendrake
