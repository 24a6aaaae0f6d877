#pragma once
// The hub's answer to a plugin action. "ok" succeeded and "timeout" ran out on the
// hub; any other outcome text is shown as it stands.

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct PluginActionOutcome {
  QString outcome = QStringLiteral("failed");
  QString output;
  bool truncated = false;
  bool reportInvalidated = false;

  bool ok() const { return outcome == QLatin1String("ok"); }
  // What an action that could not be run, or whose answer could not be read, gives.
  static PluginActionOutcome failed() { return {}; }
  // Never fails: every member has a default.
  static PluginActionOutcome fromJson(const Json& value);
  bool operator==(const PluginActionOutcome&) const = default;
};

}  // namespace wendrake
