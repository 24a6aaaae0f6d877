#pragma once
// The outcome of a pane selection: ok, or failed with "no_connection" or "stale_select".

#include <optional>

#include <QString>

namespace wendrake {

struct PaneSelectResult {
  bool ok = true;
  std::optional<QString> reason;

  static PaneSelectResult success() { return {}; }
  static PaneSelectResult fail(QString why) { return PaneSelectResult{false, std::move(why)}; }
  // "PaneSelectResult(ok)" or "PaneSelectResult(fail: " + reason + ")".
  QString toString() const {
    return ok ? QStringLiteral("PaneSelectResult(ok)")
              : QStringLiteral("PaneSelectResult(fail: ") + reason.value_or(QString()) + u')';
  }
  bool operator==(const PaneSelectResult&) const = default;
};

}  // namespace wendrake
