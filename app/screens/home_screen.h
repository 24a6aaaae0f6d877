#pragma once
// The content of the navigator's permanent page. Not signed in: the sign-in gate
// (LoginGate), or the reconnecting view (AuthGateLoading, with the state's error)
// while a saved session is being restored. Signed in: the
// privacy panel when one is due, otherwise the four home tabs (Work, Files, Activity,
// Settings) with a bottom bar in windows narrower than 720 logical pixels and a
// sidebar in wider ones, where Control+1 to Control+4 select the tabs. Once a pane
// was visited, a recent-pages button opens it again, and back (Alt+Left, the mouse's
// back button) returns to the pane left for home.

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/providers/hub_provider.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Consumer;
class ProviderContainer;

inline constexpr int kHomeTabCount = 4;

// The surfaces that later subsystems put into the home screen; each fills in its
// member. The defaults are empty pages, so the home screen runs on its own.
struct HomeScreenParts {
  using Make = std::function<QWidget*()>;
  Make workFeed;         // tab 0 in the narrow layout
  Make canvasWorkspace;  // tab 0's main area in the desktop layout
  Make fileDropHome;     // tab 1
  Make activity;         // tab 2
  Make settings;         // tab 3
  Make workGraph;        // the desktop sidebar panel on tabs 1 to 3
  Make privacyPanel;     // the whole surface while the privacy panel is due
  // 1900 ms after the first signed-in home was drawn, once per home screen.
  std::function<void(QWidget* context)> showWhatsNewIfNeeded;
};

extern Provider<HomeScreenParts> homeScreenPartsProvider;  // keepAlive

// The hub link's phase as the home screen shows it (green dot only while
// protocolHealthy). Follows hubProvider, so reading it starts the hub link.
extern Provider<HubPhase> homeHubPhaseProvider;
// Whether a staged pane covers the whole canvas (the narrow layout then hides its
// bottom bar on tab 0); false until the canvas provides it.
extern Provider<bool> canvasPaneCoversSurfaceProvider;
// Whether the account record asks for the privacy panel and this account has not
// acknowledged it in this run; false while the record is loading or failed. Defined
// beside the privacy panel.
extern Provider<bool> privacyPanelDueProvider;

// Object names, for finding the parts in tests and diagnostics.
inline constexpr const char* kHomeNarrowLayoutName = "homeNarrowLayout";
inline constexpr const char* kHomeDesktopLayoutName = "homeDesktopLayout";
inline constexpr const char* kHomeBottomBarName = "homeBottomBar";
inline constexpr const char* kHomeSidebarColumnName = "homeSidebarColumn";
inline constexpr const char* kHomeSidebarPanelName = "homeSidebarPanel";
inline constexpr const char* kHomeHubDotName = "homeHubDot";
inline constexpr const char* kHomeHubStatusName = "homeHubStatus";
// "homeTabItem-" + index: the tab's item in the bar or the sidebar (checkable, checked
// when selected). "home-tab-" + index: the tab's screen, made anew on each switch.
QString homeTabItemName(int index);
QString homeTabScreenName(int index);

class HomeScreen : public ScopedView<> {
  Q_OBJECT

 public:
  // Watches the providers of the nearest provider scope once it is put into one
  // (it must be, before it is shown); builds nothing before.
  explicit HomeScreen(QWidget* parent = nullptr);
  ~HomeScreen() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Impl;
  void render(Consumer& c) override;
  // Follows the window it sits in: the page renders again when that window resizes.
  void watchWindow();
  void placeRecentPages();
  void showRecentPages();
  void backToLastPane();

  std::unique_ptr<Impl> impl_;
  QPointer<QWidget> watchedWindow_;
  Timer whatsNewTimer_;
};

}  // namespace wendrake
