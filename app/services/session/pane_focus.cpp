/*
 * Decides whether a request to look at a pane may move a connection's focus, and keeps the outcome
 * as a map from connection to pane and cause. The notifier's focus() passes a changed request
 * through admitsFocusIntent(); an admitted one is published as a whole new map, a refused one ends
 * as a warning. The free functions only read the map they are given, so attach code can test a
 * pane against the focus without touching the notifier. Pointer age and telemetry come in through
 * the sinks, each of which may be empty.
 */
#include "app/services/session/pane_focus.h"

#include <QSet>

#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/telemetry/telemetry_service.h"

namespace wendrake {
namespace {

// The causes that may move a focus the connection already holds. "route-bind" is
// left out on purpose: binding the terminal screen's route must not steal the focus.
const QSet<QString>& paneFocusAdmittedCauses() {
  // Consulted only while a focus is held, so a cause missing here can still set a connection's
  // first focus. "canvas-cover" is missing because it is decided before the lookup.
  static const QSet<QString> causes = {
      QStringLiteral("router"),          QStringLiteral("deep-link"),
      QStringLiteral("deep-link-restore"), QStringLiteral("notification"),
      QStringLiteral("device-control"),  QStringLiteral("address-bar"),
      QStringLiteral("share-target"),    QStringLiteral("route-restore"),
      QStringLiteral("work-launch"),     QStringLiteral("resume-open"),
      QStringLiteral("tap"),             QStringLiteral("history"),
      QStringLiteral("session-selector"), QStringLiteral("create-pane-routine"),
      QStringLiteral("selector-pane"),   QStringLiteral("session-select"),
      QStringLiteral("window-select"),   QStringLiteral("session-switch-ranked"),
      QStringLiteral("window-switch-ranked"), QStringLiteral("queue-dock"),
      QStringLiteral("wall-focus"),
  };
  return causes;
}

}  // namespace

QString PaneFocusEntry::toText() const {
  return QStringLiteral("PaneFocusEntry(") + paneId + QStringLiteral(", cause: ") + cause + QLatin1Char(')');
}

bool admitsFocusIntent(const QString& cause, bool held, std::optional<qint64> msSincePointer) {
  if (!held) return true;
  // The canvas moves the focus only right after a real pointer event, never on its own.
  if (cause == QLatin1String("canvas-cover")) {
    // An unknown pointer age refuses. The limit is inclusive: 3000 ms passes, 3001 ms does not.
    return msSincePointer && *msSincePointer <= kCanvasCoverPointerWindowMs;
  }
  return paneFocusAdmittedCauses().contains(cause);
}

std::optional<QString> focusedPaneOf(const PaneFocusMap& focus, const QString& connectionId) {
  const auto it = focus.find(connectionId);
  if (it == focus.end()) return std::nullopt;
  return it->second.paneId;
}

bool focusAllowsAttach(const QString& connectionId, const PaneFocusMap& focus, const QString& paneId) {
  const std::optional<QString> focused = focusedPaneOf(focus, connectionId);
  return !focused || *focused == paneId;
}

std::optional<QString> attachConvergenceTarget(const QString& connectionId, const PaneFocusMap& focus,
                                               const QString& attachedPaneId) {
  // Empty means there is nothing to converge on: either no focus is held or the attach is already
  // on it.
  std::optional<QString> focused = focusedPaneOf(focus, connectionId);
  if (!focused || *focused == attachedPaneId) return std::nullopt;
  return focused;
}

PaneFocusSinks PaneFocusSinks::process() {
  return {
      .msSincePointer = [] { return PointerActivity::instance().msSincePointer(); },
      .pointerStamp = [] { return PointerActivity::instance().stamp(); },
      .warn = [](const QString& source, const QString& event,
                 const Json& ctx) { Telemetry::instance().warn(source, event, ctx); },
  };
}

PaneFocusNotifier::PaneFocusNotifier(PaneFocusSinks sinks) : sinks_(std::move(sinks)) {}

void PaneFocusNotifier::focus(const QString& cause, const QString& connectionId, const QString& paneId) {
  const PaneFocusMap& current = state();
  const auto held = current.find(connectionId);
  // Only an exact repeat stops here. The held pane named again with another cause still needs
  // admission: with "%3" held by "tap", a "route-bind" for "%3" is refused and warned about.
  if (held != current.end() && held->second.paneId == paneId && held->second.cause == cause) return;
  const std::optional<qint64> msSincePointer = sinks_.msSincePointer ? sinks_.msSincePointer() : std::nullopt;
  if (!admitsFocusIntent(cause, held != current.end(), msSincePointer)) {
    // Reading `held` is valid here because a refusal is possible only when the connection already
    // holds a focus.
    Json ctx{{"conn_id", connectionId.toStdString()},
             {"pane_id", paneId.toStdString()},
             {"cause", cause.toStdString()},
             {"held_by", held->second.paneId.toStdString()}};
    if (sinks_.pointerStamp) {
      const Json stamp = sinks_.pointerStamp();
      if (stamp.is_object()) {
        for (const auto& [key, value] : stamp.items()) ctx[key] = value;
      }
    }
    if (sinks_.warn) sinks_.warn(QStringLiteral("pane.focus"), QStringLiteral("intent_refused"), ctx);
    return;
  }
  // `current` refers to the live state, so the change is made on a copy and published in one step.
  PaneFocusMap next = current;
  next[connectionId] = PaneFocusEntry{paneId, cause};
  setState(std::move(next));
}

}  // namespace wendrake
