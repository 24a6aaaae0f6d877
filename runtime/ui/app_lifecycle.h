#pragma once
// The application's lifecycle as the rest of the client sees it. Qt's application
// states map onto it, and quitting passes through paused and then detached, so
// whatever flushes on pause also flushes when the desktop application quits.

#include <functional>

#include <QString>
#include <Qt>

#include "runtime/async/stream.h"

namespace wendrake {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// "resumed", "inactive", "hidden", "paused", "detached".
QString appLifecycleStateName(AppLifecycleState state);

class AppLifecycle {
 public:
  // One per process, on the main thread; made after the QApplication, which it watches.
  static AppLifecycle& instance();

  AppLifecycleState current() const { return current_; }

  // Observers hear every change, in registration order, until the subscription ends.
  [[nodiscard]] Subscription addObserver(std::function<void(AppLifecycleState)> observer);

  // Active -> resumed, Inactive -> inactive, Hidden -> hidden, Suspended -> paused.
  static AppLifecycleState fromQt(Qt::ApplicationState state);

  // A change of Qt's application state; ignored once detached.
  void handleApplicationState(Qt::ApplicationState state);
  // The application is quitting: paused (unless it already is), then detached.
  void handleQuit();
  // Delivers `state` as if the platform had, without Qt; for tests.
  void inject(AppLifecycleState state);

 private:
  AppLifecycle();
  void moveTo(AppLifecycleState state);

  AppLifecycleState current_ = AppLifecycleState::resumed;
  Stream<AppLifecycleState> changes_;
};

}  // namespace wendrake
