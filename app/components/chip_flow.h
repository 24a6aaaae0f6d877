#pragma once
// Rows of small chips that wrap onto as many lines as the width needs: a group of
// trailing chips stays pinned to the right end of the first line, a later short chip
// fills a gap an earlier long one left, and elastic chips shrink into what is left of
// a line. One pure function places abstract sizes; the sizing pass (height for a
// width) and the placing pass both run it, so the two cannot disagree.

#include <functional>
#include <limits>
#include <vector>

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

namespace wendrake {

inline constexpr double kChipFlowSpacing = 4;
inline constexpr double kChipFlowRunSpacing = 2;

struct ChipFlowChild {
  bool elastic = false;
  double minWidth = 0;
};

struct ChipFlowConstraints {
  double minWidth = 0;
  double maxWidth = std::numeric_limits<double>::infinity();
  double minHeight = 0;
  double maxHeight = std::numeric_limits<double>::infinity();
};

struct ChipFlowResult {
  QSizeF size;
  // Per child, in child order; written only when not dry.
  std::vector<QPointF> offsets;
  // The size each child was given (an elastic child may be narrower than its own).
  std::vector<QSizeF> sizes;
};

// The child's size when it may be at most `maxWidth` wide.
using ChipFlowMeasure = std::function<QSizeF(int child, double maxWidth)>;

// The last `pinnedEndCount` children are the pinned group. Each child is measured
// once under the full width; an elastic child may be measured again, narrower.
ChipFlowResult chipFlowLayout(const std::vector<ChipFlowChild>& children, int pinnedEndCount,
                              const ChipFlowConstraints& constraints, const ChipFlowMeasure& measure, bool dry);

// Marks its one child elastic: it may shrink to `minWidth` to stay on a line.
class ChipFlowElastic : public QWidget {
  Q_OBJECT
 public:
  ChipFlowElastic(double minWidth, QWidget* child, QWidget* parent = nullptr);
  double minWidth() const { return minWidth_; }
  QWidget* child() const { return child_; }

 private:
  double minWidth_;
  QWidget* child_;
};

// Chips a contributor hands over as one entry; shown alone it flows its chips, and a
// flow that takes it in takes its chips one by one (`ChipFlow::flatten`).
class RailChipGroup : public QWidget {
  Q_OBJECT
 public:
  explicit RailChipGroup(QList<QWidget*> chips, QWidget* parent = nullptr);
  // The chips, leaving the group: the group shows nothing after this.
  QList<QWidget*> takeChips();

 private:
  QList<QWidget*> chips_;
};

// The layout of a chip row: children in order, the last `pinnedEndCount` pinned.
class ChipFlow : public QLayout {
 public:
  explicit ChipFlow(QWidget* parent = nullptr);
  ~ChipFlow() override;

  // Every group replaced by its chips, in order; other widgets stay.
  static QList<QWidget*> flatten(const QList<QWidget*>& widgets);

  // Flowing chips first, then the pinned group.
  void setChips(const QList<QWidget*>& chips, const QList<QWidget*>& pinnedEnd = {});
  int pinnedEndCount() const { return pinnedEndCount_; }
  // Measurements taken by the last pass (for tests: one per child, plus elastic ones).
  int lastPassMeasures() const { return lastPassMeasures_; }

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  Qt::Orientations expandingDirections() const override { return {}; }

 private:
  ChipFlowResult run(double width, bool dry) const;

  QList<QLayoutItem*> items_;
  int pinnedEndCount_ = 0;
  mutable int lastPassMeasures_ = 0;
};

}  // namespace wendrake
