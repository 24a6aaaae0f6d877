#pragma once
// What the hub link needs of subsystems that are built elsewhere: the network
// monitor, and the call points of the account purge, the HTTP fallbacks, the
// request tables, the version text, the workspace and the session recorder. Every
// member starts as a neutral default; the subsystem that owns one replaces it.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

struct NetworkChange {};

// Connectivity as the link sees it: an epoch that grows with every change, and a
// stream that fires once per change, after the epoch has grown.
class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // None when the monitor cannot be read.
  virtual std::optional<int> epoch() const = 0;
  virtual Stream<NetworkChange>& changes() = 0;
  // What the network is, as a text equal readings share; none before the first
  // reading or when the monitor cannot tell.
  virtual std::optional<QString> signature() const { return std::nullopt; }
};

struct HubLinkSeams {
  // Started without waiting when the account or device changes or the session ends.
  std::function<void()> purgeAccountData = [] {};
  // The pane-state HTTP fetch, run 8 s after a registration.
  std::function<void()> fetchPaneStates = [] {};
  // The commands HTTP fallback; `reset` restarts its schedule.
  std::function<void(bool reset)> scheduleCommandsFallback = [](bool) {};
  std::function<void()> cancelCommandsFallback = [] {};
  // A fresh tree snapshot over HTTP, without waiting for it.
  std::function<void()> fetchTreeSnapshot = [] {};
  // Completes every pending hub request with its neutral value when the channel goes.
  std::function<void()> drainPendingRequests = [] {};
  // The application's version with its build number.
  std::function<QString()> clientVersion = [] { return QStringLiteral("UNKNOWN"); };
  // The selected workspace; sent at registration when set and not empty.
  std::function<std::optional<QString>()> workspaceId = [] { return std::optional<QString>(); };
  // A network line for the session recorder ("ws." + label); failures are the sink's.
  std::function<void(const QString& type, qint64 latencyMs)> recordNetworkEvent = [](const QString&, qint64) {};
  // The fault-injection tick, with the time since the previous tick.
  std::function<void(Millis sinceLast)> faultInjectionTick = [](Millis) {};
  // The app icon badge (the shell's AppBadgeService::setUnreadCount).
  std::function<void(int unreadCount)> setAppBadgeCount = [](int) {};
  // The session recorder's snapshot for the diagnostic upload; an empty map until
  // the recorder fills it in.
  std::function<QCoro::Task<Json>()> recorderSnapshot = []() -> QCoro::Task<Json> { co_return Json::object(); };
};

}  // namespace wendrake
