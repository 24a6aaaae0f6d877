/*
 * Keeps an update glyph in step with the watched update state. render takes the state, asks shows
 * whether it calls for the button and sets size and visibility to match; paintEvent then centres
 * the glyph in whatever size render left. The constructor starts hidden at zero size and binds the
 * scope last, when its members are set.
 */
#include "app/components/update_status_button.h"

#include <QPainter>

#include "app/components/glyph.h"
#include "app/providers/update_provider.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {
namespace {

constexpr Millis kUpdateSpinDuration{1200};

}  // namespace

UpdateStatusButton::UpdateStatusButton(int iconSize, QWidget* parent)
    : ScopedView(parent), iconSize_(iconSize), _spinController(std::make_unique<AnimationController>(kUpdateSpinDuration)) {
  setObjectName(QStringLiteral("updateStatusButton"));
  setFixedSize(0, 0);
  setVisible(false);
  bindScope();
}

UpdateStatusButton::~UpdateStatusButton() = default;

bool UpdateStatusButton::shows(const UpdateState& state) {
  // This host never learns of an update or downloads one, so only a state that
  // names one could show; the initial state does not.
  return !state.availableVersion.isEmpty() || state.downloading || !state.downloadPath.isEmpty();
}

void UpdateStatusButton::render(Consumer& c) {
  const UpdateState& state = c.watch(updateProvider);
  if (_spinController->isAnimating()) _spinController->stop();
  const bool visible = shows(state);
  // The 12 extra pixels leave 6 on each side of the glyph, so an icon size of 22 gives a 34 by 34
  // button.
  setFixedSize(visible ? QSize(iconSize_ + 12, iconSize_ + 12) : QSize(0, 0));
  setVisible(visible);
}

void UpdateStatusButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF box((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0, iconSize_, iconSize_);
  paintGlyph(p, Glyph::update, palette().color(QPalette::WindowText), box);
}

}  // namespace wendrake
