#pragma once
// The application's one shared DaemonClient with its transport pool (two parked
// transports, 90 s idle), fed the network epoch, the client identity and the accent;
// the pool empties on a network or identity change, and an account change also
// drops the parked links and the client's account data. Three holders expose the
// shared client's connection state, route status and transport snapshot.

#include <memory>

#include "app/services/daemon/daemon_records.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class DaemonClient;

// Built on first read (keepAlive); disposed with its pool when the provider goes.
extern Provider<std::shared_ptr<DaemonClient>> daemonClientProvider;

// Starts with the shared client's current value and follows its stream.
template <class T>
class DaemonClientStateNotifier : public Notifier<T> {
 public:
  // `owner` keeps the stream's client alive while the holder listens.
  DaemonClientStateNotifier(T initial, Stream<T>& stream, std::shared_ptr<void> owner = {})
      : Notifier<T>(std::move(initial)),
        owner_(std::move(owner)),
        subscription_(stream.listen([this](const T& next) { this->setState(next); })) {}

 private:
  std::shared_ptr<void> owner_;  // outlives the subscription
  Subscription subscription_;
};

extern NotifierProvider<DaemonClientStateNotifier<DaemonConnectionState>> daemonConnectionStateProvider;
extern NotifierProvider<DaemonClientStateNotifier<DaemonRouteStatus>> daemonRouteStatusProvider;
extern NotifierProvider<DaemonClientStateNotifier<DaemonTransportSnapshot>> daemonTransportSnapshotProvider;

// The shared client's pool parameters.
inline constexpr int kSharedPoolCapacity = 2;
inline constexpr Millis kSharedPoolIdleTtl{90000};

// The accent's primary colour as the six hex digits of its red, green and blue.
QString daemonAccentHex(qint64 argb);

}  // namespace wendrake
