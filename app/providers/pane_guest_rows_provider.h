#pragma once
// Rows that each embedded terminal measured for itself, keyed by connection id, "/"
// and pane id; the canvas sizes its pane cards from them.

#include <optional>

#include <QMap>
#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class PaneGuestRows final : public Notifier<QMap<QString, int>> {
 public:
  static QString paneKey(const QString& connectionId, const QString& paneId) { return connectionId + u'/' + paneId; }

  // Rows of 0 or less are ignored; an unchanged value publishes nothing.
  void report(const QString& paneKey, int rows);

  // Rows for a pane card: the reported rows within 5..200, else as many rows as fit
  // below the reserved height when more than 4 do (at most 200), else 5.
  static int paneRowsFor(std::optional<int> reportedRows, double reservedHeight, double rowHeight,
                         double availableHeight);
};

extern NotifierProvider<PaneGuestRows> paneGuestRowsProvider;

}  // namespace wendrake
