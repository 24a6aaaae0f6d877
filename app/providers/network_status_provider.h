#pragma once
// The device's network status as the screens read it: none until the monitor's status
// stream has said something, then online or offline (keepAlive).

#include <optional>

#include "app/services/network/network_monitor.h"
#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class NetworkStatusNotifier final : public Notifier<std::optional<NetworkStatus>> {
 public:
  // Follows `statusStream` until the notifier goes; a null stream leaves it unknown.
  explicit NetworkStatusNotifier(Stream<NetworkStatus>* statusStream);
  // What a status event publishes; equal values are not published again.
  void set(NetworkStatus status) { setState(status); }

 private:
  Subscription sub_;
};

extern NotifierProvider<NetworkStatusNotifier> networkStatusProvider;

}  // namespace wendrake
