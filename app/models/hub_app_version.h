#pragma once
// The application version the hub announces ("app_update"), and the check of the
// patch list that message may carry (nothing of it is kept).

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

// One element of "patches": texts and numbers under the known keys when present.
struct ApkPatchInfo {
  static RecordResult<ApkPatchInfo> fromJson(const Json& json);
  bool operator==(const ApkPatchInfo&) const = default;
};

struct HubAppVersion {
  int buildNumber = 0;
  QString version;

  // "buildNumber" must be a number (truncated) and "version" a text; the optional
  // keys ("changelog", "apkMd5", "apkSha256", "apkSize", "patches") are checked for
  // their types. Any mistyped or missing required value fails the whole message.
  static RecordResult<HubAppVersion> fromJson(const Json& json);

  bool operator==(const HubAppVersion&) const = default;
};

}  // namespace wendrake
