#pragma once
// Making a link over one route endpoint: settle the current link, open the transport,
// wire the frame reader, run the "Auth" handshake, and give back a transport that a
// newer connect has overtaken.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_route_endpoint.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonClientImpl;
class DaemonDataTransport;

class DaemonConnector {
 public:
  explicit DaemonConnector(DaemonClientImpl& client) : d_(client) {}

  // True once authenticated. Never fails.
  QCoro::Task<bool> connectViaRouteEndpoint(QString token, DaemonRouteEndpoint endpoint,
                                            DaemonClient::IsCurrent isCurrent, Millis timeout,
                                            DaemonClient::TransportOpener openTransport = {});
  // The same once the connect gate lets this attempt through; false when the client went
  // away or the attempt stopped being current while it waited.
  QCoro::Task<bool> connectInTurn(QString token, DaemonRouteEndpoint endpoint, DaemonClient::IsCurrent isCurrent,
                                  Millis timeout, DaemonClient::TransportOpener openTransport = {});

  // A fresh frame reader for the transport of generation G, wired to the inbound
  // dispatch and to the link-loss handling. Also used when a parked transport is adopted.
  void attachReader(const std::shared_ptr<DaemonDataTransport>& transport, qint64 generation);

  void updateCapabilities(const daemon::AuthOk& reply);
  // Publishes the state, then a transport snapshot; an unchanged state publishes nothing.
  void setState(DaemonConnectionState next);

 private:
  DaemonClientImpl& d_;
};

}  // namespace wendrake
