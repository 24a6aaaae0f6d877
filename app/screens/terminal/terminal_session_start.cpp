// Session start, the session and daemon listeners, the warm hand-off and the
// automatic retry of a daemon that is not ready yet.
#include "app/models/mesh_state.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_frame_listeners.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/models/pane_ref.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/daemon/lease_topology_policy.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/session/pane_focus.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace terminal_session_start_detail {
const SessionState& sessionOf(ProviderContainer& c) { return c.read(terminalPollingSessionPortProvider)->sessionState(); }
}  // namespace terminal_session_start_detail

using terminal_session_start_detail::sessionOf;

namespace {

// No route reached the daemon (it refused the sign-in, or none answered): the same
// wait for the machine as an unavailable daemon, but the hub's word that the daemon
// is up says nothing of why the routes failed, so these are retried on the back-off
// table alone. Without it the screen would stay failed for good, with what is typed
// queued behind a banner that offers nothing to do.
bool isDaemonRoutesFailedError(const std::optional<QString>& error) {
  return error && error->contains(QStringLiteral("All daemon routes failed"));
}

// A failure the screen retries by itself: one the daemon may get over, of its own
// machine. A failure the session reports for another machine (its pane is in front
// now) is that pane's to retry: this screen neither counts nor retries it.
bool isRetriedSetupFailure(const SessionState& state, const QString& connectionId) {
  if (state.connectionId && *state.connectionId != connectionId) return false;
  return TerminalScreenState::_isDaemonUnavailableError(state.setupError) ||
         isDaemonRoutesFailedError(state.setupError);
}

}  // namespace

std::optional<TerminalContent> TerminalScreenState::_routeInitialContent() const {
  const auto& c = params_.initialContent;
  if (!c || c->content().isEmpty() || c->connectionId() != params_.connectionId) return std::nullopt;
  if (params_.lastPaneId && c->paneId() != params_.lastPaneId) return std::nullopt;
  return c;
}

bool TerminalScreenState::_canUseInitialSeed(const TerminalContent& frame) const {
  if (frame.connectionId() != params_.connectionId) return false;
  if (auto target = _routeTargetPaneId()) return frame.paneId() == target;
  const auto* a = std::get_if<AttachAttached>(&sessionOf(*container_).attach);
  return a && a->connectionId == params_.connectionId && params_.sessionName && *params_.sessionName == a->session &&
         frame.paneId() == a->paneId;
}

void TerminalScreenState::_seedPlaceholderGeometry() {
  if (auto g = _lastNegotiatedGeometry()) {
    TerminalViewData next = viewData();
    next.paneWidth = g->first;
    next.paneHeight = g->second;
    _setViewData(std::move(next));
  }
  // A host handing over the picture it shows: the first frame painted is that
  // picture, not a blank view waiting for the bind after it.
  const std::optional<TerminalContent> handed = params_.warmHandoff ? _routeInitialContent() : std::nullopt;
  if (!handed) return;
  TerminalViewData next = viewData();
  next.content = handed->content();
  next.paneWidth = handed->paneWidth();
  next.paneHeight = handed->paneHeight();
  next.alternateOn = handed->alternateOn();
  next.mouseReportingOn = handed->mouseReportingOn();
  next.linkCandidates = handed->terminalLinks();
  _setViewData(std::move(next));
  _viewContentSourcePaneId = handed->paneId();
  _viewContentSourceCols = handed->paneWidth();
  _viewContentSourceRows = handed->paneHeight();
}

void TerminalScreenState::_setupListeners() {
  if (hooks_.clearForTransition) hooks_.clearForTransition(params_.connectionId);
  _armWarmHandoff();
  ProviderContainer& c = *container_;
  const auto target = _routeTargetPaneId();
  const PaneFocusMap& focus = c.state(paneFocusProvider);
  if (target && !target->isEmpty() && !focusAllowsAttach(params_.connectionId, focus, *target)) {
    // Another pane of the machine holds the focus: the screen shows what the session attaches.
    Json ctx = PointerActivity::instance().stamp();
    ctx["pane"] = json::toStd(*target);
    ctx["focused"] = json::toStd(focusedPaneOf(focus, params_.connectionId).value_or(QStringLiteral("__none__")));
    Telemetry::instance().warn(QStringLiteral("pane.switch"), QStringLiteral("route_bind_not_focused"), ctx);
    _diag(QStringLiteral("route_bind_not_focused"), ctx);
  } else {
    _resetForNewPane(target && !target->isEmpty() ? target : std::nullopt, QStringLiteral("route-bind"),
                     _routeInitialContent());
  }
  providerSubs_.push_back(c.listen(
      meshStateProvider,
      [this, prev = std::optional<TmuxCursor>()](const MeshState& mesh) mutable {
        if (!_refUsable()) return;
        const MachineState* m = mesh.machine(params_.connectionId);
        std::optional<TmuxCursor> cur = m ? m->cursor : std::nullopt;
        const bool changed = !prev || !cur || prev->session != cur->session ||
                             prev->windowIndex != cur->windowIndex || prev->paneId != cur->paneId;
        prev = cur;
        if (changed) _publishViewportFocusToHub();
        _judgePaneEnded();
      },
      true));
  frameListeners_->listenSettingsAndNetwork();
  providerSubs_.push_back(hooks_.listenSession(
      c,
      [this, visitRecorded = false](const SessionState& s) mutable {
        if (!_refUsable()) return;
        _onAttachChanged(lastAttach_, s.attach);
        lastAttach_ = s.attach;
        _judgePaneEnded();
        // The pane the route opened is a visit too, so home can lead back to it; the
        // later switches record their own.
        if (!visitRecorded && std::holds_alternative<AttachAttached>(s.attach) && _cursor() &&
            !switching_->_skipNextNavigationRecord) {
          visitRecorded = true;
          _recordCurrentNavigationLocation(QStringLiteral("route-open"));
        }
        virtualizedRender_->noteAttachGeneration(s.attachGeneration());
        if (!s.setupError) {
          _daemonSetupRetryTimer.reset();
          _daemonSetupRetryAttempt = 0;
        } else {
          _scheduleDaemonSetupAutoRetry(s);
        }
        _rebuild();
      }));
  lastAttach_ = sessionOf(c).attach;
  // Only a new tree says anything of the daemon: other hub changes (heartbeats,
  // phases) must not start a retry each.
  providerSubs_.push_back(c.listen(
      hubProvider,
      [this, seen = std::optional<std::optional<HubTreeSnapshot>>()](const HubState& hub) mutable {
        if (seen && *seen == hub.treeSnapshot) return;
        seen = hub.treeSnapshot;
        if (!_refUsable()) return;
        const SessionState& s = sessionOf(*container_);
        if (!_isDaemonUnavailableError(s.setupError)) return;
        if (_daemonAvailabilityForCurrentConnection() == DaemonAvailability::available) {
          spawn(_retryDaemonTerminal(QStringLiteral("daemon-advertised-up")), "terminal.retry");
        } else {
          _scheduleDaemonSetupAutoRetry(s);
        }
      },
      true));
  std::shared_ptr<DaemonClient> client = c.read(daemonClientProvider);
  if (client) {
    _daemonLeaseState = client->leaseState();
    if (_daemonLeaseState && LeaseTopologyPolicy::stateMeansDisplaced(_daemonLeaseState->status, _daemonLeaseState->reason)) {
      _blockPaneForDesktopTakeover(*_daemonLeaseState);
    }
    _updateDaemonLeaseUiTicker();
    streamSubs_.push_back(client->attachConfirmationStream().listen([this](const DaemonAttachConfirmation&) {
      if (_refUsable()) _noteAttachConfirmedForViewportFit();
    }));
    streamSubs_.push_back(client->connectionStateStream().listen([this](DaemonConnectionState state) {
      if (_refUsable() && state == DaemonConnectionState::authenticated) {
        scrollSync_->resyncCurrentViewportScroll(QStringLiteral("daemon-authenticated"));
      }
    }));
    streamSubs_.push_back(client->leaseStateStream().listen([this](const DaemonLeaseState& s) {
      if (_refUsable()) _onLeaseState(s);
    }));
  }
  TerminalPollingNotifier& polling = c.read(terminalPollingProvider);
  streamSubs_.push_back(polling.contentStream().listen([this](const TerminalContent& f) { _onPollingContent(f); }));
  const TerminalPollingState& ps = polling.state();
  if (ps.lastContent && ps.lastFrameAt) {
    const qint64 ageUs = Clock::current().wallMicros() - ps.lastFrameAt->toMSecsSinceEpoch() * 1000;
    if (ageUs <= 10'000'000 && _canUseInitialSeed(*ps.lastContent)) _onPollingContent(*ps.lastContent);
  }
}

void TerminalScreenState::_onLeaseState(const DaemonLeaseState& s) {
  const std::optional<QString> reason = s.reason.isEmpty() ? std::nullopt : std::optional<QString>(s.reason);
  if (LeaseTopologyPolicy::stateMeansDisplaced(s.status, reason)) _blockPaneForDesktopTakeover(s);
  if (LeaseTopologyPolicy::releasedByTopologyChange(s.status, reason)) {
    _stopViewportLeaseHeartbeat();
    _clearDesktopTakeoverBlock(QStringLiteral("topology-released"));
  }
  const std::optional<DaemonLeaseState> previous = _daemonLeaseState;
  _setDaemonLeaseState(s);
  if (_shouldResyncViewportScrollForLease(previous, s)) {
    scrollSync_->resyncCurrentViewportScroll(QStringLiteral("lease-state-") + s.reason);
  }
}

bool TerminalScreenState::_shouldResyncViewportScrollForLease(const std::optional<DaemonLeaseState>& previous,
                                                              const DaemonLeaseState& next) const {
  // A new lease of the shown pane: the daemon's projection starts at its bottom again.
  if (next.status != QLatin1String("leasing") || next.paneId != _attachedPaneId()) return false;
  return !previous || previous->status != next.status || previous->paneId != next.paneId ||
         previous->leaseId != next.leaseId || previous->viewportId != next.viewportId || previous->reason != next.reason;
}

void TerminalScreenState::_onAttachChanged(const std::optional<AttachState>& previous, const AttachState& next) {
  const auto* a = std::get_if<AttachAttached>(&next);
  if (!a || a->connectionId != params_.connectionId) return;
  if (previous) {
    if (const auto* p = std::get_if<AttachAttached>(&*previous);
        p && p->generation == a->generation && p->paneId == a->paneId && p->windowIndex == a->windowIndex &&
        p->session == a->session) {
      return;
    }
  }
  if (_isPaneDesktopTakeoverBlocked(a->paneId)) {
    _diag(QStringLiteral("attach_suppressed_desktop_takeover"),
          Json{{"pane", json::toStd(a->paneId)}, {"gen", a->generation}});
    return;
  }
  _clearDesktopTakeoverBlock(QStringLiteral("attach-pane-changed"));
  _attachReadyForFit = true;
  _endWarmHandoff(QStringLiteral("attached"));
  _syncPaneContentToAttachedPane(*a, QStringLiteral("attach-%1").arg(a->generation));
  if (isPresentationActive()) {
    _requestViewportReconcile(QStringLiteral("attach-%1").arg(a->generation));
    _refocusTerminalAfterAttach();
  }
}

void TerminalScreenState::_refocusTerminalAfterAttach() {
  _afterFrame([this, alive = alive_.token()] {
    if (!alive || !mounted() || !_refUsable()) return;
    if (_terminalMode == TerminalMode::scroll || _terminalInputSheetOpen || _isCurrentPaneDesktopTakeoverBlocked()) return;
    if (readRouteIsCurrent() == false) return;
    _takeKeyboardFocus();
  });
}

void TerminalScreenState::_syncPaneContentToAttachedPane(const AttachAttached& attach, const QString& reason) {
  if (attach.connectionId != params_.connectionId) return;
  const auto awaited = _paneContent->awaitingTargetPaneId();
  if (PaneFrameGuard::mayRetargetToConfirmedPane(PaneRef::tryOf(params_.connectionId, awaited),
                                                 PaneRef::tryOf(attach.connectionId, attach.paneId))) {
    _paneContent->retargetToConfirmedPane(attach.paneId, reason);
    return;
  }
  const Json ctx{{"awaiting", json::toStd(awaited.value_or(QStringLiteral("__none__")))},
                 {"attach_pane", json::toStd(attach.paneId)},
                 {"gen", attach.generation},
                 {"reason", json::toStd(reason)}};
  Telemetry::instance().info(QStringLiteral("pane.switch"), QStringLiteral("attach_retarget_ignored"), ctx);
  PhoneDiagnosticLog::instance().add(QStringLiteral("pane.switch"), QStringLiteral("attach_retarget_ignored"), ctx);
}

void TerminalScreenState::_armWarmHandoff() {
  const auto content = _routeInitialContent();
  if (!params_.warmHandoff || !content) return;
  _setDesiredDisplayGeometry(content->paneWidth(), content->paneHeight(), QStringLiteral("warm-handoff-seed"), false);
  _warmHandoffActive = true;
  if (!_warmHandoffTimer) _warmHandoffTimer = std::make_unique<Timer>();
  _warmHandoffTimer->start(Millis(4000), [this] { _endWarmHandoff(QStringLiteral("grace-expired")); });
  _diag(QStringLiteral("warm_handoff_seeded"), Json{{"pane", json::toStd(content->paneId().value_or(QString()))},
                                                    {"cols", content->paneWidth()},
                                                    {"rows", content->paneHeight()},
                                                    {"len", content->content().size()}});
}

void TerminalScreenState::_endWarmHandoff(const QString& reason) {
  if (_warmHandoffTimer) _warmHandoffTimer->stop();
  if (!_warmHandoffActive) return;
  _warmHandoffActive = false;
  _diag(QStringLiteral("warm_handoff_ended"), Json{{"reason", json::toStd(reason)}});
  _rebuild();
}

void TerminalScreenState::_registerInitialPane() { frameListeners_->registerInitialPane(); }

std::optional<PaneAddress> TerminalScreenState::_currentPaneAddress() const {
  if (!_refUsable()) return std::nullopt;
  if (const auto a = _attachedPaneAddress(); a && !a->paneId.isEmpty() && !a->session.isEmpty()) {
    return PaneAddress{PaneRef{params_.connectionId, a->paneId}, a->session, a->windowIndex};
  }
  const auto cursor = _cursor();
  if (!cursor || !cursor->paneId || cursor->paneId->isEmpty() || cursor->session.isEmpty()) return std::nullopt;
  return PaneAddress{PaneRef{params_.connectionId, *cursor->paneId}, cursor->session, cursor->windowIndex};
}

bool TerminalScreenState::_isDaemonUnavailableError(const std::optional<QString>& error) {
  return error && error->contains(QStringLiteral("Daemon terminal service unavailable"));
}

DaemonAvailability TerminalScreenState::_daemonAvailabilityForCurrentConnection() const {
  const HubState& hub = container_->state(hubProvider);
  if (hub.phase != HubPhase::protocolHealthy || !hub.treeSnapshot) return DaemonAvailability::unknown;
  const PaneKeyResolver& resolver = container_->read(paneKeyResolverProvider);
  const auto node = resolver.nodeForConnection(params_.connectionId);
  const auto host = resolver.hostForConnection(params_.connectionId);
  for (const auto& m : hub.treeSnapshot->machines) {
    if ((node && m.node == *node) || (host && m.nodeIp == *host)) {
      return m.daemonUp ? DaemonAvailability::available : DaemonAvailability::unavailable;
    }
  }
  return DaemonAvailability::unknown;
}

void TerminalScreenState::_scheduleDaemonSetupAutoRetry(const SessionState& state) {
  const bool routesFailed = isDaemonRoutesFailedError(state.setupError);
  if (!isRetriedSetupFailure(state, params_.connectionId) || state.isSettingUp || _startingSession) return;
  if (_daemonSetupRetryTimer && _daemonSetupRetryTimer->isActive()) return;
  const DaemonAvailability availability = _daemonAvailabilityForCurrentConnection();
  static constexpr int kBackoffSeconds[] = {5, 15, 30, 60};
  int seconds = 5;
  if (availability == DaemonAvailability::available) seconds = 1;
  if (availability == DaemonAvailability::unknown || (routesFailed && availability == DaemonAvailability::available))
    seconds = kBackoffSeconds[std::clamp(_daemonSetupRetryAttempt, 0, 3)];
  if (availability != DaemonAvailability::unavailable) ++_daemonSetupRetryAttempt;
  if (!_daemonSetupRetryTimer) _daemonSetupRetryTimer = std::make_unique<Timer>();
  _daemonSetupRetryTimer->start(Millis(seconds * 1000), [this] {
    if (!_refUsable()) return;
    const SessionState s = sessionOf(*container_);
    if (!isRetriedSetupFailure(s, params_.connectionId)) return;
    if (_daemonAvailabilityForCurrentConnection() == DaemonAvailability::unavailable) {
      _scheduleDaemonSetupAutoRetry(s);
      return;
    }
    spawn(_retryDaemonTerminal(QStringLiteral("auto-daemon-retry")), "terminal.retry");
  });
}

QCoro::Task<void> TerminalScreenState::_retryDaemonTerminal(QString reason) {
  if (_daemonSetupRetryTimer) _daemonSetupRetryTimer->stop();
  if (!isPresentationActive()) {
    _diag(QStringLiteral("daemon_retry_suppressed_background"),
          Json{{"conn", json::toStd(params_.connectionId)}, {"embedded", params_.embedded}, {"reason", json::toStd(reason)}});
    if (mounted()) {
      if (!_daemonSetupRetryTimer) _daemonSetupRetryTimer = std::make_unique<Timer>();
      // A watch kept for a failure the screen retries ends once that failure is gone
      // or became one it does not retry.
      const bool forFailure = isRetriedSetupFailure(sessionOf(*container_), params_.connectionId);
      _daemonSetupRetryTimer->start(Millis(3000), [this, forFailure] {
        if (!mounted()) return;
        if (forFailure && !isRetriedSetupFailure(sessionOf(*container_), params_.connectionId)) return;
        spawn(_retryDaemonTerminal(QStringLiteral("foreground-recheck")), "terminal.retry");
      });
    }
    co_return;
  }
  const AliveToken alive = alive_.token();
  const SessionState s = sessionOf(*container_);
  if (s.isSettingUp || _startingSession) co_return;
  if (s.isSetupComplete || s.ioMode == TerminalIOMode::daemon) {
    if (hooks_.recoverDaemonTransport) {
      auto task = hooks_.recoverDaemonTransport(reason);
      const bool recovered = co_await std::move(task);
      if (!alive) co_return;
      if (recovered) co_return;
    }
  } else {
    auto task = _startSessionAndPolling();
    co_await std::move(task);
    if (!alive) co_return;
  }
  if (mounted()) _scheduleDaemonSetupAutoRetry(sessionOf(*container_));
}

QCoro::Task<void> TerminalScreenState::_startSessionAndPolling() {
  if (_startingSession) co_return;
  _startingSession = true;
  if (_daemonSetupRetryTimer) _daemonSetupRetryTimer->stop();
  _attachReadyForFit = false;
  const AliveToken alive = alive_.token();
  if (params_.lastPaneId && !params_.lastPaneId->isEmpty()) {
    PaneFocusNotifier& focus = container_->read(paneFocusProvider);
    if (!focusedPaneOf(focus.state(), params_.connectionId)) {
      focus.focus(QStringLiteral("route-bind"), params_.connectionId, *params_.lastPaneId);
    }
  }
  TerminalSetupRequest request{params_.sessionName, params_.lastWindowIndex, params_.lastPaneId,
                               params_.deepLinkWindowName, params_.deepLinkPaneIndex};
  try {
    if (hooks_.connectAndSetup) {
      QString id = params_.connectionId;
      auto task = hooks_.connectAndSetup(id, request);
      co_await std::move(task);
    }
  } catch (...) {
    if (alive) _startingSession = false;
    throw;
  }
  if (!alive) co_return;
  _startingSession = false;
  if (!_refUsable()) co_return;
  const SessionState s = sessionOf(*container_);
  if (s.setupError) {
    _scheduleDaemonSetupAutoRetry(s);
    co_return;
  }
  if (const auto* a = std::get_if<AttachAttached>(&s.attach)) {
    _syncPaneContentToAttachedPane(*a, QStringLiteral("session-start"));
  }
  _saveRouteState();
  _showInitialRoutePreview();
  _attachReadyForFit = true;
  _requestViewportReconcile(QStringLiteral("session-start"));
  _rebuild();
  if (viewData().content.isEmpty() && !_paneContent->isAwaiting()) {
    const auto cursor = _cursor();
    _paneContent->reset(QStringLiteral("fresh-open"), false, cursor ? cursor->paneId : std::nullopt);
  }
  container_->read(terminalPollingProvider).start();
  _scheduleBlankRecovery(QStringLiteral("initial-attach"));
}

bool TerminalScreenState::_recoverAwaitingAttachDivergence() {
  if (!_refUsable()) return false;
  const auto awaited = _paneContent->awaitingTargetPaneId();
  const SessionState& s = sessionOf(*container_);
  std::optional<QString> attached = _daemonClientForDispose ? _daemonClientForDispose->attachedPaneId() : std::nullopt;
  const AttachDivergenceAction action =
      _attachDivergence.evaluate(attached, awaited, params_.connectionId, s.connectionId);
  const Json ctx{{"awaiting_pane", json::toStd(awaited.value_or(QStringLiteral("__any__")))},
                 {"attached_pane", json::toStd(attached.value_or(QStringLiteral("__none__")))},
                 {"awaiting_conn", json::toStd(params_.connectionId)},
                 {"attached_conn", json::toStd(s.connectionId.value_or(QStringLiteral("__none__")))},
                 {"redrives", _attachDivergence.redrives()}};
  switch (action) {
    case AttachDivergenceAction::none:
      return false;
    case AttachDivergenceAction::redrive:
      _diag(QStringLiteral("attach_divergence_redrive"), ctx);
      spawn(_startSessionAndPolling(), "terminal.redrive");
      return true;
    case AttachDivergenceAction::reportUnhealed:
      _diag(QStringLiteral("attach_divergence_unhealed"), ctx);
      return true;
    default:
      return true;
  }
}

}  // namespace wendrake
