// The daemon viewport follows the measured box of the stage.
#include <cmath>

#include "app/providers/settings_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "runtime/async/spawn.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/lease_topology_policy.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

// Until a line height has been measured, 20 logical pixels stand in, so the row calculation has a
// positive divisor even on the first layout.
double TerminalScreenState::_rowHeightForFit() const {
  return _lineHeight.value() > 0 ? _lineHeight.value() : 20.0;
}

// Partial rows are cut off and the count is held within 5 to 200. With a 20 px row, a 410 px box
// gives floor(20.5) = 20 rows, a 5000 px box gives 200 instead of 250, and a zero height gives 5.
int TerminalScreenState::_calculateRowsForViewport(double height) const {
  const double rh = _rowHeightForFit();
  const int rows = height > 0 && rh > 0 ? static_cast<int>(std::floor(height / rh)) : 0;
  return std::clamp(rows, 5, 200);
}

// Columns are worked out from the font family and size in the settings, not from the measured line
// height used for rows, so a font change alters the result even when the box stays the same.
int TerminalScreenState::_calculateTargetColsForWidth(double width) const {
  const AppSettings& s = container_->state(settingsProvider);
  return TerminalReflowPolicy::_autoCols(s.fontFamily, s.fontSize, 1.0, width);
}

// The size noted on the daemon client wins over the one saved in the settings. Both must have
// positive columns and more than 5 rows; 5 is also the floor that _calculateRowsForViewport
// returns for an unmeasured box, so such a size is not taken as negotiated.
std::optional<std::pair<int, int>> TerminalScreenState::_lastNegotiatedGeometry() const {
  if (!_refUsable()) return std::nullopt;
  if (_daemonClientForDispose) {
    if (auto noted = _daemonClientForDispose->notedViewportGeometry(); noted && noted->first > 0 && noted->second > 5) {
      return noted;
    }
  }
  const AppSettings& s = container_->state(settingsProvider);
  if (s.startupTerminalCols > 0 && s.startupTerminalRows > 5) return std::pair(s.startupTerminalCols, s.startupTerminalRows);
  return std::nullopt;
}

// Applies the same limits as _lastNegotiatedGeometry when it reads the settings back, so a size
// that would be refused there is not stored. The write is spawned and the caller does not wait for
// it.
void TerminalScreenState::_rememberStartupGeometry(int cols, int rows) {
  if (!_refUsable() || cols <= 0 || rows <= 5) return;
  spawn(container_->read(settingsProvider).rememberStartupTerminalGeometry(cols, rows), "terminal.startup_geometry");
}

// Records the size the screen wants, which can differ from the size the pane has. With
// applyToPreview the view data takes that size at once, before the daemon has confirmed a resize.
void TerminalScreenState::_setDesiredDisplayGeometry(int cols, int rows, const QString& reason, bool applyToPreview) {
  const bool changed = _desiredDisplayCols != cols || _desiredDisplayRows != rows;
  _desiredDisplayCols = cols;
  _desiredDisplayRows = rows;
  // An empty view can still carry an old size although the desired size has not changed. This test
  // lets the preview be corrected in that case instead of leaving through the early return.
  const bool misSized = applyToPreview && viewData().content.isEmpty() &&
                        (viewData().paneWidth != cols || viewData().paneHeight != rows);
  if (!changed && !misSized) return;
  // An uncertain geometry was accepted in relation to the former desired size, so that acceptance
  // ends when the size changes.
  if (changed) _acceptedUncertainGeometryKey.reset();
  _debugResize(QStringLiteral("desired_geometry_set"), Json{{"cols", cols}, {"rows", rows}, {"reason", json::toStd(reason)}});
  if (applyToPreview && (viewData().paneWidth != cols || viewData().paneHeight != rows)) {
    TerminalViewData next = viewData();
    next.paneWidth = cols;
    next.paneHeight = rows;
    _setViewData(std::move(next));
  }
  // Saving depends on a real change; correcting the size of an empty preview alone does not write
  // the settings again.
  if (applyToPreview && changed) _rememberStartupGeometry(cols, rows);
}

// Turns a measured box into a target size and then passes it through a series of checks, each of
// which can end the attempt. What remains is handed to _applyViewportFit through a timer. The
// force argument skips the duplicate and small-change checks, but not the takeover or attach
// checks.
void TerminalScreenState::_scheduleViewportFit(bool force, double width, double height) {
  if (!_refUsable()) return;
  // When the host owns the geometry, the local box has no say and no resize is requested from
  // here.
  if (_hostOwnsGeometry) {
    _adoptHostOwnedGeometry();
    return;
  }
  if (width <= 0 || height <= 0) return;
  // This is a copy on purpose: _setDesiredDisplayGeometry below can replace the view data, while
  // the later comparisons need the size as it was on entry.
  const TerminalViewData view = viewData();
  const int targetCols = _calculateTargetColsForWidth(width);
  const int measuredRows = _calculateRowsForViewport(height);
  // The keyboard or the input sheet over the bottom leaves the rows as they are: the
  // view is pushed up under them instead.
  const double keyboardInset = WindowMetrics::instance().keyboardInset();
  const bool inputChromeOpen = keyboardInset > 0 || _terminalInputSheetOpen;
  // For a view of 80x40, a keyboard that leaves room for 22 rows still gives a target of 40. If
  // the columns change as well, as on rotation, the measured rows are used even with the keyboard
  // open.
  int targetRows = (inputChromeOpen && targetCols == view.paneWidth) ? view.paneHeight : measuredRows;
  // Small changes are ignored so a jittering box does not resize the pane, but only
  // while the pane fits: a pane taller than the box would hide its top rows.
  if (!force && !view.content.isEmpty() && targetCols == view.paneWidth && targetRows >= view.paneHeight &&
      targetRows - view.paneHeight <= 3) {
    targetRows = view.paneHeight;
  }
  _setDesiredDisplayGeometry(targetCols, targetRows, QStringLiteral("viewport-layout"));
  // The size is noted before the attach check below, so the client has it even while the attach is
  // still pending. The 5-row floor is left out, matching the check in _lastNegotiatedGeometry.
  if (_daemonClientForDispose && targetCols > 0 && targetRows > 5) _daemonClientForDispose->noteViewportGeometry(targetCols, targetRows);
  if (!_attachReadyForFit) {
    // The flag is what _noteAttachConfirmedForViewportFit looks for later; without it the fit
    // dropped here would not be asked for again when the attach completes.
    _viewportFitPendingAttach = true;
    _debugResize(QStringLiteral("viewport_fit_suppressed_attach_pending"), Json{{"targetCols", targetCols}, {"targetRows", targetRows}});
    return;
  }
  const auto pane = _attachedPaneId();
  if (!pane) return;
  // A pane taken over by a desktop keeps its size unless this device is reclaiming it. The force
  // request is used up here, so it does not carry over to a later layout.
  if (_isPaneDesktopTakeoverBlocked(pane) && !_isPaneDesktopTakeoverReclaiming(pane)) {
    _forceNextViewportFit = false;
    _debugResize(QStringLiteral("viewport_fit_suppressed_desktop_takeover"), Json{{"paneId", json::toStd(*pane)}});
    return;
  }
  const bool leaseMatches = _viewportLeaseMatches(pane, targetCols, targetRows);
  // Read before the flag is cleared further down, because the checks in between need to know
  // whether this forced pass is meant to repair a stale size.
  const bool staleRepair = force && _staleGeometryRepair;
  // A forced pass has nothing to do when the size and the lease both agree already. A stale repair
  // or a reclaim must still go through, since there the matching numbers are themselves in doubt
  // or the lease has to be taken again. The backoff starts afresh because the geometry is settled.
  if (force && !view.content.isEmpty() && targetCols == view.paneWidth && targetRows == view.paneHeight && leaseMatches &&
      !staleRepair && !_desktopTakeoverReclaiming && !_isPaneDesktopTakeoverReclaiming(pane)) {
    _forceNextViewportFit = false;
    _viewportFitBackoff.reset();
    _debugResize(QStringLiteral("viewport_fit_suppressed_forced_detached_noop"), Json{{"paneId", json::toStd(*pane)}});
    return;
  }
  // With the keyboard or input sheet open and the width unchanged, a matching lease means no
  // resize is needed. Unlike the no-op return above, this one leaves the force flag set, so the
  // request is still pending afterwards. A stale repair passes on.
  if (inputChromeOpen && targetCols == view.paneWidth && leaseMatches) {
    Json ctx{{"paneId", json::toStd(*pane)},      {"viewportW", std::lround(width)},
             {"viewportH", std::lround(height)},  {"viewCols", view.paneWidth},
             {"viewRows", view.paneHeight},       {"targetRows", targetRows},
             {"measuredRows", measuredRows},      {"keyboardInset", std::lround(keyboardInset)},
             {"inputSheetOpen", _terminalInputSheetOpen}};
    if (!staleRepair) {
      ctx["force"] = force;
      ctx["staleGeometryRepair"] = _staleGeometryRepair;
      _debugResize(QStringLiteral("viewport_fit_suppressed_input_chrome"), ctx);
      return;
    }
    _debugResize(QStringLiteral("viewport_fit_input_chrome_repair_allowed"), ctx);
  }
  // The flags are spent only once the pass has got through the checks above. Clearing them earlier
  // would lose the request on the input-chrome return.
  if (force) {
    _forceNextViewportFit = false;
    _staleGeometryRepair = false;
  }
  if (!force && targetCols == view.paneWidth && targetRows == view.paneHeight && leaseMatches) {
    _debugResize(QStringLiteral("viewport_fit_suppressed_minor"), Json{{"paneId", json::toStd(*pane)}, {"targetRows", targetRows}});
    return;
  }
  // The key holds the box in whole pixels as well as the cells, for example P:412x640:51:32 for a
  // pane P. A box that moves by one pixel gives a new key even if the cells are equal, and the
  // in-flight check below then catches the repeat.
  const QString key = QStringLiteral("%1:%2x%3:%4:%5").arg(*pane).arg(std::lround(width)).arg(std::lround(height)).arg(targetCols).arg(targetRows);
  if (!force && key == _lastScheduledViewportFitKey) return;
  if (!force && _viewportFitInFlight && _viewportFitInFlightPaneId == pane && _viewportFitInFlightCols == targetCols &&
      _viewportFitInFlightRows == targetRows) {
    _debugResize(QStringLiteral("viewport_fit_suppressed_in_flight"),
                 Json{{"paneId", json::toStd(*pane)}, {"targetCols", targetCols}, {"targetRows", targetRows},
                      {"measuredRows", measuredRows}, {"inFlightRows", *_viewportFitInFlightRows}});
    return;
  }
  _lastScheduledViewportFitKey = key;
  _debugResize(QStringLiteral("viewport_fit_scheduled"), Json{{"paneId", json::toStd(*pane)}, {"targetCols", targetCols}, {"targetRows", targetRows}});
  // A view this small, or one under 30 columns when at least 30 are wanted, is unlikely to be a
  // real size for this box, so it is corrected without the 80 ms wait. A view of 20 columns with a
  // target of 50 is such a case.
  const bool implausibleView = view.paneWidth < 4 || view.paneHeight < 5 || (targetCols >= 30 && view.paneWidth < 30);
  if (!_viewportFitTimer) _viewportFitTimer = std::make_unique<Timer>();
  _viewportFitTimer->start(Millis(force || implausibleView ? 0 : 80), [this, p = *pane, targetCols, targetRows] {
    // The attached pane can change while the timer runs, so the pane captured at scheduling time
    // is compared again before the resize starts.
    if (_refUsable() && _attachedPaneId() == p) spawn(_applyViewportFit(p, targetCols, targetRows), "terminal.fit");
  });
}

// Describes the state behind a refusal as text, such as attach: followed by the attached pane, or
// conn:true:false. While the text is the same, asking again would meet the same condition; once it
// differs, the latch no longer matches. Other reasons give nullopt and are not latched.
std::optional<QString> TerminalScreenState::_fitRefusalCause(const QString& reason) const {
  if (!_refUsable()) return std::nullopt;
  if (reason == QLatin1String("daemon-attach-target-mismatch")) {
    const auto pane = _daemonClientForDispose ? _daemonClientForDispose->attachedPaneId() : std::nullopt;
    return QStringLiteral("attach:") + pane.value_or(QString());
  }
  if (reason == QLatin1String("daemon-unavailable")) {
    const bool authed = _daemonClientForDispose && _daemonClientForDispose->state() == DaemonConnectionState::authenticated;
    const bool daemonIo = container_->read(terminalPollingSessionPortProvider)->sessionState().ioMode == TerminalIOMode::daemon;
    return QStringLiteral("conn:%1:%2").arg(authed ? "true" : "false", daemonIo ? "true" : "false");
  }
  return std::nullopt;
}

// Sends one resize and folds the answer into the view, lease, reflow and retry state. The pane id
// is taken by value because the coroutine outlives the call that started it.
QCoro::Task<void> TerminalScreenState::_applyViewportFit(QString paneId, int cols, int rows) {
  // Checked again here because a takeover can begin between scheduling and the timer firing.
  if (_isPaneDesktopTakeoverBlocked(paneId) && !_isPaneDesktopTakeoverReclaiming(paneId)) {
    _debugResize(QStringLiteral("viewport_fit_apply_suppressed_desktop_takeover"), Json{{"paneId", json::toStd(paneId)}});
    co_return;
  }
  if (const auto& latched = _refusedViewportFitLatch.reason()) {
    if (auto cause = _fitRefusalCause(*latched); cause && _refusedViewportFitLatch.suppresses(*cause, cols, paneId, rows)) {
      _debugResize(QStringLiteral("viewport_fit_apply_suppressed_refused"), Json{{"paneId", json::toStd(paneId)}, {"reason", json::toStd(*latched)}});
      co_return;
    }
  }
  // Looser than the check in _scheduleViewportFit, which wants equal rows. With 80x40 in flight, a
  // request for 80x42 stops here and one for 80x44 goes on.
  if (_viewportFitInFlight && _viewportFitInFlightPaneId == paneId && _viewportFitInFlightCols == cols &&
      (!_viewportFitInFlightRows || std::abs(*_viewportFitInFlightRows - rows) <= 3)) {
    _debugResize(QStringLiteral("viewport_fit_apply_suppressed_in_flight"),
                 Json{{"paneId", json::toStd(paneId)}, {"targetCols", cols}, {"targetRows", rows}});
    co_return;
  }
  _viewportFitInFlight = true;
  _viewportFitInFlightPaneId = paneId;
  _viewportFitInFlightCols = cols;
  _viewportFitInFlightRows = rows;
  _beginReflow(cols, QStringLiteral("viewport-fit"), rows);
  _debugResize(QStringLiteral("viewport_fit_apply_start"), Json{{"paneId", json::toStd(paneId)}, {"targetCols", cols}, {"targetRows", rows}});
  // The lease is forced only when the general reclaim flag and the flag for this very pane agree,
  // so an ordinary fit does not take the lease by force.
  const bool forceLease = _desktopTakeoverReclaiming && _isPaneDesktopTakeoverReclaiming(paneId);
  // The scroll offset is sent along only when the user is scrolled back, so the answer can say
  // where the same place lies after lines have been rewrapped. At the bottom there is nothing to
  // hold.
  const std::optional<int> anchor = _rowsFromBottom >= 1 ? std::optional<int>(_rowsFromBottom) : std::nullopt;
  const AliveToken alive = alive_.token();
  ViewportResizeOutcome result;
  try {
    auto task = hooks_.resizePane(paneId, cols, rows, forceLease, anchor);
    result = co_await std::move(task);
  } catch (...) {
    // A thrown resize counts as not applied; the key is forgotten so the retry can send.
    result = ViewportResizeOutcome{};
    result.reason = QStringLiteral("error");
  }
  // The object may be gone after the await. The token has to be tested before any member is
  // touched, including the in-flight fields cleared next.
  if (!alive) co_return;
  _viewportFitInFlight = false;
  _viewportFitInFlightPaneId.reset();
  _viewportFitInFlightCols.reset();
  _viewportFitInFlightRows.reset();
  if (_disposed) co_return;
  const QString reason = result.reason.value_or(QString());
  if (result.applied) {
    _lastUnleasedDriftKey.reset();
    const int actualCols = result.actualCols.value_or(cols);
    const int actualRows = result.actualRows.value_or(rows);
    // An answer can report success with a size that cannot be right, such as 20 columns when 80
    // were asked for. It is not written to the view or the lease. The backoff is not reset either,
    // so repeated bad answers count towards the retry limit.
    if (actualCols < 4 || actualRows < 5 || (cols >= 30 && actualCols < 30)) {
      _debugResize(QStringLiteral("viewport_fit_apply_implausible_result"),
                   Json{{"paneId", json::toStd(paneId)}, {"actualCols", actualCols}, {"actualRows", actualRows}});
      _scheduleViewportFitRetry(QStringLiteral("implausible-resize-result"));
      co_return;
    }
    _viewportFitBackoff.reset();
    _viewportFitPendingAttach = false;
    _refusedViewportFitLatch.clear();
    _setReflowTarget(actualCols, actualRows);
    _debugResize(QStringLiteral("viewport_fit_apply_result"), Json{{"paneId", json::toStd(paneId)}, {"actualCols", actualCols}, {"actualRows", actualRows}});
    container_->read(terminalDisplayProvider).updatePaneDimensions(actualCols, actualRows);
    // The size the daemon reports replaces the requested one from here on, and the lease is
    // remembered with the same numbers. The next _scheduleViewportFit then compares against what
    // the pane really has.
    TerminalViewData next = viewData();
    next.paneWidth = actualCols;
    next.paneHeight = actualRows;
    _setViewData(std::move(next));
    _rememberViewportLease(paneId, actualCols, actualRows, result.leaseId);
    if (result.anchorRowsFromBottom && *result.anchorRowsFromBottom > 0 && *result.anchorRowsFromBottom != _rowsFromBottom) {
      _debugResize(QStringLiteral("viewport_fit_reflow_anchor"),
                   Json{{"paneId", json::toStd(paneId)}, {"from", _rowsFromBottom}, {"to", *result.anchorRowsFromBottom}});
      _rowsFromBottom = *result.anchorRowsFromBottom;
    }
    // A user scrolled back waits for this: the history of the new width can be shown now.
    virtualizedRender_->resumeAwaitingAfterStableGeometry(QStringLiteral("viewport-fit-applied"));
    if (_isPaneDesktopTakeoverReclaiming(paneId)) _clearDesktopTakeoverBlock(QStringLiteral("phone-reclaim-applied"));
    _desktopTakeoverReclaiming = false;
    co_return;
  }
  // Without this reset, the next unforced layout with the same box and cells would be dropped as
  // already scheduled, although the resize did not take effect.
  _lastScheduledViewportFitKey.reset();
  if (_isPaneDesktopTakeoverReclaiming(paneId) && mounted()) {
    _desktopTakeoverReclaimPaneId.reset();
    _rebuild();
  }
  _debugResize(QStringLiteral("viewport_fit_apply_not_applied"), Json{{"paneId", json::toStd(paneId)}, {"reason", json::toStd(reason)}, {"forceLease", forceLease}});
  // A refusal of this kind means another device decides the size, so the pane is blocked and later
  // fits stop at the takeover check.
  if (LeaseTopologyPolicy::refusalMeansFollowing(reason)) {
    _blockPaneForDesktopTakeover(_localLeaseState(QStringLiteral("conflict"), paneId, reason.isEmpty() ? QStringLiteral("following") : reason,
                                                  result.leaseId, result.ownerAccountId, result.ownerDeviceId, result.ownerUsername));
  }
  if (reason == QLatin1String("daemon-attach-target-mismatch") || reason == QLatin1String("daemon-unavailable")) {
    if (auto cause = _fitRefusalCause(reason)) _refusedViewportFitLatch.refused(*cause, cols, paneId, reason, rows);
  }
  // These reasons can pass with time and are retried. The others end the attempt, and the reflow
  // is cancelled with that difference passed on.
  const bool retryable = reason == QLatin1String("timeout") || reason == QLatin1String("daemon-disconnected") ||
                         reason == QLatin1String("daemon-attach-pending") || reason == QLatin1String("attach-pane-mismatch") ||
                         reason == QLatin1String("error");
  if (reason == QLatin1String("daemon-attach-pending")) _viewportFitPendingAttach = true;
  // The fixed text resize-timeout is not in the stale list, so this retry is forced but does not
  // count as a stale repair. A pending attach asks the backoff for a free delay.
  if (retryable) _scheduleViewportFitRetry(QStringLiteral("resize-timeout"), reason == QLatin1String("daemon-attach-pending"));
  _cancelReflow(retryable);
  if (retryable) virtualizedRender_->resumeAwaitingAfterStableGeometry(QStringLiteral("viewport-fit-not-applied"));
}

// Tells retries that doubt the known size from those that only repeat a failed request. The former
// raise _staleGeometryRepair, which carries a forced fit past the no-op and input-chrome checks.
bool TerminalScreenState::_isStaleGeometryViewportFitRetry(const QString& reason) {
  static const QStringList kStale = {"uncertain-frame-dimensions", "uncertain-frame-timeout-stale-dims", "lease-cols-mismatch",
                                     "unleased-geometry-drift", "implausible-frame-dims", "implausible-daemon-frame-dims",
                                     "implausible-resize-result", "desired-geometry-differs-from-lease"};
  return kStale.contains(reason);
}

// The retry has no box size of its own, so it raises the force flag and rebuilds instead of
// calling the fit directly. When the backoff gives no delay, no timer is started and the attempts
// end until something resets it.
void TerminalScreenState::_scheduleViewportFitRetry(const QString& reason, bool free) {
  if (!_refUsable()) return;
  _lastScheduledViewportFitKey.reset();
  const auto delay = _viewportFitBackoff.nextDelay(free);
  if (!delay) {
    _debugResize(QStringLiteral("viewport_fit_retry_capped"), Json{{"reason", json::toStd(reason)}, {"streak", _viewportFitBackoff.attempts()}});
    return;
  }
  const bool stale = _isStaleGeometryViewportFitRetry(reason);
  if (!_viewportFitRetryTimer) _viewportFitRetryTimer = std::make_unique<Timer>();
  _viewportFitRetryTimer->start(*delay, [this, stale, reason, ms = delay->count()] {
    if (!_refUsable()) return;
    _forceNextViewportFit = true;
    if (stale) _staleGeometryRepair = true;
    _debugResize(QStringLiteral("viewport_fit_retry_requested"), Json{{"reason", json::toStd(reason)}, {"backoffMs", ms}});
    _rebuild();
  });
}

// Asks for a forced fit at the next rebuild without a timer or backoff. It clears the stale-repair
// flag, so the pass may still end as a no-op when size and lease already agree.
void TerminalScreenState::_requestViewportReconcile(const QString& reason) {
  if (!_refUsable()) return;
  const auto pane = _attachedPaneId();
  if (_isPaneDesktopTakeoverBlocked(pane) && !_isPaneDesktopTakeoverReclaiming(pane)) {
    _debugResize(QStringLiteral("viewport_reconcile_suppressed_desktop_takeover"), Json{{"reason", json::toStd(reason)}});
    return;
  }
  _lastScheduledViewportFitKey.reset();
  _forceNextViewportFit = true;
  _staleGeometryRepair = false;
  _debugResize(QStringLiteral("viewport_reconcile_requested"), Json{{"reason", json::toStd(reason)}});
  _rebuild();
}

void TerminalScreenState::_noteAttachConfirmedForViewportFit() {
  if (!_viewportFitPendingAttach) return;
  // Cleared before the request, so a second attach confirmation does not force another fit unless
  // a new one has been put off meanwhile.
  _viewportFitPendingAttach = false;
  _requestViewportReconcile(QStringLiteral("attach-confirmed"));
}

}  // namespace wendrake
