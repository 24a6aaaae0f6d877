/*
 * Recognises the client's own helper sessions, makes changed copies of session records and prints
 * tree records as text.
 */
#include "app/models/tmux_session.h"

namespace wendrake {
namespace {
QString tmuxSessionFlagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// A case-sensitive prefix test, so whatever follows the prefix does not matter.
bool isInternalWendrakeSession(QStringView sessionName) {
  return sessionName.startsWith(u"__wendrake_internal_lease__") || sessionName.startsWith(u"wendrake-mobile-");
}

QString TmuxPane::toText() const {
  return QStringLiteral("TmuxPane(%1: %2, %3x%4, active: %5)")
      .arg(index)
      .arg(id)
      .arg(width)
      .arg(height)
      .arg(tmuxSessionFlagText(active));
}

QString TmuxWindow::toText() const {
  return QStringLiteral("TmuxWindow(%1: %2, panes: %3, active: %4)")
      .arg(index)
      .arg(name)
      .arg(paneCount)
      .arg(tmuxSessionFlagText(active));
}

// Counts are not derived from the windows: an update that replaces the list must also pass
// matching counts.
TmuxSession TmuxSession::copyWith(Update update) const {
  TmuxSession next = *this;
  if (update.name) next.name = std::move(*update.name);
  if (update.windowCount) next.windowCount = *update.windowCount;
  if (update.totalPaneCount) next.totalPaneCount = *update.totalPaneCount;
  if (update.windows) next.windows = std::move(*update.windows);
  // The outer optional says whether to change the time, the inner one is the new value, so an
  // inner none clears it.
  if (update.lastActivity) next.lastActivity = *update.lastActivity;
  next.attached = false;
  return next;
}

QString TmuxSession::toText() const {
  return QStringLiteral("TmuxSession(%1, windows: %2, attached: %3)")
      .arg(name)
      .arg(windowCount)
      .arg(tmuxSessionFlagText(attached));
}

}  // namespace wendrake
