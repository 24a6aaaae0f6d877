/*
 * Reports the class of network from Qt's process-wide network information object. The port looks
 * that object up once at construction and turns its signals into stream events, computing the
 * class anew for each event or query. Without a backend the pointer stays null, queries answer
 * unknown and the stream stays silent.
 */
#include "asr_client/src/ports/connectivity_port.h"

#include <QNetworkInformation>
#include <QObject>

namespace wendrake::asr {
namespace {

// The same classes as the data-usage network probe.
NetworkClass classOf(const QNetworkInformation* info) {
  if (!info) return NetworkClass::unknown;
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Cellular: return NetworkClass::mobile;
    case QNetworkInformation::TransportMedium::WiFi: return NetworkClass::wifi;
    case QNetworkInformation::TransportMedium::Ethernet: return NetworkClass::ethernet;
    default: return NetworkClass::unknown;
  }
}

class SystemConnectivityPort final : public ConnectivityPort {
 public:
  SystemConnectivityPort() {
    // The instance is shared by the process, so a backend is loaded only if nobody has done so
    // yet.
    if (!QNetworkInformation::instance()) {
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium);
    }
    info_ = QNetworkInformation::instance();
    if (!info_) return;
    // Fires for either signal without comparing to the last class, so one network switch can yield
    // two events with the same value.
    auto notify = [this] { changes_.add(classOf(info_)); };
    QObject::connect(info_, &QNetworkInformation::reachabilityChanged, &context_, notify);
    QObject::connect(info_, &QNetworkInformation::transportMediumChanged, &context_, notify);
  }
  NetworkClass current() override { return classOf(info_); }
  Stream<NetworkClass>& changes() override { return changes_; }

 private:
  QNetworkInformation* info_ = nullptr;
  QObject context_;  // ends the connections with the port
  Stream<NetworkClass> changes_;
};

}  // namespace

const char* name(NetworkClass value) {
  // Indexed by the enum's value, so the order must match its declaration.
  static constexpr const char* kNames[] = {"vpn", "mobile", "wifi", "ethernet", "unknown"};
  return kNames[int(value)];
}

std::shared_ptr<ConnectivityPort> makeSystemConnectivityPort() { return std::make_shared<SystemConnectivityPort>(); }

}  // namespace wendrake::asr
