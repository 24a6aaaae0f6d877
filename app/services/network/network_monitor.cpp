#include "app/services/network/network_monitor.h"

#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/microtask.h"

namespace wendrake {

DeviceNetworkMonitor::DeviceNetworkMonitor(std::unique_ptr<ConnectivitySource> source, TelemetrySink telemetry)
    : source_(std::move(source)), telemetry_(std::move(telemetry)) {
  if (!telemetry_) {
    telemetry_ = [](const QString& s, const QString& e, const Json& ctx) { Telemetry::instance().info(s, e, ctx); };
  }
}

DeviceNetworkMonitor::~DeviceNetworkMonitor() { *alive_ = false; }

QCoro::Task<void> DeviceNetworkMonitor::start() {
  std::weak_ptr<bool> alive = alive_;
  std::optional<QStringList> first;
  try {
    first = co_await source_->current();
  } catch (...) {
  }
  if (alive.expired() || disposed_) co_return;
  if (first) {
    current_ = *first;
    epoch_ += 1;
    _updateStatus(*first, true);
  }
  platformSub_ = source_->changes().listen([this](const QStringList& reading) { _updateStatus(reading, false); });
}

QCoro::Task<void> DeviceNetworkMonitor::resample() {
  std::weak_ptr<bool> alive = alive_;
  std::optional<QStringList> reading;
  try {
    reading = co_await source_->current();
  } catch (...) {
  }
  if (alive.expired() || disposed_ || !reading) co_return;
  _updateStatus(*reading, false);
}

void DeviceNetworkMonitor::stop() { platformSub_.cancel(); }

void DeviceNetworkMonitor::dispose() {
  stop();
  disposed_ = true;
}

void DeviceNetworkMonitor::_updateStatus(const QStringList& reading, bool initial) {
  const bool typeChanged = reading != current_;
  const QStringList previous = current_;
  current_ = reading;
  std::weak_ptr<bool> alive = alive_;
  if (!initial) {
    epoch_ += 1;
    telemetry_(QStringLiteral("network.type"), QStringLiteral("changed"),
               Json{{"from", json::toStd(previous.join(QLatin1Char(',')))},
                    {"to", json::toStd(reading.join(QLatin1Char(',')))},
                    {"type_changed", typeChanged},
                    {"epoch", epoch_}});
    scheduleMicrotask([this, alive] {
      if (!alive.expired() && !disposed_) changes_.add(NetworkChange{});
    });
  }
  bool online = false;
  for (const QString& t : reading) online = online || t != u"none";
  const NetworkStatus next = online ? NetworkStatus::online : NetworkStatus::offline;
  if (next != status_) {
    status_ = next;
    scheduleMicrotask([this, alive, next] {
      if (!alive.expired() && !disposed_) statusStream_.add(next);
    });
  }
}

}  // namespace wendrake
