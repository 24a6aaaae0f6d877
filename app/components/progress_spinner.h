#pragma once
// A small circular progress indicator that turns on the runtime clock, in the
// palette's highlight colour.

#include <QWidget>

#include "runtime/clock/timer.h"

namespace wendrake {

class ProgressSpinner : public QWidget {
 public:
  ProgressSpinner(int size, double stroke, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double stroke_;
  Timer timer_;
  int angle_ = 0;
};

}  // namespace wendrake
