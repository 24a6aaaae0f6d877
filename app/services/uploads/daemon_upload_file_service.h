#pragma once
// A dedicated daemon connection for one opening of the upload sheet, so that a long
// upload never competes with the terminal's own link. The client is connected on
// first use and closed exactly once by dispose(); a use after dispose fails.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class DaemonClient;
class ProviderContainer;

// Connects `client` for `connectionId`; `isCurrent` turns false once the handle is
// disposed. True when connected.
using DaemonUploadConnector =
    std::function<QCoro::Task<bool>(DaemonClient& client, QString connectionId, std::function<bool()> isCurrent)>;

class DaemonUploadFileServiceHandle {
 public:
  DaemonUploadFileServiceHandle(QString connectionId, DaemonUploadConnector connector);
  ~DaemonUploadFileServiceHandle();
  DaemonUploadFileServiceHandle(const DaemonUploadFileServiceHandle&) = delete;
  DaemonUploadFileServiceHandle& operator=(const DaemonUploadFileServiceHandle&) = delete;

  const QString& connectionId() const { return connectionId_; }
  // The dedicated client, connected on the first call (later calls share that
  // connect); none when the connect failed or the handle was disposed.
  QCoro::Task<std::shared_ptr<DaemonClient>> client();
  bool connected() const { return connected_; }
  bool disposed() const { return disposed_; }
  // How often dispose() actually closed the link (0 or 1).
  int closeCount() const { return closeCount_; }
  // Closes the link once; later calls do nothing.
  void dispose();

 private:
  QString connectionId_;
  DaemonUploadConnector connector_;
  std::shared_ptr<DaemonClient> client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool connectStarted_ = false;
  bool connected_ = false;
  bool disposed_ = false;
  int closeCount_ = 0;
};

class DaemonUploadFileServiceFactory {
 public:
  // `knownConnection` says whether an id names a saved connection.
  DaemonUploadFileServiceFactory(std::function<bool(const QString&)> knownConnection, DaemonUploadConnector connector);
  // A new handle, not connected yet. Raises std::runtime_error for an unknown connection.
  std::shared_ptr<DaemonUploadFileServiceHandle> create(const QString& connectionId) const;

 private:
  std::function<bool(const QString&)> knownConnection_;
  DaemonUploadConnector connector_;
};

// Connects over the machine's route plan with the session service's capability tokens.
DaemonUploadConnector routePlanUploadConnector(ProviderContainer& container);

}  // namespace wendrake
