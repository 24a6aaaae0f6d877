#pragma once
// Turning a setup's wish (a pane to return to, a tmux session, a window) and one
// machine's tmux tree into the concrete pane to attach. Pure functions over values;
// the setup decides what each answer means.

#include <optional>
#include <variant>

#include <QList>
#include <QString>

#include "app/services/session/session_state.h"

namespace wendrake {

struct TmuxSession;
struct TmuxWindow;
struct TmuxPane;

struct AttachRequest {
  std::optional<QString> paneId;
  std::optional<QString> session;
  std::optional<int> windowIndex;

  bool namesAPane() const { return paneId && !paneId->isEmpty(); }
  bool namesASession() const { return session && !session->isEmpty(); }
  bool operator==(const AttachRequest&) const = default;
};

struct AttachTarget {
  QString session;
  int windowIndex = 0;
  QString paneId;
  int paneIndex = 0;
  AttachTargetSource source = AttachTargetSource::machineActive;

  bool operator==(const AttachTarget&) const = default;
  // "AttachTarget(" session "/" window " → " pane ", " source ")".
  QString toText() const;
};

// The requested pane is in no session of the tree.
struct AttachTargetMissing {
  QString paneId;
  bool operator==(const AttachTargetMissing&) const = default;
};

using AttachResolution = std::variant<std::monostate, AttachTarget, AttachTargetMissing>;

// A named pane is looked up across the whole tree (the session and window asked for
// are then ignored) and is missing when absent; a named session is used only when it
// exists; otherwise the first window, in tree order, that has an active pane.
// monostate when nothing can be attached.
AttachResolution resolveAttachTarget(const QList<TmuxSession>& tree, const AttachRequest& request);

// The first active window, else the first; none for a session without windows.
const TmuxWindow* _activeOrFirstWindow(const TmuxSession& session);
// The first active pane, else the first; none for a window without panes.
const TmuxPane* _activeOrFirstPane(const TmuxWindow& window);

struct LocatedPane {
  const TmuxSession* session = nullptr;
  const TmuxWindow* window = nullptr;
  const TmuxPane* pane = nullptr;
};
// The first pane of that id in tree order (sessions, windows, panes), or none.
std::optional<LocatedPane> _locatePane(const QList<TmuxSession>& tree, const QString& paneId);

}  // namespace wendrake
