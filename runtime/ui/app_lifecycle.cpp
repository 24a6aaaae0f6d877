/*
 * Turns Qt's application-state and quit signals into one stream of lifecycle changes. The handlers
 * end in moveTo(), which stores the new state before publishing it, so current() is never behind
 * what an observer hears. Once detached, the handlers ignore further signals, while inject() goes
 * straight to moveTo() and can leave that state.
 */
#include "runtime/ui/app_lifecycle.h"

#include <QGuiApplication>

namespace wendrake {

QString appLifecycleStateName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed: return QStringLiteral("resumed");
    case AppLifecycleState::inactive: return QStringLiteral("inactive");
    case AppLifecycleState::hidden: return QStringLiteral("hidden");
    case AppLifecycleState::paused: return QStringLiteral("paused");
    case AppLifecycleState::detached: return QStringLiteral("detached");
  }
  return QStringLiteral("resumed");
}

AppLifecycle& AppLifecycle::instance() {
  static auto* lifecycle = new AppLifecycle;  // lives for the process
  return *lifecycle;
}

AppLifecycle::AppLifecycle() {
  // The cast gives null when no application exists or it is a plain QCoreApplication. Then nothing
  // is connected, current_ stays resumed, and only direct calls change the state.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  // Read here because the signal reports only later changes.
  current_ = fromQt(QGuiApplication::applicationState());
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                   [this](Qt::ApplicationState state) { handleApplicationState(state); });
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { handleQuit(); });
}

AppLifecycleState AppLifecycle::fromQt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

Subscription AppLifecycle::addObserver(std::function<void(AppLifecycleState)> observer) {
  // Calling an empty std::function throws, so one is refused here instead of at the first change.
  if (!observer) return Subscription();
  return changes_.listen([observer = std::move(observer)](const AppLifecycleState& state) { observer(state); });
}

void AppLifecycle::handleApplicationState(Qt::ApplicationState state) {
  // The window system still reports states while the application shuts down.
  if (current_ == AppLifecycleState::detached) return;
  moveTo(fromQt(state));
}

void AppLifecycle::handleQuit() {
  // Without this check a second call would publish paused and detached again, since paused differs
  // from detached.
  if (current_ == AppLifecycleState::detached) return;
  moveTo(AppLifecycleState::paused);
  moveTo(AppLifecycleState::detached);
}

void AppLifecycle::inject(AppLifecycleState state) { moveTo(state); }

void AppLifecycle::moveTo(AppLifecycleState state) {
  // Repeated reports collapse: inactive, inactive, resumed publishes two changes, not three.
  if (state == current_) return;
  current_ = state;
  changes_.add(state);
}

}  // namespace wendrake
