#include "app/screens/terminal/components/pushed_under_input_sheet.h"

#include <cmath>

#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"

namespace wendrake {

PushedUnderInputSheet::PushedUnderInputSheet(ValueHolder<double>& pushOffset, QWidget* child, QWidget* parent)
    : QWidget(parent),
      pushOffset_(pushOffset),
      child_(child),
      animation_(std::make_unique<AnimationController>(Millis(kRaiseMs))) {
  child_->setParent(this);
  // The leg runs 0..1 linearly; the ease-out is applied here so a retarget can
  // start from whatever translation was reached.
  QObject::connect(animation_.get(), &AnimationController::valueChanged, this, [this](double t) {
    applyTranslation(legFrom_ + (legTo_ - legFrom_) * curves::easeOut(t));
  });
  // The first value is applied without animation.
  applyTranslation(-pushOffset_.value());
  offsetSubscription_ = pushOffset_.addListener([this] { onOffsetChanged(); });
}

PushedUnderInputSheet::~PushedUnderInputSheet() = default;

void PushedUnderInputSheet::setDisableAnimations(bool disable) { disableAnimations_ = disable; }

void PushedUnderInputSheet::setInputSheetOpen(bool open) {
  if (inputSheetOpen_ == open) return;
  inputSheetOpen_ = open;
  // A closed sheet puts the view at the current offset at once.
  if (!open) {
    animation_->stop();
    applyTranslation(-pushOffset_.value());
  }
}

void PushedUnderInputSheet::onOffsetChanged() {
  const double offset = pushOffset_.value();
  if (disableAnimations_ || !inputSheetOpen_) {
    animation_->stop();
    applyTranslation(-offset);
    return;
  }
  legFrom_ = translation_;
  legTo_ = -offset;
  animation_->setDuration(Millis(offset > 0 ? kRaiseMs : kLowerMs));
  animation_->setValue(0);
  animation_->forward();
}

void PushedUnderInputSheet::applyTranslation(double value) {
  translation_ = value;
  child_->setGeometry(0, int(std::lround(value)), width(), height());
}

void PushedUnderInputSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyTranslation(translation_);
}

}  // namespace wendrake
