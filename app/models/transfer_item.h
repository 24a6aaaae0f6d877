#pragma once
// One row of the transfers list: a download of the queue, or a file upload or file
// drop that the operation journal tracks.

#include <optional>

#include <QString>

#include "app/models/local_micros.h"

namespace wendrake {

enum class TransferDirection { upload, download };
enum class TransferStatus { queued, active, completed, failed, blocked, uncertain };

struct TransferItem {
  QString id;
  TransferDirection direction = TransferDirection::download;
  TransferStatus status = TransferStatus::queued;
  QString title;
  QString connectionId;
  std::optional<double> progress;  // none: nothing measured
  qint64 totalBytes = 0;
  std::optional<QString> detail;
  std::optional<QString> localPath;
  LocalMicros updatedAt;
  bool canCancel = false;
  bool canRetry = false;
  bool canOpen = false;
  bool canDismiss = false;
  bool operator==(const TransferItem&) const = default;
};

}  // namespace wendrake
