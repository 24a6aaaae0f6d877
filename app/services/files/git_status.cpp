#include "app/services/files/git_status.h"

#include <QRegularExpression>

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/file_retry_policy.h"
#include "app/theme/design_colors.h"

namespace wendrake {

namespace {

QString codeWord(QChar code) {
  switch (code.unicode()) {
    case 'M': return QStringLiteral("modified");
    case 'A': return QStringLiteral("added");
    case 'D': return QStringLiteral("deleted");
    case 'R': return QStringLiteral("renamed");
    case 'C': return QStringLiteral("copied");
    case 'U': return QStringLiteral("conflict");
    default: return QStringLiteral("changed");
  }
}

int countAfter(const QString& header, const QString& word) {
  const QRegularExpression pattern(word + QStringLiteral(" (\\d+)"));
  const QRegularExpressionMatch m = pattern.match(header);
  if (!m.hasMatch()) return 0;
  bool ok = false;
  const int n = m.captured(1).toInt(&ok);
  return ok ? n : 0;
}

DaemonError gitError(const QString& text) {
  if (text.contains(QLatin1String("not a git repository")))
    return DaemonError{DaemonError::Kind::notGitRepository, QStringLiteral("not a git repository"), Millis(0)};
  return DaemonError::stateError(text.isEmpty() ? QStringLiteral("git command failed") : text);
}

}  // namespace

QString GitFile::badge() const {
  const auto shown = [](QChar c) { return c == u' ' ? QChar(0x00B7) : c; };
  return QString(shown(indexCode)) + shown(worktreeCode);
}

QColor GitFile::color() const {
  if (untracked()) return DesignColors::primary();
  if (deleted()) return QColor::fromRgba(0xFFEF4444);
  if (worktreeDirty()) return QColor::fromRgba(0xFFE0A33E);
  return QColor::fromRgba(0xFF3FB950);
}

QString GitFile::statusLabel() const {
  if (untracked()) return QStringLiteral("Untracked");
  QStringList parts;
  if (staged()) parts << QStringLiteral("staged ") + codeWord(indexCode);
  if (worktreeDirty()) parts << codeWord(worktreeCode) + QStringLiteral(" in working tree");
  return parts.isEmpty() ? QStringLiteral("Changed") : parts.join(QStringLiteral(" · "));
}

QString unquoteGitPath(const QString& path) {
  if (path.size() < 2 || !path.startsWith(u'"') || !path.endsWith(u'"')) return path;
  const QByteArray in = path.mid(1, path.size() - 2).toUtf8();
  QByteArray out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\' || i + 1 >= in.size()) {
      out += c;
      continue;
    }
    const char e = in[++i];
    if (e >= '0' && e <= '7') {
      int value = 0;
      int digits = 0;
      while (digits < 3 && i < in.size() && in[i] >= '0' && in[i] <= '7') {
        value = value * 8 + (in[i] - '0');
        ++i;
        ++digits;
      }
      --i;
      out += static_cast<char>(value);
      continue;
    }
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      default: out += e; break;  // \" and \\ and anything else: the character itself
    }
  }
  return QString::fromUtf8(out);
}

GitStatus GitStatus::parse(const QString& output, const QString& folder) {
  GitStatus status;
  const QString base = folder.endsWith(u'/') ? folder.left(folder.size() - 1) : folder;
  for (const QString& line : output.split(u'\n')) {
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1String("## "))) {
      const QString header = line.mid(3);
      QString branch = header;
      if (const int bracket = branch.indexOf(QLatin1String(" [")); bracket >= 0) branch = branch.left(bracket);
      if (const int dots = branch.indexOf(QLatin1String("...")); dots >= 0) branch = branch.left(dots);
      if (branch.startsWith(QLatin1String("No commits yet on "))) branch = branch.mid(18);
      status.branch = branch.trimmed();
      status.ahead = countAfter(header, QStringLiteral("ahead"));
      status.behind = countAfter(header, QStringLiteral("behind"));
      continue;
    }
    if (line.size() < 3) continue;
    GitFile file{line[0], line[1], line.mid(3), {}};
    if (const int arrow = file.path.indexOf(QLatin1String(" -> ")); arrow >= 0) file.path = file.path.mid(arrow + 4);
    file.path = unquoteGitPath(file.path);
    file.fullPath = file.path.startsWith(u'/') ? file.path : base + u'/' + file.path;
    status.files.push_back(std::move(file));
  }
  return status;
}

QString gitShellQuote(const QString& text) {
  QString inner = text;
  inner.replace(QLatin1String("'"), QLatin1String("'\\''"));
  return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString gitStatusCommand(const QString& folder) {
  return QStringLiteral("cd ") + gitShellQuote(folder) + QStringLiteral(" && LC_ALL=C git status --porcelain=v1 --branch");
}

QString gitDiffCommand(const QString& folder, const QString& path, bool staged) {
  return QStringLiteral("cd ") + gitShellQuote(folder) + QStringLiteral(" && LC_ALL=C git diff ") +
         (staged ? QStringLiteral("--staged ") : QString()) + QStringLiteral("-- ") + gitShellQuote(path);
}

QString gitTopLevelCommand(const QString& folder) {
  return QStringLiteral("cd ") + gitShellQuote(folder) + QStringLiteral(" && LC_ALL=C git rev-parse --show-toplevel");
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::runGit(QString command, Cancel shouldCancel) {
  auto call1 = retryFileOp<DaemonCommandResult>(
      client_, reconnect_, [command](DaemonClient& client) { return client.tmuxCommand(command, kGitCommandTimeout); },
      std::move(shouldCancel));
  DaemonResult<DaemonCommandResult> r = co_await std::move(call1);
  if (!r.ok()) co_return fail(r.error());
  if (!r.value().ok) co_return fail(gitError(r.value().error));
  co_return r.value().output;
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::gitStatus(QString folder, Cancel shouldCancel) {
  return runGit(gitStatusCommand(folder), std::move(shouldCancel));
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::gitDiff(QString folder, QString path, bool staged, Cancel shouldCancel) {
  return runGit(gitDiffCommand(folder, path, staged), std::move(shouldCancel));
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::gitTopLevel(QString folder, Cancel shouldCancel) {
  auto call2 = runGit(gitTopLevelCommand(folder), std::move(shouldCancel));
  DaemonResult<QString> r = co_await std::move(call2);
  if (!r.ok()) co_return r;
  co_return r.value().trimmed();
}

}  // namespace wendrake
