#pragma once
// The work rows of a chosen set of row kinds (panes, strands, visits), following the
// saved connections, the fleet, the pane titles, the closing panes, the work feed and
// the navigation history as the kinds need them. Sets with the same members are one
// provider: workRowsProvider({strand, pane}) and ({pane, strand}) share an instance.
// Members stay alive once read.

#include <cstdint>
#include <map>
#include <memory>

#include "app/services/work_list/work_rows_store.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class WorkRowsFamily {
 public:
  WorkRowsFamily();
  ~WorkRowsFamily();
  WorkRowsFamily(const WorkRowsFamily&) = delete;
  WorkRowsFamily& operator=(const WorkRowsFamily&) = delete;

  const Provider<WorkRows>& operator()(WorkRowKinds kinds) const;

  // The canonical key of a set: one bit per kind.
  static std::uint8_t keyOf(WorkRowKinds kinds);

 private:
  mutable std::map<std::uint8_t, std::unique_ptr<Provider<WorkRows>>> members_;
};

extern const WorkRowsFamily workRowsProvider;

}  // namespace wendrake
