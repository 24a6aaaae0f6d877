#pragma once
// Defaults for a new pane on one machine (folder, session to reuse, recent folders),
// chosen by the native core library from the machine's tmux tree.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace wendrake {

struct TmuxSession;

struct NewPaneDefaults {
  std::optional<QString> cwd;
  std::optional<QString> reuseSession;
  QStringList recentCwds;

  // Reads the library's reply map (JSON text of an object). Raises std::runtime_error
  // when a present "machine", "cwd", "cwd_source" or "reuse_session" is not text, or
  // "recent_cwds" is not a list.
  static NewPaneDefaults fromJsonText(const QString& replyMapJson);
  bool operator==(const NewPaneDefaults&) const = default;
};

// The request JSON text for the library (panes in tree order).
QString newPaneDefaultsRequestJson(const QString& machineKey, const std::optional<QString>& originPaneId,
                                   const QList<TmuxSession>& sessions);

// The defaults for a new pane. Raises NativeCoreNotInitialised / NativeCoreError from
// the bridge and std::runtime_error for a reply that is not JSON or has a wrong-typed
// value; a JSON reply that is not a map gives the empty defaults.
NewPaneDefaults resolveNewPaneDefaults(const QString& machineKey, const std::optional<QString>& originPaneId,
                                       const QList<TmuxSession>& sessions);

// Present, starts with "/" and is not "/" alone.
bool isRealCwd(const std::optional<QString>& path);

}  // namespace wendrake
