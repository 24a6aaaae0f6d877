#include <algorithm>

#include "app/services/session/session_recovery_rules.h"

#include <QRegularExpression>

#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"

namespace wendrake {

namespace {

std::optional<QString> recoveryRulesWindowPick(const TmuxWindow& window, const std::optional<QString>& avoid) {
  for (const TmuxPane& p : window.panes) {
    if (p.active && p.id != avoid) return p.id;
  }
  for (const TmuxPane& p : window.panes) {
    if (p.id != avoid) return p.id;
  }
  return std::nullopt;
}

std::optional<DaemonAttachTarget> recoveryRulesPickIn(const TmuxSession& session, const TmuxWindow& window,
                                                      const std::optional<QString>& avoid) {
  if (std::optional<QString> pane = recoveryRulesWindowPick(window, avoid)) {
    return DaemonAttachTarget{session.name, window.index, *pane};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DaemonAttachTarget> firstTreeAttachTarget(const MachineState* machine,
                                                        const std::optional<QString>& avoidPane,
                                                        const std::optional<QString>& sessionName,
                                                        std::optional<int> windowIndex) {
  if (!machine || !machine->sessionTree || machine->sessionTree->isEmpty()) return std::nullopt;
  const QList<TmuxSession>& tree = *machine->sessionTree;
  if (sessionName) {
    const auto named = std::find_if(tree.begin(), tree.end(), [&](const TmuxSession& s) { return s.name == *sessionName; });
    if (named != tree.end()) {
      std::optional<DaemonAttachTarget> pick;
      if (windowIndex) {
        for (const TmuxWindow& w : named->windows) {
          if (w.index == *windowIndex) {
            pick = recoveryRulesPickIn(*named, w, avoidPane);
            break;
          }
        }
      }
      if (!pick && !named->windows.isEmpty()) {
        const auto active = std::find_if(named->windows.begin(), named->windows.end(),
                                         [](const TmuxWindow& w) { return w.active; });
        pick = recoveryRulesPickIn(*named, active != named->windows.end() ? *active : named->windows.first(), avoidPane);
      }
      if (pick) return pick;
    }
  }
  for (const TmuxSession& s : tree) {
    for (const TmuxWindow& w : s.windows) {
      if (std::optional<DaemonAttachTarget> pick = recoveryRulesPickIn(s, w, avoidPane)) return pick;
    }
  }
  return std::nullopt;
}

std::optional<DaemonAttachTarget> resolveDaemonRecoveryTarget(const MachineState* machine,
                                                              const std::optional<QString>& focusedPane,
                                                              const std::optional<QString>& avoidPane,
                                                              const std::optional<AttachAttached>& attached) {
  if (machine && focusedPane && !focusedPane->isEmpty() && focusedPane != avoidPane && machine->sessionTree) {
    for (const TmuxSession& s : *machine->sessionTree) {
      for (const TmuxWindow& w : s.windows) {
        for (const TmuxPane& p : w.panes) {
          if (p.id == *focusedPane) return DaemonAttachTarget{s.name, w.index, p.id};
        }
      }
    }
  }
  const std::optional<TmuxCursor> cursor = machine ? machine->cursor : std::nullopt;
  if (machine && cursor && !cursor->session.isEmpty()) {
    if (const TmuxPane* active = machine->activePane()) {
      const bool otherThanAttached = !attached || attached->paneId != active->id;
      if (otherThanAttached && active->id != avoidPane) {
        return DaemonAttachTarget{cursor->session, cursor->windowIndex, active->id};
      }
    }
  }
  if (attached && !attached->paneId.isEmpty() && attached->paneId != avoidPane) {
    return DaemonAttachTarget{attached->session, attached->windowIndex, attached->paneId};
  }
  const std::optional<QString> cursorSession = cursor ? std::optional<QString>(cursor->session) : std::nullopt;
  const std::optional<int> cursorWindow = cursor ? std::optional<int>(cursor->windowIndex) : std::nullopt;
  if (std::optional<DaemonAttachTarget> first = firstTreeAttachTarget(machine, avoidPane, cursorSession, cursorWindow)) {
    return first;
  }
  if (cursor && cursor->paneId && !cursor->session.isEmpty() && cursor->paneId != avoidPane) {
    return DaemonAttachTarget{cursor->session, cursor->windowIndex, *cursor->paneId};
  }
  return std::nullopt;
}

Millis daemonRecoveryRetryDelay(int retryCount) {
  static constexpr Millis kDelays[] = {Millis(1000), Millis(2000), Millis(5000), Millis(10000)};
  return kDelays[std::clamp(retryCount, 0, 3)];
}

bool isNetworkChangeFlapping(std::optional<qint64> lastMs, qint64 nowMs) {
  if (!lastMs) return false;
  if (nowMs < *lastMs) return false;
  return nowMs - *lastMs < 15000;
}

bool isStaleDaemonPaneError(const std::optional<QString>& text) {
  const QString lower = text.value_or(QString()).toLower();
  for (const char* needle : {"can't find pane", "pane not found", "session not found", "window not found",
                             "capture-pane failed"}) {
    if (lower.contains(QLatin1String(needle))) return true;
  }
  return false;
}

std::optional<QString> paneIdInDaemonError(const QString& text) {
  static const QRegularExpression paneId(QStringLiteral("%\\d+"));
  const QRegularExpressionMatch match = paneId.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0);
}

std::optional<AttachAttached> sessionAttachedPane(const AttachState& attach) {
  if (const auto* a = std::get_if<AttachAttached>(&attach)) return *a;
  if (const auto* r = std::get_if<AttachResyncing>(&attach)) return r->previous;
  return std::nullopt;
}

}  // namespace wendrake
