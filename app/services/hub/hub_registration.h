#pragma once
// "client_register" for the hub link: the access token travels inside it, never in
// the WebSocket request. While authentication restores it is retried every 500 ms
// until it goes out, by the retry or any other path;
// while the client identity has not loaded it waits for the identity and goes out
// as soon as that arrives on a still-open link.

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class HubLink;

inline constexpr Millis kHubRegisterRetry{500};

class HubRegistration {
 public:
  explicit HubRegistration(HubLink& link);
  HubRegistration(const HubRegistration&) = delete;
  HubRegistration& operator=(const HubRegistration&) = delete;

  // Follows the client identity from now on.
  void start();
  // True when "client_register" was handed to the send path.
  bool sendClientRegister(const QString& reason);
  void cancel();

  bool retryScheduled() const { return retryTimer_.isActive(); }
  bool awaitingIdentity() const { return awaitingIdentity_; }

 private:
  void onRetry();
  void onIdentityChanged(bool loaded);

  HubLink& link_;
  Timer retryTimer_;
  // The last attempt found no identity; the identity's arrival registers.
  bool awaitingIdentity_ = false;
  Subscription identitySub_;
};

}  // namespace wendrake
