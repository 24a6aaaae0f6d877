#pragma once
// One share as it reaches the app, from another application through the host's
// share channel or from the in-app picker, and the answer to staging one of its
// items. Reading is strict: a member of the wrong type fails the record.

#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct SharedDropItem {
  QString kind = QStringLiteral("file");  // "file" or "text"; other kinds are carried and ignored
  std::optional<QString> uri;             // a content address the sharing application grants
  std::optional<QString> localPath;       // a file already on this device
  std::optional<QString> text;
  std::optional<QString> subject;
  std::optional<QString> displayName;
  std::optional<QString> contentType;
  std::optional<qint64> sizeBytes;

  static RecordResult<SharedDropItem> fromJson(const Json& map);
  // The keys that are set, as the channel carries them.
  Json toJson() const;
  bool operator==(const SharedDropItem&) const = default;
};

struct SharedDropPayload {
  QString payloadId;
  QDateTime receivedAt;  // local time
  std::optional<QString> sourcePackage;
  std::vector<SharedDropItem> items;

  // None for a value that is not a map. A missing "payloadId" becomes "share-" and
  // the milliseconds now, a missing "receivedAt" (milliseconds) now.
  static RecordResult<std::optional<SharedDropPayload>> fromJson(const Json& value);
  // "receivedAt" in milliseconds since the epoch.
  Json toJson() const;
  bool operator==(const SharedDropPayload&) const = default;
};

struct StagedSharedDropItem {
  QString localPath;
  QString displayName = QStringLiteral("shared-file");
  std::optional<QString> contentType;

  static RecordResult<StagedSharedDropItem> fromJson(const Json& map);
  bool operator==(const StagedSharedDropItem&) const = default;
};

}  // namespace wendrake
