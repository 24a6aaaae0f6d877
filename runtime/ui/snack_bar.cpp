/*
 * Queues messages and puts one at a time on screen as a view parented to the overlay host. show()
 * appends to the queue, and showNext() takes the front only while nothing is current. The action
 * button, a swipe, the timeout, hideCurrent() and clear() close a bar through finish(), which
 * completes its future and brings up the next.
 */
#include "runtime/ui/snack_bar.h"

#include "runtime/async/microtask.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar_view.h"

namespace wendrake {

SnackBarMessenger::SnackBarMessenger(OverlayHost* host) : host_(host) {}

SnackBarMessenger::~SnackBarMessenger() {
  // The view belongs to the host and goes with it.
  timer_.stop();
  if (current_) current_->done.complete(SnackBarClosedReason::removed);
  for (auto& pending : waiting_) pending.done.complete(SnackBarClosedReason::removed);
}

Future<SnackBarClosedReason> SnackBarMessenger::show(SnackBar bar) {
  Pending pending{std::move(bar), {}};
  auto future = pending.done.future();
  waiting_.push_back(std::move(pending));
  showNext();
  return future;
}

void SnackBarMessenger::hideCurrent() { finish(SnackBarClosedReason::hidden); }

void SnackBarMessenger::clear() {
  // Taken out before finish(), whose showNext() would otherwise put the next waiting bar on
  // screen.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  finish(SnackBarClosedReason::removed);
  for (auto& pending : waiting) pending.done.complete(SnackBarClosedReason::removed);
}

detail::SnackBarView* SnackBarMessenger::view() const { return view_; }

const SnackBar* SnackBarMessenger::current() const { return current_ ? &current_->bar : nullptr; }

void SnackBarMessenger::showNext() {
  if (current_ || waiting_.empty()) return;
  current_.emplace(std::move(waiting_.front()));
  waiting_.pop_front();
  auto* view = new detail::SnackBarView(host_, current_->bar.text, current_->bar.actionLabel);
  view->setError(current_->bar.isError);
  view->onAction = [this] {
    // Closed first, so a snack bar the action shows waits behind none.
    auto action = current_ ? current_->bar.action : nullptr;
    // The action is already copied, since this call empties current_ and may refill it with the
    // next bar.
    finish(SnackBarClosedReason::action);
    if (action) runGuarded(action, "snack bar action");
  };
  view->onDismiss = [this] { finish(SnackBarClosedReason::dismissed); };
  view->onDragChanged = [this] { host_->relayout(); };
  view_ = view;
  timer_.start(current_->bar.duration, [this] { finish(SnackBarClosedReason::timeout); });
  view->show();
  host_->relayout();
}

void SnackBarMessenger::finish(SnackBarClosedReason reason) {
  if (!current_) return;
  timer_.stop();
  // Moved out and reset first, so current_ is free before the future completes.
  Pending closing = std::move(*current_);
  current_.reset();
  if (view_) {
    view_->hide();
    // finish() may be running inside this view's own mouse or button handler, so deletion waits
    // for the event loop.
    view_->deleteLater();
  }
  view_ = nullptr;
  closing.done.complete(reason);
  showNext();
  host_->relayout();
}

}  // namespace wendrake
