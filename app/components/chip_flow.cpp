/*
 * Arranges chips in lines from left to right, letting later chips fill a gap that the next one
 * does not fit, with an optional pinned group at the end of the first line. chipFlowLayout is the
 * geometry alone and learns sizes through a callback; ChipFlow is the Qt layout that feeds it from
 * its items through run. Size queries use a dry pass, and setGeometry uses a full one and moves
 * the items. Children are matched by index throughout, so the item order must stay the same during
 * a pass.
 */
#include "app/components/chip_flow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <QHBoxLayout>
#include <QWidgetItem>

#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

// The last pinnedEndCount children form the pinned group, with the count clamped to the number of
// children. A dry pass fills in the sizes but leaves every offset at zero.
ChipFlowResult chipFlowLayout(const std::vector<ChipFlowChild>& children, int pinnedEndCount,
                              const ChipFlowConstraints& constraints, const ChipFlowMeasure& measure, bool dry) {
  const double W = constraints.maxWidth;
  const int n = static_cast<int>(children.size());
  const int pinned = std::clamp(pinnedEndCount, 0, n);
  const int flowing = n - pinned;
  ChipFlowResult out;
  out.offsets.assign(n, QPointF());
  out.sizes.assign(n, QSizeF());

  // Each child's size under the full width, taken once: the look-ahead asks again.
  std::vector<std::optional<QSizeF>> loose(n);
  auto looseSize = [&](int i) {
    if (!loose[i]) loose[i] = measure(i, W);
    return *loose[i];
  };

  double pinnedWidth = 0;
  double pinnedHeight = 0;
  for (int k = 0; k < pinned; ++k) {
    const int i = flowing + k;
    const QSizeF s = looseSize(i);
    out.sizes[i] = s;
    pinnedWidth += s.width() + (k > 0 ? kChipFlowSpacing : 0);
    pinnedHeight = std::max(pinnedHeight, s.height());
  }
  // The first line gives up the pinned group and one spacing. With a spacing of 8, a width of 300
  // and pinned chips of 40 and 50, the group takes 98 and leaves 194. A group wider than the line
  // leaves zero.
  const double firstAvailable = pinned > 0 ? std::max(0.0, W - pinnedWidth - kChipFlowSpacing) : W;

  struct Placed {
    int index;
    double x;
    QSizeF size;
  };
  std::vector<Placed> line;
  double lineWidth = 0;
  double lineHeight = 0;
  int lineIndex = 0;
  double top = 0;
  double widest = 0;
  auto available = [&] { return lineIndex == 0 ? firstAvailable : W; };
  auto place = [&](int i, QSizeF s) {
    const double x = lineWidth + (line.empty() ? 0 : kChipFlowSpacing);
    line.push_back({i, x, s});
    lineWidth = x + s.width();
    lineHeight = std::max(lineHeight, s.height());
    out.sizes[i] = s;
  };
  auto closeLine = [&] {
    const bool carriesPinned = lineIndex == 0 && pinned > 0;
    // An empty line adds no height, except the first one when it carries the pinned group, which
    // needs its line even if no chip fits beside it.
    if (line.empty() && !carriesPinned) return;
    const double h = carriesPinned ? std::max(lineHeight, pinnedHeight) : lineHeight;
    if (!dry) {
      for (const Placed& p : line) out.offsets[p.index] = QPointF(p.x, top + (h - p.size.height()) / 2);
    }
    double right = lineWidth;
    if (carriesPinned) {
      // With a finite width the group sits flush right. Under an unbounded width there is no right
      // edge, so it follows the last chip.
      const double start =
          std::isfinite(W) ? W - pinnedWidth : lineWidth + (line.empty() ? 0 : kChipFlowSpacing);
      double x = start;
      for (int k = 0; k < pinned; ++k) {
        const int i = flowing + k;
        if (!dry) out.offsets[i] = QPointF(x, top + (h - out.sizes[i].height()) / 2);
        x += out.sizes[i].width() + kChipFlowSpacing;
      }
      right = std::max(lineWidth, start + pinnedWidth);
    }
    widest = std::max(widest, right);
    top += h + kChipFlowRunSpacing;
    ++lineIndex;
    line.clear();
    lineWidth = 0;
    lineHeight = 0;
  };

  // The narrowest loose width from each flowing child on: when even that does not fit
  // the gap, no later child can fill it and the look-ahead is skipped, so a pass stays
  // linear in the children. Every flowing child is measured loose once in any case.
  std::vector<double> narrowestFrom(flowing + 1, std::numeric_limits<double>::infinity());
  for (int i = flowing - 1; i >= 0; --i) narrowestFrom[i] = std::min(narrowestFrom[i + 1], looseSize(i).width());

  std::vector<bool> placed(n, false);
  for (int i = 0; i < flowing; ++i) {
    if (placed[i]) continue;
    // Tries the same child again until it is placed. Each repeat has either put a filler in the
    // line or closed the line, so the loop ends.
    for (;;) {
      const QSizeF s = looseSize(i);
      const double room = available() - lineWidth - (line.empty() ? 0 : kChipFlowSpacing);
      if (s.width() <= room) {
        place(i, s);
        break;
      }
      const ChipFlowChild& child = children[i];
      if (!line.empty()) {
        int filler = -1;
        // The narrowest width may belong to a chip already placed, so this test can let a
        // fruitless scan through but does not skip a chip that fits. With 30 left and widths of
        // 50, 40 and 25 to come, the 25 goes in first and the 50 is tried again.
        for (int j = i + 1; j < flowing && filler < 0 && narrowestFrom[i + 1] <= room; ++j) {
          if (!placed[j] && looseSize(j).width() <= room) filler = j;
        }
        if (filler >= 0) {
          place(filler, looseSize(filler));
          placed[filler] = true;
          continue;
        }
        // An elastic child is narrowed only after no later chip fits the gap at its full width.
        if (child.elastic && room >= child.minWidth) {
          place(i, measure(i, room));
          break;
        }
        closeLine();
        continue;
      }
      // On an empty line that already offers the full width, a new line would gain nothing, so the
      // child is placed even if it is too wide. Without this the loop would not end.
      if ((child.elastic && child.minWidth <= room) || available() == W) {
        // Narrowed only when the room is less than the width it was measured for.
        const bool narrower = child.elastic && room > 0 && room < W;
        place(i, narrower ? measure(i, room) : s);
        break;
      }
      closeLine();  // the first line, beside the pinned group, cannot take it
    }
    placed[i] = true;
  }
  closeLine();

  // Each closed line added a run spacing below itself; the one after the last line is taken off
  // again.
  const double height = top > 0 ? top - kChipFlowRunSpacing : 0;
  // The upper bound is raised to at least the minimum, because std::clamp is undefined when its
  // bounds are reversed.
  out.size = QSizeF(std::clamp(widest, constraints.minWidth, std::max(constraints.minWidth, constraints.maxWidth)),
                    std::clamp(height, constraints.minHeight, std::max(constraints.minHeight, constraints.maxHeight)));
  return out;
}

// ChipFlow::run recognises this wrapper by its type and reads the minimum width from it, so the
// wrapper itself must be the layout's item, not its child.
ChipFlowElastic::ChipFlowElastic(double minWidth, QWidget* child, QWidget* parent)
    : QWidget(parent), minWidth_(minWidth), child_(child) {
  auto* box = edgeRow(this);
  box->addWidget(child);
}

RailChipGroup::RailChipGroup(QList<QWidget*> chips, QWidget* parent) : QWidget(parent), chips_(std::move(chips)) {
  auto* flow = new ChipFlow(this);
  flow->setChips(chips_);
}

QList<QWidget*> RailChipGroup::takeChips() {
  // The list is emptied as it is handed over, so a second call returns nothing. The inner flow
  // then drops its items before the chips lose their parent.
  QList<QWidget*> out = std::exchange(chips_, {});
  if (auto* flow = static_cast<ChipFlow*>(layout())) flow->setChips({});
  // Free of the group, which may go: the flow that takes them becomes their parent.
  for (QWidget* chip : out) chip->setParent(nullptr);
  return out;
}

ChipFlow::ChipFlow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// Deletes the layout items only; the chips belong to their parent widget.
ChipFlow::~ChipFlow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

QList<QWidget*> ChipFlow::flatten(const QList<QWidget*>& widgets) {
  QList<QWidget*> out;
  for (QWidget* w : widgets) {
    if (auto* group = qobject_cast<RailChipGroup*>(w)) {
      out += group->takeChips();
      // The chips have no parent by now, so they do not go down with the group. Only one level is
      // opened: a group inside a group is passed on as it is.
      group->deleteLater();
    } else {
      out.push_back(w);
    }
  }
  return out;
}

void ChipFlow::setChips(const QList<QWidget*>& chips, const QList<QWidget*>& pinnedEnd) {
  while (QLayoutItem* item = takeAt(0)) delete item;
  for (QWidget* w : chips) addWidget(w);
  // The pinned chips go in last, because chipFlowLayout takes them from the end of the list.
  for (QWidget* w : pinnedEnd) addWidget(w);
  pinnedEndCount_ = static_cast<int>(pinnedEnd.size());
  invalidate();
}

void ChipFlow::addItem(QLayoutItem* item) { items_.push_back(item); }
QLayoutItem* ChipFlow::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* ChipFlow::takeAt(int index) {
  // The null at the end of the list is what stops the clearing loops above. A returned item
  // belongs to the caller.
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
int ChipFlow::count() const { return static_cast<int>(items_.size()); }

ChipFlowResult ChipFlow::run(double width, bool dry) const {
  std::vector<ChipFlowChild> children;
  children.reserve(items_.size());
  for (QLayoutItem* item : items_) {
    const auto* elastic = qobject_cast<ChipFlowElastic*>(item->widget());
    children.push_back(elastic ? ChipFlowChild{true, elastic->minWidth()} : ChipFlowChild{});
  }
  lastPassMeasures_ = 0;
  const auto measure = [this](int i, double maxWidth) {
    ++lastPassMeasures_;
    QLayoutItem* item = items_[i];
    // A hidden chip takes no size but keeps its place in the list, so that indexes still match
    // items_.
    if (item->isEmpty()) return QSizeF(0, 0);
    const QSize hint = item->sizeHint();
    // Rounded down, so that a chip does not exceed its room: a hint of 150 in 120.7 becomes 120.
    // The height is then asked for at that width where the item supports it.
    const int w = std::isfinite(maxWidth) ? std::min(hint.width(), std::max(0, int(std::floor(maxWidth))))
                                          : hint.width();
    const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
    return QSizeF(w, h);
  };
  ChipFlowConstraints constraints;
  constraints.maxWidth = width;
  return chipFlowLayout(children, pinnedEndCount_, constraints, measure, dry);
}

QSize ChipFlow::sizeHint() const {
  // Unbounded width puts all chips on one line, which is the preferred size.
  const QSizeF s = run(std::numeric_limits<double>::infinity(), true).size;
  return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// Lines can break between any two chips, so the largest single minimum is enough; the sum would
// keep the window needlessly wide.
QSize ChipFlow::minimumSize() const {
  QSize least(0, 0);
  for (QLayoutItem* item : items_) least = least.expandedTo(item->minimumSize());
  return least;
}

int ChipFlow::heightForWidth(int width) const { return int(std::ceil(run(width, true).size.height())); }

void ChipFlow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const ChipFlowResult result = run(rect.width(), false);
  for (int i = 0; i < items_.size(); ++i) {
    const QPointF at = result.offsets[i];
    const QSizeF size = result.sizes[i];
    // Offsets count from the layout's own corner and are moved to where the rectangle lies. The
    // margins are not read here; the constructor sets them to zero.
    items_[i]->setGeometry(QRect(rect.topLeft() + QPoint(int(std::round(at.x())), int(std::round(at.y()))),
                                 QSize(int(std::round(size.width())), int(std::round(size.height())))));
  }
}

}  // namespace wendrake
