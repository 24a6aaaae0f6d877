#pragma once
// "TmuxCommand" lines as the daemon takes them: split into words as a POSIX shell
// would (quotes and backslashes; nothing is expanded and no shell runs), then
// checked against the subcommands the client sends, each with the options it uses.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace wendrake::peers {

struct ShellWordsError {
  QString reason;
};

// The words of `line`. Unquoted operators (";", "&", "|", "<", ">", "(", ")"), a
// newline, expansions ("$" or "`" outside single quotes) and unterminated quotes
// are refused: a shell would do something with them that a word list cannot say.
std::variant<QStringList, ShellWordsError> splitShellWords(const QString& line);

// The tmux arguments (without "tmux") of an allowed command line, or why it is
// refused. Allowed: new-session, copy-mode, send-keys -X cancel, select-window and
// display-message -p, with the options the client sends. No word may hold ";"
// (tmux's own command separator) or "#(" (a format that runs a shell command).
std::variant<QStringList, ShellWordsError> allowedTmuxArguments(const QString& line);

}  // namespace wendrake::peers
