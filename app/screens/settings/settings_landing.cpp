#include "app/screens/settings/settings_landing.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

double focusFlashOpacity(double t) {
  const double envelope = t < 0.25 ? t / 0.25 : 1.0 - (t - 0.25) / 0.75;
  return kFocusFlashPeakOpacity * std::clamp(envelope, 0.0, 1.0);
}

FocusFlash::FocusFlash(bool active, QWidget* parent) : QWidget(parent), active_(active) {
  layout_ = edgeColumn(this);
  if (!active_) return;
  controller_ = std::make_unique<AnimationController>(kFocusFlashDuration);
  controller_->setCurve(curves::linear);
  QObject::connect(controller_.get(), &AnimationController::valueChanged, this, [this] { update(); });
  FrameScheduler::instance().addPostFrameCallback([this, alive = alive_.token()] {
    if (!alive || !controller_) return;
    (void)controller_->forward(0.0);
  });
}

FocusFlash::~FocusFlash() = default;

void FocusFlash::setChild(QWidget* child) {
  if (child_ == child) return;
  delete child_;
  child_ = child;
  if (child_) layout_->addWidget(child_);
}

double FocusFlash::opacity() const {
  if (!active_ || !controller_) return 0.0;
  return focusFlashOpacity(controller_->value());
}

void FocusFlash::applyTheme(const ThemeData& theme) {
  primary_ = theme.colors.primary;
  update();
}

void FocusFlash::paintEvent(QPaintEvent*) {
  const double alpha = opacity();
  if (alpha <= 0.0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundedFill(p, rect(), withOpacity(primary_.isValid() ? primary_ : palette().color(QPalette::Highlight), alpha), 6);
}

SettingsLanding::SettingsLanding(QWidget* page, std::optional<QString> focusKey)
    : page_(page), focusKey_(std::move(focusKey)) {}

SettingsLanding::~SettingsLanding() = default;

FocusFlash* SettingsLanding::landing(const QString& leafId, QWidget* row) {
  QPointer<FocusFlash>& slot = keys_[leafId];
  if (!slot) slot = new FocusFlash(focusKey_ == leafId);
  slot->setChild(row);
  return slot;
}

FocusFlash* SettingsLanding::wrapperFor(const QString& leafId) const {
  const auto it = keys_.find(leafId);
  return it == keys_.end() ? nullptr : it->second.data();
}

void SettingsLanding::scheduleLanding() {
  if (!focusKey_ || scheduled_) return;
  scheduled_ = true;
  FrameScheduler::instance().addPostFrameCallback([this, alive = alive_.token()] {
    if (alive) land();
  });
}

void SettingsLanding::land() {
  if (!page_) return;
  auto it = keys_.find(*focusKey_);
  if (it == keys_.end() || !it->second || !it->second->window() || !page_->isAncestorOf(it->second)) return;
  FocusFlash* row = it->second;
  // The nearest enclosing scroll area; rows sit in at most one on these pages.
  QScrollArea* area = nullptr;
  for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
    if ((area = qobject_cast<QScrollArea*>(w))) break;
  }
  if (!area || !area->widget()) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int rowTop = row->mapTo(area->widget(), QPoint(0, 0)).y();
  const int free = area->viewport()->height() - row->height();
  const int target = std::clamp(static_cast<int>(rowTop - kLandingAlignment * free), bar->minimum(), bar->maximum());
  const int from = bar->value();
  if (target == from) return;
  scroll_ = std::make_unique<AnimationController>(kLandingScrollDuration);
  scroll_->setCurve(curves::fastOutSlowIn);
  QPointer<QScrollBar> guard(bar);
  QObject::connect(scroll_.get(), &AnimationController::valueChanged, bar, [guard, from, target](double t) {
    if (guard) guard->setValue(from + static_cast<int>(std::lround((target - from) * t)));
  });
  (void)scroll_->forward(0.0);
}

}  // namespace wendrake
