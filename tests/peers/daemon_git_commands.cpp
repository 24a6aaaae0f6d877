/*
 * Matches a shell-style line against one pattern, takes the quoted words out of it and starts git
 * directly with an argument list. The folder must first pass the file server's resolve, and git
 * then works in the resolved folder. An unmatched line yields no answer, while a matched one that
 * is refused or fails yields an answer with ok false. The call blocks until git ends or its time
 * runs out.
 */
#include "tests/peers/daemon_git_commands.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_command_line.h"

namespace wendrake::peers {
namespace {

// The single word a quoted text stands for, or none.
std::optional<QString> oneWord(const QString& text) {
  auto words = splitShellWords(text);
  const QStringList* list = std::get_if<QStringList>(&words);
  if (!list || list->size() != 1) return std::nullopt;
  return list->front();
}

}  // namespace

std::optional<DaemonCommandAnswer> runDaemonGitCommand(const QString& line, const DaemonFileServer& files) {
  // For cd '/r' && LC_ALL=C git diff --staged -- 'a b', group 1 is '/r', group 2 all that follows
  // git, group 3 "--staged " and group 4 'a b', quotes included. Groups 3 and 4 stay empty for
  // status and rev-parse.
  static const QRegularExpression form(QStringLiteral(
      "^cd ('(?:[^']|'\\\\'')*') && LC_ALL=C git "
      "(status --porcelain=v1 --branch|rev-parse --show-toplevel|diff (--staged )?-- ('(?:[^']|'\\\\'')*'))$"));
  const QRegularExpressionMatch m = form.match(line);
  if (!m.hasMatch()) return std::nullopt;
  const std::optional<QString> dir = oneWord(m.captured(1));
  if (!dir) return DaemonCommandAnswer{false, {}, QStringLiteral("refused: unreadable folder")};
  const std::optional<QString> inside = files.resolve(*dir);
  if (!inside) return DaemonCommandAnswer{false, {}, QStringLiteral("refused: folder outside the root")};
  if (!QFileInfo(*inside).isDir()) {
    return DaemonCommandAnswer{false, {}, QStringLiteral("sh: 1: cd: can't cd to ") + *dir};
  }
  QStringList args{QStringLiteral("-C"), *inside};
  const QString what = m.captured(2);
  if (what.startsWith(QLatin1String("status"))) {
    args << QStringLiteral("status") << QStringLiteral("--porcelain=v1") << QStringLiteral("--branch");
  } else if (what.startsWith(QLatin1String("rev-parse"))) {
    args << QStringLiteral("rev-parse") << QStringLiteral("--show-toplevel");
  } else {
    const std::optional<QString> path = oneWord(m.captured(4));
    if (!path) return DaemonCommandAnswer{false, {}, QStringLiteral("refused: unreadable path")};
    args << QStringLiteral("diff");
    if (!m.captured(3).isEmpty()) args << QStringLiteral("--staged");
    // The separator makes git take a path such as -x as a path, not as an option.
    args << QStringLiteral("--") << *path;
  }
  QProcess git;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // No shell applies the line's LC_ALL=C prefix, so it has to be set here.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
  git.setProcessEnvironment(env);
  git.start(QStringLiteral("git"), args);
  if (!git.waitForFinished(8000)) {
    git.kill();
    git.waitForFinished(1000);
    return DaemonCommandAnswer{false, {}, QStringLiteral("git timed out")};
  }
  const QString out = QString::fromUtf8(git.readAllStandardOutput());
  const QString err = QString::fromUtf8(git.readAllStandardError()).trimmed();
  // The exit code means something only after a normal exit. A failed run still hands back what git
  // had printed.
  if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) return DaemonCommandAnswer{false, out, err};
  return DaemonCommandAnswer{true, out, {}};
}

}  // namespace wendrake::peers
