#pragma once
// The work graph on a grid the user pans and zooms: every node a small fixed-size
// card centred in the cell its layout gives it. A tap opens a live pane's row; a long
// press (or a right click) focuses any row.

#include <QGraphicsView>
#include <QRectF>
#include <QSizeF>

#include "app/components/scoped_view.h"
#include "app/components/work_graph/work_graph_view.h"
#include "app/services/work_list/work_graph_layout.h"

class QLabel;

namespace wendrake {

inline constexpr double kWorkCanvasColumnPitch = 150;
inline constexpr double kWorkCanvasRowPitch = 116;
inline constexpr double kWorkCanvasNodeWidth = 132;
inline constexpr double kWorkCanvasNodeHeight = 84;
inline constexpr double kWorkCanvasMargin = 120;
inline constexpr double kWorkCanvasMinScale = 0.4;
inline constexpr double kWorkCanvasMaxScale = 2.5;

// The card of a cell, centred in it.
QRectF workCanvasCardRect(const WorkNodeCell& cell);
// The grid's box: columns by rows of pitches, each at least one.
QSizeF workCanvasSize(const WorkGraphLayout& layout);
// The box with the margin the user may pull it past on every side.
QRectF workCanvasSceneRect(const WorkGraphLayout& layout);
double clampWorkCanvasScale(double scale);
// A tap opens only a live row with a pane.
bool workCanvasTapOpens(const WorkListItem& item);

class WorkGraphCanvas : public ScopedView<QGraphicsView> {
  Q_OBJECT
 public:
  explicit WorkGraphCanvas(QWidget* parent = nullptr);
  ~WorkGraphCanvas() override;

  void setGraph(WorkGraph graph, WorkGraphItemAction onAttach, WorkGraphItemAction onFocus);
  const WorkGraphLayout& layoutOfGraph() const { return layout_; }
  // The current zoom.
  double scale() const;
  // Zooms by `factor` around the viewport's centre, within the scale limits.
  void zoomBy(double factor);
  // The card widget of a row id, or null.
  QWidget* cardOf(const QString& id) const;
  bool showsEmpty() const;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(Consumer&) override { rebuild(); }
  void bound(Consumer& c) override;
  void rebuild();

  WorkGraph graph_;
  WorkGraphLayout layout_;
  WorkGraphItemAction onAttach_, onFocus_;
  QLabel* empty_ = nullptr;
  bool placed_ = false;
  ProviderContainer* container_ = nullptr;
};

}  // namespace wendrake
