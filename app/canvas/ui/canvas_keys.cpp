/*
 * Turns key presses and card drags into requests for the canvas view. onKey maps an arrow key to
 * step, which lists the packed cells through traversal, filters them by direction and scores what
 * is left. Nothing here moves the hero: the chosen id goes back in the outcome's focus field. A
 * card drag runs apart from the keys, from start through moveTo to end or cancel.
 */
#include "app/canvas/ui/canvas_keys.h"

#include <cmath>
#include <limits>

#include <Qt>

namespace wendrake {

QList<PackedCell> CanvasKeys::traversal(const CanvasAtlas& atlas, const QStringList& projects) {
  QList<PackedCell> out;
  for (const QString& project : projects) {
    if (const QList<PackedCell>* cells = atlas.cells.find(project)) out.append(*cells);
  }
  return out;
}

std::optional<QString> CanvasKeys::step(const CanvasAtlas& atlas, const QStringList& projects,
                                        const std::optional<QString>& heroId, CanvasArrow arrow) {
  const QList<PackedCell> cells = traversal(atlas, projects);
  if (cells.isEmpty()) return std::nullopt;
  qsizetype current = -1;
  if (heroId) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
      if (cells[i].id == *heroId) {
        current = i;
        break;
      }
    }
  }
  // Reached without a hero, and also when the hero has no cell in the listed projects, so any
  // arrow then lands on the first cell.
  if (current < 0) return cells.first().id;
  const PackRect& c = cells[current].rect;
  double best = std::numeric_limits<double>::infinity();
  std::optional<QString> winner;
  for (qsizetype i = 0; i < cells.size(); ++i) {
    if (i == current) continue;
    const PackRect& r = cells[i].rect;
    const double dx = r.x - c.x;
    const double dy = r.y - c.y;
    // Strict comparisons mean cells that merely touch do not share a row: a current cell spanning
    // 0 to 100 and another starting at 100 make a candidate for down, not for right.
    const bool overlaps = r.y < c.y + c.height && c.y < r.y + r.height;
    bool candidate = false;
    double score = 0;
    switch (arrow) {
      case CanvasArrow::left: candidate = overlaps && dx < 0; break;
      case CanvasArrow::right: candidate = overlaps && dx > 0; break;
      case CanvasArrow::up: candidate = !overlaps && dy < 0; break;
      case CanvasArrow::down: candidate = !overlaps && dy > 0; break;
    }
    if (!candidate) continue;
    const bool horizontal = arrow == CanvasArrow::left || arrow == CanvasArrow::right;
    // Drift across the arrow's direction costs a quarter. For down, a cell at dx 40, dy 100 scores
    // 110 and beats one straight below at dy 120.
    score = horizontal ? std::abs(dx) + 0.25 * std::abs(dy) : std::abs(dy) + 0.25 * std::abs(dx);
    if (score < best) {  // equal scores keep the earlier cell
      best = score;
      winner = cells[i].id;
    }
  }
  return winner;
}

CanvasKeyOutcome CanvasKeys::onKey(int key, bool autoRepeat, const CanvasAtlas& atlas, const QStringList& projects,
                                   const std::optional<QString>& heroId, bool heroExists) {
  CanvasKeyOutcome out;
  if (autoRepeat) return out;
  std::optional<CanvasArrow> arrow;
  switch (key) {
    case Qt::Key_Left: arrow = CanvasArrow::left; break;
    case Qt::Key_Right: arrow = CanvasArrow::right; break;
    case Qt::Key_Up: arrow = CanvasArrow::up; break;
    case Qt::Key_Down: arrow = CanvasArrow::down; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      out.handled = true;
      out.openHero = heroExists;
      return out;
    case Qt::Key_Slash:
    case Qt::Key_Escape: out.handled = true; return out;
    default: return out;
  }
  // An arrow counts as handled even when step finds no cell.
  out.handled = true;
  out.focus = step(atlas, projects, heroId, *arrow);
  return out;
}

void CardThrow::start(Millis time, QPointF position) {
  tracker_.reset();
  tracker_.addPosition(time, position);
  last_ = position;
  throwDx_ = 0;
  active_ = true;
}

void CardThrow::moveTo(Millis time, QPointF position) {
  if (!active_) return;
  // The steps add up with their sign, so 30 right and then 30 back left leaves 0.
  throwDx_ += position.x() - last_.x();
  last_ = position;
  tracker_.addPosition(time, position);
}

void CardThrow::cancel() {
  throwDx_ = 0;
  active_ = false;
  tracker_.reset();
}

bool CardThrow::end() {
  if (!active_) return false;
  // Velocity and distance must be read before cancel clears both. Either one over its limit is
  // enough, in either direction.
  const double v = std::abs(tracker_.velocity().x());
  const double d = std::abs(throwDx_);
  cancel();
  return v > kThrowVelocity || d > kThrowDistance;
}

}  // namespace wendrake
