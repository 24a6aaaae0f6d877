#pragma once
// The canvas host's build pass as plain functions over values: pane geometry and
// cell addresses from the fleet (with the memos that keep the last known values),
// search and facets, the held project order, the first-run decision and the stage
// arithmetic. The host screen calls them in order on every build.

#include <functional>
#include <optional>
#include <utility>

#include <QHash>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "app/canvas/core/canvas_item.h"
#include "app/models/connection.h"

namespace wendrake {

struct MeshState;

inline constexpr double kNominalCellWidth = 7.8;
inline constexpr double kNominalPaneWidth = 80 * kNominalCellWidth;  // 624
const QStringList& canvasFacetNames();  // "Needs you", "Running", "Agents", "Closed"

struct CanvasGeometryMemo {
  QHash<QString, std::pair<std::optional<QString>, QList<PaneBox>>> geometry;
  QHash<QString, CellAddress> addresses;
};

// Items enriched with their window's pane boxes; remembers and forgets in `memo`.
QList<CanvasItem> withPaneGeometry(const QList<CanvasItem>& items, const QList<Connection>& connections,
                                   const MeshState& mesh, CanvasGeometryMemo& memo);
// The reading-order address of each live item (item id to address).
QHash<QString, CellAddress> cellAddresses(const QList<CanvasItem>& items, const QList<Connection>& connections,
                                          const MeshState& mesh, CanvasGeometryMemo& memo);

bool matchesFacet(const CanvasItem& item, const QString& facet);
// `query` is already trimmed.
bool matchesSearch(const CanvasItem& item, const QSet<QString>& facets, const QString& query);

// The held project order: known projects keep their places while the current item
// stays; new ones slot in where the fresh sort puts them.
struct HeldProjectOrder {
  std::optional<QStringList> order;
  std::optional<QString> currentId;
  bool taken = false;  // currentId is meaningful

  QStringList hold(const QStringList& fresh, const std::optional<QString>& current);
  void clear() { order.reset(); }
};

struct FirstRunInputs {
  bool feedEmpty = true;
  bool filtered = false;  // a facet or search text is active
  bool loading = false;
  bool error = false;
  bool accountLoaded = false;
  bool accountHasMachines = false;
};
bool showsFirstRun(const FirstRunInputs& in);

// Staged panes the desktop stage holds for a window of this size (1..6).
int canvasCapacityFor(QSizeF screen);
// Pane columns of the dish: floor(0.73 width / 624) within 1..4.
int canvasPaneColumns(QSizeF screen);
// Columns for a slot width: floor(width / cell) within 20..400.
int canvasColumnsFor(double slotWidth, double cellWidth);

// The first saved connection whose node key is the machine name.
const Connection* connectionForNode(const QList<Connection>& connections, const QString& machine);

struct CanvasStageState;

// One staged id of the current project as the host declares it: a pane to keep live
// (connection, pane, size) or the reason it is skipped. Carries no secret.
struct CanvasDemandPlanRow {
  QString id;
  QString skipped;  // empty when declared
  QString key;      // connection id + "/" + pane id
  QString connectionId;
  QString paneId;
  int cols = 0;
  int rows = 0;
  const Connection* connection = nullptr;  // into the connections handed in
};

struct CanvasDemandPlan {
  QList<CanvasDemandPlanRow> rows;  // stage order
  QString note;                     // "ok", "no active colony", "colony X has no panes"
};

// The current project's staged ids as demands: an id needs its item (with machine and
// pane id), a saved connection for the machine and a laid-out slot. `reportedRows`
// gives the rows a screen reported under a pane key.
CanvasDemandPlan planCanvasDemands(const QList<CanvasItem>& items, const CanvasStageState& stage,
                                   const QList<Connection>& connections, const QHash<QString, QSizeF>& slotSizes,
                                   double cellWidth, double rowHeight,
                                   const std::function<std::optional<int>(const QString& key)>& reportedRows);

}  // namespace wendrake
