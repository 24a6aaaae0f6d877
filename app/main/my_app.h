#pragma once
// The root component: keeps the app-wide holders alive, builds the frame (router,
// theme, locale, start-up splash), reacts to lifecycle changes, restores the route
// of the previous run and takes in shares and deep links.

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/services/navigation/saved_route.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"
#include "runtime/ui/app_lifecycle.h"

namespace wendrake {

class Consumer;
class DeepLinkHandlers;
class MyApp;
class Navigator;
class ProviderContainer;
class ProviderSubscription;
class WendrakeRouterDelegate;
struct AuthState;

// The app's one navigator once the root component has built it, else null. Code
// without a widget context pushes pages through it.
Navigator* appNavigator();
// The widget around the whole application, for screenshots; null before it exists.
QWidget* appScreenshotTarget();

// What the root component needs of subsystems that sit on top of it; each fills in
// its member. The defaults do nothing, so the root component runs on its own.
struct RootComponentHooks {
  // Shares from other applications, as they arrive; null: none.
  std::function<Stream<Json>*()> sharePayloads;
  // The share that launched the application, if any; asked once after the first frame.
  std::function<QCoro::Task<std::optional<Json>>()> initialShare;
  // Shows the share target screen for a payload on the navigator.
  std::function<void(Navigator&, const Json& payload)> openShareTarget;
  // Terminal usage accounting, flushed when the app goes to the background.
  std::function<void(const QString& reason)> flushTerminalUsage;
  // The network monitor's resample on resume.
  std::function<void()> resampleNetwork;
  // Creates and registers the device command dispatcher, owned by the root
  // component; `listen` calls its start operation, which opens no port.
  std::function<void(MyApp&, const QString& instance, int port, bool listen)> startDeviceCommands;
  // The version and build number of this build; unknown here: "UNKNOWN" and none.
  std::function<QString()> version;
  std::function<std::optional<int>()> buildNumber;
};

extern Provider<RootComponentHooks> rootComponentHooksProvider;  // keepAlive

// The environment switches of the device command dispatcher. An empty value counts
// as absent.
std::optional<QString> rootEnv(const char* name);
bool debugControlEnabled();       // "1" or "true" in any case
int debugControlPort();           // 17654 when absent or not a number
QString debugControlInstance();   // "default" when absent

// The home tab a saved route restores to: a terminal route with a navigator, or the
// "workItems" central mode, gives 0; otherwise its stored tab when it is one of the
// four (0 Work, 1 Files, 2 Activity, 3 Settings), else 0.
int restoredHomeTab(const SavedRoute& route, bool navigatorExists);

class MyApp : public ScopedView<> {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "Wendrake";
  // The bounded waits of the restore and the share intake.
  static constexpr int kConnectionsChecks = 30;
  static constexpr int kNavigatorChecks = 10;
  static constexpr Millis kCheckInterval{100};
  // How long a place to go back to waits, once signed in, for the account's machines.
  static constexpr int kResumeChecks = 50;
  // Long enough to be read; the message explains why changes will not stick.
  static constexpr Millis kPreferenceNoticeDuration{10000};

  // `container` is the scope of the whole application and must outlive this.
  MyApp(std::optional<SavedRoute> savedRoute, ProviderContainer& container, QWidget* parent = nullptr);
  ~MyApp() override;

  const std::optional<SavedRoute>& savedRoute() const { return savedRoute_; }
  WendrakeRouterDelegate& routerDelegate() { return *router_; }
  Navigator* navigator() const;
  ProviderContainer& container() { return container_; }
  DeepLinkHandlers& deepLinks() { return *deepLinks_; }

  // The flags only go from false to true.
  bool initialLinkHandled() const { return initialLinkHandled_; }
  bool initialShareHandled() const { return initialShareHandled_; }
  bool routeOverridden() const { return routeOverridden_; }
  void markInitialLinkHandled() { initialLinkHandled_ = true; }
  // Something took the user to a place: a remembered place to go back to is dropped.
  void markRouteOverridden() {
    routeOverridden_ = true;
    resumeRoute_.reset();
  }
  // The pane to open once the session is signed in: the saved one at start, or the
  // one the user was on when the session was revoked. None once opened or given up.
  const std::optional<SavedRoute>& resumeRoute() const { return resumeRoute_; }

  // A share from another application: waits for the navigator, then shows the
  // share target screen on top of the first page.
  void handleSharePayload(Json payload);
  // What the lifecycle observer does with a change; public for tests.
  void didChangeAppLifecycleState(AppLifecycleState state);

 private:
  void initState();
  void bound(Consumer& c) override;
  void render(Consumer& c) override;
  void restoreSavedRoute();
  // Tells the user once when settings cannot be saved in this run or were reset.
  void showPreferenceNotice();
  QCoro::Task<void> restoreTerminalRoute(SavedRoute route, AliveToken alive);
  // A pane needs a signed-in session: over a sign-in gate it would only show that
  // its machine cannot be reached. So it is opened once signed in, if it still exists.
  void onAuthChanged(const AuthState& next);
  void resumeWhenSignedIn();
  QCoro::Task<void> openResumeRoute(quint64 serial, AliveToken alive);
  QCoro::Task<void> handleShare(Json payload, AliveToken alive);
  QCoro::Task<void> takeInitialShare(AliveToken alive);
  void initShareIntents();
  QCoro::Task<bool> waitForNavigator(AliveToken alive);

  std::optional<SavedRoute> savedRoute_;
  ProviderContainer& container_;
  std::unique_ptr<WendrakeRouterDelegate> router_;
  std::unique_ptr<DeepLinkHandlers> deepLinks_;
  QPointer<QWidget> content_;
  Subscription lifecycle_;
  std::unique_ptr<ProviderSubscription> authSub_;
  std::optional<SavedRoute> resumeRoute_;
  // The machine of the remembered pane, for a connection that came back under a new id.
  std::optional<QString> resumeMachine_;
  // Moves on with every remembered place, so a late opening of an older one does nothing.
  quint64 resumeSerial_ = 0;
  Subscription shares_;
  bool initialLinkHandled_ = false;
  bool initialShareHandled_ = false;
  bool routeOverridden_ = false;
  // The application's palette before the theme took it over; given back on exit.
  std::optional<QPalette> appPaletteBefore_;
  AliveFlag alive_;
};

}  // namespace wendrake
