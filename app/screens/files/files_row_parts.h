#pragma once
// A piece the files screen's row views share: a row that reports taps and long presses.

#include <functional>

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

#include "app/components/glyph.h"
#include "runtime/clock/timer.h"

namespace wendrake {

// A row that reports taps and long presses (a press held 500 ms, or a right click).
class FilesTapRow : public QWidget {
 public:
  explicit FilesTapRow(QWidget* parent = nullptr) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
  std::function<void()> onTap;
  std::function<void()> onLongPress;
  bool highlighted = false;
  QColor tint;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!highlighted) return;
    QPainter p(this);
    p.fillRect(rect(), tint);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      if (onLongPress) onLongPress();
      return;
    }
    longFired_ = false;
    hold_.start(Millis(500), [this] {
      longFired_ = true;
      if (onLongPress) onLongPress();
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    hold_.stop();
    if (e->button() == Qt::LeftButton && !longFired_ && rect().contains(e->position().toPoint()) && onTap) onTap();
  }

 private:
  Timer hold_;
  bool longFired_ = false;
};

}  // namespace wendrake
