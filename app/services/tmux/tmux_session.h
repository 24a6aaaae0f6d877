#pragma once
// One machine's tmux tree as immutable values: sessions hold windows, which hold
// panes. The daemon's tree listing and the hub's tree snapshot both become these.
// Equality compares every field, so a holder can tell an unchanged tree.

#include <optional>
#include <set>

#include <QDateTime>
#include <QList>
#include <QString>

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
};

}  // namespace wendrake
