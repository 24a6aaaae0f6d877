#pragma once
// The tmux command lines the client asks a daemon to run, and the mouse reports it
// types into a pane. Every text argument is single-quoted for a POSIX shell; an
// argument holding a control character is refused (the builder logs and returns
// none, and the caller sends nothing).

#include <optional>

#include <QString>

namespace wendrake {

struct TmuxCommands {
  // `'` + the text with each `'` as `'\''` + `'`; none for a control character.
  static std::optional<QString> quoteArgument(const QString& argument);

  static std::optional<QString> cancelCopyMode(const QString& target);
  static std::optional<QString> enterCopyMode(const QString& target);
  // The colon and index follow the quoted name: `tmux select-window -t 'a b':2`.
  static std::optional<QString> selectWindow(const QString& sessionName, int windowIndex);
  static std::optional<QString> getPaneCurrentPath(const QString& target);
  static std::optional<QString> newSession(const QString& sessionName);

  // SGR (mode 1006) reports, columns and rows from 1 (lower values are sent as 1).
  // Positive lines wheel up, negative down, one report per line; 0 gives "".
  static QString mouseWheelBytes(int lines, int column, int row);
  // A left-button press immediately followed by its release.
  static QString mouseClickBytes(int column, int row);
};

// A remote path typed into a shell: as it stands when it holds only
// [A-Za-z0-9_./:@%+=,-] (and is not empty), otherwise single-quoted as above; none
// when it holds a control character (the caller drops it).
std::optional<QString> shellQuotePath(const QString& path);

}  // namespace wendrake
