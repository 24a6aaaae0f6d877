#pragma once
// The desktop wall of live terminal tiles, shown by the command grid in its tiles
// view: one tile per slot of the desktop class's active workspace, sized to the
// space it gets, each the top pane of its slot's pile. The focused slot shows the
// host's full terminal; a pane that ended shows as a tombstone. Every change goes
// through WorkspaceNotifier; the wall keeps only screen state. With the
// "masonry-stream" profile chosen it shows the masonry stream instead.
//
// Split over three files: the layout pass with its demands, the slot contents,
// and the chrome (history, actions, undo on back, the shrink timer, the focus
// briefing and the debug snapshot).

#include <memory>
#include <vector>

#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/screens/command_grid/command_grid_seams.h"

namespace wendrake {

struct PaneDemand;

class WorkspaceWall : public ScopedView<> {
 public:
  static constexpr int kShrinkDelayMs = 250;
  static constexpr int kLongPressMs = 500;

  explicit WorkspaceWall(WorkspaceWallArgs args, QWidget* parent = nullptr);
  ~WorkspaceWall() override;

  // Tests: the capacity last applied to the store (-1 before the first layout),
  // the tiles drawn and the number of layout passes.
  int appliedCapacity() const;
  int tileCount() const;
  int layoutPasses() const;

  struct Impl;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(Consumer& watch) override;
  void bound(Consumer& c) override;
  void watchControllers(const std::vector<PaneDemand>& demands);

  std::unique_ptr<Impl> impl_;
};

// The factory the command grid's tiles view uses.
QWidget* makeWorkspaceWall(WorkspaceWallArgs args);

}  // namespace wendrake
