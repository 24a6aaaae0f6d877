#pragma once
// Small signals of a pane's row: a tap or long press and a relative time that keeps
// itself current.

#include <functional>
#include <memory>

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include "runtime/clock/clock.h"

class QMouseEvent;

namespace wendrake {

class Timer;

inline constexpr Millis kLongPressAfter{500};

// A tap or a long press on a row, timed on the runtime clock.
class TapGesture {
 public:
  // Starts on a left press; false (nothing done) for any other press.
  bool press(QMouseEvent* event);
  // Ends it: released inside `area` before 500 ms runs `onTap`, later `onLongPress`.
  // False when no gesture was running.
  bool release(QMouseEvent* event, const QRect& area, const std::function<void()>& onTap,
               const std::function<void()>& onLongPress);

 private:
  qint64 pressedAt_ = -1;
};

// The unread dot's diameter; it is drawn as a glowing ColorDot.
inline constexpr int kUnreadDotSize = 7;

// The formatter's text for a time, recomputed every second on the runtime clock and
// repainted only when the text changed. One line with an ellipsis.
class LiveRelativeTime : public QWidget {
  Q_OBJECT
 public:
  using Formatter = std::function<QString(const QDateTime& time)>;
  LiveRelativeTime(const QDateTime& time, Formatter formatter, QWidget* parent = nullptr);
  ~LiveRelativeTime() override;

  void setTime(const QDateTime& time);
  void setColor(const QColor& color);
  const QString& label() const { return label_; }
  // Repaints asked for because the text changed (for tests).
  int labelChanges() const { return changes_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void recompute();

  QDateTime time_;
  Formatter formatter_;
  QString label_;
  QColor color_;
  int changes_ = 0;
  std::unique_ptr<Timer> timer_;
};

}  // namespace wendrake
