#pragma once
// The three git command lines a client sends through "TmuxCommand", run for real:
//   cd '<dir>' && LC_ALL=C git status --porcelain=v1 --branch
//   cd '<dir>' && LC_ALL=C git diff [--staged ]-- '<path>'
//   cd '<dir>' && LC_ALL=C git rev-parse --show-toplevel
// The quoted words are split without a shell, the folder must lie inside the file
// server's root, and git runs as `git -C <dir> ...` through QProcess with LC_ALL=C.

#include <QString>
#include <optional>

namespace wendrake::peers {

class DaemonFileServer;

struct DaemonCommandAnswer {
  bool ok = false;
  QString output;
  QString error;
};

// None when the line is none of the three forms.
std::optional<DaemonCommandAnswer> runDaemonGitCommand(const QString& line, const DaemonFileServer& files);

}  // namespace wendrake::peers
