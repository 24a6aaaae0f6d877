#pragma once
// The device's network as the client shares it: online or offline, the connectivity
// types of the last reading, and an epoch that rises with every reading after the
// first (every notification and every resample, even an unchanged one). Streams
// deliver on a later turn, after the state has changed.

#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/hub/hub_link_seams.h"
#include "app/services/network/connectivity_source.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class NetworkStatus { online, offline };

class DeviceNetworkMonitor final : public NetworkMonitor {
 public:
  using TelemetrySink = std::function<void(const QString& source, const QString& event, const Json& ctx)>;
  // Telemetry goes to Telemetry::instance() unless a sink is given.
  explicit DeviceNetworkMonitor(std::unique_ptr<ConnectivitySource> source, TelemetrySink telemetry = {});
  ~DeviceNetworkMonitor() override;

  // First reading, then the platform's notifications. Never raises.
  QCoro::Task<void> start();
  // A fresh reading, treated as a change. Never raises.
  QCoro::Task<void> resample();
  void stop();
  // stop, then the status and change streams end (no more events).
  void dispose();

  NetworkStatus status() const { return status_; }
  const QStringList& connectivity() const { return current_; }
  // The type names of the last reading joined with ",".
  QString networkSignature() const { return current_.join(QLatin1Char(',')); }
  Stream<NetworkStatus>& statusStream() { return statusStream_; }
  Stream<NetworkChange>& networkChangedStream() { return changes_; }

  std::optional<int> epoch() const override { return epoch_; }
  std::optional<QString> signature() const override {
    return epoch_ > 0 ? std::optional<QString>(networkSignature()) : std::nullopt;
  }
  Stream<NetworkChange>& changes() override { return changes_; }

 private:
  void _updateStatus(const QStringList& reading, bool initial);

  std::unique_ptr<ConnectivitySource> source_;
  TelemetrySink telemetry_;
  NetworkStatus status_ = NetworkStatus::online;
  QStringList current_;
  int epoch_ = 0;
  bool disposed_ = false;
  Stream<NetworkStatus> statusStream_;
  Stream<NetworkChange> changes_;
  Subscription platformSub_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
