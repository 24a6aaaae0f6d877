// The one pending paint, its pacing by size and kind of change, the transient
// repaint hold, the buffered frame and the reflow a resize opens.
#include <cmath>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_frame_decoration.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"

namespace wendrake {

namespace terminal_frame_cadence_detail {
constexpr Millis kScrollToCaretDelay{100};
}  // namespace terminal_frame_cadence_detail
using terminal_frame_cadence_detail::kScrollToCaretDelay;

// Two absent lists are equal, but an absent list and an empty one are not.
bool sameTerminalLinkCandidates(const std::optional<QList<TerminalLinkCandidate>>& a,
                                const std::optional<QList<TerminalLinkCandidate>>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// The data is replaced even without a stage; only the rendering is skipped.
void TerminalScreenState::_setViewData(TerminalViewData next) {
  _viewData.replace(std::move(next));
  if (stage_) _renderStage();
}

// Longer text is painted less often: 14999 characters give 16 ms, 15000 give 50, 40000 give 66 and
// 80000 give 100. While the geometry is in motion, a resize reflow waits at least 120 ms and a
// full redraw at least 80; these are lower bounds, so a full redraw of 90000 characters keeps its
// 100.
Millis TerminalScreenState::_frameIntervalForContent(const QString& text, const TerminalFrameTransition& t) const {
  const qsizetype len = text.size();
  qint64 ms = len < 15000 ? 16 : len < 40000 ? 50 : len < 80000 ? 66 : 100;
  const bool geometryPhase = t.geometryChanged || inReflowWindow() || (_paneContent && _paneContent->isShowingPreview());
  if (t.kind == TerminalFrameTransitionKind::resizeReflow && geometryPhase) ms = std::max<qint64>(ms, 120);
  if (t.kind == TerminalFrameTransitionKind::fullRedraw && geometryPhase) ms = std::max<qint64>(ms, 80);
  return Millis(ms);
}

// Keeps one pending paint: a newer frame overwrites the waiting one, so a burst of output ends in
// a single paint of the latest content. The paint is then held as transient, left to the running
// timer, given a timer of its own or applied at once.
void TerminalScreenState::_scheduleUpdate(PendingTerminalPaint paint) {
  const TerminalViewData& view = viewData();
  // A field the paint leaves out takes the view's current value, so a missing size or screen mode
  // counts as unchanged.
  const TerminalFrameTransition t = paint.transition.value_or(classifyTerminalFrameTransition(
      paint.alternateOn.value_or(view.alternateOn), paint.cols.value_or(view.paneWidth), paint.content,
      paint.rows.value_or(view.paneHeight), view.alternateOn, view.paneWidth, view.content, view.paneHeight));
  // Equal candidates are replaced by the view's own list, so the view goes on sharing that one
  // instead of taking up a second copy.
  if (sameTerminalLinkCandidates(paint.linkCandidates, view.linkCandidates)) paint.linkCandidates = view.linkCandidates;
  paint.transition = t;
  const qint64 now = Clock::current().wallMillis();
  _lastScheduleMs = now;
  // These are copied out before the paint is moved into _pending; after the move the parameter can
  // no longer be read.
  const bool fromCache = paint.fromCache;
  const bool alt = paint.alternateOn.value_or(view.alternateOn);
  const QString text = paint.content;
  _pending = std::move(paint);
  if (!_updateTimer) _updateTimer = std::make_unique<Timer>();
  // The flag is cleared even if the screen is no longer usable. Left set, it would make later
  // paints wait for a timer that has already fired.
  auto fire = [this] {
    if (_refUsable()) _applyUpdate();
    _updatePending = false;
  };
  const auto kind = transientRepaintKind(view.alternateOn, view.content, fromCache, t.geometryChanged, alt, text);
  if (kind) {
    // The hold is counted from the first transient frame, not the latest, so a run of them cannot
    // keep extending it.
    if (_transientHoldSinceMs == 0) _transientHoldSinceMs = now;
    const bool partial = *kind == TransientRepaintKind::partial;
    // Partial frames at 0 and 500 ms each restart the 750 ms timer, so with nothing further the
    // latest one is painted at 1250. From 1200 ms after the first (400 for the other kind) a frame
    // is no longer held here and takes the normal pacing below.
    if (now - _transientHoldSinceMs < (partial ? 1200 : 400)) {
      _updatePending = true;
      _updateTimer->start(Millis(partial ? 750 : 220), fire);
      return;
    }
  }
  _transientHoldSinceMs = 0;
  const qint64 interval = _frameIntervalForContent(text, t).count();
  // Time since the last paint counts towards the interval: with 50 ms and a paint 20 ms ago, 30
  // remain; with one 70 ms ago the result is -20 and the frame need not wait.
  const qint64 delay = interval - (now - _lastApplyAtMs);
  const bool redraw = t.kind == TerminalFrameTransitionKind::resizeReflow || t.kind == TerminalFrameTransitionKind::fullRedraw;
  if (delay > 80 || text.size() >= 15000 || redraw) {
    _diag(QStringLiteral("paint_scheduled"),
          Json{{"len", text.size()},
               {"latency", _pending.latency},
               {"intervalMs", interval},
               {"delayMs", delay},
               {"pending", _updatePending},
               {"transition", json::toStd(terminalFrameTransitionKindName(t.kind))},
               {"changedRatio", std::round(t.changedRatio * 1000.0) / 1000.0},
               {"geometryChanged", t.geometryChanged}});
  }
  // A timer is already running and will pick up the new content from _pending. Only a reflow or
  // full redraw restarts it, so that it gets the delay worked out for its own kind.
  if (_updatePending) {
    if (redraw && delay > 0) _updateTimer->start(Millis(delay), fire);
    return;
  }
  if (delay > 0) {
    _updatePending = true;
    _updateTimer->start(Millis(delay), fire);
    return;
  }
  _applyUpdate();
}

// Copies the current view, lays the pending paint over it and publishes the result. Links text,
// reflow and first positioning follow, since they work with the content now in the view.
void TerminalScreenState::_applyUpdate() {
  if (!_refUsable()) return;
  _lastApplyAtMs = Clock::current().wallMillis();
  TerminalViewData next = viewData();
  next.content = _pending.content;
  next.latency = _pending.latency;
  next.cursorX = _pending.cursorX;
  next.cursorY = _pending.cursorY;
  next.cursorVisible = _pending.cursorVisible;
  next.alternateOn = _pending.alternateOn.value_or(next.alternateOn);
  next.bracketedPasteOn = _pending.bracketedPasteOn.value_or(next.bracketedPasteOn);
  next.mouseReportingOn = _pending.mouseReportingOn.value_or(next.mouseReportingOn);
  // Unlike the modes above there is no fallback to the old value: a paint without candidates
  // clears them.
  next.linkCandidates = _pending.linkCandidates;
  // The flag is separate from the value because an empty optional is itself a valid update, one
  // that removes the history.
  if (_hasPendingScrollbackHistory) {
    next.scrollbackHistory = _pendingScrollbackHistory;
    _hasPendingScrollbackHistory = false;
    _pendingScrollbackHistory.reset();
  }
  // Records which pane and size the content came from before _setViewData, which renders at once
  // when there is a stage.
  _viewContentSourcePaneId = _pending.paneId ? _pending.paneId : _attachedPaneId();
  _viewContentSourceCols = _pending.cols.value_or(next.paneWidth);
  _viewContentSourceRows = _pending.rows.value_or(next.paneHeight);
  _setViewData(std::move(next));
  const qint64 now = _lastApplyAtMs;
  if (_pending.content.size() >= 15000 || now - _lastScheduleMs > 120 || now - _lastContentArrivalMs > 180) {
    Json ctx{{"len", _pending.content.size()},
             {"sinceContentMs", now - _lastContentArrivalMs},
             {"sinceScheduleMs", now - _lastScheduleMs},
             {"dims", QStringLiteral("%1x%2").arg(viewData().paneWidth).arg(viewData().paneHeight).toStdString()}};
    if (_pending.transition) ctx["transition"] = terminalFrameTransitionKindName(_pending.transition->kind).toStdString();
    _diag(QStringLiteral("paint_applied"), ctx);
  }
  if (!decoration_->_isInteractiveTerminalDecorationDeferred()) {
    _scheduleLinksTextUpdate(_pending.content, _pending.linkCandidates);
  }
  // A cached frame does not end a reflow, even at the right size; a live one has to arrive.
  if (_reflowing && !_pending.fromCache && _pendingFrameSettlesReflow()) _completeReflow(_pending.cols);
  // Empty content does not count as the first paint, so positioning waits for the first frame with
  // text.
  if (_hasPaintedContent || _pending.content.isEmpty()) return;
  // The first text of a pane positions the view: at its tail when the pane reset
  // asked for it, else at the cursor.
  _hasPaintedContent = true;
  if (terminal_pane_surface::attachToBottomOnFirstContent(*this)) {
    // Cleared before the scroll is scheduled, so the request is used up by this one frame.
    terminal_pane_surface::setAttachToBottomOnFirstContent(*this, false);
    const std::optional<QString> pane = _pending.paneId ? _pending.paneId : _attachedPaneId();
    if (pane && !pane->isEmpty()) {
      terminal_pane_surface::scheduleAttachToBottom(*this, *pane);
    } else if (scrollSync_) {
      scrollSync_->scheduleAttachToBottom(std::nullopt);
    }
  } else {
    _scrollToCaret();
  }
}

// Each call restarts the same timer, so repeated calls end in one scroll, 100 ms after the last.
// The stage and its view are looked up when it fires, as they may have gone by then.
void TerminalScreenState::_scrollToCaret() {
  if (!_scrollToCaretTimer) _scrollToCaretTimer = std::make_unique<Timer>();
  _scrollToCaretTimer->start(kScrollToCaretDelay, [this] {
    if (_refUsable() && stage_ && stage_->view()) stage_->view()->scrollToCaret();
  });
}

void TerminalScreenState::_scheduleLinksTextUpdate(const QString& text,
                                                   const std::optional<QList<TerminalLinkCandidate>>& candidates) {
  // Its own copy: the paint's candidates stay on the rows they were found on.
  if (fileActions_) fileActions_->links().schedule(text, candidates, viewData().scrollbackHistory);
}

void TerminalScreenState::_setLinksTextNow(const QString& text,
                                           const std::optional<QList<TerminalLinkCandidate>>& candidates,
                                           const std::optional<QString>& history) {
  if (fileActions_) fileActions_->links().setNow(text, candidates, history);
}

void TerminalScreenState::_applyBufferedUpdate() {
  if (_buffered) {
    // Moved out and the buffer emptied before scheduling, because _scheduleUpdate may apply the
    // paint straight away.
    PendingTerminalPaint p = std::move(*_buffered);
    _buffered.reset();
    p.fromCache = false;
    // The stored transition was judged against an older view; without it _scheduleUpdate
    // classifies the frame against the present one.
    p.transition.reset();
    _scheduleUpdate(std::move(p));
  }
  if (_hasBufferedScrollback) {
    // The history is passed by reference to the member, so the member may be reset only after the
    // call.
    _applyScrollbackHistory(_bufferedScrollbackHistory);
    _bufferedScrollbackHistory.reset();
    _hasBufferedScrollback = false;
  }
}

void TerminalScreenState::_applyScrollbackHistory(const std::optional<QString>& history) {
  TerminalViewData next = viewData();
  next.scrollbackHistory = history;
  _setViewData(std::move(next));
  // Reads the view again, since next has been moved from. The links text is set at once rather
  // than scheduled, so it matches the new history.
  _setLinksTextNow(viewData().content, viewData().linkCandidates, history);
}

// Opens a reflow that ends when a matching frame arrives, when it is cancelled or after 2000 ms.
// Without rows only the width is judged later, and the desired display geometry is left alone.
void TerminalScreenState::_beginReflow(int cols, const QString& reason, std::optional<int> rows) {
  if (!_refUsable()) return;
  _reflowTargetCols = cols;
  _reflowTargetRows = rows;
  if (rows) _setDesiredDisplayGeometry(cols, *rows, QStringLiteral("reflow-") + reason);
  _reflowStartedMs = Clock::current().wallMillis();
  _debugResize(QStringLiteral("reflow_begin"), Json{{"targetCols", cols}, {"targetRows", rows.value_or(0)}, {"reason", json::toStd(reason)}});
  _reflowing = true;
  if (!_reflowTimer) _reflowTimer = std::make_unique<Timer>();
  // Gives up waiting if no matching frame comes. The captured values are those the reflow began
  // with; _setReflowTarget may have changed the members meanwhile.
  _reflowTimer->start(Millis(2000), [this, cols, rows, reason] {
    if (!_refUsable() || !_reflowing) return;
    _debugResize(QStringLiteral("reflow_timeout"), Json{{"targetCols", cols}, {"targetRows", rows.value_or(0)}, {"reason", json::toStd(reason)}});
    _reflowing = false;
    _reflowTargetCols.reset();
    _reflowTargetRows.reset();
    Telemetry::instance().warn(QStringLiteral("terminal.reflow"), QStringLiteral("timeout"),
                               Json{{"cols", cols}, {"rows", rows ? Json(*rows) : Json(nullptr)}, {"reason", json::toStd(reason)}});
  });
}

// Moves the target of a running reflow without restarting its 2000 ms limit; outside a reflow it
// does nothing.
void TerminalScreenState::_setReflowTarget(int cols, int rows) {
  if (!_reflowing) return;
  _reflowTargetCols = cols;
  _reflowTargetRows = rows;
  _setDesiredDisplayGeometry(cols, rows, QStringLiteral("reflow-target"));
}

// The width must match exactly, while the height may differ by up to 3 rows. For a target of 80x24
// a frame of 80x27 settles, 80x28 and 81x24 do not. If either side lacks rows the width alone
// decides; if either lacks columns the reflow stays open.
bool TerminalScreenState::_pendingFrameSettlesReflow() const {
  if (!_reflowTargetCols || !_pending.cols || *_reflowTargetCols != *_pending.cols) return false;
  if (!_reflowTargetRows || !_pending.rows) return true;
  return std::abs(*_reflowTargetRows - *_pending.rows) <= 3;
}

void TerminalScreenState::_completeReflow(std::optional<int> cols) {
  if (!_refUsable()) return;
  if (_reflowTimer) _reflowTimer->stop();
  if (_viewportFitRetryTimer) _viewportFitRetryTimer->stop();
  // Logged before the targets are reset, because the target width stands in when no width is
  // passed.
  _debugResize(QStringLiteral("reflow_complete"), Json{{"cols", cols.value_or(_reflowTargetCols.value_or(0))}});
  _reflowing = false;
  _reflowTargetCols.reset();
  _reflowTargetRows.reset();
  // A user scrolled back waits for this: the history of the new width can be shown now.
  virtualizedRender_->resumeAwaitingAfterStableGeometry(QStringLiteral("reflow-complete"));
}

void TerminalScreenState::_deferInteractiveTerminalDecoration() { decoration_->_deferInteractiveTerminalDecoration(); }

// Ends a reflow without a matching frame, so unlike _completeReflow it does not resume the waiting
// history render. The timers are stopped even when the screen is no longer usable; the reflow
// state is touched only while it is.
void TerminalScreenState::_cancelReflow(bool preserveViewportFitRetry) {
  if (_reflowTimer) _reflowTimer->stop();
  if (!preserveViewportFitRetry && _viewportFitRetryTimer) _viewportFitRetryTimer->stop();
  if (_refUsable()) {
    _reflowing = false;
    _reflowTargetCols.reset();
    _reflowTargetRows.reset();
  }
}

// Drops the buffered and the pending frame along with their histories, leaving the view itself
// unchanged.
void TerminalScreenState::_clearPendingTerminalFrame() {
  _buffered.reset();
  _bufferedScrollbackHistory.reset();
  _hasBufferedScrollback = false;
  _pendingScrollbackHistory.reset();
  _hasPendingScrollbackHistory = false;
  // The timer is stopped before _pending is emptied, or it would later paint an empty frame over
  // the view. The flag below has to be cleared with it, since otherwise new paints would wait for
  // a timer that no longer runs.
  if (_updateTimer) _updateTimer->stop();
  _pending = PendingTerminalPaint{};
  _updatePending = false;
}

// Compares the line count with the pane height: at 24 rows, 24 newlines make 25 lines and give
// true, 23 make 24 and give false. The alternate screen, a height of 0 or less and empty content
// give false.
bool TerminalScreenState::_contentAlreadyIncludesScrollback(const TerminalContent& f) {
  if (f.alternateOn() || f.paneHeight() <= 0 || f.content().isEmpty()) return false;
  return f.content().count(QLatin1Char('\n')) + 1 > f.paneHeight();
}

}  // namespace wendrake
