#include "app/services/navigation/app_router.h"

#include "app/services/navigation/address_bar.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

SavedRoute WendrakeRouteInformationParser::parse(const QString& uri) { return uriToRoute(uri).value_or(SavedRoute{}); }

QString WendrakeRouteInformationParser::restore(const SavedRoute& route) { return routeToUri(route); }

WendrakeRouterDelegate::WendrakeRouterDelegate(RouterDelegateDeps deps, std::unique_ptr<AddressBar> addressBar)
    : deps_(std::move(deps)),
      addressBar_(addressBar ? std::move(addressBar) : std::make_unique<RecordingAddressBar>()),
      lastUri_(addressBar_->initialUri()) {
  savedRouteSubscription_ =
      deps_.listenSavedRoute([this](const SavedRoute& saved) { follow(saved); });
}

WendrakeRouterDelegate::~WendrakeRouterDelegate() = default;

Navigator* WendrakeRouterDelegate::build(QWidget* home, QWidget* parent) {
  if (navigator_) {
    if (home != navigator_->currentPage()) delete home;
    return navigator_;
  }
  navigator_ = new Navigator(home, QString::fromLatin1(kShellPageName), parent);
  return navigator_;
}

Navigator* WendrakeRouterDelegate::navigator() const { return navigator_; }

QCoro::Task<bool> WendrakeRouterDelegate::popRoute() {
  QPointer<Navigator> navigator = navigator_;
  if (!navigator) co_return false;
  co_return co_await navigator->maybePop();
}

void WendrakeRouterDelegate::setNewRoutePath(const SavedRoute& route) {
  // The platform already shows this route; it is not reported back to it.
  lastUri_ = routeToUri(route);
  current_ = route;
  deps_.applyRoute(route, navigator_);
  // Selecting the tab saves a home route; when that equals the stored one nothing is
  // published, and the router still takes it as its route.
  follow(deps_.savedRoute());
  notify(HistoryAction::push);
}

void WendrakeRouterDelegate::setNewRouteUri(const QString& uri) {
  setNewRoutePath(WendrakeRouteInformationParser::parse(uri));
}

void WendrakeRouterDelegate::setInitialRoutePath() { setNewRouteUri(addressBar_->initialUri()); }

void WendrakeRouterDelegate::follow(const SavedRoute& saved) {
  const HistoryAction action = historyActionFor(current_, saved);
  // Fields outside the path (the modes) do not make a new route.
  if (action == HistoryAction::none) return;
  current_ = saved;
  // Without a navigator there is no page to stand in for, so the entry is added.
  notify(action == HistoryAction::replace && navigator_ ? HistoryAction::replace : HistoryAction::push);
}

void WendrakeRouterDelegate::notify(HistoryAction action) {
  const QString uri = routeToUri(current_);
  if (uri != lastUri_) {
    lastUri_ = uri;
    addressBar_->routeReported(uri, action);
  }
  changes_.add(Tick{});
}

}  // namespace wendrake
