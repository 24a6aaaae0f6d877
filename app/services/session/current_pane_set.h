#pragma once
// Which panes the user is looking at as a group, and which of them is in front, as
// the presenting screen (grid, table, wall, canvas, queue, terminal) published it.
// This front pane is the set's own; it is not the per-machine pane focus.

#include <optional>
#include <vector>

#include <QString>

#include "app/models/pane_ref.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

enum class CurrentPaneSetSource { none, commandGrid, table, terminal, tiles, queue, machine, session };
// "CurrentPaneSetSource.commandGrid".
QString currentPaneSetSourceText(CurrentPaneSetSource source);

struct CurrentPaneSet {
  std::vector<PaneAddress> panes;  // publisher's order, one entry per PaneRef
  std::optional<PaneRef> focusedPane;  // always one of `panes` when set
  CurrentPaneSetSource source = CurrentPaneSetSource::none;

  // Same source and focus, and at each position the same pane at the same place.
  friend bool operator==(const CurrentPaneSet& a, const CurrentPaneSet& b);

  // The focused entry; without a focus the first entry; none when nothing matches.
  std::optional<PaneAddress> focusedAddress() const;
  CurrentPaneSet copyWith(std::optional<PaneRef> focusedPane, CurrentPaneSetSource source) const;
};

class CurrentPaneSetNotifier final : public Notifier<CurrentPaneSet> {
 public:
  // Duplicates keep their first entry; the focus is `focusedPane`, else the current
  // focus, when it is in the list, else the first entry.
  void replace(const std::vector<PaneAddress>& panes, CurrentPaneSetSource source,
               std::optional<PaneRef> focusedPane = std::nullopt);
  void setSingle(const PaneAddress& address, CurrentPaneSetSource source);
  // Nothing for a pane outside the set.
  void focus(const PaneRef& pane, CurrentPaneSetSource source);
  // Appends the address when its pane is missing; an existing entry keeps its place.
  void focusAddress(const PaneAddress& address, CurrentPaneSetSource source);
  void clear();
};

}  // namespace wendrake
