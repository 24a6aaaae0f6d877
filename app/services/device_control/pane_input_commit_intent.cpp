#include "app/services/device_control/pane_input_commit_intent.h"

#include "runtime/clock/clock.h"

namespace wendrake {

QString PaneInputCommitIntentNotifier::request(const QString& text, bool pressEnter,
                                               std::optional<PaneInputCommitTarget> target) {
  const QString id = QStringLiteral("commit-%1-%2").arg(Clock::current().wallMillis()).arg(++serial_);
  setState(std::make_shared<const PaneInputCommitIntent>(
      PaneInputCommitIntent{.requestId = id, .text = text, .pressEnter = pressEnter, .target = std::move(target)}));
  return id;
}

bool PaneInputCommitIntentNotifier::take(const std::shared_ptr<const PaneInputCommitIntent>& intent) {
  if (!intent || state() != intent) return false;
  setState(nullptr);
  taken_.add(intent->requestId);
  return true;
}

}  // namespace wendrake
