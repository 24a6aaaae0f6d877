#pragma once
// One animation clock for all repeating chrome (stripes, sheens, sliding texts):
// a single frame ticker runs while at least one widget asks for frames, and every
// painter reads its phase from the same time, so a hundred working rows cost one
// timer. A MotionDriver ties one widget to it: it asks for frames only while its
// widget wants motion, is shown and has a visible part, and the reduced-motion
// switch of WindowMetrics turns it still.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <QObject>
#include <QPointer>

#include "runtime/clock/clock.h"

class QWidget;

namespace wendrake {

class Ticker;

class MotionClock {
 public:
  static MotionClock& instance();

  // The runtime clock's monotonic time: the same value for every painter of a frame.
  Millis now() const;
  // (now mod period) / period, in 0..1.
  double phase(Millis period) const;

  std::uint64_t add(std::function<void()> onFrame);
  void remove(std::uint64_t id);
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  bool isRunning() const;

 private:
  MotionClock();
  void tick();

  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextId_ = 0;
  std::unique_ptr<Ticker> ticker_;
};

class MotionDriver : public QObject {
 public:
  // Repaints `widget` on every frame while it runs; the widget owns the driver.
  explicit MotionDriver(QWidget* widget);
  ~MotionDriver() override;

  // Whether the widget has motion to show (a working row, an overflowing text).
  void setWanted(bool wanted);
  bool wanted() const { return wanted_; }
  // Wanted and not asked to keep still.
  bool moving() const;
  // Registered with the clock, receiving frames.
  bool asking() const { return id_ != 0; }
  // Called from the widget's paint: starts asking again once the widget is back in view.
  void painted();
  // Runs on each frame before the repaint is requested.
  std::function<void()> onFrame;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start();
  void stop();
  void frame();
  bool inView() const;

  QPointer<QWidget> widget_;
  bool wanted_ = false;
  std::uint64_t id_ = 0;
};

}  // namespace wendrake
