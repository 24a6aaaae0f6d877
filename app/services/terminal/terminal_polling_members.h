#pragma once
// The bookkeeping of the polling service, shared by its following and history files.

#include <deque>
#include <optional>
#include <utility>

#include <QString>

#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"

namespace wendrake {

struct MachineState;
struct SessionState;

struct TerminalPollingNotifier::Members {
  explicit Members(TerminalPollingDeps d) : deps(std::move(d)) {}

  TerminalPollingDeps deps;
  bool stopped = true;
  // Raised by stop and restart: a hub snapshot answer of an older run is dropped.
  qint64 runGeneration = 0;

  // Subscriptions before the timers that may replace them.
  Subscription daemonSubscription;
  Subscription hubSubscription;
  Timer hubWatchdog;
  Timer paneSizeDebounce;
  int pendingPaneWidth = 0;
  int pendingPaneHeight = 0;
  Timer treeRefresh;
  Timer resumeSnapshotDelay;

  Stream<TerminalContent> content;
  std::deque<TerminalContent> undelivered;
  bool deliveryScheduled = false;
  bool streamOpen = true;

  // History of the current pane (scrollback mode "auto", daemon I/O mode).
  ScrollbackCache cache;
  bool fetchInFlight = false;
  qint64 lastTailRefreshMs = 0;
  int lineCap = 10000;
  Timer initialRetry;
  std::optional<QString> retryPane;
  std::optional<int> retryColumns;
  int retryAttempts = 0;

  AliveFlag alive;  // last: tokens die first

  TerminalPollingSessionPort& port();
  const SessionState& session();
  DaemonClient* daemon();
  const AppSettings& settings();
  const MachineState* machine(const std::optional<QString>& connectionId);
};

}  // namespace wendrake
