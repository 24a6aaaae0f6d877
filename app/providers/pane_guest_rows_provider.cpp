#include "app/providers/pane_guest_rows_provider.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

void PaneGuestRows::report(const QString& paneKey, int rows) {
  if (rows <= 0) return;
  QMap<QString, int> next = state();
  next.insert(paneKey, rows);
  setState(std::move(next));
}

int PaneGuestRows::paneRowsFor(std::optional<int> reportedRows, double reservedHeight, double rowHeight,
                               double availableHeight) {
  constexpr int kFewestRows = 5;
  constexpr int kMostRows = 200;
  if (reportedRows && *reportedRows > 0) return std::clamp(*reportedRows, kFewestRows, kMostRows);
  if (rowHeight > 0) {
    const double fit = std::floor((availableHeight - reservedHeight) / rowHeight);
    if (fit > 4) return int(std::min<double>(fit, kMostRows));
  }
  return kFewestRows;
}

NotifierProvider<PaneGuestRows> paneGuestRowsProvider("paneGuestRows",
                                                      [](Ref&) { return std::make_unique<PaneGuestRows>(); });

}  // namespace wendrake
