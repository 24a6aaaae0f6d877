#pragma once
// The router: one navigator whose permanent page is the shell (the home screen),
// routes from the platform applied to the app, and the current route reported to the
// platform as a route URI. It follows the saved route, so a tab change or a terminal
// pane opened elsewhere shows up as the current route.
//
// The root component creates one delegate (routerDelegateDeps in
// route_apply_hooks_provider.h ties it to its provider container), builds the
// navigator through it, and at start hands it the platform's initial route
// (setInitialRoutePath). Start-up reads the previous run's route separately, with
// loadSavedRoute (route_restoration_provider.h), before the root component starts.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include "app/services/navigation/route_uri.h"
#include "runtime/async/stream.h"

class QWidget;

namespace wendrake {

class AddressBar;
class Navigator;

// Route URIs to routes and back; an unknown or malformed URI is the default route.
struct WendrakeRouteInformationParser {
  static SavedRoute parse(const QString& uri);
  static QString restore(const SavedRoute& route);
};

// The saved route the router follows and how a route is applied to the app.
struct RouterDelegateDeps {
  // Told each newly saved route.
  std::function<Subscription(std::function<void(const SavedRoute&)>)> listenSavedRoute;
  std::function<SavedRoute()> savedRoute;
  std::function<void(const SavedRoute&, Navigator*)> applyRoute;
};

class WendrakeRouterDelegate {
 public:
  static constexpr const char* kShellPageName = "shell";

  // Follows the saved route while it lives. `addressBar` null: a RecordingAddressBar
  // opened at "/".
  explicit WendrakeRouterDelegate(RouterDelegateDeps deps, std::unique_ptr<AddressBar> addressBar = nullptr);
  ~WendrakeRouterDelegate();
  WendrakeRouterDelegate(const WendrakeRouterDelegate&) = delete;
  WendrakeRouterDelegate& operator=(const WendrakeRouterDelegate&) = delete;

  // The route last taken; the default route until the first one.
  const SavedRoute& currentRoute() const { return current_; }
  AddressBar& addressBar() { return *addressBar_; }

  // The app's navigator, its one permanent page "shell" showing `home` (taken over).
  // Built on the first call; later calls return the same navigator and delete `home`.
  // The navigator belongs to `parent` (or the caller).
  Navigator* build(QWidget* home, QWidget* parent = nullptr);
  // Null before build() and after the navigator is gone.
  Navigator* navigator() const;

  // The system back action: closes the top pushed page if its guard allows; the shell
  // page stays. False when nothing was closed.
  QCoro::Task<bool> popRoute();

  // A route from the platform: it becomes the current route, is applied, and
  // listeners are told.
  void setNewRoutePath(const SavedRoute& route);
  // The same for a route URI as the platform gives it.
  void setNewRouteUri(const QString& uri);
  // The platform's initial route ("/" on desktop hosts), once at start.
  void setInitialRoutePath();

  // Told, synchronously, whenever the current route may have changed.
  [[nodiscard]] Subscription addListener(std::function<void()> onChange) {
    return changes_.listen([fn = std::move(onChange)](const Tick&) { fn(); });
  }

 private:
  struct Tick {};

  void follow(const SavedRoute& saved);
  // Reports the current route to the address bar when its URI changed, then tells listeners.
  void notify(HistoryAction action);

  RouterDelegateDeps deps_;
  std::unique_ptr<AddressBar> addressBar_;
  SavedRoute current_;
  QString lastUri_;
  QPointer<Navigator> navigator_;
  Stream<Tick> changes_;
  // Last: it ends before anything it calls into goes.
  Subscription savedRouteSubscription_;
};

}  // namespace wendrake
