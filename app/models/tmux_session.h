#pragma once
// One machine's tmux tree as immutable values: sessions hold windows, which hold
// panes. The daemon's tree listing and the hub's tree snapshot both become these.
// Equality compares every field, so a holder can tell an unchanged tree; the
// identity of a record (the same session, window or pane) is asked by name below.

#include <optional>
#include <set>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

namespace wendrake {

struct TmuxPane {
  int index = 0;  // position within the window
  QString id;     // tmux pane id such as "%3"
  bool active = false;
  std::optional<QString> currentCommand;
  std::optional<QString> title;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::optional<QDateTime> lastActivity;
  // Filled by the daemon's tree listing only; a hub snapshot carries none of them.
  std::optional<QString> sessionId;
  std::optional<QString> sessionCreated;
  std::optional<QString> windowId;
  std::optional<QString> pid;
  std::optional<QString> currentPath;
  std::optional<QString> agent;
  bool quiet = false;

  bool operator==(const TmuxPane&) const = default;
  // "TmuxPane(" index ": " id ", " width "x" height ", active: " flag ")".
  QString toText() const;
};

enum class TmuxWindowFlag { current, last, activity, bell, silence, marked, zoomed };

struct TmuxWindow {
  int index = 0;
  std::optional<QString> id;
  QString name;
  bool active = false;
  int paneCount = 1;
  std::set<TmuxWindowFlag> flags;
  QList<TmuxPane> panes;

  bool operator==(const TmuxWindow&) const = default;
  bool isCurrent() const { return flags.contains(TmuxWindowFlag::current); }
  // "TmuxWindow(" index ": " name ", panes: " pane count ", active: " flag ")".
  QString toText() const;
};

struct TmuxSession {
  QString name;
  QString id;  // empty when unknown
  std::optional<QDateTime> created;
  bool attached = false;
  int windowCount = 0;
  int totalPaneCount = 0;
  QList<TmuxWindow> windows;
  std::optional<QDateTime> lastActivity;

  bool operator==(const TmuxSession&) const = default;

  // Values left out keep the old ones; `id` and `created` are always copied and the
  // copy is never attached.
  struct Update {
    std::optional<QString> name;
    std::optional<int> windowCount;
    std::optional<int> totalPaneCount;
    std::optional<QList<TmuxWindow>> windows;
    std::optional<std::optional<QDateTime>> lastActivity;
  };
  TmuxSession copyWith(Update update) const;
  // "TmuxSession(" name ", windows: " window count ", attached: " flag ")".
  QString toText() const;
};

// Identity: a session is named by its name, a window by its index and id, a pane by
// its id, whatever else changed.
inline bool sameTmuxSession(const TmuxSession& a, const TmuxSession& b) { return a.name == b.name; }
inline bool sameTmuxWindow(const TmuxWindow& a, const TmuxWindow& b) { return a.index == b.index && a.id == b.id; }
inline bool sameTmuxPane(const TmuxPane& a, const TmuxPane& b) { return a.id == b.id; }

// The client's own helper sessions ("__wendrake_internal_lease__...",
// "wendrake-mobile-..."), which are never listed, kept or stored.
bool isInternalWendrakeSession(QStringView sessionName);

}  // namespace wendrake
