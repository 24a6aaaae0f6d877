#pragma once
// The widgets an overlay host is made of. Dialogs, sheets and snack bars take their
// colours from the overlay look in force; the scrim and toasts have fixed ones.
// Internal to the overlay host and the snack-bar messenger.

#include <QColor>
#include <QLabel>
#include <QPointF>
#include <QWidget>
#include <deque>
#include <functional>

class QMouseEvent;

namespace wendrake::detail {

inline constexpr QRgb kScrimColor = qRgba(0, 0, 0, 138);
inline constexpr QRgb kToastColor = qRgba(0x10, 0x10, 0x12, 0xE0);
inline constexpr QRgb kToastTextColor = qRgb(0xFF, 0xFF, 0xFF);

inline constexpr int kToastRadius = 18;

// Logical pixels per second above which a released drag counts as a fling.
inline constexpr double kFlingVelocity = 700.0;

// Follows one pointer drag in global coordinates (the dragged widget moves under
// the pointer) and measures its recent velocity from the events' timestamps.
class DragTracker {
 public:
  void press(QPointF globalPos, quint64 timestamp);
  void move(QPointF globalPos, quint64 timestamp);
  void reset() { samples_.clear(); }
  bool active() const { return !samples_.empty(); }
  QPointF offset() const;
  // Pixels per second over the last tenth of a second of the drag.
  QPointF velocity() const;

 private:
  struct Sample {
    QPointF pos;
    quint64 time;
  };
  QPointF start_;
  std::deque<Sample> samples_;
};

// Darkens what lies below a modal overlay and swallows every pointer event; a tap
// (press and release on it) is reported.
class Scrim : public QWidget {
 public:
  explicit Scrim(QWidget* parent);
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// The rounded panel that holds an overlay's content: a bottom sheet (top corners
// rounded) or a dialog. It can report vertical drags, and asks for a new layout
// when its content's size changes. Tab and Backtab go round inside it.
class OverlaySurface : public QWidget {
 public:
  enum class Shape { sheet, dialog };
  OverlaySurface(QWidget* parent, QWidget* content, Shape shape, quint64 id);

  quint64 overlayId() const { return id_; }
  void setDraggable(bool on) { draggable_ = on; }
  void setPaintsBackground(bool on) { paintsBackground_ = on; }
  // Takes the colours of the overlay look in force.
  void applyLook();
  // Forgets the host: nothing it is told of happens any more.
  void detachFromHost();

  std::function<void(qreal dy)> onDrag;
  std::function<void(qreal dy, qreal velocityY)> onDragEnd;
  std::function<void()> onLayoutRequest;

 protected:
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Shape shape_;
  quint64 id_;
  bool draggable_ = false;
  bool paintsBackground_ = true;
  DragTracker drag_;
};

class ToastView : public QLabel {
 public:
  ToastView(QWidget* parent, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace wendrake::detail
