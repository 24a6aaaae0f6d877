#pragma once
// The command grid: the account's machines, their projects (tmux sessions) under
// activity tiers and the projects' panes, under a toolbar with the view toggles; a
// sortable table of all panes; status screens while the account, the saved
// machines or the hub are not ready. Panes, projects and machines open through the
// pane-open router only.

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/models/workspace_pane_key.h"
#include "runtime/async/completer.h"

namespace wendrake {

class CommandGridState;
class Consumer;
class GridNavigation;
class ProviderContainer;
struct GridListCallbacks;

inline constexpr const char* kCommandGridScreenName = "command-grid";
inline constexpr int kCommandGridToolbarHeight = 56;
inline constexpr int kCommandGridListTail = 100;

class CommandGridScreen : public ScopedView<> {
  Q_OBJECT
 public:
  // Binds to the nearest provider scope once it is put into one.
  explicit CommandGridScreen(QWidget* parent = nullptr);
  ~CommandGridScreen() override;

  CommandGridState& state();
  // How many times the body below the toolbar was built: only when something it
  // shows changed (a rebuild for anything else keeps the widgets, their menus and
  // folds as they are).
  int bodyBuilds() const;
  // The wall's two callbacks: a pane chosen from a sheet of every pane of the
  // account's machines (none when dismissed), and opening a wall pane.
  Future<std::optional<WorkspacePaneKey>> pickPaneForWall();
  void openPaneFromWall(const WorkspacePaneKey& key);

 protected:
  bool event(QEvent* event) override;

 private:
  struct Impl;
  void render(Consumer& c) override;
  void bound(Consumer& c) override;
  void announceRows();
  static GridListCallbacks gridListCallbacks(QPointer<CommandGridScreen> self, ProviderContainer& container,
                                             std::shared_ptr<const GridNavigation> navigation,
                                             std::function<void(const QString&, std::optional<QString>)> newWork);

  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake
