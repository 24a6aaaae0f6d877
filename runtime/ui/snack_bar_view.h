#pragma once
// The snack bar on screen: its text, an optional action button, and a sideways
// swipe that dismisses it. Internal to the snack-bar messenger.

#include <QWidget>
#include <functional>

#include "runtime/ui/overlay_parts.h"

class QLabel;
class QPushButton;

namespace wendrake::detail {

class SnackBarView : public QWidget {
 public:
  SnackBarView(QWidget* parent, const QString& text, const QString& actionLabel);

  // Takes the colours of the overlay look in force.
  void applyLook();
  // How far a swipe in progress has moved it sideways.
  int dragOffset() const { return dragOffset_; }
  // The error form: white text on the standard red.
  void setError(bool error) {
    error_ = error;
    applyLook();
  }
  bool isError() const { return error_; }

  std::function<void()> onAction;
  std::function<void()> onDismiss;
  std::function<void()> onDragChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setDragOffset(int offset);
  bool error_ = false;

  QLabel* text_;
  QPushButton* action_ = nullptr;
  DragTracker drag_;
  int dragOffset_ = 0;
};

}  // namespace wendrake::detail
