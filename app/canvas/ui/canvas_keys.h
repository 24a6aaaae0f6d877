#pragma once
// Keys and card throws of the canvas view. Arrows move the current item to the
// best-scoring card in their direction (the view asks the host through onFocus and
// waits for the new hero), Enter and Space open the hero, and a card dragged
// sideways far or fast enough opens. Plain state over the atlas; no widgets.

#include <optional>

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "app/canvas/core/pack_types.h"
#include "runtime/ui/velocity_tracker.h"

namespace wendrake {

enum class CanvasArrow { left, right, up, down };

struct CanvasKeyOutcome {
  bool handled = false;
  std::optional<QString> focus;  // ask the host to make this id current
  bool openHero = false;
};

class CanvasKeys {
 public:
  // Packed cells project by project in `projects` order, atlas order within each.
  static QList<PackedCell> traversal(const CanvasAtlas& atlas, const QStringList& projects);
  // The id an arrow moves to: the first cell without a hero among them, else the
  // best candidate in that direction; none at the edge of the world.
  static std::optional<QString> step(const CanvasAtlas& atlas, const QStringList& projects,
                                     const std::optional<QString>& heroId, CanvasArrow arrow);
  // A key press (not a repeat) with Qt's key code; `heroExists` when the hero is an item.
  static CanvasKeyOutcome onKey(int qtKey, bool autoRepeat, const CanvasAtlas& atlas, const QStringList& projects,
                                const std::optional<QString>& heroId, bool heroExists);
};

inline constexpr double kThrowVelocity = 240;
inline constexpr double kThrowDistance = 48;

// The horizontal throw of one card: distance since the drag began and the release
// velocity over the last ~100 ms of samples.
class CardThrow {
 public:
  void start(Millis time, QPointF position);
  void moveTo(Millis time, QPointF position);
  void cancel();
  // Whether the release opens the card; resets.
  bool end();

  double throwDx() const { return throwDx_; }
  bool active() const { return active_; }

 private:
  VelocityTracker tracker_;
  QPointF last_;
  double throwDx_ = 0;
  bool active_ = false;
};

}  // namespace wendrake
