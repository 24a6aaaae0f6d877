#pragma once
// A dedicated daemon connection for transfers (an upload sheet, a download, a remote
// folder browse), so that a long transfer never competes with the terminal's own
// link. The handle owns a client with its own connection id and a file service on
// it; the service connects the client lazily (one connect in flight, shared by
// every operation that waits) and records each chunk window's throughput. dispose()
// closes the client once, at once or when a connect in flight has settled.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"

namespace wendrake {

class AuthNotifier;
class DaemonClient;
class DaemonFileService;
class DaemonRoutePlanner;
class NetworkMonitor;
class RouteThroughputRecorder;
struct DaemonRouteAttempt;

// Connects `client` for the saved connection `connectionId` (the client carries
// its dedicated id); `isCurrent` turns false once the handle is disposed. True when
// connected.
using DaemonUploadConnector =
    std::function<QCoro::Task<bool>(DaemonClient& client, QString connectionId, std::function<bool()> isCurrent)>;
// A flushed chunk window of the dedicated client `dedicatedId`.
using DaemonUploadThroughput =
    std::function<void(const QString& dedicatedId, const QString& route, qint64 bytes, qint64 elapsedMs)>;

struct DaemonUploadHandleState;

class DaemonUploadFileServiceHandle {
 public:
  DaemonUploadFileServiceHandle(QString connectionId, DaemonUploadConnector connector,
                                DaemonUploadThroughput onThroughput = {});
  ~DaemonUploadFileServiceHandle();
  DaemonUploadFileServiceHandle(const DaemonUploadFileServiceHandle&) = delete;
  DaemonUploadFileServiceHandle& operator=(const DaemonUploadFileServiceHandle&) = delete;

  const QString& connectionId() const;
  // "<saved id>:file-upload:<ms since the epoch>".
  const QString& dedicatedId() const;
  // The route the dedicated client's link currently uses; none before it connected.
  std::optional<QString> routeName() const;
  // The file service on the dedicated client; its operations connect it when needed.
  const std::shared_ptr<DaemonFileService>& service() const { return service_; }
  // The dedicated client once connected (connecting it when needed, sharing a
  // connect in flight); none when the connect failed or the handle was disposed.
  QCoro::Task<std::shared_ptr<DaemonClient>> client();
  bool connected() const;
  bool disposed() const;
  // How often the client was actually closed (0 or 1).
  int closeCount() const;
  // Closes the link once; later calls do nothing.
  void dispose();

 private:
  std::shared_ptr<DaemonUploadHandleState> state_;
  std::shared_ptr<DaemonFileService> service_;
};

class DaemonUploadFileServiceFactory {
 public:
  // `knownConnection` says whether an id names a saved connection.
  DaemonUploadFileServiceFactory(std::function<bool(const QString&)> knownConnection, DaemonUploadConnector connector,
                                 DaemonUploadThroughput onThroughput = {});
  // A new handle, not connected yet. Raises std::runtime_error ("Connection not
  // found: <id>") for an unknown connection, before any client is made.
  std::shared_ptr<DaemonUploadFileServiceHandle> create(const QString& connectionId) const;

 private:
  std::function<bool(const QString&)> knownConnection_;
  DaemonUploadConnector connector_;
  DaemonUploadThroughput onThroughput_;
};

// Connecting over the machine's route plan, its routes ordered by the throughput
// measured on this network, and recording the windows the connection carried, with
// the "file.daemon_route" log lines.
struct DaemonUploadRouting {
  DaemonUploadConnector connector;
  DaemonUploadThroughput onThroughput;
};
// What the route-plan connector reads of the holders beside it, each when a connect
// or a window needs it.
struct DaemonUploadRouteDeps {
  std::function<AuthNotifier&()> auth;
  std::function<std::optional<Connection>(const QString& connectionId)> connectionById;
  std::function<std::shared_ptr<DaemonRoutePlanner>()> planner;
  // The client id of this installation; none before the identity has loaded.
  std::function<std::optional<QString>()> clientId;
  std::function<NetworkMonitor*()> networkMonitor;
  std::function<std::shared_ptr<RouteThroughputRecorder>()> throughput;
  std::function<std::optional<QString>()> workspaceId;
  // The daemon token of one route attempt, for the selected workspace.
  using TokenFor = std::function<QCoro::Task<QString>(const DaemonRouteAttempt&)>;
  std::function<TokenFor(std::optional<QString> workspaceId)> tokenFor;
};
DaemonUploadRouting routePlanUploadRouting(DaemonUploadRouteDeps deps);

}  // namespace wendrake
