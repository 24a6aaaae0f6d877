#include "app/services/tmux/tmux_commands.h"

#include <cstdlib>

#include "runtime/core/log.h"

namespace wendrake {
namespace {

bool tmuxCommandHasControl(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return true;
  }
  return false;
}

// Builds "<head><quoted argument><tail>", or none (logged) when the argument is refused.
std::optional<QString> tmuxCommandWith(const char* builder, const QString& head, const QString& argument,
                                       const QString& tail = QString()) {
  const std::optional<QString> quoted = TmuxCommands::quoteArgument(argument);
  if (!quoted) {
    consoleLog(u"tmux", QStringLiteral("%1: refused an argument holding a control character").arg(QLatin1String(builder)),
               LogLevel::warn);
    return std::nullopt;
  }
  return head + *quoted + tail;
}

QString tmuxMouseReport(int button, int column, int row, QChar final) {
  return QStringLiteral("\x1b[<%1;%2;%3").arg(button).arg(std::max(column, 1)).arg(std::max(row, 1)) + final;
}

}  // namespace

std::optional<QString> TmuxCommands::quoteArgument(const QString& argument) {
  if (tmuxCommandHasControl(argument)) return std::nullopt;
  QString escaped = argument;
  escaped.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + escaped + u'\'';
}

std::optional<QString> shellQuotePath(const QString& path) {
  bool plain = !path.isEmpty();
  for (const QChar ch : path) {
    const char16_t u = ch.unicode();
    const bool safe = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                      QStringView(u"_./:@%+=,-").contains(ch);
    if (!safe) {
      plain = false;
      break;
    }
  }
  if (plain) return path;
  return TmuxCommands::quoteArgument(path);
}

std::optional<QString> TmuxCommands::cancelCopyMode(const QString& target) {
  return tmuxCommandWith("cancelCopyMode", QStringLiteral("tmux send-keys -t "), target, QStringLiteral(" -X cancel"));
}

std::optional<QString> TmuxCommands::enterCopyMode(const QString& target) {
  return tmuxCommandWith("enterCopyMode", QStringLiteral("tmux copy-mode -t "), target);
}

std::optional<QString> TmuxCommands::selectWindow(const QString& sessionName, int windowIndex) {
  return tmuxCommandWith("selectWindow", QStringLiteral("tmux select-window -t "), sessionName,
                         u':' + QString::number(windowIndex));
}

std::optional<QString> TmuxCommands::getPaneCurrentPath(const QString& target) {
  return tmuxCommandWith("getPaneCurrentPath", QStringLiteral("tmux display-message -p -t "), target,
                         QStringLiteral(" \"#{pane_current_path}\""));
}

std::optional<QString> TmuxCommands::newSession(const QString& sessionName) {
  return tmuxCommandWith("newSession", QStringLiteral("tmux new-session -d -s "), sessionName);
}

QString TmuxCommands::mouseWheelBytes(int lines, int column, int row) {
  if (lines == 0) return QString();
  const QString report = tmuxMouseReport(lines > 0 ? 64 : 65, column, row, u'M');
  return report.repeated(std::abs(lines));
}

QString TmuxCommands::mouseClickBytes(int column, int row) {
  return tmuxMouseReport(0, column, row, u'M') + tmuxMouseReport(0, column, row, u'm');
}

}  // namespace wendrake
