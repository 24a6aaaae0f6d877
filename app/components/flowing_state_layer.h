#pragma once
// Moving diagonal stripes behind a row or tile whose pane is working. The stripes
// lie under the child, take no input, run on the shared motion clock and stand
// still (at a fixed value) when motion is to be reduced.

#include <QColor>
#include <QString>
#include <QWidget>

#include "runtime/clock/clock.h"

class QPainter;

namespace wendrake {

class MotionDriver;

inline constexpr Millis kFlowingStatePeriod{2800};
inline constexpr double kFlowingStateStillValue = 0.35;
inline constexpr double kStripeWidth = 15;
inline constexpr double kStripePitch = 30;
inline constexpr double kStripeTravel = 60;  // per period: two pitches, so no jump

struct FlowingStripes {
  QColor color;
  double opacity = 0.075;
  bool fade = false;
  double radius = 0;
  bool bottomRule = false;
  bool operator==(const FlowingStripes&) const = default;
};

// h = (h × 33 + u) & 0x7FFFFFFF over the UTF-16 units; (h mod 1000) / 1000.
double flowingStatePhase(const QString& seed);
// Paints the stripes over `rect` at animation value `value` (0..1) with `phase`.
void paintFlowingStripes(QPainter& painter, const QRectF& rect, const FlowingStripes& look, double value,
                         double phase);

class FlowingStateLayer : public QWidget {
  Q_OBJECT
 public:
  // Takes `child` (may be null) and lays it out over the whole layer.
  explicit FlowingStateLayer(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setActive(bool active);
  bool active() const { return active_; }
  void setStripes(const FlowingStripes& look);
  void setSeed(const QString& seed);
  QWidget* child() const { return child_; }

  // The value the stripes are drawn at now: running on the clock, or still.
  double value() const;
  double phase() const { return phase_; }
  // Asking the shared clock for frames (active, shown, in view, motion allowed).
  bool animating() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_ = nullptr;
  MotionDriver* motion_;
  FlowingStripes look_;
  double phase_ = 0;
  bool active_ = false;
};

}  // namespace wendrake
