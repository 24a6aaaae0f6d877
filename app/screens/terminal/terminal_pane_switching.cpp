// In-place switching to another pane, window or session of the screen's machine:
// the one ordered reset for a new pane, the three ports of the pane switch
// coordinator, what a confirmed or failed switch shows, and the route and history
// records a switch leaves behind.
#include "app/models/attention_item.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/models/pane_state_projection.h"
#include "app/models/tmux_session.h"
#include "app/navigation/wendrake_location.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/device_layout_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "app/providers/recorder_wiring_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_pane_previews.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/recorder/session_recorder.h"
#include "runtime/ui/overlay_host.h"
#include "app/services/session/session_service.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace terminal_pane_switching_detail {

// The event name is read as Latin-1, so callers pass plain literals. Without a trace the event is
// logged with no link to a particular switch.
void switchTelemetry(TelemetryLevel level, const char* event, const Json& ctx,
                     const std::optional<QString>& trace = std::nullopt) {
  Telemetry::instance().log(level, QString::fromLatin1(kPaneSwitchTelemetrySource), QString::fromLatin1(event), ctx,
                            trace);
}

// An absent value becomes JSON null rather than an empty string, so the key stays in the record
// and "no pane" can be told from a pane whose text is empty.
Json switchOptText(const std::optional<QString>& text) { return text ? Json(json::toStd(*text)) : Json(nullptr); }

// Hands back a reference into the polling session port. A caller that needs values to hold still
// across later calls must copy the state, as _presentPaneSuccess does.
const SessionState& switchSession(ProviderContainer& c) {
  return c.read(terminalPollingSessionPortProvider)->sessionState();
}

// Without a recorder the event is simply dropped, so callers need no check of their own.
void switchRecord(ProviderContainer& c, std::shared_ptr<const RecordingEvent> event) {
  if (SessionRecorder* recorder = c.read(recorderWiringProvider)) recorder->emit(std::move(event));
}

// Snapshot requests of a switch are best effort.
void switchSnapshot(ProviderContainer& c, const QString& reason) {
  // The request runs detached: the caller does not wait for it and a failure is swallowed, so the
  // snapshot may arrive after the rest of the switch has been presented, or not at all.
  spawn(ignoringFailure(c.read(terminalPollingProvider).requestSnapshot(reason)), "terminal.switch_snapshot");
}

// The attention ranker's first pane on this machine, in a session (and window).
std::optional<AttentionItem> switchRankedPane(ProviderContainer& c, const QString& connectionId,
                                              const QString& session, std::optional<int> window) {
  // An item belongs to this machine if either its node or its host address matches, so one known
  // identity is enough. If the resolver knows neither, no item can match and the result is empty.
  const PaneKeyResolver& resolver = c.read(paneKeyResolverProvider);
  const std::optional<QString> node = resolver.nodeForConnection(connectionId);
  const std::optional<QString> host = resolver.hostForConnection(connectionId);
  for (const AttentionItem& item : c.read(actionableAttentionItemsProvider)) {
    const bool mine = (node && item.node == *node) || (host && item.nodeIp == *host);
    if (!mine || item.sessionName != session || item.paneId.isEmpty()) continue;
    // Without a window any window of the session will do. With window 2, an item in window 1 is
    // passed over and the search goes on to the next one in ranking order.
    if (window && item.windowIndex != *window) continue;
    return item;
  }
  return std::nullopt;
}

// Selects the ranked pane of a session or window switch; a refusal is only logged
// (the switch goes on with the tmux-selected pane).
QCoro::Task<void> switchSelectRankedPane(ProviderContainer& c, QString pane, QString cause, const char* failedEvent,
                                         AliveToken alive) {
  // Pane and cause are taken by value because they must last across the suspension. The container
  // is held by reference, so it has to outlive the request.
  auto selecting = c.read(sessionServiceProvider).selectPane(pane, cause);
  const PaneSelectResult result = co_await std::move(selecting);
  // The alive check comes first, so nothing is logged for a screen that went away while the
  // request was running.
  if (!alive || result.ok) co_return;
  switchTelemetry(TelemetryLevel::warn, failedEvent,
                  Json{{"pane_id", json::toStd(pane)}, {"reason", switchOptText(result.reason)}});
}

}  // namespace terminal_pane_switching_detail

using terminal_pane_switching_detail::switchOptText;
using terminal_pane_switching_detail::switchRecord;
using terminal_pane_switching_detail::switchSession;
using terminal_pane_switching_detail::switchSnapshot;
using terminal_pane_switching_detail::switchTelemetry;

// ---------------------------------------------------------------- ports

QCoro::Task<PaneSwitchTransportResult> TerminalPaneSwitchPorts::selectTransport(const PaneSwitchIntent& intent) {
  TerminalScreenState& s = state_;
  // A "Switch failed" message left by an earlier attempt is cleared before the new attempt, so it
  // cannot be read as the result of this one.
  if (OverlayHost* overlay = OverlayHost::of(&s.screen_)) overlay->snackBars().clear();
  SessionServiceNotifier& session = s.container_->read(sessionServiceProvider);
  const QString pane = intent.paneId;
  PaneSelectResult result;
  // An address switch names session and window as well as the pane. Missing parts fall back to an
  // empty session name and window 0.
  if (intent.kind == PaneSwitchKind::address) {
    const QString name = intent.sessionName.value_or(QString());
    auto task = session.selectPaneAddress(pane, name, intent.windowIndex.value_or(0));
    result = co_await std::move(task);
  } else {
    const QString via = intent.via;
    auto task = session.selectPane(pane, via);
    result = co_await std::move(task);
  }
  // Nothing of the screen is read after the await, only the local result.
  co_return PaneSwitchTransportResult{result.ok, result.reason, std::nullopt};
}

// The answer comes from the machine's cursor in the mesh state, not from the reply to the select
// request. An unknown machine, a missing cursor and a cursor without a pane all give an empty
// result.
std::optional<QString> TerminalPaneSwitchPorts::confirmedActivePane(const QString& connectionId) {
  const MachineState* m = state_.container_->state(meshStateProvider).machine(connectionId);
  return m && m->cursor ? m->cursor->paneId : std::nullopt;
}

void TerminalPaneSwitchPorts::acceptOutcome(const PaneSwitchIntent& intent) { state_._presentPaneSuccess(intent); }

void TerminalPaneSwitchPorts::acceptFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePaneId,
                                            const PaneSwitchTransportResult& transport) {
  state_._presentPaneFailure(intent, activePaneId, transport);
}

void TerminalPaneSwitchPorts::beginSwitch(const PaneSwitchIntent& intent) { state_._beginPaneSwitch(intent); }

// True only while the content waits for a named pane other than the one asked about. Waiting for
// %3, the answer is true for %5 and false for %3. Waiting without a target, or not waiting at all,
// gives false.
bool TerminalPaneSwitchPorts::hasDivergentAwaitingTarget(const QString& paneId) {
  const auto* awaiting = state_._paneContent ? std::get_if<PaneAwaiting>(&state_._paneContent->state()) : nullptr;
  return awaiting && awaiting->targetPaneId && *awaiting->targetPaneId != paneId;
}

// The number rises with each _resetForNewPane, so two equal readings mean that no reset happened
// between them.
qint64 TerminalPaneSwitchPorts::switchGeneration() { return state_._navGeneration(); }

bool TerminalPaneSwitchPorts::isScreenUsable() { return state_._refUsable(); }

QCoro::Task<void> TerminalPaneSwitchPorts::flushVoiceBeforeSwitch() {
  auto task = state_._flushAsrBeforePaneSwitch();
  co_await std::move(task);
}

// ---------------------------------------------------------------- operations

qint64 TerminalScreenState::_navGeneration() const { return switching_->navGeneration; }

// Tells a coroutine that resumes after a wait whether to give up: the screen is no longer usable,
// or a reset has started a newer navigation. It reads members of the screen, so the caller must
// test its alive token first.
bool TerminalScreenState::_navContinuationStale(qint64 generation) const {
  return !_refUsable() || switching_->navGeneration != generation;
}

QCoro::Task<void> TerminalScreenState::_flushAsrBeforePaneSwitch() {
  // Copied: the screen may go while the recording stops.
  const TerminalNavigationSeams seams = switching_->seams;
  // Both seams must be set and a recording must be running. Otherwise there is nothing to stop and
  // the switch goes straight on.
  if (!seams.voiceRecording || !seams.stopVoiceRecording || !seams.voiceRecording()) co_return;
  auto stopping = seams.stopVoiceRecording();
  co_await std::move(stopping);
}

// Confirmed and mismatch are passed over here. Any other outcome leaves a diagnostic line with its
// name, so a switch request that came to nothing can still be traced.
void TerminalScreenState::_diagSwitchDropped(PaneSwitchOutcome outcome, const QString& kind, const QString& paneId,
                                             const QString& via) {
  if (outcome == PaneSwitchOutcome::confirmed || outcome == PaneSwitchOutcome::mismatch) return;
  _diag(QStringLiteral("pane_switch_dropped"), Json{{"kind", json::toStd(kind)},
                                                    {"pane", json::toStd(paneId)},
                                                    {"via", json::toStd(via)},
                                                    {"outcome", json::toStd(paneSwitchOutcomeName(outcome))}});
}

namespace terminal_pane_switching_detail {

QCoro::Task<void> runSwitch(TerminalScreenState& s, PaneSwitchIntent intent, QString kind) {
  TerminalPaneSwitchState& sw = *s.switching_;
  // The coordinator is built at the first switch and then kept, so later switches go through the
  // same one. A single ports object serves as all three of its interfaces.
  if (!sw.paneSwitch) sw.paneSwitch = std::make_unique<PaneSwitchCoordinator>(sw.ports, sw.ports, sw.ports);
  const AliveToken alive = s.alive_.token();
  // Pane and via are copied out before the intent is moved into the coordinator, because the
  // diagnostic after the await still needs them.
  const QString pane = intent.paneId;
  const QString via = intent.via;
  auto task = sw.paneSwitch->switchInPlace(std::move(intent), alive);
  const PaneSwitchOutcome outcome = co_await std::move(task);
  // A detached screen is left untouched; its diagnostics go nowhere.
  if (alive) s._diagSwitchDropped(outcome, kind, pane, via);
}

}  // namespace terminal_pane_switching_detail

QCoro::Task<void> TerminalScreenState::_selectPane(QString paneId, QString via) {
  auto task = terminal_pane_switching_detail::runSwitch(*this, PaneSwitchIntent::pane(params_.connectionId, paneId, via),
                                                        QStringLiteral("pane"));
  co_await std::move(task);
}

QCoro::Task<void> TerminalScreenState::_selectPaneAddress(QString paneId, QString sessionName, QString via,
                                                          int windowIndex) {
  // Only the address form resets the viewport fit backoff, and does so before the switch starts.
  // _selectPane leaves the backoff as it is.
  _viewportFitBackoff.reset();
  auto task = terminal_pane_switching_detail::runSwitch(
      *this, PaneSwitchIntent::address(params_.connectionId, paneId, sessionName, via, windowIndex),
      QStringLiteral("address"));
  co_await std::move(task);
}

// Stores the start time, trace and previous pane of the switch, which _presentPaneSuccess and
// _presentPaneFailure read later, so it has to run before either. It also needs _paneContent to be
// set already.
void TerminalScreenState::_beginPaneSwitch(const PaneSwitchIntent& intent) {
  TerminalPaneSwitchState& sw = *switching_;
  sw.switchStartedAtMs = Clock::current().wallMillis();
  // The trace is borrowed from the content's waiting state, which ties the switch events to that
  // wait. If the content is not waiting, the switch runs without a trace.
  const auto* awaiting = std::get_if<PaneAwaiting>(&_paneContent->state());
  sw.switchTraceId = awaiting ? std::optional<QString>(awaiting->traceId) : std::nullopt;
  sw.switchFromPaneId = _attachedPaneId();
  const bool address = intent.kind == PaneSwitchKind::address;
  const std::string conn = json::toStd(intent.connectionId);
  const std::string pane = json::toStd(intent.paneId);
  if (address) {
    switchTelemetry(TelemetryLevel::debug, "select_address_begin",
                    Json{{"session", json::toStd(intent.sessionName.value_or(QString()))},
                         {"window", intent.windowIndex.value_or(0)},
                         {"pane_id", pane},
                         {"conn_id", conn}},
                    sw.switchTraceId);
  } else {
    switchTelemetry(TelemetryLevel::debug, "select_begin", Json{{"pane_id", pane}, {"conn_id", conn}}, sw.switchTraceId);
  }
  Json line{{"pane", pane}, {"from", switchOptText(sw.switchFromPaneId)}};
  if (address) {
    line["session"] = json::toStd(intent.sessionName.value_or(QString()));
    line["window"] = intent.windowIndex.value_or(0);
  }
  line["via"] = json::toStd(intent.via);
  line["trace"] = switchOptText(sw.switchTraceId);
  _diag(address ? QStringLiteral("pane_select_address_begin") : QStringLiteral("pane_select_begin"), line);
}

namespace terminal_pane_switching_detail {

// The fleet's attention items as the switch event lists them.
void switchQueueSnapshot(ProviderContainer& c, const QString& connectionId, bool withBriefing, QStringList* ids,
                         Json* items) {
  // The machine may be unknown. Rows are then still written, but without the briefing fields, just
  // as when the caller asks for no briefings.
  const MachineState* machine = c.state(meshStateProvider).machine(connectionId);
  for (const AttentionItem& item : c.read(allAttentionItemsProvider)) {
    *ids << item.paneId;
    // Ids and rows are appended in the same pass, so entry n of one list describes the same item
    // as entry n of the other.
    Json row{{"paneId", json::toStd(item.paneId)},          {"source", json::toStd(item.source)},
             {"event", json::toStd(item.event)},            {"sessionName", json::toStd(item.sessionName)},
             {"windowIndex", item.windowIndex},             {"agentState", switchOptText(item.agentState)},
             {"node", json::toStd(item.node)}};
    if (withBriefing && machine) {
      if (const PaneStateProjection* projection = machine->hubData.briefings.find(item.paneId)) {
        row["adapter"] = json::toStd(projection->adapter);
        row["status"] = json::toStd(projection->status);
        row["actionable"] = projection->actionable;
        row["title"] = switchOptText(projection->title);
        row["summary"] = switchOptText(projection->summary);
      }
    }
    items->push_back(std::move(row));
  }
}

}  // namespace terminal_pane_switching_detail

// While the machine shows an active pane, the view keeps its stable preview size
// until the viewport fit for the new pane has run; the log names the pane given,
// else the active one.
void TerminalScreenState::_keepStablePreviewWhileFitWaits(const QString& event, const std::optional<QString>& loggedPane) {
  const MachineState* machine = container_->state(meshStateProvider).machine(params_.connectionId);
  const TmuxPane* active = machine ? machine->activePane() : nullptr;
  if (!active) return;
  // Copied because the pointer leads into the mesh state, while the values are still needed for
  // the log after the view data has been set.
  const TmuxPane shown = *active;
  // Starts from the current view and replaces just its size, so text, cursor and links stay on
  // screen. The log below reports the pane's own size instead, which may differ from the preview
  // size.
  TerminalViewData next = viewData();
  next.paneWidth = _stablePreviewPaneWidth();
  next.paneHeight = _stablePreviewPaneHeight();
  _setViewData(std::move(next));
  _debugResize(event, Json{{"paneId", json::toStd(loggedPane.value_or(shown.id))},
                           {"paneCols", shown.width},
                           {"paneRows", shown.height}});
}

// Runs once the switch is confirmed. Route and history are written first, from the cursor, then
// the view is primed and the fit requested, and the recorder and log entries come last so that
// their duration covers this work too.
void TerminalScreenState::_presentPaneSuccess(const PaneSwitchIntent& intent) {
  const bool address = intent.kind == PaneSwitchKind::address;
  const TerminalPaneSwitchState& sw = *switching_;
  const QString pane = intent.paneId;
  // Copied up front so that the closing records describe this switch, even if one of the calls
  // below changes the stored fields.
  const std::optional<QString> from = sw.switchFromPaneId;
  const std::optional<QString> trace = sw.switchTraceId;
  const qint64 startedAt = sw.switchStartedAtMs;
  const QString cause = address ? QStringLiteral("pane-address-select") : QStringLiteral("pane-select");
  ProviderContainer& c = *container_;
  _saveRouteState();
  _recordCurrentNavigationLocation(cause);
  // The hub is told of the new focus only if the connection resolves to a node. Otherwise this
  // step is skipped and the switch carries on.
  if (const std::optional<QString> node = c.read(paneKeyResolverProvider).nodeForConnection(params_.connectionId)) {
    c.read(hubProvider).focusPane(*node, pane);
  }
  _primeViewFromPreloader(pane);
  const SessionState session = switchSession(c);
  // Daemon mode asks for no snapshot here. In any other mode one is requested, to bring in the
  // content of the new pane.
  if (session.ioMode != TerminalIOMode::daemon) switchSnapshot(c, cause);
  _keepStablePreviewWhileFitWaits(address ? QStringLiteral("pane_address_viewport_fit_deferred")
                                          : QStringLiteral("pane_select_viewport_fit_deferred"),
                                  pane);
  // An address switch, or a session still switching panes, counts as ready for the fit at once.
  // Otherwise the daemon's attach serials below decide.
  if (address || session.isPaneSwitching()) {
    _attachReadyForFit = true;
  } else {
    // The fit is held back while the daemon client is attached to this very pane but its latest
    // request is unconfirmed. With request 5 and confirmation 4 it waits; with both at 5 it may
    // run. Another attached pane, no client, or a serial of 0 does not hold it back.
    const bool unconfirmed = session.ioMode == TerminalIOMode::daemon && _daemonClientForDispose &&
                             _daemonClientForDispose->attachedPaneId() == pane &&
                             _daemonClientForDispose->attachRequestSerial() > 0 &&
                             _daemonClientForDispose->confirmedAttachSerial() < _daemonClientForDispose->attachRequestSerial();
    _attachReadyForFit = !unconfirmed;
  }
  // Requested after the ready flag is settled, so that the reconcile sees the value meant for this
  // pane and not the false left by a reset.
  _requestViewportReconcile(cause);
  if (mounted()) _rebuild();
  QStringList queue;
  Json items = Json::array();
  // Briefing fields go along with plain pane switches but not with address switches.
  terminal_pane_switching_detail::switchQueueSnapshot(c, params_.connectionId, !address, &queue, &items);
  // The duration is a difference of wall-clock times: a start at 10000 and an end at 10250 give
  // 250 ms. A change of the system clock during the switch therefore shows up in it.
  const qint64 now = Clock::current().wallMillis();
  switchRecord(c, std::make_shared<NavPaneSwitchEvent>(Clock::current().wallMicros(), from, pane, intent.via, queue, items));
  const bool awaiting = _paneContent->isAwaiting();
  switchTelemetry(TelemetryLevel::debug, address ? "select_address_end" : "select_end",
                  Json{{"pane_id", json::toStd(pane)}, {"ms", now - startedAt}, {"still_awaiting", awaiting}}, trace);
  _diag(address ? QStringLiteral("pane_select_address_end") : QStringLiteral("pane_select_end"),
        Json{{"pane", json::toStd(pane)}, {"ms", now - startedAt}, {"awaiting", awaiting}});
}

// Takes the view back to the pane the machine really has active, then reports the failure to the
// user, the log and the recorder.
void TerminalScreenState::_presentPaneFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePaneId,
                                              const PaneSwitchTransportResult& transport) {
  const bool address = intent.kind == PaneSwitchKind::address;
  const std::optional<QString> from = switching_->switchFromPaneId;
  const std::optional<QString> trace = switching_->switchTraceId;
  // Measured before the reset below, so the time covers the failed attempt and not the work of
  // restoring the view.
  const qint64 ms = Clock::current().wallMillis() - switching_->switchStartedAtMs;
  const QString reason = paneSwitchFailureReason(transport);
  const QString why = address ? QStringLiteral("pane-address-select-failed") : QStringLiteral("pane-select-failed");
  // Without a known active pane the reset runs with no target, which also means that no cached
  // frame is looked up. The reset raises the generation, so older waiting navigations give up when
  // they resume.
  _resetForNewPane(activePaneId, address ? QStringLiteral("address-select-failed") : QStringLiteral("select-failed"));
  // Must follow the reset, which sets this flag to false. In the other order the fit for the
  // restored pane would be left marked as not ready.
  _attachReadyForFit = true;
  _requestViewportReconcile(why);
  _showTopSnackBar(QStringLiteral("Switch failed"));
  _diag(address ? QStringLiteral("pane_select_address_failed") : QStringLiteral("pane_select_failed"),
        Json{{"requested", json::toStd(intent.paneId)},
             {"selected", switchOptText(activePaneId)},
             {"ms", ms},
             {"reason", json::toStd(reason)}});
  Json ctx{{"pane_id", json::toStd(intent.paneId)}};
  if (address) {
    ctx["session"] = json::toStd(intent.sessionName.value_or(QString()));
    ctx["window"] = intent.windowIndex.value_or(0);
  }
  ctx["selected"] = switchOptText(activePaneId);
  ctx["reason"] = json::toStd(reason);
  ctx["ms"] = ms;
  switchTelemetry(TelemetryLevel::error, address ? "select_address_failed" : "select_failed", ctx, trace);
  ProviderContainer& c = *container_;
  switchRecord(c, std::make_shared<NavPaneSwitchFailedEvent>(Clock::current().wallMicros(), from, intent.paneId,
                                                             activePaneId, intent.via, reason));
  // Unlike the success path, this asks for a snapshot in daemon mode as well.
  switchSnapshot(c, why);
}

// ---------------------------------------------------------------- reset

void TerminalScreenState::_rememberVisiblePaneBeforeNavigation() {
  const std::optional<QString> pane = _attachedPaneId();
  const TerminalViewData& view = viewData();
  // A frame with no pane, an empty one or the internal lease placeholder is not worth keeping.
  // Storing the placeholder would later show it as if it were the pane's output.
  if (!pane || pane->isEmpty() || view.content.isEmpty() || isInternalLeasePlaceholderContent(view.content)) return;
  const int expectCols = expectedCols();
  const int expectRows = expectedRows();
  // The size at which the content was produced can differ from the size shown. If the recorded
  // source is this pane at 120x40 while the view is 80x24, 120x40 is judged and stored. Without a
  // matching source the view's size stands in.
  const bool ownSource = _viewContentSourcePaneId == pane && _viewContentSourceCols && _viewContentSourceRows;
  const int contentCols = ownSource ? *_viewContentSourceCols : view.paneWidth;
  const int contentRows = ownSource ? *_viewContentSourceRows : view.paneHeight;
  // A frame the policy refuses is logged and not stored, and whatever the cache already holds for
  // the pane is left alone.
  if (!TerminalReflowPolicy::canCacheVisiblePreview(contentCols, contentRows, view.paneWidth, view.paneHeight,
                                                    expectCols, expectRows)) {
    _debugResize(QStringLiteral("visible_preview_cache_suppressed_dims"),
                 Json{{"reason", "pane-reset"},
                      {"paneId", json::toStd(*pane)},
                      {"displayCols", view.paneWidth},
                      {"displayRows", view.paneHeight},
                      {"contentCols", contentCols},
                      {"contentRows", contentRows},
                      {"expectedCols", expectCols},
                      {"expectedRows", expectRows},
                      {"len", view.content.size()}});
    return;
  }
  const SessionState& session = switchSession(*container_);
  // The frame carries the session's attach generation only while attached or resyncing. In any
  // other state it gets 0, so it is not tied to an attach that is not in force.
  const bool attachedOrResyncing =
      std::holds_alternative<AttachAttached>(session.attach) || std::holds_alternative<AttachResyncing>(session.attach);
  TerminalContentFields f;
  f.connectionId = params_.connectionId;
  f.content = view.content;
  f.latency = view.latency;
  f.paneWidth = contentCols;
  f.paneHeight = contentRows;
  f.cursorX = view.cursorX;
  f.cursorY = view.cursorY;
  f.cursorVisible = view.cursorVisible;
  f.alternateOn = view.alternateOn;
  f.mouseReportingOn = view.mouseReportingOn;
  f.paneId = pane;
  f.scrollbackHistory = view.scrollbackHistory;
  f.terminalLinks = view.linkCandidates;
  f.attachGeneration = attachedOrResyncing ? session.attachGeneration() : 0;
  f.fromCache = true;
  const TerminalContent snapshot(std::move(f));
  // The cache cuts it to its row limit, makes it the newest entry and evicts beyond 40.
  previews_->paneContentCache.put(_paneCacheKey(params_.connectionId, *pane), snapshot);
  // The preloader gets a second copy, together with the expected size. An exception from it is
  // swallowed, because this runs at the start of a pane reset and must not keep the reset from
  // finishing.
  try {
    if (auto preloader = container_->read(connectionPreloaderProvider)) {
      preloader->putContent(params_.connectionId, *pane, snapshot, expectCols, expectRows);
    }
  } catch (...) {
  }
  // The logged size is the one displayed, which can differ from the content size stored with the
  // frame.
  switchTelemetry(TelemetryLevel::debug, "cached_visible_preview",
                  Json{{"reason", "pane-reset"},
                       {"conn_id", json::toStd(params_.connectionId)},
                       {"pane_id", json::toStd(*pane)},
                       {"dims", json::toStd(QStringLiteral("%1x%2").arg(view.paneWidth).arg(view.paneHeight))},
                       {"len", view.content.size()}});
}

// Brings the screen to a clean start for another pane, or for a target not yet known when paneId
// is empty. It shows a cached frame if one fits, or else a blank view with recovery scheduled.
// Callers that want a viewport fit must set the ready flag again afterwards.
void TerminalScreenState::_resetForNewPane(const std::optional<QString>& paneId, const QString& cause,
                                           std::optional<TerminalContent> preloadedContent) {
  TerminalPaneSwitchState& sw = *switching_;
  // Comes first because it reads the view data and the content source of the old pane, both of
  // which are overwritten below.
  _rememberVisiblePaneBeforeNavigation();
  _clearDesktopTakeoverBlockForNavigation(paneId);
  // Marks navigations that are still waiting as stale. One that noted generation 7 finds 8 when it
  // resumes and stops, so it cannot write over the new pane.
  ++sw.navGeneration;
  _attachReadyForFit = false;
  _clearUncertainFrame(QStringLiteral("pane-reset"));
  // The serial moves on together with stopping the timer, so a recovery begun for the old pane no
  // longer carries the current number.
  ++previews_->blankRecoverySerial;
  if (previews_->blankRecoveryTimer) previews_->blankRecoveryTimer->stop();
  _clearInitialViewportOnlyFrame(QStringLiteral("pane-reset"));
  terminal_pane_surface::clearVirtualisedSurface(*this, paneId);
  // Content of another connection is dropped, and so is content of another pane when the target is
  // known. For target %5 a frame of %3 is rejected, but with no target just the connection is
  // compared.
  if (preloadedContent && (preloadedContent->connectionId() != params_.connectionId ||
                           (paneId && preloadedContent->paneId() != paneId))) {
    preloadedContent.reset();
  }
  // The cache is asked only if the caller brought no usable content and the pane is known, so
  // handed-in content takes precedence.
  if (!preloadedContent && paneId) preloadedContent = _cachedContentForPane(params_.connectionId, *paneId);
  const int cols = _stablePreviewPaneWidth();
  const int rows = _stablePreviewPaneHeight();
  // The picture a host hands over is shown whatever its size: it is what the user saw
  // a moment ago, and the live frame replaces it at the attach.
  const bool handedOver = _warmHandoffActive && preloadedContent && !preloadedContent->content().isEmpty() &&
                          cause == QStringLiteral("route-bind");
  // A handed-over picture skips the size check entirely. It needs the warm handoff, non-empty
  // content and the route-bind cause, so resets for a failed switch or a session change always go
  // through the check.
  const bool preview =
      handedOver || _canShowPreloadedPreview(preloadedContent, QStringLiteral("pane-reset"), cols, rows);
  _paneContent->reset(cause, preview, paneId, Json{{"conn_id", json::toStd(params_.connectionId)}});
  // Built from scratch and not from the current view, so that text, cursor, links and modes of the
  // old pane cannot carry over.
  TerminalViewData next;
  if (preview) {
    next.showCachedFrame(*preloadedContent);
    next.mouseReportingOn = preloadedContent->mouseReportingOn();
  }
  // Set after the cached frame so that these values win over what it brought. A frame made at
  // 120x40 is shown in a view of the stable size, say 100x30, and the latency of an old frame is
  // not shown as current.
  next.latency = 0;
  next.paneWidth = cols;
  next.paneHeight = rows;
  next.bracketedPasteOn = false;
  _setViewData(std::move(next));
  if (preview) {
    // Keeps the frame's own size beside the view's, so that _rememberVisiblePaneBeforeNavigation
    // can later store 120x40 and not the 100x30 it was shown at. A frame without a pane id is
    // credited to the target pane.
    _viewContentSourcePaneId = preloadedContent->paneId().value_or(paneId.value_or(QString()));
    _viewContentSourceCols = preloadedContent->paneWidth();
    _viewContentSourceRows = preloadedContent->paneHeight();
  } else {
    _viewContentSourcePaneId.reset();
    _viewContentSourceCols.reset();
    _viewContentSourceRows.reset();
  }
  // Reads the view data back, so it has to run after _setViewData. Otherwise the links would still
  // be those of the old pane.
  _setLinksTextNow(viewData().content, viewData().linkCandidates, viewData().scrollbackHistory);
  if (preview) _markCachedContentPreview(*preloadedContent);
  if (stage_ && stage_->view()) stage_->view()->clearCache();
  // An unknown pane starts at the bottom. A known one does so only if it was following its tail,
  // so a pane the user had scrolled up is not marked to jump down with its first content.
  terminal_pane_surface::setAttachToBottomOnFirstContent(
      *this, !paneId || terminal_pane_surface::paneFollowsTail(*this, *paneId));
  if (stage_) stage_->scrollToBottom();
  // A preview counts as painted content, a blank view does not.
  _hasPaintedContent = preview;
  _reflowing = false;
  if (_reflowTimer) _reflowTimer->stop();
  _reflowTargetCols.reset();
  _reflowTargetRows.reset();
  _desiredDisplayCols.reset();
  _desiredDisplayRows.reset();
  _zoomScale = 1.0;
  _clearPendingTerminalFrame();
  // Only scroll mode entered by hand ends with the pane. A mode that came from another source is
  // left in place.
  if (_scrollModeSource == ScrollModeSource::manual) {
    _terminalMode = TerminalMode::normal;
    _scrollModeSource = ScrollModeSource::none;
  }
  _rowsFromBottom = 0;
  _lastScheduledViewportFitKey.reset();
  _stopViewportLeaseHeartbeat();
  _rebuild();
  // A preview is already the first content, so the jump to the bottom is scheduled now and the
  // flag cleared, which keeps a later frame from triggering it again. Without a preview the flag
  // stays set for the first real frame, and blank recovery covers the case that none comes.
  if (preview && terminal_pane_surface::attachToBottomOnFirstContent(*this) && paneId) {
    terminal_pane_surface::setAttachToBottomOnFirstContent(*this, false);
    terminal_pane_surface::scheduleAttachToBottom(*this, *paneId);
  } else if (!preview) {
    _scheduleBlankRecovery(QStringLiteral("pane-reset"));
  }
}

// ---------------------------------------------------------------- sessions and windows

QCoro::Task<void> TerminalScreenState::_selectSession(QString sessionName) {
  ProviderContainer& c = *container_;
  const AliveToken alive = alive_.token();
  // Read before anything is switched, since the recorder event names the session that was left.
  const std::optional<TmuxCursor> before = _cursor();
  const std::optional<QString> fromSession = before ? std::optional<QString>(before->session) : std::nullopt;
  // The pane that the new session will show is not known yet, so the reset runs without a target
  // and the content is retargeted near the end.
  _resetForNewPane(std::nullopt, QStringLiteral("session-select"));
  // Read after the reset, so it includes the reset's own step. If the reset went from 7 to 8, this
  // navigation holds 8 and goes stale as soon as another reset makes it 9.
  const qint64 generation = switching_->navGeneration;
  {
    auto flushing = _flushAsrBeforePaneSwitch();
    co_await std::move(flushing);
  }
  if (!alive) co_return;
  {
    auto selecting = c.read(sessionServiceProvider).selectSession(sessionName);
    co_await std::move(selecting);
  }
  if (!alive || _navContinuationStale(generation)) co_return;
  // The ranked pane may lie in any window of the session, so its window is selected first and the
  // pane after it, with a staleness check after each wait. If no item matches, the pane that the
  // session itself brings up is kept.
  if (const auto ranked =
          terminal_pane_switching_detail::switchRankedPane(c, params_.connectionId, sessionName, std::nullopt)) {
    const AttentionItem item = *ranked;
    {
      auto window = c.read(sessionServiceProvider).selectWindow(sessionName, static_cast<int>(item.windowIndex));
      co_await std::move(window);
    }
    if (!alive || _navContinuationStale(generation)) co_return;
    auto selecting = terminal_pane_switching_detail::switchSelectRankedPane(
        c, item.paneId, QStringLiteral("session-switch-ranked"), "session_switch_pane_failed", alive);
    co_await std::move(selecting);
    if (!alive || _navContinuationStale(generation)) co_return;
  }
  _saveRouteState();
  _recordCurrentNavigationLocation(QStringLiteral("session-select"));
  switchRecord(c, std::make_shared<NavSessionSwitchEvent>(Clock::current().wallMicros(), fromSession, sessionName));
  // By now the cursor can name the pane the session ended up on. The content has been waiting
  // without a target since the reset, and gets its pane here before the view is primed for it.
  if (const auto cursor = _cursor(); cursor && cursor->paneId) {
    _paneContent->retargetToConfirmedPane(*cursor->paneId, QStringLiteral("session-select-resolved"));
    _primeViewFromPreloader(*cursor->paneId);
  }
  _keepStablePreviewWhileFitWaits(QStringLiteral("session_select_viewport_fit_deferred"), std::nullopt);
  // Undoes the false set by the reset at the top, and must come before the reconcile request.
  _attachReadyForFit = true;
  _requestViewportReconcile(QStringLiteral("session-select"));
  if (mounted()) _rebuild();
}

// Unlike _selectSession this does not reset the view itself. It notes the current generation
// without raising it, so a reset started elsewhere during a wait makes it give up.
QCoro::Task<void> TerminalScreenState::_selectWindow(QString sessionName, int windowIndex) {
  ProviderContainer& c = *container_;
  const AliveToken alive = alive_.token();
  const std::optional<TmuxCursor> before = _cursor();
  const std::optional<qint64> fromWindow = before ? std::optional<qint64>(before->windowIndex) : std::nullopt;
  const qint64 generation = switching_->navGeneration;
  {
    auto flushing = _flushAsrBeforePaneSwitch();
    co_await std::move(flushing);
  }
  if (!alive || !mounted() || _deactivated || switching_->navGeneration != generation) co_return;
  if (OverlayHost* overlay = OverlayHost::of(&screen_)) overlay->snackBars().clear();
  {
    auto selecting = c.read(sessionServiceProvider).selectWindow(sessionName, windowIndex);
    co_await std::move(selecting);
  }
  if (!alive || _navContinuationStale(generation)) co_return;
  // The search is limited to the chosen window, so selecting the ranked pane does not lead out of
  // it. A refusal is logged and the window switch is still recorded.
  if (const auto ranked = terminal_pane_switching_detail::switchRankedPane(c, params_.connectionId, sessionName,
                                                                           windowIndex)) {
    auto selecting = terminal_pane_switching_detail::switchSelectRankedPane(
        c, ranked->paneId, QStringLiteral("window-switch-ranked"), "window_switch_pane_failed", alive);
    co_await std::move(selecting);
    if (!alive || _navContinuationStale(generation)) co_return;
  }
  _saveRouteState();
  _recordCurrentNavigationLocation(QStringLiteral("window-select"));
  switchRecord(c, std::make_shared<NavWindowSwitchEvent>(Clock::current().wallMicros(), fromWindow, windowIndex,
                                                         sessionName));
}

// ---------------------------------------------------------------- route and history records

void TerminalScreenState::_saveRouteState() {
  // Does nothing before the screen has its container.
  if (!container_) return;
  // The live cursor wins over the values the screen was opened with. A cursor without a pane still
  // supplies session and window, and the pane then comes from the opening parameters.
  const std::optional<TmuxCursor> cursor = _cursor();
  const std::optional<QString> session = cursor ? std::optional<QString>(cursor->session) : params_.sessionName;
  const std::optional<qint64> window =
      cursor ? std::optional<qint64>(cursor->windowIndex)
             : (params_.lastWindowIndex ? std::optional<qint64>(*params_.lastWindowIndex) : std::nullopt);
  const std::optional<QString> pane = cursor && cursor->paneId ? cursor->paneId : params_.lastPaneId;
  (void)container_->read(routeRestorationProvider).saveTerminalRoute(params_.connectionId, session, window, pane);
  _publishViewportFocusToHub();
  // The shown pane is slot 0 of the desktop layout on every device.
  spawn(container_->read(deviceLayoutProvider)
            .setSlot(DeviceClass::desktop, 0, LayoutSlot{params_.connectionId, session, window, pane}),
        "terminal.layout_slot");
}

void TerminalScreenState::_recordCurrentNavigationLocation(const QString& source) {
  const std::optional<TmuxCursor> cursor = _cursor();
  // The attached pane stands in if the cursor names none. Without a cursor nothing is recorded at
  // all, because session and window would be missing.
  const std::optional<QString> pane = cursor && cursor->paneId ? cursor->paneId : _attachedPaneId();
  if (!cursor || !pane || pane->isEmpty()) return;
  // Skips exactly one visit and then clears itself. As the check follows the return above, a call
  // that had nothing to record does not use the flag up.
  if (switching_->_skipNextNavigationRecord) {
    switching_->_skipNextNavigationRecord = false;
    return;
  }
  // The connection id serves as the name unless a saved connection with that id has a non-empty
  // one.
  QString machineName = params_.connectionId;
  for (const Connection& saved : container_->state(connectionsProvider).connections) {
    if (saved.id == params_.connectionId && !saved.name.isEmpty()) machineName = saved.name;
  }
  // The pane's own label (as the header shows it), else its id.
  QString title = container_->read(paneViewProvider(PaneRef{params_.connectionId, *pane})).primaryLabel.trimmed();
  if (title.isEmpty()) title = *pane;
  TerminalPaneLocation location{PaneAddress{PaneRef{params_.connectionId, *pane}, cursor->session, cursor->windowIndex},
                                title, machineName};
  // Empty parts are left out so that no stray separator appears: session main on box with pane %4
  // gives "main · box · %4", and an empty session name gives "box · %4".
  QStringList subtitle;
  for (const QString& part : {cursor->session, machineName, *pane})
    if (!part.isEmpty()) subtitle << part;
  container_->read(navigationHistoryProvider).recordVisit(location, title, subtitle.join(QStringLiteral(" · ")));
  Telemetry::instance().log(TelemetryLevel::debug, QStringLiteral("navigation.history"),
                            QStringLiteral("record_terminal"),
                            Json{{"source", json::toStd(source)},
                                 {"connection_id", json::toStd(params_.connectionId)},
                                 {"session", json::toStd(cursor->session)},
                                 {"window", cursor->windowIndex},
                                 {"pane_id", json::toStd(*pane)}});
}

}  // namespace wendrake

namespace wendrake::terminal_pane_surface {

// A seam, if set, decides instead of the scroll sync. It takes connection and pane joined by a
// colon, such as "c1:%3", while the scroll sync takes the bare pane id. With neither present the
// pane counts as following its tail.
bool paneFollowsTail(const TerminalScreenState& s, const QString& paneId) {
  const TerminalNavigationSeams& seams = s.switching_->seams;
  if (seams.isPaneAttached) return seams.isPaneAttached(s.params_.connectionId + QLatin1Char(':') + paneId);
  return !s.scrollSync_ || s.scrollSync_->isPaneAttached(paneId);
}

// The seam replaces the scroll sync and does not run in addition to it. With neither present the
// call does nothing.
void scheduleAttachToBottom(TerminalScreenState& s, const QString& paneId) {
  const TerminalNavigationSeams& seams = s.switching_->seams;
  if (seams.scheduleAttachToBottom) {
    seams.scheduleAttachToBottom(paneId);
  } else if (s.scrollSync_) {
    s.scrollSync_->scheduleAttachToBottom(paneId);
  }
}

// Follows the same precedence: the seam if set, else the renderer if it exists. An empty pane id
// is passed on as it is, for a reset whose target is not yet known.
void clearVirtualisedSurface(TerminalScreenState& s, const std::optional<QString>& paneId) {
  const TerminalNavigationSeams& seams = s.switching_->seams;
  if (seams.clearVirtualisedSurface) {
    seams.clearVirtualisedSurface(paneId);
  } else if (s.virtualizedRender_) {
    s.virtualizedRender_->clearSurfaceState(paneId);
  }
}

// The flag lives in the scroll sync, so without one the value is dropped and the getter below
// reports false. A reset then schedules no jump to the bottom for its preview.
void setAttachToBottomOnFirstContent(TerminalScreenState& s, bool on) {
  if (s.scrollSync_) s.scrollSync_->attachToBottomOnFirstContent = on;
}

bool attachToBottomOnFirstContent(const TerminalScreenState& s) {
  return s.scrollSync_ && s.scrollSync_->attachToBottomOnFirstContent;
}

}  // namespace wendrake::terminal_pane_surface
