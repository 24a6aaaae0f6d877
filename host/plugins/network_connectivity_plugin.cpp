/*
 * Answers a one-off check and pushes later changes, both from the same snapshot of Qt's
 * process-wide network information object. Registration loads a backend first; only if that works
 * does it set the check handler and connect the change signals, and it reports the outcome to the
 * registrar either way.
 */
#include "host/plugins/network_connectivity_plugin.h"

#include <QNetworkInformation>

#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"

namespace wendrake {
namespace {

const char* reachabilityName(QNetworkInformation::Reachability reachability) {
  switch (reachability) {
    case QNetworkInformation::Reachability::Unknown: return "unknown";
    case QNetworkInformation::Reachability::Disconnected: return "disconnected";
    case QNetworkInformation::Reachability::Local: return "local";
    case QNetworkInformation::Reachability::Site: return "site";
    case QNetworkInformation::Reachability::Online: return "online";
  }
  // Reached only by a value outside the listed ones.
  return "unknown";
}

const char* transportName(QNetworkInformation::TransportMedium medium) {
  switch (medium) {
    case QNetworkInformation::TransportMedium::Unknown: return "unknown";
    case QNetworkInformation::TransportMedium::Ethernet: return "ethernet";
    case QNetworkInformation::TransportMedium::Cellular: return "cellular";
    case QNetworkInformation::TransportMedium::WiFi: return "wifi";
    case QNetworkInformation::TransportMedium::Bluetooth: return "bluetooth";
  }
  return "unknown";
}

ChannelValue snapshot() {
  const QNetworkInformation* info = QNetworkInformation::instance();
  // Without a loaded backend there is no instance; the map then keeps its three keys with neutral
  // values, so the shape stays the same.
  if (!info) return ChannelValue::Map{{"reachability", "unknown"}, {"transport", "unknown"}, {"metered", false}};
  return ChannelValue::Map{
      {"reachability", reachabilityName(info->reachability())},
      {"transport", transportName(info->transportMedium())},
      {"metered", info->isMetered()},
  };
}

QCoro::Task<MethodResult> answerConnectivity(MethodCall call) {
  if (call.method != QLatin1String("check")) co_return MethodResult::notImplemented();
  co_return MethodResult::success(snapshot());
}

}  // namespace

void registerNetworkConnectivityPlugin(PluginRegistrar& registrar) {
  // Loading comes before instance(), which is null until a backend is loaded. Only reachability is
  // asked for, so the chosen backend may leave the transport unknown.
  const bool available = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  QNetworkInformation* info = QNetworkInformation::instance();
  if (available && info) {
    Messenger* messenger = &registrar.messenger();
    const QString channel = pluginChannel(PluginKind::networkConnectivity);
    messenger->setMethodHandler(channel, answerConnectivity);
    const QString events = channel + QStringLiteral("/events");
    // The state is read when a signal fires. Each message carries all three values, so a move from
    // cable to WiFi that alters two of them can send two messages.
    auto changed = [messenger, events] { messenger->send(events, MethodCall{QStringLiteral("onChanged"), snapshot()}); };
    // The messenger is the context, so the relay ends with it.
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, messenger, changed);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, messenger, changed);
    QObject::connect(info, &QNetworkInformation::isMeteredChanged, messenger, changed);
  }
  registrar.registerPlugin(PluginKind::networkConnectivity, available && info);
}

}  // namespace wendrake
