#pragma once
// The platform's side of routing and how a route is applied to the app. Desktop
// hosts have no address bar: the default one only records the last route reported
// to it, and the app opens at "/".

#include <functional>
#include <optional>

#include <QString>

#include "app/services/navigation/route_uri.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Navigator;
class ProviderContainer;

class AddressBar {
 public:
  virtual ~AddressBar() = default;
  // The route URI the application was opened with.
  virtual QString initialUri() const = 0;
  // The router moved to `uri`: push adds a history entry, replace takes the place of
  // the current one. Only changes are reported.
  virtual void routeReported(const QString& uri, HistoryAction action) = 0;
};

class RecordingAddressBar final : public AddressBar {
 public:
  explicit RecordingAddressBar(QString initialUri = QStringLiteral("/")) : initialUri_(std::move(initialUri)) {}

  QString initialUri() const override { return initialUri_; }
  void routeReported(const QString& uri, HistoryAction action) override {
    lastUri_ = uri;
    lastAction_ = action;
    ++reportCount_;
  }

  // Empty and none until the first report.
  const QString& lastUri() const { return lastUri_; }
  HistoryAction lastAction() const { return lastAction_; }
  int reportCount() const { return reportCount_; }

 private:
  QString initialUri_;
  QString lastUri_;
  HistoryAction lastAction_ = HistoryAction::none;
  int reportCount_ = 0;
};

// A pane to open on top of the navigator.
struct PaneOpenRequest {
  QString connectionId;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  std::optional<QString> paneId;
  std::optional<QString> machine;  // the saved connection's node key
  QString reason;                  // "address-bar", "route-restore", "deep-link"
  // A deep link names the tmux window by name and the pane by its index.
  std::optional<QString> deepLinkWindowName;
  std::optional<qint64> deepLinkPaneIndex;
  bool operator==(const PaneOpenRequest&) const = default;
};

// What applying a route needs of the subsystems that sit on top of the router; each
// of them fills in its own member here. The defaults are neutral: selecting a tab
// only saves it as the home route, no connection is known, and no pane opens.
struct RouteApplyHooks {
  // Selects the home screen's tab (and so saves it as the home route).
  std::function<void(ProviderContainer&, qint64 tabIndex)> setHomeTab;
  // The node key of the saved connection with this id; none when there is no such
  // connection or it has no node key.
  std::function<std::optional<QString>(ProviderContainer&, const QString& connectionId)> connectionNodeKey;
  // Starts opening the pane; not awaited.
  std::function<void(Navigator&, ProviderContainer&, const PaneOpenRequest&)> openPane;
};

// The defaults above, for a scope that fills in only some members.
RouteApplyHooks neutralRouteApplyHooks();

extern Provider<RouteApplyHooks> routeApplyHooksProvider;  // keepAlive

// Applies a route that the platform gave: a terminal route whose connection is known
// opens its pane on `navigator` (reason "address-bar") after selecting tab 0; any
// other route only selects its tab (0 for a terminal route). The settings path and
// the central tab mode are not applied. Selecting a tab saves a home route.
void applyRoute(ProviderContainer& container, const SavedRoute& route, Navigator* navigator);

}  // namespace wendrake
