#pragma once
// What a pane resize of the session service answers: the daemon's own result, or a
// local refusal ("daemon-unavailable", "daemon-attach-target-mismatch",
// "daemon-attach-pending", "daemon-projection-unsupported") with applied false.

#include <optional>

#include <QString>

namespace wendrake {

struct DaemonViewportResizeResult;

struct ViewportResizeResult {
  bool applied = false;
  std::optional<qint64> actualCols;
  std::optional<qint64> actualRows;
  std::optional<QString> reason;
  std::optional<QString> leaseId;
  std::optional<qint64> expiresAt;
  std::optional<QString> ownerAccountId;
  std::optional<QString> ownerDeviceId;
  std::optional<QString> ownerUsername;
  std::optional<qint64> anchorRowsFromBottom;

  bool operator==(const ViewportResizeResult&) const = default;

  static ViewportResizeResult refused(QString why) {
    ViewportResizeResult r;
    r.reason = std::move(why);
    return r;
  }
  static ViewportResizeResult fromDaemon(const DaemonViewportResizeResult& daemon);
};

}  // namespace wendrake
