#pragma once
// Emptying a layout that a view fills anew on each render.

class QLayout;

namespace wendrake {

// How the widgets of an emptied layout go.
enum class LeavingWidgets {
  deletedLater,         // at the next turn of the event loop
  hiddenThenDeleted,    // out of sight now, deleted later
  // Out of sight and out of their parent's children now, deleted later: for a rebuild
  // that one of them may have started from its own click.
  detachedThenDeleted,
  deletedNow,
};

// Takes every item out of `layout` (and out of the layouts nested in it) and deletes
// it; the widgets held go as `how` says.
void emptyLayout(QLayout* layout, LeavingWidgets how);

}  // namespace wendrake
