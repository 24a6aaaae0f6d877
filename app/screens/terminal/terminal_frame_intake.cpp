// The gate chain every frame of the pane passes before it is painted.
#include "app/models/mesh_state.h"
#include "app/models/tmux_cursor.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/screens/terminal/terminal_frame_gate.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/screens/terminal/terminal_frame_keys_reveal.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

// Writes the reason only when the answer is true, and a manual scroll mode is reported ahead of an
// active scroll. Scroll mode whose source is tmux does not freeze by itself; only the check of the
// view's own scrolling can then hold the output.
bool TerminalScreenState::_freezeReason(QString* reason) const {
  if (_terminalMode == TerminalMode::scroll && _scrollModeSource == ScrollModeSource::manual) {
    *reason = QStringLiteral("manual_scroll_mode");
    return true;
  }
  // A user in the middle of a scroll through the history is not yanked by live output;
  // the composer's own scroll to the bottom on input is not such a scroll.
  if (Clock::current().wallMillis() >= _inputScrollGuardUntilMs && stage_ && stage_->view()) {
    const ScrollModel& scroll = stage_->view()->scrollModel();
    // With a maximum extent of 0 there is no position in the history to lose, so a gesture on such
    // a view does not hold back output.
    if (scroll.maxExtent() > 0 && scroll.isScrolling()) {
      *reason = QStringLiteral("actively_scrolling");
      return true;
    }
  }
  return false;
}

bool TerminalScreenState::_shouldFreezeLiveContentForScroll() const {
  QString reason;
  return _freezeReason(&reason);
}

void TerminalScreenState::_maybeLogPaintLatency() {
  if (!_daemonClientForDispose) return;
  const std::optional<DaemonPaintTrace> trace = _daemonClientForDispose->takePendingPaintTrace();
  if (!trace) return;
  // The clock is read in the after-frame callback, so the figure includes the wait for the frame:
  // sent at 1000 and read at 1045 gives 45 ms. The alive token is captured because this object may
  // be gone by the time the callback runs.
  _afterFrame([this, trace = *trace, alive = alive_.token()] {
    if (!alive) return;
    const qint64 now = Clock::current().wallMillis();
    const qint64 paintMs = now - trace.sentAtMs;
    PhoneDiagnosticLog::instance().add(QStringLiteral("input.latency"), QStringLiteral("paint"),
                                       Json{{"seq", trace.seq}, {"paint_ms", paintMs}});
    // Typing makes one trace per key: the console gets at most one line a second.
    if (now - _lastPaintLatencyLogMs < 1000) return;
    _lastPaintLatencyLogMs = now;
    consoleLog(u"WD_LAT", QStringLiteral("paint seq=%1 paint_ms=%2").arg(trace.seq).arg(paintMs));
  });
}

// Runs the checks from identity (connection, pane, generation) to plausibility, and only then
// changes what the pane remembers and shows. The two force flags lift only the later holds:
// forceViewportOnly skips both the uncertain-dimension check and the wait for history,
// forceUncertain skips only the former. A forced frame still has to pass the connection, pane,
// generation and plausibility checks.
void TerminalScreenState::_onPollingContent(const TerminalContent& incoming, bool forceViewportOnly, bool forceUncertain) {
  if (!_refUsable() || !isPresentationActive()) return;
  // A placeholder's rows never reach the history the user scrolls through.
  const TerminalContent frame = _sanitizePlaceholderScrollback(incoming, QStringLiteral("polling"));
  const QString pane = frame.paneId().value_or(QString());
  // The connection is compared first because most checks below look at bare pane ids, which do not
  // say which machine they belong to.
  if (frame.connectionId() != params_.connectionId) {
    _diag(QStringLiteral("content_discard_connection"), Json{{"got", json::toStd(frame.connectionId())},
                                                             {"want", json::toStd(params_.connectionId)},
                                                             {"pane", json::toStd(pane)}});
    return;
  }
  _maybeLogPaintLatency();
  // The pane's paths and addresses, for its assets, from every frame of this machine,
  // those the gates below drop too; an unchanged screen costs a set comparison there.
  if (container_) {
    container_->read(paneAssetLedgerProvider).recordTerminalLinks(paneAssetKey(params_.connectionId, frame.paneId()),
                                                                 frame.terminalLinks());
  }
  // Read once into a local, so the checks below judge the frame against one attach state and
  // generation.
  const SessionState session = container_->read(terminalPollingSessionPortProvider)->sessionState();
  FrameGateInputs in;
  in.resyncing = std::holds_alternative<AttachResyncing>(session.attach);
  in.currentGen = session.attachGeneration();
  if (auto c = _cursor()) in.activePane = c->paneId;
  if (_daemonClientForDispose) in.daemonExpected = _daemonClientForDispose->attachedPaneId();
  in.awaitingTarget = _paneContent->awaitingTargetPaneId();
  if (const auto* showing = std::get_if<PaneShowing>(&_paneContent->state())) in.showingPane = showing->paneId;
  in.routeTarget = _routeTargetPaneId();
  const auto* attached = std::get_if<AttachAttached>(&session.attach);
  // A frame is confirmed in one of two ways. If the session is attached to this very pane, the
  // generation decides: with generation 5 attached, frames of 5 or 0 (no generation) are confirmed
  // and one of 4 is not, with no second chance. Otherwise the cursor and the daemon must both name
  // the frame's pane.
  if (frame.paneId() && !frame.paneId()->isEmpty()) {
    if (attached && attached->connectionId == params_.connectionId && attached->paneId == *frame.paneId()) {
      in.confirmedFrame = frame.attachGeneration() == 0 || frame.attachGeneration() == attached->generation;
    } else {
      in.confirmedFrame = in.activePane == frame.paneId() && in.daemonExpected && !in.daemonExpected->isEmpty() &&
                          in.daemonExpected == frame.paneId();
    }
  }
  in.takeoverFrame = DesktopTakeoverPolicy::frameTargetsBlockedPane(in.activePane, _desktopTakeoverBlockedPaneId, frame.paneId());
  const bool mayRetarget = PaneFrameGuard::mayRetargetToConfirmedPane(PaneRef::tryOf(params_.connectionId, in.awaitingTarget),
                                                                      PaneRef::tryOf(frame.connectionId(), frame.paneId()));
  // A cached frame says nothing about where the session is now, so only a live one may move the
  // target. The awaited pane is read again afterwards because the next check would otherwise
  // compare the frame with the target from before the move.
  if (!frame.fromCache() && in.confirmedFrame && mayRetarget) {
    _paneContent->retargetToConfirmedPane(*frame.paneId(), QStringLiteral("confirmed-frame"));
    in.awaitingTarget = _paneContent->awaitingTargetPaneId();
  }
  // Only the diagnostic lines name the size; most frames write none.
  auto dims = [&frame] { return QStringLiteral("%1x%2").arg(frame.paneWidth()).arg(frame.paneHeight()).toStdString(); };
  // While a target is awaited, live frames of another pane are dropped: awaiting %4, a frame of %2
  // ends here. So does a live frame without a pane id, since an empty optional never equals a
  // filled one. Cached frames go on to the pane checks below.
  if (!frame.fromCache() && in.awaitingTarget && frame.paneId() != in.awaitingTarget && !(in.confirmedFrame && mayRetarget)) {
    _diag(QStringLiteral("content_discard_awaiting_target"),
          Json{{"got", json::toStd(pane)}, {"awaiting", json::toStd(*in.awaitingTarget)}, {"gen", frame.attachGeneration()},
               {"dims", dims()}, {"len", frame.content().size()}});
    return;
  }
  if (!frame.paneId()) {
    // An untagged frame cannot be matched to a pane, so it may pass only if the guard finds no
    // concrete target among these four ids.
    if (PaneFrameGuard::hasConcretePaneTarget(in.activePane, in.awaitingTarget, in.daemonExpected, in.showingPane)) {
      _diag(QStringLiteral("content_discard_untagged"),
            Json{{"awaiting", json::toStd(in.awaitingTarget.value_or(QString()))},
                 {"showing", json::toStd(in.showingPane.value_or(QString()))},
                 {"active", json::toStd(in.activePane.value_or(QString()))},
                 {"daemonExpected", json::toStd(in.daemonExpected.value_or(QString()))},
                 {"gen", frame.attachGeneration()}});
      return;
    }
  } else {
    // The daemon's pane counts as well as the cursor's, because the two can differ during a
    // switch: with the cursor on %1 and the daemon attached to %2, frames of both pass.
    const bool matches = frame.paneId() == in.activePane || (in.daemonExpected && !in.daemonExpected->isEmpty() &&
                                                             in.daemonExpected == frame.paneId());
    if (in.activePane && !matches) {
      _diag(QStringLiteral("content_discard_pane"),
            Json{{"got", json::toStd(pane)}, {"active", json::toStd(*in.activePane)},
                 {"daemonExpected", json::toStd(in.daemonExpected.value_or(QString()))}, {"gen", frame.attachGeneration()}});
      return;
    }
    // Without an active pane the route's target is the yardstick, and a confirmed frame may still
    // differ from it. With neither an active pane nor a route target, the frame passes.
    if (!in.activePane && in.routeTarget && frame.paneId() != in.routeTarget && !in.confirmedFrame) {
      _diag(QStringLiteral("content_discard_route"),
            Json{{"got", json::toStd(pane)}, {"route", json::toStd(*in.routeTarget)}, {"gen", frame.attachGeneration()}});
      return;
    }
  }
  const qint64 gen = frame.attachGeneration();
  // During a daemon resync only the exact generation passes: with 7 current, frames of 0, 6 and 8
  // are dropped. Otherwise only a known older one is: 6 is dropped, while 0, 7 and 8 pass. A
  // current generation below 1 lets everything through.
  const bool strict = in.resyncing && session.ioMode == TerminalIOMode::daemon && in.currentGen >= 1;
  const bool passes = strict ? gen == in.currentGen : (gen < 1 || in.currentGen < 1 || gen >= in.currentGen);
  if (!passes) {
    _diag(QStringLiteral("content_discard_generation"),
          Json{{"pane", json::toStd(pane)}, {"got", gen}, {"current", in.currentGen}, {"resyncing", in.resyncing}});
    return;
  }
  const qint64 now = Clock::current().wallMillis();
  // Stamped before the plausibility checks, so a frame that they drop or hold still counts as an
  // arrival.
  _lastContentArrivalMs = now;
  const TerminalContentLogKey logKey{pane, frame.paneWidth(), frame.paneHeight(), frame.content().size(), frame.latency(),
                                     frame.alternateOn()};
  // The key holds the content's size and not its text, so a change of equal length counts as a
  // repeat. Repeats are logged again only after more than 2000 ms, any other key at once.
  if (logKey != _lastContentLogKey || now - _lastContentLogMs > 2000) {
    _lastContentLogKey = logKey;
    _lastContentLogMs = now;
    _diag(QStringLiteral("content_arrived"),
          Json{{"pane", json::toStd(pane)}, {"active", json::toStd(in.activePane.value_or(QString()))}, {"gen", gen},
               {"currentGen", in.currentGen}, {"io", terminalIOModeName(session.ioMode).toStdString()}, {"dims", dims()},
               {"len", frame.content().size()}, {"latency", frame.latency()}, {"alt", frame.alternateOn()},
               {"fromCache", frame.fromCache()}});
  }
  // Returning here keeps the placeholder from reaching the remembering and painting steps below.
  if (!frame.fromCache() && frame.isLeasePlaceholderScreen()) {
    _handleInternalLeasePlaceholderLeak(frame);
    return;
  }
  if (shouldDropThinnerCacheReplay(viewData().content, frame.fromCache(), frame.content())) {
    _diag(QStringLiteral("cache_replay_thinner_than_live"),
          Json{{"pane", json::toStd(pane)}, {"cachedRows", filledRowCount(frame.content())},
               {"liveRows", filledRowCount(viewData().content)}, {"dims", dims()}});
    return;
  }
  if (gate_->plausibility(frame, session) == FrameVerdict::drop) return;
  // The order of the conditions matters: the rule is not even asked about a forced frame, so its
  // debounce cannot drop that frame.
  if (!forceViewportOnly && !forceUncertain && gate_->uncertain(frame, session) == FrameVerdict::drop) return;
  if (!forceViewportOnly) {
    // A frame forced only as uncertain can still be held here. One that is not held clears the
    // earlier held frame, so that older content does not come back later over this one.
    if (gate_->holdsViewportOnly(frame, session)) {
      _holdInitialViewportOnlyFrame(frame);
      return;
    }
    _clearInitialViewportOnlyFrame(QStringLiteral("better-frame-arrived"));
  }
  // A forced frame records its geometry as accepted. A live unforced frame discards the held
  // uncertain frame, and forgets the accepted geometry only if its own matches the desired display
  // geometry. An unforced cached frame changes neither.
  if (forceViewportOnly || forceUncertain) {
    _acceptedUncertainGeometryKey = _uncertainGeometryKeyFor(frame);
  } else if (!frame.fromCache()) {
    if (_contentMatchesDesiredDisplayGeometry(frame)) _acceptedUncertainGeometryKey.reset();
    _clearUncertainFrame(QStringLiteral("fresh-frame-accepted"));
  }
  if (!frame.fromCache()) {
    // Stricter than confirmedFrame: the session must really be attached, and the attachment, the
    // cursor and the frame must all name one pane. The daemon's expected pane is not enough here.
    const bool attachConfirmed = attached && in.activePane && frame.paneId() &&
                                 attached->connectionId == params_.connectionId && attached->paneId == in.activePane &&
                                 frame.paneId() == in.activePane && (gen == 0 || gen == attached->generation);
    _paneContent->onContentArrived(!_shouldIgnoreBlankAfterPlaceholderLeak(frame), in.activePane, attachConfirmed,
                                   frame.content().size(), frame.paneId());
  }
  // Frames let through despite uncertain dimensions, and those of a pane under desktop take-over,
  // are shown but not remembered as the pane's content.
  if (!forceUncertain && !in.takeoverFrame) _rememberPaneContent(frame);
  if (frame.paneWidth() != viewData().paneWidth || frame.paneHeight() != viewData().paneHeight) {
    _debugResize(QStringLiteral("content_dims_differ_from_view"),
                 Json{{"ioMode", terminalIOModeName(session.ioMode).toStdString()}, {"paneId", json::toStd(pane)},
                      {"contentCols", frame.paneWidth()}, {"contentRows", frame.paneHeight()},
                      {"viewCols", viewData().paneWidth}, {"viewRows", viewData().paneHeight},
                      {"latencyMs", frame.latency()}, {"contentLen", frame.content().size()}});
  }
  // Must come before the comparison further down, which does not look at dimensions: a take-over
  // frame that differs from the view only in size would otherwise leave the old geometry in place.
  if (in.takeoverFrame && (frame.paneWidth() != viewData().paneWidth || frame.paneHeight() != viewData().paneHeight)) {
    TerminalViewData next = viewData();
    next.paneWidth = frame.paneWidth();
    next.paneHeight = frame.paneHeight();
    _setViewData(std::move(next));
    _debugResize(QStringLiteral("desktop_takeover_display_geometry_set"),
                 Json{{"paneId", json::toStd(pane)}, {"contentCols", frame.paneWidth()}, {"contentRows", frame.paneHeight()}});
  }
  // The prefix covers both tmux names, copy-mode and copy-mode-vi. A frame may enter scroll mode
  // only when no source owns it and leave it only when tmux does, so a mode the user chose by hand
  // survives either kind of frame. Leaving also applies the update buffered meanwhile.
  const bool copyMode = !frame.paneMode().isEmpty() && frame.paneMode().startsWith(QStringLiteral("copy"));
  if (copyMode && _scrollModeSource == ScrollModeSource::none) {
    _terminalMode = TerminalMode::scroll;
    _scrollModeSource = ScrollModeSource::tmux;
  } else if (!copyMode && _scrollModeSource == ScrollModeSource::tmux) {
    _terminalMode = TerminalMode::normal;
    _scrollModeSource = ScrollModeSource::none;
    _applyBufferedUpdate();
  }
  // Virtualised slices: remembered, or dropped or held while the user reads history.
  if (virtualizedRender_->interceptFrame(frame)) return;
  // In copy mode the pane scrolls itself, so the way back to the bottom stays in
  // sight. A full-screen program has no bottom to go back to: no button for it.
  if (copyMode) {
    scrollSync_->showScrollToBottomButtonPersistently();
  } else if (frame.alternateOn() && !viewData().alternateOn) {
    scrollSync_->hideScrollToBottomButton();
  }
  // Needs the view's flag from before this frame is applied; once the flag is copied to the view,
  // entering the alternate screen can no longer be told from staying on it.
  keysReveal_->onFrame(frame, viewData().alternateOn);
  // The view as it is now: a take-over frame above may just have set its geometry.
  const TerminalViewData& view = viewData();
  // No list means the frame does not report links, whereas an empty list means there are none and
  // clears them. The view's links are kept only if the text and size are the same and the frame is
  // tagged with the active pane, so they do not vanish on an unchanged screen.
  std::optional<QList<TerminalLinkCandidate>> links = frame.terminalLinks();
  if (!links && frame.content() == view.content && frame.paneWidth() == view.paneWidth &&
      frame.paneHeight() == view.paneHeight && frame.paneId() && frame.paneId() == in.activePane) {
    links = view.linkCandidates;
  }
  const bool linksChanged = !sameTerminalLinkCandidates(links, view.linkCandidates);
  const bool changes = frame.content() != view.content || frame.latency() != view.latency ||
                       frame.alternateOn() != view.alternateOn || frame.bracketedPasteOn() != view.bracketedPasteOn ||
                       frame.mouseReportingOn() != view.mouseReportingOn || linksChanged ||
                       frame.cursorX() != view.cursorX || frame.cursorY() != view.cursorY ||
                       frame.cursorVisible() != view.cursorVisible;
  // The transition starts empty and is classified only for a paint that is scheduled now. A
  // buffered paint keeps it empty, since the view may have changed by the time it is applied.
  PendingTerminalPaint paint{frame.content(), frame.latency(), frame.cursorX(), frame.cursorY(), frame.cursorVisible(),
                             frame.alternateOn(), frame.bracketedPasteOn(), frame.mouseReportingOn(), frame.paneId(),
                             frame.paneWidth(), frame.paneHeight(), frame.fromCache(), std::nullopt, links};
  QString reason;
  const bool frozen = _freezeReason(&reason);
  if (changes) {
    if (!frozen) {
      // The older buffered paint goes first; applied after the new one, it would put outdated rows
      // back.
      if (_buffered) _applyBufferedUpdate();
      paint.transition = classifyTerminalFrameTransition(frame.alternateOn(), frame.paneWidth(), frame.content(),
                                                         frame.paneHeight(), view.alternateOn, view.paneWidth,
                                                         view.content, view.paneHeight);
      _scheduleUpdate(std::move(paint));
    } else {
      const qint64 now = Clock::current().wallMillis();
      if (now - _lastFrameFrozenLogMs >= 1000) {
        _lastFrameFrozenLogMs = now;
        const ScrollModel* scroll = stage_ && stage_->view() ? &stage_->view()->scrollModel() : nullptr;
        const QString shown = frame.paneId() ? *frame.paneId() : _attachedPaneId().value_or(QString());
        Telemetry::instance().info(
            QStringLiteral("terminal.frame_frozen"), reason,
            Json{{"paneId", json::toStd(shown)},
                 {"pixels", scroll ? qRound64(scroll->offset()) : -1},
                 {"maxExtent", scroll ? qRound64(scroll->maxExtent()) : -1},
                 {"atBottomCache", shown.isEmpty() || scrollSync_->isPaneAttached(shown)}});
      }
      // Each frozen frame replaces the one before it, so after three of them only the third is
      // left to apply.
      _buffered = paint;
      // Only the text, links and size stay frozen. The cursor and the mode flags follow the
      // program at once, so that paste and mouse handling match its current state while the user
      // reads old rows.
      if (mounted()) {
        TerminalViewData next = viewData();
        next.latency = frame.latency();
        next.cursorX = frame.cursorX();
        next.cursorY = frame.cursorY();
        next.cursorVisible = frame.cursorVisible();
        next.alternateOn = frame.alternateOn();
        next.bracketedPasteOn = frame.bracketedPasteOn();
        next.mouseReportingOn = frame.mouseReportingOn();
        _setViewData(std::move(next));
      }
    }
  }
  // The history follows the same freeze decision as the text, so the two do not drift apart. If a
  // paint is pending, the history waits too, because applying it now would join new history to old
  // rows. Separate flags mark a waiting history, since the history itself may be null and a null
  // one must still be applied.
  if (frame.scrollbackHistory() != viewData().scrollbackHistory) {
    if (frozen) {
      _bufferedScrollbackHistory = frame.scrollbackHistory();
      _hasBufferedScrollback = true;
      _debugResize(QStringLiteral("scrollback_history_buffered_detached"),
                   Json{{"paneId", json::toStd(frame.paneId() ? *frame.paneId() : _attachedPaneId().value_or(QString()))},
                        {"historyLen", frame.scrollbackHistory() ? frame.scrollbackHistory()->size() : 0}});
    } else if (_updatePending) {
      _pendingScrollbackHistory = frame.scrollbackHistory();
      _hasPendingScrollbackHistory = true;
    } else {
      _applyScrollbackHistory(frame.scrollbackHistory());
    }
  }
}

}  // namespace wendrake
