#pragma once
// The git state of a folder from `git status --porcelain=v1 --branch`: the branch,
// how far it is ahead of and behind its upstream, and the changed files with their
// two status codes. Parsing never fails; odd lines give odd codes or are skipped.

#include <optional>
#include <vector>

#include <QColor>
#include <QString>

namespace wendrake {

struct GitFile {
  QChar indexCode;
  QChar worktreeCode;
  QString path;      // relative to the folder, after rename and quote handling
  QString fullPath;  // absolute on the machine

  bool untracked() const { return indexCode == u'?' && worktreeCode == u'?'; }
  bool staged() const { return indexCode != u' ' && indexCode != u'?'; }
  bool worktreeDirty() const { return worktreeCode != u' ' && worktreeCode != u'?'; }
  bool deleted() const { return indexCode == u'D' || worktreeCode == u'D'; }
  // The two codes, a blank shown as "·" (·M: modified in the work tree only).
  QString badge() const;
  QColor color() const;
  QString statusLabel() const;
  bool operator==(const GitFile&) const = default;
};

struct GitStatus {
  std::optional<QString> branch;
  int ahead = 0;
  int behind = 0;
  std::vector<GitFile> files;

  static GitStatus parse(const QString& output, const QString& folder);
  bool operator==(const GitStatus&) const = default;
};

// A shell word: the text in single quotes, each "'" written as '\''.
QString gitShellQuote(const QString& text);
// A path as git prints it: C-quoted ("\303\251", "\t", "\"") when it starts and ends
// with a double quote, else as it is.
QString unquoteGitPath(const QString& path);

QString gitStatusCommand(const QString& folder);
QString gitDiffCommand(const QString& folder, const QString& path, bool staged);
QString gitTopLevelCommand(const QString& folder);

}  // namespace wendrake
