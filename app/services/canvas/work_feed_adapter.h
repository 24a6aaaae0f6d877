#pragma once
// Turns the work feed's rows into canvas cards: one item per row, a vanished row
// kept as closed for a short grace, projects remembered in first-seen order, and a
// revision raised only when something that moves the layout changed. One instance
// lives for the application's life.

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/colony_axis.h"
#include "app/models/work_list_item.h"
#include "runtime/clock/clock.h"

namespace wendrake {

// machine + "/" + pane id when the row has both, else the row's id.
QString stableKeyOf(const WorkListItem& row);
CellStatus statusOf(const WorkListItem& row);
// "m1/%3|api|CellStatus.running|AgeBucket.minutes|1".
QString layoutSignatureOf(const CanvasItem& item);

class WorkFeedAdapter {
 public:
  static constexpr Millis kGrace{8000};
  using Translate = std::function<QString(const QString& text)>;

  // Reads the current clock once per pass.
  CanvasFeed reconcile(const QList<WorkListItem>& rows, const Translate& translate);
  // The remembered project names (identity colours follow them).
  const QStringList& colourAxis() const { return axis_.remembered(); }
  // Time from the last pass until its earliest closed item expires; none while no
  // vanished item is pending, so nothing needs to recompute.
  std::optional<Millis> nextExpiryIn() const { return nextExpiry_; }
  qint64 revision() const { return revision_; }

 private:
  CanvasItem convert(const WorkListItem& row, const Translate& translate, qint64 nowWall) const;

  ColonyAxis axis_;
  QList<CanvasItem> previous_;
  QHash<QString, Millis> lastPresent_;  // monotonic
  QString lastSignature_;
  qint64 revision_ = 0;
  std::optional<Millis> nextExpiry_;
};

}  // namespace wendrake
