#pragma once
// What tapping the grid opens: a pane, a project or a machine. With the tiles
// setting (more than one pane per desktop) a machine or a project switches the
// tiles view on with its panes as the current pane set; without it they open one
// pane through the pane-open router. The addresses and the working directory a
// project hands on are plain functions of the grid's entries.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/models/pane_ref.h"
#include "app/screens/command_grid/machine_entries.h"

class QWidget;

namespace wendrake {

class ProviderContainer;

// One PaneAddress per pane of the project, in pane order.
std::vector<PaneAddress> gridSessionPaneAddresses(const QString& connectionId, const SessionGroup& group);
// The project addresses of every project of the machine, in project order.
std::vector<PaneAddress> gridMachinePaneAddresses(const MachineEntry& entry);
// The first tmux-active pane in project and pane order.
std::optional<PaneRef> gridActivePaneForMachine(const MachineEntry& entry);
// The working directory of the first tmux-active pane that has one, else of the
// first pane that has one.
std::optional<QString> gridSessionCwd(const SessionGroup& group);
inline constexpr int kGridQueueLimit = 24;

// The wall is there and the desktop split view holds more than one pane.
bool gridSupportsTiles(ProviderContainer& container);

class GridNavigation {
 public:
  struct Hooks {
    std::function<bool()> tableView;
    // Switches the tiles view on (and stores it).
    std::function<void()> activateTilesView;
  };
  // `grid` is the context the router opens from; `container` must outlive this.
  GridNavigation(QWidget* grid, ProviderContainer& container, Hooks hooks);

  // With the split view on, the router alone opens it; otherwise the pane joins the
  // current pane set in front and its project is marked used first.
  void navigateToPane(const QString& connectionId, const QString& session, int window, const QString& paneId) const;
  // Its first tmux-active pane, else its first; without panes the project by name.
  void navigateToSession(const QString& connectionId, const SessionGroup& group) const;
  // The tiles view with the project's panes, its best attention pane in front;
  // without the tiles (or panes), navigateToSession.
  void openSessionSource(const QString& connectionId, const SessionGroup& group) const;
  // The tiles view with the machine's panes; without the tiles, the machine's best
  // attention pane (the single pane of the set), else the machine alone.
  void openMachineSource(const MachineEntry& entry) const;
  // The tiles view's queue: the current pane set becomes the first 24 actionable
  // attention items on known machines, the first in front (source queue); with none,
  // a toast says the queue is clear.
  void showQueuePanes() const;
  // Empties the current pane set; the grid's next build fills it with all its panes.
  void showAllPanes() const;

 private:
  QPointer<QWidget> grid_;
  ProviderContainer& container_;
  Hooks hooks_;
};

}  // namespace wendrake
