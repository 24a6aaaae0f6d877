/*
 * Binds a widget to the nearest provider scope and renders it through a consumer. Qt events retry
 * the binding until a scope is found, and the first successful bind renders at once.
 */
#include "app/screens/settings/scoped_view.h"

#include <QEvent>

#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

ScopedView::ScopedView(QWidget* parent) : QWidget(parent) {}
ScopedView::~ScopedView() = default;

Consumer* ScopedView::consumer() const { return consumer_.data(); }

bool ScopedView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Polish:
    case QEvent::Show:
      bindScope();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

void ScopedView::bindScope() {
  // Several of these events can arrive for one view, so a live consumer ends the call and avoids a
  // second binding.
  if (consumer_) return;
  ProviderContainer* container = ProviderScope::of(this);
  if (!container) return;
  consumer_ = new Consumer(this, *container, [this] { rerender(); });
  rerender();
}

void ScopedView::rerender() {
  if (!consumer_) return;
  render(*consumer_);
  // After the render, so that what it made takes the theme too.
  applyThemeToTree(this, consumer_->watch(appThemeProvider));
}

}  // namespace wendrake
