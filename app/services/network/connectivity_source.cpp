#include "app/services/network/connectivity_source.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>

namespace wendrake {

namespace {

QStringList connectivityFromInterfaces() {
  QStringList types;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
        flags.testFlag(QNetworkInterface::IsLoopBack)) {
      continue;
    }
    QString name;
    switch (iface.type()) {
      case QNetworkInterface::Wifi: name = QStringLiteral("wifi"); break;
      case QNetworkInterface::Ethernet: name = QStringLiteral("ethernet"); break;
      case QNetworkInterface::Phonet:
      case QNetworkInterface::Ieee80216: name = QStringLiteral("mobile"); break;
      default: name = QStringLiteral("other"); break;
    }
    if (!types.contains(name)) types << name;
  }
  if (types.isEmpty()) types << QStringLiteral("other");
  return types;
}

QStringList connectivityFromInformation(const QNetworkInformation& info) {
  if (info.reachability() == QNetworkInformation::Reachability::Disconnected) return {QStringLiteral("none")};
  switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi: return {QStringLiteral("wifi")};
    case QNetworkInformation::TransportMedium::Ethernet: return {QStringLiteral("ethernet")};
    case QNetworkInformation::TransportMedium::Cellular: return {QStringLiteral("mobile")};
    case QNetworkInformation::TransportMedium::Bluetooth: return {QStringLiteral("bluetooth")};
    default: return {QStringLiteral("other")};
  }
}

class PlatformConnectivitySource final : public ConnectivitySource {
 public:
  PlatformConnectivitySource() {
    if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
    info_ = QNetworkInformation::instance();
    if (!info_) return;
    auto notify = [this] { changes_.add(connectivityFromInformation(*info_)); };
    QObject::connect(info_, &QNetworkInformation::reachabilityChanged, &context_, notify);
    QObject::connect(info_, &QNetworkInformation::transportMediumChanged, &context_, notify);
  }

  QCoro::Task<QStringList> current() override {
    co_return info_ ? connectivityFromInformation(*info_) : connectivityFromInterfaces();
  }
  Stream<QStringList>& changes() override { return changes_; }

 private:
  QNetworkInformation* info_ = nullptr;
  QObject context_;  // ends the connections with the source
  Stream<QStringList> changes_;
};

}  // namespace

std::unique_ptr<ConnectivitySource> makePlatformConnectivitySource() {
  return std::make_unique<PlatformConnectivitySource>();
}

}  // namespace wendrake
