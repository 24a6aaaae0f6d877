#include "app/components/app_switch.h"

#include <QPainter>

#include "app/components/paint_helpers.h"
#include "app/theme/app_theme.h"

namespace wendrake {
namespace {
constexpr int kAppSwitchThumbInset = 3;
constexpr double kAppSwitchDisabledOpacity = 0.45;
}  // namespace

AppSwitch::AppSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(kAppSwitchWidth, kAppSwitchHeight);
}

void AppSwitch::applyTheme(const ThemeData& theme) {
  on_ = theme.colors.primary;
  onThumb_ = theme.colors.onPrimary;
  off_ = theme.colors.surface;
  offThumb_ = theme.colors.outline;
  update();
}

void AppSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(kAppSwitchDisabledOpacity);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double r = track.height() / 2;
  p.setPen(isChecked() ? Qt::NoPen : QPen(offThumb_, 1.5));
  p.setBrush(isChecked() ? on_ : off_);
  p.drawRoundedRect(track, r, r);
  const double d = track.height() - 2 * kAppSwitchThumbInset;
  const double x = isChecked() ? track.right() - kAppSwitchThumbInset - d : track.left() + kAppSwitchThumbInset;
  paintDisc(p, QRectF(x, track.top() + kAppSwitchThumbInset, d, d), isChecked() ? onThumb_ : offThumb_);
}

}  // namespace wendrake
