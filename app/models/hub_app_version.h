#pragma once
// The application version the hub announces ("app_update").

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct HubAppVersion {
  int buildNumber = 0;
  QString version;

  // "buildNumber" must be a whole number and "version" a text when present.
  static RecordResult<HubAppVersion> fromJson(const Json& json);

  bool operator==(const HubAppVersion&) const = default;
};

}  // namespace wendrake
