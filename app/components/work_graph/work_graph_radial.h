#pragma once
// One work item and its neighbourhood: the item in a card at the centre, its
// neighbours on a circle around it joined by spokes (none while the graph has no
// edges), the goal of its section as a flag chip above it, and its machine and pane
// at the bottom. Reads no shared state; everything comes from its inputs.

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/components/work_graph/work_graph_view.h"

class QLabel;

namespace wendrake {

inline constexpr double kWorkRadialCardWidth = 220;
inline constexpr double kWorkRadialChipWidth = 148;
inline constexpr double kWorkRadialSpokeWidth = 1.3;

struct WorkRadialGeometry {
  QPointF centre;
  double radius = 0;
  std::vector<QPointF> neighbours;  // chip centres, clockwise from the slot after the top one
  std::optional<QPointF> goal;
  QPointF cardTopLeft;
  std::vector<QPointF> chipTopLefts;
  double goalChipTop = 0;
};

WorkRadialGeometry workRadialGeometry(const QSizeF& size, int neighbourCount, bool hasGoal);

// The first node with the id in the sections, else among the loose nodes.
const WorkGraphNode* workRadialFocus(const WorkGraph& graph, const QString& focusId);
// The anchor label of the first section holding the id; none for a loose node.
std::optional<QString> workRadialGoalLabel(const WorkGraph& graph, const QString& focusId);
// "machine paneId" of those present; none without a pane id.
std::optional<QString> workRadialEvidence(const WorkListItem& item);

class WorkGraphRadial : public ScopedView<> {
  Q_OBJECT
 public:
  explicit WorkGraphRadial(QWidget* parent = nullptr);
  ~WorkGraphRadial() override;

  void setGraph(WorkGraph graph, QString focusId, WorkGraphItemAction onOpen,
                std::function<void(const QString& id)> onRecenter);
  const WorkRadialGeometry& geometryShown() const { return geometry_; }
  QWidget* focusCard() const { return card_; }
  QWidget* goalChip() const { return goal_; }
  QWidget* evidenceChip() const { return evidence_; }
  bool showsEmpty() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(Consumer&) override { rebuild(); }
  void bound(Consumer& c) override;
  void rebuild();
  void place();

  WorkGraph graph_;
  QString focusId_;
  WorkGraphItemAction onOpen_;
  std::function<void(const QString&)> onRecenter_;
  WorkRadialGeometry geometry_;
  QColor spoke_;
  QWidget* card_ = nullptr;
  QWidget* goal_ = nullptr;
  QWidget* evidence_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* empty_ = nullptr;
  std::vector<QWidget*> chips_;
  ProviderContainer* container_ = nullptr;
};

}  // namespace wendrake
