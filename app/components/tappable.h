#pragma once
// A widget the user taps as a whole: a row, a pill, a line of text.

#include <functional>

#include <QMouseEvent>

namespace wendrake {

// `Base` (a QWidget) that runs `onTap` when a left press is released inside it. The
// release is taken either way, so it does not reach the parent; presses are left to
// `Base`.
template <typename Base>
class Tappable : public Base {
 public:
  using Base::Base;

  std::function<void()> onTap;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !this->rect().contains(event->position().toPoint()) || !onTap) return;
    // A copy: the tap may delete this widget.
    const std::function<void()> tap = onTap;
    tap();
  }
};

}  // namespace wendrake
