// Geometry owned by a host surface, and the screen's two diagnostic channels.
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/terminal_display_provider.h"
#include "runtime/providers/provider_container.h"
#include "app/services/diagnostics/layout_jitter_log.h"

namespace wendrake {

void TerminalScreenState::_diag(const QString& event, const Json& ctx) const {
  const QString line = QStringLiteral("terminal.") + event + " " + QString::fromStdString(ctx.dump());
  if (hooks_.diagLine) hooks_.diagLine(line);
}

std::optional<Json> TerminalScreenState::_sampleResizeDebug(const QString& event, const Json& ctx) {
  qint64 window = 0;
  if (event.startsWith(QStringLiteral("viewport_fit_suppressed_")) || event.startsWith(QStringLiteral("viewport_fit_apply_suppressed_"))) {
    window = 3000;
  } else if (event == QLatin1String("desired_geometry_set") || event == QLatin1String("reflow_frame_held") ||
             event == QLatin1String("uncertain_frame_debounced")) {
    window = 2000;
  }
  if (window == 0) return ctx;
  auto text = [&](const char* k) { return ctx.contains(k) ? QString::fromStdString(ctx[k].dump()) : QString(); };
  const QString key = QStringList{event, text("paneId"), text("targetCols"), text("targetRows"), text("reason")}.join(':');
  ResizeDebugThrottleState& st = _resizeDebugThrottle[key];
  const qint64 now = Clock::current().wallMillis();
  if (st.lastEmittedMs != 0 && now - st.lastEmittedMs < window) {
    ++st.suppressed;
    return std::nullopt;
  }
  Json out = ctx;
  if (st.suppressed > 0) {
    out["suppressedCount"] = st.suppressed;
    out["sampleWindowMs"] = now - st.lastEmittedMs;
    st.suppressed = 0;
  }
  st.lastEmittedMs = now;
  return out;
}

void TerminalScreenState::_debugResize(const QString& event, const Json& ctx) {
  // The geometry milestones go to the layout trail unsampled.
  static const QStringList kTrailEvents = {"desired_geometry_set", "reflow_begin", "reflow_complete", "reflow_timeout",
                                           "viewport_fit_apply_start", "viewport_fit_apply_result",
                                           "viewport_fit_apply_not_applied", "host_geometry_guest_rows",
                                           "host_geometry_not_enforceable", "unleased_geometry_drift_repair",
                                           "viewport_reconcile_requested"};
  if (kTrailEvents.contains(event)) LayoutJitterLog::instance().event(QStringLiteral("term.resize"), event, ctx);
  auto sampled = _sampleResizeDebug(event, ctx);
  if (!sampled) return;
  Json full = Json{{"connectionId", json::toStd(params_.connectionId)}};
  for (auto it = sampled->begin(); it != sampled->end(); ++it) full[it.key()] = it.value();
  if (hooks_.debugResize) hooks_.debugResize(event, full);
}

bool TerminalScreenState::_deferGuestCommitWhileBoxMoves(std::optional<double> stageHeight) {
  if (!stageHeight) return false;
  const std::optional<double> previous = _lastGuestBoxHeight;
  _lastGuestBoxHeight = stageHeight;
  // Another layout pass while the box settles commits nothing: the settle timer does,
  // once the box has been still for the whole wait.
  const bool settling = _guestBoxSettleTimer && _guestBoxSettleTimer->isActive();
  if (!previous || std::abs(*previous - *stageHeight) <= 0.5) return settling;
  if (!_guestBoxSettleTimer) _guestBoxSettleTimer = std::make_unique<Timer>();
  _guestBoxSettleTimer->start(Millis(180), [this] {
    if (_refUsable()) _adoptHostOwnedGeometry();
  });
  _debugResize(QStringLiteral("host_geometry_box_moving"), Json{{"fromH", *previous}, {"toH", *stageHeight}, {"settleMs", 180}});
  return true;
}

std::optional<int> TerminalScreenState::_jitterHeldLeaseRows(int cols, int rows) const {
  const auto pane = params_.lastPaneId ? params_.lastPaneId : _attachedPaneId();
  if (_viewportLeasePaneId && pane == _viewportLeasePaneId && _viewportLeaseCols == cols && _viewportLeaseRows &&
      *_viewportLeaseRows > 0 && std::abs(*_viewportLeaseRows - rows) <= 3) {
    return _viewportLeaseRows;
  }
  return std::nullopt;
}

void TerminalScreenState::_adoptHostOwnedGeometry() {
  if (!_refUsable() || !_hostGeometryCols || !_hostGeometryRows || !isPresentationActive()) return;
  // A host that gives no columns has given no size: a pane is never fitted to none.
  if (*_hostGeometryCols <= 0) return;
  if (_hostGeometryPhase != WallGeometryPhase::applied) {
    _debugResize(QStringLiteral("host_geometry_not_enforceable"),
                 Json{{"cols", *_hostGeometryCols}, {"rows", *_hostGeometryRows},
                      {"phase", _hostGeometryPhase == WallGeometryPhase::connecting ? "connecting" : "asserting"}, {"generation", _hostGeometryGeneration}});
    return;
  }
  const std::optional<double> stageHeight = _stageSize ? std::optional<double>(_stageSize->height()) : std::nullopt;
  if (_hostMeasuresGuestRows && _deferGuestCommitWhileBoxMoves(stageHeight)) return;
  int measured = *_hostGeometryRows;
  if (_hostMeasuresGuestRows && stageHeight) {
    const double rowHeight = _rowHeightForFit();
    // A box that holds fewer than 5 rows (a small window) still gets the pane at the
    // fewest rows a terminal is fitted to, its last rows in view: committing nothing
    // would leave the pane unfitted and blank for as long as the window stays small.
    if (*stageHeight <= 0 || rowHeight <= 0) {
      const QString key = QString::number(*stageHeight, 'f', 1);
      if (key != _lastUnmeasurableBoxKey) {
        _lastUnmeasurableBoxKey = key;
        _debugResize(QStringLiteral("host_geometry_box_unmeasurable"),
                     Json{{"boxH", key.toStdString()},
                          {"rowHeight", QString::number(rowHeight, 'f', 2).toStdString()},
                          {"viewRows", viewData().paneHeight}});
      }
      return;
    }
    measured = _calculateRowsForViewport(*stageHeight);
  }
  _lastUnmeasurableBoxKey.reset();
  const auto pane = params_.lastPaneId ? params_.lastPaneId : _attachedPaneId();
  // While the input sheet covers the box the pane keeps its rows: the sheet's own
  // chrome owns the layout until it closes.
  const int viewRows = viewData().paneHeight;
  int rows = measured;
  if (_terminalInputSheetOpen && viewData().paneWidth == *_hostGeometryCols && viewRows > 0 && viewRows != measured) {
    rows = viewRows;
    const QString key = QStringLiteral("%1:%2:%3").arg(*_hostGeometryCols).arg(viewRows).arg(measured);
    if (key != _lastInputChromeHoldKey) {
      _lastInputChromeHoldKey = key;
      _debugResize(QStringLiteral("host_geometry_rows_held_input_chrome"),
                   Json{{"paneId", json::toStd(pane.value_or(QString()))},
                        {"cols", *_hostGeometryCols},
                        {"heldRows", viewRows},
                        {"measuredRows", measured},
                        {"boxH", stageHeight ? QString::number(*stageHeight, 'f', 1).toStdString() : std::string()},
                        {"keyboardInset", 0},
                        {"inputSheetOpen", true}});
    }
  } else {
    _lastInputChromeHoldKey.reset();
  }
  const std::optional<int> jitterHeld = _jitterHeldLeaseRows(*_hostGeometryCols, rows);
  const int commitRows = jitterHeld.value_or(rows);
  if (commitRows != *_hostGeometryRows) {
    const QString key = QStringLiteral("%1/%2/%3").arg(*_hostGeometryCols).arg(*_hostGeometryRows).arg(commitRows);
    if (key != _lastHostGuestRowsKey) {
      _lastHostGuestRowsKey = key;
      _debugResize(QStringLiteral("host_geometry_guest_rows"),
                   Json{{"hostCols", *_hostGeometryCols},
                        {"hostRows", *_hostGeometryRows},
                        {"commitRows", commitRows},
                        {"measuredRows", rows},
                        {"jitterHeld", jitterHeld.has_value()},
                        {"viewRows", viewRows},
                        {"boxH", stageHeight ? QString::number(*stageHeight, 'f', 1).toStdString() : std::string()}});
    }
  }
  // The canvas sizes the pane's tile connection from these rows; without them it
  // keeps its own guess, and the two sizes take the pane from each other.
  if (_hostMeasuresGuestRows && pane && container_)
    container_->read(paneGuestRowsProvider).report(PaneGuestRows::paneKey(params_.connectionId, *pane), commitRows);
  _setDesiredDisplayGeometry(*_hostGeometryCols, commitRows, QStringLiteral("host-viewport-layout"));
  if (viewData().paneWidth != *_hostGeometryCols || viewData().paneHeight != commitRows) {
    TerminalViewData next = viewData();
    next.paneWidth = *_hostGeometryCols;
    next.paneHeight = commitRows;
    _setViewData(std::move(next));
  }
  if (container_) container_->read(terminalDisplayProvider).updatePaneDimensions(*_hostGeometryCols, commitRows);
  if (_hostMeasuresGuestRows && pane) {
    // A frame held for its scrollback shows within moments: asking the leased size
    // again meanwhile only brings another layout notice and another ask. A pane that
    // shows nothing yet is asked once more for its frame; one whose screen is blank
    // would otherwise be asked on every layout notice its last ask brought.
    const bool shownOrHeld = !viewData().content.isEmpty() || _viewportOnlyHold.frame.has_value();
    if (_viewportLeaseMatches(pane, *_hostGeometryCols, commitRows) && !_isPaneDesktopTakeoverReclaiming(pane)) {
      const QString ask =
          QStringLiteral("%1:%2x%3:%4").arg(*pane).arg(*_hostGeometryCols).arg(commitRows).arg(_hostGeometryGeneration);
      if (shownOrHeld || _hostFitReaskedFor == ask) {
        _debugResize(QStringLiteral("host_geometry_fit_suppressed_noop"), Json{{"paneId", json::toStd(*pane)}});
        return;
      }
      _hostFitReaskedFor = ask;
    }
    spawn(_applyViewportFit(*pane, *_hostGeometryCols, commitRows), "terminal.host_fit");
  }
}

}  // namespace wendrake
