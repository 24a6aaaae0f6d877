#pragma once
// What the terminal screen asks of its neighbours, each as one narrow hook. The
// defaults reach the real services; a neighbour that is still being built gets a
// neutral default, and the subsystem that builds it fills the hook in.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"
#include "runtime/providers/provider.h"
#include "runtime/providers/provider_container.h"

class QWidget;

namespace wendrake {

class TerminalScreenState;
struct KeyInputEvent;
struct SessionState;

// The answer of a projection-lease resize, as the viewport fit reads it.
struct ViewportResizeOutcome {
  bool applied = false;
  std::optional<int> actualCols;
  std::optional<int> actualRows;
  std::optional<QString> reason;
  std::optional<QString> leaseId;
  std::optional<QString> ownerAccountId;
  std::optional<QString> ownerDeviceId;
  std::optional<QString> ownerUsername;
  std::optional<int> anchorRowsFromBottom;
};

struct TerminalSetupRequest {
  std::optional<QString> sessionName;
  std::optional<int> lastWindowIndex;
  std::optional<QString> lastPaneId;
  std::optional<QString> deepLinkWindowName;
  std::optional<int> deepLinkPaneIndex;
};

struct TerminalScreenHooks {
  // ---- Session state changes (read at other times through the polling port) ----
  std::function<ProviderSubscription(ProviderContainer&, std::function<void(const SessionState&)>)> listenSession;
  // ---- Session service ----
  std::function<void(const QString& connectionId)> clearForTransition;
  std::function<QCoro::Task<void>(QString connectionId, TerminalSetupRequest request)> connectAndSetup;
  std::function<QCoro::Task<bool>(QString reason)> recoverDaemonTransport;
  std::function<void(const QString& paneId)> markPlaceholderPaneLeak;
  // The session service's resize (pane recovery builds it); the default sends a
  // projection-lease "Resize" on the shared daemon client.
  std::function<QCoro::Task<ViewportResizeOutcome>(QString paneId, int cols, int rows, bool forceLease,
                                                   std::optional<int> anchorRowsFromBottom)>
      resizePane;
  // ---- Active terminal and preloads (tiles); neutral by default ----
  std::function<void(TerminalScreenState&)> registerActiveTerminal;
  std::function<void(TerminalScreenState&)> clearActiveTerminalIfOwner;
  std::function<void()> updatePreloads;
  // ---- Readiness overlay (native core): a widget over a blank stage; none by default ----
  std::function<QWidget*(QWidget* parent)> makeReadinessOverlay;
  // ---- Key input (input routing); dropped by default ----
  std::function<void(TerminalScreenState&, const KeyInputEvent&)> handleKeyInput;
  // ---- Zoom: the terminal font size by `steps` points, kept within 6..40 ----
  std::function<void(int steps)> zoomBy;
  // ---- Diagnostics: the console line and the sampled "terminal.resize" debug event ----
  std::function<void(const QString& line)> diagLine;
  std::function<void(const QString& event, const Json& ctx)> debugResize;
};

extern Provider<TerminalScreenHooks> terminalScreenHooksProvider;  // keepAlive

}  // namespace wendrake
