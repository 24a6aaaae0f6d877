#pragma once
// Journeys: the whole client, driven as a user drives it.
//
// `JourneyTest` builds the real root window (MyApp over HomeScreen, every provider
// real) over the tmux-backed test peers of `make run`: a test hub with the "demo"
// account that owns one machine, whose daemon runs over a private tmux server with a
// "demo" session (pane `demoPane()`), the peers' work service, the demo project
// plugin and the hub's device-command path. Only these are the test's own: the clock
// (a fake one that follows real time while the test waits, so what the client left
// waiting runs out at the end), the hub address, the app folders (a fresh one per
// test, with the preference file inside) and the platform keyring (an in-memory one,
// so no test touches the developer's keyring).
//
// The window starts signed out. A journey acts only through what a user sees and
// does, and reads results from what is drawn and from tmux:
//   signIn()                      types the demo account into the sign-in form
//   find(text) / findAll(text)    a visible widget whose accessible name, button or
//                                 label text, drawn text (DLText), field text or
//                                 placeholder, or tooltip equals `text`
//   findContaining(part)          the same, for a text that contains `part`
//   waitForWidget(text)           waits until such a widget shows
//   waitUntil(done)               waits for any condition on what is shown
//   click(text) / click(widget)   a left click in its middle
//   type(text) / press(key)       keys to whatever holds the keyboard focus, as a
//                                 keyboard does (the window itself when nothing in
//                                 it does); as a window manager would, the main
//                                 window is made active again when no window is
//                                 (the offscreen platform has no window manager)
//   keyboardFocus()               the widget that keys go to now
//   waitForText(text)             waits until some visible widget draws `text`
//   capturePane(pane)             tmux capture-pane of a pane of the demo machine
//   openDemoPane()                clicks the demo pane's card and waits for its header
//   addToWall(pane)               on the wall, adds the pane its pick row names
//   splitDemoPane(folder)         a second pane beside the demo pane, working in
//                                 `folder` under the tmux home; its id, empty if not
//   waitForPane(pane, text)       waits until the pane shows `text`
//   showsLine(screen, text)       a captured line is exactly `text` (output, not echo)
//   deviceCommand(name, args)     a device command through the hub, as
//                                 scripts/device-command sends it; its result map
//   picture(name)                 a PNG of the window (WENDRAKE_TEST_PICTURES or
//                                 /tmp/wendrake-journeys), for looking at a failure
//   startAgain(arguments)         ends the client as closing its window does and
//                                 starts it again over the same folders, keyring
//                                 and peers, with the place it saved and `arguments`
//                                 after the program's name on its command line (a
//                                 location link there is opened, `--share` files and
//                                 texts are read as the desktop host reads them);
//                                 `between` is what happens to the folders while it
//                                 is not running; a signed-in account stays signed in
//   inHostWindow()                puts the client in the program's main window, so
//                                 the platform's keys (quit) act as in the program
//   runUntilQuit(act)             runs the program's event loop with `act` done from
//                                 inside it, until the program quits
//   addAccountMachine(id)         set-up: grants the demo account a machine whose
//                                 daemon has not reported (no tree for it anywhere)
// Every wait is for an event under a real-time limit through the shared waitFor;
// none sleeps.
//
// Adding a journey: a `<road>_journey_test.cpp` in this folder with
//   TEST_F(JourneyTest, <Road>) { signIn(); ... }
// (`journey_tests` globs the folder; members hub(), daemon(), fleet(), container()
// reach the peers for set-up, never for driving the client). Keep journeys few and
// long, each a whole road a user takes. Under the sanitizers set-up and sign-in take
// about 5 s, the canvas pane journey about 25 s on a busy machine; a failing journey
// leaves a picture "<test>-failure.png".

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "runtime/json/json.h"

class QWidget;

namespace wendrake {
class FakeClock;
class DesktopShareSource;
class FakeSecureStore;
class Messenger;
class MyApp;
class PreferenceStore;
class ProviderContainer;
namespace peers {
class HubAccountSettings;
class HubAccounts;
class HubDeviceCommands;
class HubProjectPlugins;
class HubWorkRoutes;
class TestHub;
class TmuxHubFleet;
class TmuxTestDaemon;
}  // namespace peers
}  // namespace wendrake

namespace wendrake::testing {

// A line of a captured pane that is exactly `text`: a command's output, not its echo.
bool showsLine(const QString& screen, const QString& text);

class JourneyTest : public ::testing::Test {
 protected:
  static constexpr int kWindowWidth = 1280;
  static constexpr int kWindowHeight = 800;
  // Real-time limits for one step of a journey.
  static constexpr int kStepMs = 15'000;
  static constexpr const char* kDemoUser = "demo";
  static constexpr const char* kDemoPassword = "demo-journey-password";
  // The window's size when the client starts (a journey's constructor may set a
  // smaller one, so that nothing is ever laid out at a larger size).
  QSize startSize_{kWindowWidth, kWindowHeight};

  JourneyTest();
  ~JourneyTest() override;
  void SetUp() override;
  void TearDown() override;

  // Signs in through the sign-in form with the demo account (registering this
  // device when the form asks), then waits until the machine's demo project shows.
  void signIn();

  // Visible widgets of the application's windows, popups included.
  QList<QWidget*> findAll(const QString& text) const;
  QWidget* find(const QString& text) const;
  QWidget* waitForWidget(const QString& text, int timeoutMs = kStepMs);
  // The first visible widget whose accessible name or text contains `part`.
  QWidget* findContaining(const QString& part) const;
  bool waitForText(const QString& text, int timeoutMs = kStepMs);

  void click(QWidget* widget);
  // Waits for the widget, then clicks it; false (and a failure) when it never shows.
  bool click(const QString& text, int timeoutMs = kStepMs);
  void type(const QString& text);
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // The widget that keys go to now, or null.
  QWidget* keyboardFocus() const;

  QString capturePane(const QString& paneId) const;
  bool waitForPane(const QString& paneId, const QString& text, int timeoutMs = kStepMs);
  const QString& demoPane() const;
  bool openDemoPane(int timeoutMs = kStepMs);
  QString splitDemoPane(const QString& folder) const;
  // On the wall: puts the pane whose pick row names `paneId` there, through the empty
  // wall's button or the Add button once it holds a tile; false (and a failure) if not.
  bool addToWall(const QString& paneId);
  QString paneTitle(const QString& paneId) const;

  std::optional<Json> deviceCommand(const QString& name, const Json& args = Json::object(), int timeoutMs = kStepMs);

  QString picture(const QString& name);

  // Processes events, the fake clock following real time; true once `done` holds.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs = kStepMs);

  // A second start, as a second run of the program (see the list above).
  // `between` runs while no client does, on the user's folders and keyring.
  void startAgain(const QStringList& arguments = {}, const std::function<void()>& between = {});
  void inHostWindow();
  // True when the program quit (its event loop ended as on its last window's close)
  // within `timeoutMs`; the lifecycle then reads resumed again for what follows.
  bool runUntilQuit(const std::function<void()>& act, int timeoutMs = kStepMs);
  peers::HubAccounts& accounts() { return *accounts_; }
  QWidget* hostWindow() const { return host_; }
  PreferenceStore& preferences() { return *prefs_; }
  void addAccountMachine(const QString& machineId);

  MyApp& window() { return *app_; }
  ProviderContainer& container() { return *container_; }
  peers::TestHub& hub() { return *hub_; }
  peers::TmuxTestDaemon& daemon() { return *daemon_; }
  peers::TmuxHubFleet& fleet() { return *fleet_; }


 private:
  void startClient(const QStringList& arguments);
  void followRealTime();
  QWidget* keyTarget();
  void endClient();

  QTemporaryDir folders_;
  QString previousRoot_;
  std::unique_ptr<FakeClock> clock_;
  qint64 realStart_ = 0;
  std::unique_ptr<peers::TestHub> hub_;
  std::unique_ptr<peers::HubAccounts> accounts_;
  std::unique_ptr<peers::HubAccountSettings> accountSettings_;
  std::unique_ptr<peers::TmuxTestDaemon> daemon_;
  std::unique_ptr<peers::TmuxHubFleet> fleet_;
  std::unique_ptr<peers::HubProjectPlugins> plugins_;
  std::unique_ptr<peers::HubWorkRoutes> work_;
  std::unique_ptr<peers::HubDeviceCommands> deviceCommands_;
  std::unique_ptr<FakeSecureStore> keyring_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<ProviderContainer> container_;
  MyApp* app_ = nullptr;
  std::unique_ptr<Messenger> hostChannels_;
  std::unique_ptr<DesktopShareSource> shareSource_;
  QWidget* host_ = nullptr;  // the program's main window around app_, when asked for
  QString accountId_;
};

}  // namespace wendrake::testing
