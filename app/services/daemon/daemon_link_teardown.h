#pragma once
// How a link ends: disconnect() is the orderly teardown that closes the transport and
// completes the pending requests; handleDisconnect() reacts to a transport that failed,
// closed or went silent, marks the client disconnected and tells its owner, and leaves
// the cleanup to the owner's next disconnect or connect.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonLinkTeardown {
 public:
  static constexpr Millis kCleanupBound{2000};

  explicit DaemonLinkTeardown(DaemonClientImpl& client) : d_(client) {}

  // `caller` names who asked, for the diagnostics. Never fails.
  QCoro::Task<void> disconnect(QString caller);
  // Hands the authenticated transport to the pool instead of closing it; false (and
  // nothing changed) without a pool or an authenticated transport.
  QCoro::Task<bool> parkActiveTransport();
  // Ignored (with a log line) for any generation but the current one.
  void handleDisconnect(qint64 generation, const QString& reason, const std::optional<QString>& error = std::nullopt);

 private:
  DaemonClientImpl& d_;
};

}  // namespace wendrake
