// Whether the screen is presented, the pane identity getters, the viewport focus
// and the pane-view sessions the hub hears of.
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/models/tmux_cursor.h"
#include "app/providers/connections_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/services/session/pane_focus.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/recorder_wiring_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace terminal_presentation_detail {
// Decides whether a terminal screen is in front and runs the work that follows from it.
// syncPresentation folds route, host focus and app state into one flag, whose changes trigger the
// enter and leave handlers. While presented, the screen publishes its viewport focus, and a
// publish also schedules a pane-view session that is renewed until it is paused or ended. Keys
// joined from the identity fields filter out repeats of the same focus or view. Leaving pauses the
// view but keeps its fields, so the next enter can open it again.
QString joinKey(const QStringList& parts) { return parts.join(QLatin1Char('|')); }
}  // namespace terminal_presentation_detail

// Gives nullopt when the screen is unusable or has no navigator, which callers treat as unknown
// rather than hidden. The walk climbs through the parents because the page the navigator holds may
// be a widget that wraps this screen.
std::optional<bool> TerminalScreenState::readRouteIsCurrent() const {
  if (!_refUsable()) return std::nullopt;
  Navigator* nav = Navigator::of(&screen_);
  if (!nav) return std::nullopt;
  for (const QWidget* w = &screen_; w && w != nav; w = w->parentWidget()) {
    if (nav->isCurrent(w)) return true;
  }
  return false;
}

// The host's explicit word comes first; without one, the workspace's focused pane decides. An
// exception while reading the workspace becomes unknown, not false, so a failed read does not by
// itself take the screen out of presentation.
std::optional<bool> TerminalScreenState::readHostFocusedPane() const {
  if (params_.hostFocused) {
    if (!*params_.hostFocused) return false;
    // The pane its host focuses is in view only while the host's page is the one in
    // front: under a pushed page (the pane grid and its wall) another screen drives the
    // machine's session, and coming back is a presentation of its own.
    return readRouteIsCurrent().value_or(true);
  }
  if (!_refUsable()) return std::nullopt;
  try {
    return _isWallFocusedPane();
  } catch (...) {
    return std::nullopt;
  }
}

// Compares this screen with the top pane of the desktop workspace's focused slot, using the
// default store when there is none for desktop. No focused slot, an empty pile or no lastPaneId
// all give false.
bool TerminalScreenState::_isWallFocusedPane() const {
  if (!container_) return false;
  const WorkspaceStores& stores = container_->state(workspaceProvider);
  const auto it = stores.find(DeviceClass::desktop);
  const WorkspaceState workspace = it != stores.end() ? it->second.active() : WorkspaceStore::defaultStore().active();
  const SlotState* slot = workspace.focusedSlot();
  const PileEntry* top = slot ? slot->top() : nullptr;
  if (!top) return false;
  return top->pane.connectionId == params_.connectionId && params_.lastPaneId && top->pane.paneId == *params_.lastPaneId;
}

// Acts only when the flag changes, so repeated calls are harmless. A true answer with the app in
// the background gives false; the same answer after the app returns gives true and runs the enter
// handler.
void TerminalScreenState::syncPresentation() {
  const std::optional<bool> answer = params_.embedded ? readHostFocusedPane() : readRouteIsCurrent();
  bool next = presentationActive_;
  if (answer) next = *answer;
  next = next && _appInForeground && !_disposed;
  if (!answer && !_appInForeground) next = false;
  // Until something has been decided, an unknown answer in the foreground counts as presented. It
  // does not mark the state as decided, so later unknowns are treated the same way; after a real
  // answer or a spell in the background, an unknown just keeps the current flag.
  if (!answer && _appInForeground && !presentationDecided_) next = true;
  if (answer || !_appInForeground) presentationDecided_ = true;
  if (next == presentationActive_) return;
  // Stored before the handlers run, so a nested sync with the same result returns early instead of
  // entering or leaving twice.
  presentationActive_ = next;
  if (next) {
    onPresentationEnter();
  } else {
    onPresentationLeave();
  }
}

// Resumes a paused pane view first, then restores what another screen may have changed: the
// viewport fit, the focus and the session. Registration and the rebuild wait until after the
// frame.
void TerminalScreenState::onPresentationEnter() {
  if (!_refUsable()) return;
  _diag(QStringLiteral("presentation_enter"), Json{{"conn", json::toStd(params_.connectionId)}, {"embedded", params_.embedded}});
  _resumePaneViewSession();
  if (headerChrome_) headerChrome_->build();
  if (!_hostOwnsGeometry) _forceNextViewportFit = true;
  // Another screen may have sized the pane meanwhile: the host's size is asked again.
  if (_hostOwnsGeometry) _stopViewportLeaseHeartbeat();
  // Another screen may have moved or cleared the app-wide focus meanwhile.
  if (_lastViewportFocusKey && _viewportFocusNotifierForDispose) {
    const ViewportFocus& f = _viewportFocusNotifierForDispose->state();
    if (f.connectionId != params_.connectionId || f.paneId != (_cursor() ? _cursor()->paneId : params_.lastPaneId)) {
      // The publisher drops a key equal to the last one, so the key is cleared to let an unchanged
      // focus go out again.
      _lastViewportFocusKey.reset();
      _publishViewportFocusToHub();
    }
  }
  // A kept screen that comes to the front again finds the session on the machine
  // whose pane was in front meanwhile: it claims the session for its own machine at
  // once, so keys typed from now on wait for its pane instead of being refused as
  // another machine's, and sets it up after the frame.
  bool reclaim = false;
  // A session with no connection, or one already on this screen's machine, is not reclaimed, and
  // neither is one whose start is already under way.
  if (params_.embedded && !_startingSession) {
    const SessionState& s = container_->read(terminalPollingSessionPortProvider)->sessionState();
    if (s.connectionId && *s.connectionId != params_.connectionId) {
      _diag(QStringLiteral("front_again_other_machine"),
            Json{{"conn", json::toStd(params_.connectionId)}, {"session_conn", json::toStd(*s.connectionId)}});
      if (hooks_.clearForTransition) hooks_.clearForTransition(params_.connectionId);
      reclaim = true;
    }
  }
  _afterFrame([this, alive = alive_.token(), reclaim] {
    // The token is tested before any member is touched, because the screen may be destroyed before
    // the frame ends. It may also have left the front by then, and a hidden screen must not
    // register itself as the active terminal.
    if (!alive || !_refUsable() || !isPresentationActive()) return;
    _registerActiveTerminal();
    _rebuild();
    // The starting flag is read again because another path may have begun a start since the
    // reclaim was decided.
    if (reclaim && !_startingSession) spawn(_startSessionAndPolling(), "terminal.front_again");
  });
}

void TerminalScreenState::onPresentationLeave() {
  _diag(QStringLiteral("presentation_leave"), Json{{"conn", json::toStd(params_.connectionId)}, {"embedded", params_.embedded}});
  // Stopping the timer and clearing the pending key drop a view that was scheduled but not begun.
  // A view already open is paused instead, which sends its leave to the hub.
  if (_paneViewScheduleTimer) _paneViewScheduleTimer->stop();
  _pendingPaneViewKey.reset();
  _pausePaneViewSession();
  if (headerChrome_) headerChrome_->onPresentationLeave();
  if (activeTerminalRegistered_) {
    // Cleared at once rather than in the callback, so another leave without a new registration
    // does not queue the hook a second time.
    activeTerminalRegistered_ = false;
    _afterFrame([this, alive = alive_.token()] {
      if (alive && hooks_.clearActiveTerminalIfOwner) hooks_.clearActiveTerminalIfOwner(*this);
    });
  }
}

// Empty when there is no container, the machine is not in the mesh state, or it has no cursor.
// Several callers then fall back to the route's params.
std::optional<TmuxCursor> TerminalScreenState::_cursor() const {
  if (!container_) return std::nullopt;
  const MachineState* m = container_->state(meshStateProvider).machine(params_.connectionId);
  return m ? m->cursor : std::nullopt;
}

// The session can be attached to another machine's pane; that counts as no attachment for this
// screen.
std::optional<AttachAttached> TerminalScreenState::_attachedPaneAddress() const {
  if (!_refUsable()) return std::nullopt;
  const auto* a = std::get_if<AttachAttached>(&container_->read(terminalPollingSessionPortProvider)->sessionState().attach);
  if (!a || a->connectionId != params_.connectionId) return std::nullopt;
  return *a;
}

// The attachment wins over the tmux cursor, which can point at a different pane. The result can
// still be empty when the cursor names no pane.
std::optional<QString> TerminalScreenState::_attachedPaneId() const {
  if (!_refUsable()) return std::nullopt;
  if (auto a = _attachedPaneAddress()) return a->paneId;
  if (auto c = _cursor()) return c->paneId;
  return std::nullopt;
}

// While a pane is still attaching, the header already names it and the body waits for
// it: keys go there too, not to whatever pane the machine's tmux cursor is on.
std::optional<QString> TerminalScreenState::_inputTargetPaneId() const {
  if (!_refUsable()) return std::nullopt;
  if (_paneContent) {
    // An empty awaited id counts as not waiting, so input falls through to the attached pane.
    if (std::optional<QString> awaited = _paneContent->awaitingTargetPaneId(); awaited && !awaited->isEmpty()) return awaited;
  }
  return _attachedPaneId();
}

std::optional<QString> TerminalScreenState::_focusedPaneId() const {
  if (!_refUsable()) return std::nullopt;
  return focusedPaneOf(container_->state(paneFocusProvider), params_.connectionId);
}

// Missing parts stay as empty strings between the colons: connection c1 with session main and pane
// %3 gives "c1:main:%3", and with neither cursor nor attachment it gives "c1::".
QString TerminalScreenState::_currentPaneKey() const {
  const auto c = _cursor();
  const QString pane = _attachedPaneId().value_or(c && c->paneId ? *c->paneId : QString());
  return params_.connectionId + ":" + (c ? c->session : QString()) + ":" + pane;
}

std::optional<QString> TerminalScreenState::_routeTargetPaneId() const {
  if (params_.lastPaneId) return params_.lastPaneId;
  if (params_.initialContent && params_.initialContent->paneId()) return params_.initialContent->paneId();
  return std::nullopt;
}

// Takes session, window and pane from the tmux cursor, with the route's params as fallback; a
// cursor without a pane still supplies the first two. Name and host are part of the key, so a
// renamed connection is published again even when its pane is the same. For instance, c1, main, 0,
// %3, box and no host give "c1|main|0|%3|box|".
void TerminalScreenState::_publishViewportFocusToHub() {
  if (!_refUsable() || !isPresentationActive()) return;
  const auto c = _cursor();
  const std::optional<QString> session = c ? std::optional<QString>(c->session) : params_.sessionName;
  const std::optional<int> window = c ? std::optional<int>(c->windowIndex) : params_.lastWindowIndex;
  const std::optional<QString> pane = c && c->paneId ? c->paneId : params_.lastPaneId;
  std::optional<QString> name;
  std::optional<QString> host;
  for (const Connection& conn : container_->state(connectionsProvider).connections) {
    if (conn.id == params_.connectionId) {
      name = conn.name;
      host = conn.directDaemonHost();
    }
  }
  const QString key = terminal_presentation_detail::joinKey(
      {params_.connectionId, session.value_or(QString()), window ? QString::number(*window) : QString(),
       pane.value_or(QString()), name.value_or(QString()), host.value_or(QString())});
  // An unchanged key also skips the scheduling at the end, so a caller that needs a repeat must
  // reset the stored key first.
  if (_lastViewportFocusKey == key) return;
  _lastViewportFocusKey = key;
  container_->read(currentViewportFocusProvider)
      .setFocus(params_.connectionId, {.connectionName = name, .nodeIp = host, .paneId = pane, .sessionName = session,
                                       .windowIndex = window});
  container_->read(hubProvider)
      .publishViewportFocus(ViewportFocusFields{params_.connectionId, name, host, session, window, pane});
  if (pane) _schedulePaneViewSession(*pane, session, window);
}

// Waits 700 ms before opening a view, so that passing quickly through several panes does not open
// one for each. Nothing is scheduled when the connection's node cannot be resolved.
void TerminalScreenState::_schedulePaneViewSession(const QString& pane, const std::optional<QString>& session,
                                                   std::optional<int> window) {
  if (!_refUsable() || pane.isEmpty() || !isPresentationActive()) return;
  const auto node = container_->read(paneKeyResolverProvider).nodeForConnection(params_.connectionId);
  if (!node || node->isEmpty()) return;
  const QString key = terminal_presentation_detail::joinKey(
      {*node, session.value_or(QString()), window ? QString::number(*window) : QString(), pane});
  // A paused view with the same key is not skipped here, since its leave has already been sent and
  // it needs a new open.
  if (_paneViewKey == key && !_paneViewPaused) return;
  _pendingPaneViewKey = key;
  if (!_paneViewScheduleTimer) _paneViewScheduleTimer = std::make_unique<Timer>();
  _paneViewScheduleTimer->start(Millis(700), [this, node = *node, pane, session, window] {
    if (!_refUsable()) return;
    // The focus is read again when the timer fires. If a view on %1 is open and the focus hops to
    // %2 and back, the call for %1 returns early and leaves %2 pending; the key rebuilt here names
    // %1, does not match, and nothing begins.
    const auto c = _cursor();
    const std::optional<QString> s = c ? std::optional<QString>(c->session) : params_.sessionName;
    const std::optional<int> w = c ? std::optional<int>(c->windowIndex) : params_.lastWindowIndex;
    const QString p = c && c->paneId ? *c->paneId : params_.lastPaneId.value_or(QString());
    if (p.isEmpty()) return;
    const QString key = terminal_presentation_detail::joinKey(
        {node, s.value_or(QString()), w ? QString::number(*w) : QString(), p});
    if (key == _pendingPaneViewKey) _beginPaneViewSession(key, node, p, s, w);
  });
}

void TerminalScreenState::_beginPaneViewSession(const QString& key, const QString& node, const QString& pane,
                                                const std::optional<QString>& session, std::optional<int> window) {
  // Must come before the assignments, because the previous view's leave is sent from the fields
  // they overwrite.
  _endPaneViewSession();
  _paneViewKey = key;
  _paneViewNode = node;
  _paneViewPaneId = pane;
  _paneViewSessionName = session;
  _paneViewWindowIndex = window;
  _openPaneViewPhase();
}

// The view starts (or starts again) and is then renewed every ten seconds.
void TerminalScreenState::_openPaneViewPhase() {
  _paneViewPaused = false;
  _sendPaneViewPhase(0);
  _notePresentingPane();
  if (!_paneViewHeartbeatTimer) _paneViewHeartbeatTimer = std::make_unique<Timer>();
  _paneViewHeartbeatTimer->startPeriodic(Millis(10'000), [this] {
    // The periodic timer can fire when the screen is no longer usable; such a tick sends nothing.
    if (!_refUsable()) return;
    _sendPaneViewPhase(1);
    _notePresentingPane();
  });
}

// Sends the leave before resetting the fields, because _sendPaneViewPhase reads the node and pane
// from them. A paused view has already sent its leave, so ending it sends no second one.
void TerminalScreenState::_endPaneViewSession() {
  if (_paneViewHeartbeatTimer) _paneViewHeartbeatTimer->stop();
  _clearPresentingPane(_refUsable());
  if (_paneViewPaneId && !_paneViewPaused) _sendPaneViewPhase(2);
  _paneViewKey.reset();
  _paneViewNode.reset();
  _paneViewPaneId.reset();
  _paneViewSessionName.reset();
  _paneViewWindowIndex.reset();
  _paneViewPaused = false;
}

// To the hub this looks like an end, but the identity fields stay for _resumePaneViewSession. With
// no view, or one already paused, it does nothing, which keeps each open paired with at most one
// leave.
void TerminalScreenState::_pausePaneViewSession() {
  if (!_paneViewPaneId || _paneViewPaused) return;
  if (_paneViewHeartbeatTimer) _paneViewHeartbeatTimer->stop();
  _clearPresentingPane();
  _sendPaneViewPhase(2);
  _paneViewPaused = true;
}

// Reopens the view under its stored fields without looking at the cursor; if the pane has changed
// meanwhile, a later focus publish schedules the replacement.
void TerminalScreenState::_resumePaneViewSession() {
  if (!_paneViewPaneId || !_paneViewPaused) return;
  _openPaneViewPhase();
}

// Phase 0 is open, 1 is heartbeat and any other value is leave. Without a stored node and pane, or
// on an unusable screen, nothing is sent.
void TerminalScreenState::_sendPaneViewPhase(int phase) {
  if (!_paneViewNode || !_paneViewPaneId || !_refUsable()) return;
  const PaneViewPhase p = phase == 0 ? PaneViewPhase::open : phase == 1 ? PaneViewPhase::heartbeat : PaneViewPhase::leave;
  container_->read(hubProvider).markPaneView(*_paneViewNode, *_paneViewPaneId, p, _paneViewSessionName, _paneViewWindowIndex);
  // Renewals go to the hub but not to the recorder, so a recording holds the opens and leaves
  // without an entry every ten seconds.
  if (p == PaneViewPhase::heartbeat) return;
  if (SessionRecorder* recorder = container_->read(recorderWiringProvider)) {
    // A missing window or session is recorded as an explicit null, so the event has the same keys
    // either way.
    const Json window = _paneViewWindowIndex ? Json(*_paneViewWindowIndex) : Json(nullptr);
    const Json session = _paneViewSessionName ? Json(json::toStd(*_paneViewSessionName)) : Json(nullptr);
    Json data{{"type", "pane.view"},
              {"node", json::toStd(*_paneViewNode)},
              {"paneId", json::toStd(*_paneViewPaneId)},
              {"sessionName", session},
              {"windowIndex", window},
              {"phase", p == PaneViewPhase::open ? "open" : "leave"}};
    recorder->emit(std::make_shared<UnknownEvent>(Clock::current().wallMicros(), QStringLiteral("pane.view"), data));
  }
}

void TerminalScreenState::_notePresentingPane() {
  if (_refUsable() && _daemonClientForDispose) _daemonClientForDispose->notePresenting();
}

// Unlike _notePresentingPane, this does not require a usable screen: it goes through the kept
// client pointer rather than the container, so presence can still be withdrawn during teardown.
void TerminalScreenState::_clearPresentingPane(bool) {
  if (_daemonClientForDispose) _daemonClientForDispose->noteNotPresenting();
}

void TerminalScreenState::_registerActiveTerminal() {
  if (!_refUsable()) return;
  // Set even when no hook is installed; onPresentationLeave reads it to decide whether there is a
  // registration to clear.
  activeTerminalRegistered_ = true;
  if (hooks_.registerActiveTerminal) hooks_.registerActiveTerminal(*this);
}

}  // namespace wendrake
