#pragma once
// Remote file operations of one daemon connection: whether it can serve them now,
// waiting until it can, and the stat, listing and pane-folder requests, each retried
// a few times with back-off. Errors are values (DaemonResult); nothing here throws.

#include <functional>
#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class DaemonClient;

inline constexpr Millis kFileServiceEnsureTimeout{8000};
inline constexpr Millis kPaneCurrentPathTimeout{4000};
inline constexpr int kFileOpAttempts = 5;

class DaemonFileService {
 public:
  // `reconnect` is asked once per ensureAvailable() that finds the link down.
  explicit DaemonFileService(std::shared_ptr<DaemonClient> client, std::function<void()> reconnect = {});

  const std::shared_ptr<DaemonClient>& client() const { return client_; }
  // The daemon connection is authenticated now.
  bool isAvailable() const;
  // True once authenticated within `timeout`; false on time-out or a missing client.
  QCoro::Task<bool> ensureAvailable(Millis timeout = kFileServiceEnsureTimeout);

  QCoro::Task<DaemonResult<DaemonFileStatResult>> stat(QString path);
  QCoro::Task<DaemonResult<DaemonFileListResult>> list(QString path);
  // The pane's current folder, trimmed; an error when the command fails.
  QCoro::Task<DaemonResult<QString>> paneCurrentPath(QString tmuxTarget);

  // The pause before attempt `attempt` + 1 (attempt counts from 1).
  static Millis retryBackoff(int attempt);

 private:
  std::shared_ptr<DaemonClient> client_;
  std::function<void()> reconnect_;
};

// The file service on the shared daemon client, or null without one. Reconnecting
// goes through the session service's transport recovery.
extern Provider<std::shared_ptr<DaemonFileService>> daemonFileServiceProvider;

}  // namespace wendrake
