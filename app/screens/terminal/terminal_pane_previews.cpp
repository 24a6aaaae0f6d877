// Pane previews, the pane content cache and blank recovery: a pane shows its last
// known screen while the live frame is awaited, when that screen fits the geometry
// the terminal will have, and a terminal that stays blank recovers from the caches,
// the last polled frame or a fresh snapshot.
#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_navigation_seams.h"
#include "app/screens/terminal/terminal_pane_previews.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace terminal_pane_previews_detail {

// Gives the events logged here one shared source name, that of pane switching, so that a preview
// and the switch it belongs to can be read together by trace.
void previewTelemetry(TelemetryLevel level, const char* event, const Json& ctx, const std::optional<QString>& trace) {
  Telemetry::instance().log(level, QString::fromLatin1(kPaneSwitchTelemetrySource), QString::fromLatin1(event), ctx,
                            trace);
}

// Any exception while reading the provider becomes null, so callers treat an unavailable preloader
// as a cache without entries. The pointer is borrowed; the provider keeps ownership.
ConnectionPreloader* previewPreloader(ProviderContainer& c) {
  try {
    return c.read(connectionPreloaderProvider).get();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace terminal_pane_previews_detail

using terminal_pane_previews_detail::previewPreloader;
using terminal_pane_previews_detail::previewTelemetry;

// Takes the first width that is known: the desired one, the reflow target, the last negotiated
// one, then the view's current one. With no desired width, a reflow target of 100 and a view of 80
// the result is 100, so a preview is judged against the size to come and not the one being left.
int TerminalScreenState::_stablePreviewPaneWidth() const {
  if (_desiredDisplayCols) return *_desiredDisplayCols;
  if (_reflowTargetCols) return *_reflowTargetCols;
  if (auto g = _lastNegotiatedGeometry()) return g->first;
  return viewData().paneWidth;
}

// Uses the same order of sources as the width. Change both together, or columns and rows could
// come from different geometries.
int TerminalScreenState::_stablePreviewPaneHeight() const {
  if (_desiredDisplayRows) return *_desiredDisplayRows;
  if (_reflowTargetRows) return *_reflowTargetRows;
  if (auto g = _lastNegotiatedGeometry()) return g->second;
  return viewData().paneHeight;
}

// Reading and writing must agree on this key, so its form is left to the cache class.
QString TerminalScreenState::_paneCacheKey(const QString& connectionId, const QString& paneId) const {
  return PaneContentCache::keyFor(connectionId, paneId);
}

TerminalContent TerminalScreenState::_truncatePaneCacheContent(const TerminalContent& frame) {
  return PaneContentCache::truncate(frame);
}

// Stores a frame in the local cache first and then offers it to the shared preloader. A frame the
// local cache turns down is not shared either.
void TerminalScreenState::_rememberPaneContent(const TerminalContent& frame) {
  const int cols = expectedCols();
  const int rows = expectedRows();
  if (!previews_->paneContentCache.remember(frame, params_.connectionId, cols, rows) || !container_) return;
  if (ConnectionPreloader* preloader = previewPreloader(*container_)) {
    try {
      // The pane id is dereferenced without a test here; that rests on remember() having accepted
      // the frame. A failure in the preloader is swallowed, because the local copy is already
      // stored.
      preloader->putContent(params_.connectionId, *frame.paneId(), frame, cols, rows);
    } catch (...) {
    }
  }
}

TerminalContent TerminalScreenState::_sanitizePlaceholderScrollback(const TerminalContent& frame, const QString& reason) {
  const auto& history = frame.scrollbackHistory();
  // The frame is returned as it came when it has no history, an empty one, or one that the
  // placeholder check lets through.
  if (!history || history->isEmpty() || sanitizeInternalLeasePlaceholderScrollback(history)) return frame;
  _debugResize(QStringLiteral("scrollback_history_suppressed_placeholder"),
               Json{{"reason", json::toStd(reason)},
                    {"paneId", json::toStd(frame.paneId().value_or(QString()))},
                    {"historyLen", history->size()}});
  TerminalContentUpdate update;
  update.scrollbackHistory = std::nullopt;
  return frame.copyWith(update);
}

// Looks in the local cache first and in the preloader only when the local one has no entry. Each
// frame returned is marked as coming from a cache, so it can be told from a live one.
std::optional<TerminalContent> TerminalScreenState::_cachedContentForPane(const QString& connectionId,
                                                                          const QString& paneId) {
  const QString key = _paneCacheKey(connectionId, paneId);
  TerminalContentUpdate fromCache;
  fromCache.fromCache = true;
  if (std::optional<TerminalContent> local = previews_->paneContentCache.take(key)) {
    // A placeholder screen ends the lookup without asking the preloader, and it is not put back.
    if (local->isLeasePlaceholderScreen()) return std::nullopt;
    const TerminalContent clean = _sanitizePlaceholderScrollback(*local, QStringLiteral("local-cache"));
    // Stored without the cache mark, which is set only on the copy handed out.
    previews_->paneContentCache.put(key, clean);
    return clean.copyWith(fromCache);
  }
  if (!container_) return std::nullopt;
  try {
    ConnectionPreloader* preloader = previewPreloader(*container_);
    // A missing preloader, a missing entry and an exception all give the same answer, no cached
    // frame.
    std::optional<TerminalContent> shared = preloader ? preloader->getContent(connectionId, paneId) : std::nullopt;
    if (!shared || shared->isLeasePlaceholderScreen()) return std::nullopt;
    return _sanitizePlaceholderScrollback(*shared, QStringLiteral("preloader-cache")).copyWith(fromCache);
  } catch (...) {
    return std::nullopt;
  }
}

// Decides whether a cached frame may be painted, from the cheapest test to the geometry check.
// Each refusal after the first is logged with its own event, so a blank pane can be traced to its
// cause. True also means the frame is present, which lets callers dereference it.
bool TerminalScreenState::_canShowPreloadedPreview(const std::optional<TerminalContent>& frame, const QString& reason,
                                                   int targetCols, int targetRows) {
  if (!frame || frame->content().isEmpty()) return false;
  const std::string pane = json::toStd(frame->paneId().value_or(QString()));
  if (frame->isLeasePlaceholderScreen()) {
    _debugResize(QStringLiteral("preload_preview_suppressed_placeholder"),
                 Json{{"reason", json::toStd(reason)}, {"paneId", pane}, {"len", frame->content().size()}});
    return false;
  }
  const Json ctx{{"reason", json::toStd(reason)},     {"paneId", pane},
                 {"contentCols", frame->paneWidth()}, {"contentRows", frame->paneHeight()},
                 {"targetCols", targetCols},          {"targetRows", targetRows},
                 {"len", frame->content().size()}};
  // Columns and rows must both come from the same source; a desired width with only a reflow
  // height doesn't count. A target of 80 by 24 that came from the view's current size is therefore
  // refused, even if the frame is 80 by 24 too.
  const bool measured = (_desiredDisplayCols && _desiredDisplayRows) || (_reflowTargetCols && _reflowTargetRows);
  if (!measured) {
    // Until the screen has measured itself any preview may be the wrong size.
    _debugResize(QStringLiteral("preload_preview_suppressed_unmeasured"), ctx);
    return false;
  }
  // Compares the frame's size with the target and passes kPreviewRowTolerance for the rows.
  if (TerminalReflowPolicy::canCacheDisplayContent(frame->paneWidth(), targetCols, targetRows, frame->paneHeight(),
                                                   kPreviewRowTolerance)) {
    return true;
  }
  _debugResize(QStringLiteral("preload_preview_suppressed_dims"), ctx);
  return false;
}

// Passes the preview's cursor on to the mesh state, so that cursor and painted text come from the
// same frame. It needs a pane id to file it under, and a frame without content is ignored.
void TerminalScreenState::_markCachedContentPreview(const TerminalContent& frame) {
  if (!frame.paneId() || frame.paneId()->isEmpty() || frame.content().isEmpty() || !container_) return;
  container_->read(meshStateProvider)
      .updateCursorPosition(frame.connectionId(), *frame.paneId(), frame.cursorX(), frame.cursorY(),
                            frame.cursorVisible());
}

namespace terminal_pane_previews_detail {

// The links text follows the preview at once instead of after its debounce.
void previewLinksTextNow(TerminalScreenState& s, const QString& text,
                         const std::optional<QList<TerminalLinkCandidate>>& links) {
  s._setLinksTextNow(text, links, std::nullopt);
}

}  // namespace terminal_pane_previews_detail

// Copies only what belongs to the frame's contents. The pane's width and height stay as they were,
// because a cached frame must not change the geometry the view is working to.
void TerminalViewData::showCachedFrame(const TerminalContent& frame) {
  content = frame.content();
  cursorX = frame.cursorX();
  cursorY = frame.cursorY();
  cursorVisible = frame.cursorVisible();
  alternateOn = frame.alternateOn();
  scrollbackHistory = frame.scrollbackHistory();
  linkCandidates = frame.terminalLinks();
}

// Fills an empty view from the caches. It never paints over existing content, so a late call can't
// replace a live frame with an older one.
void TerminalScreenState::_primeViewFromPreloader(const QString& paneId) {
  if (!viewData().content.isEmpty()) return;
  // During a pane switch only the awaited pane may be painted; a preview of another would show the
  // wrong screen. When no particular pane is awaited, the log has "__any__" as its id.
  if (!_paneContent->allowsPreloadedPaint(paneId)) {
    previewTelemetry(TelemetryLevel::info, "prime_skipped_not_target",
                     Json{{"pane_id", json::toStd(paneId)},
                          {"awaiting_pane_id",
                           json::toStd(_paneContent->awaitingTargetPaneId().value_or(QStringLiteral("__any__")))}},
                     _paneContent->currentTraceId());
    return;
  }
  const std::optional<TerminalContent> frame = _cachedContentForPane(params_.connectionId, paneId);
  if (!_canShowPreloadedPreview(frame, QStringLiteral("prime-preloader"), _stablePreviewPaneWidth(),
                                _stablePreviewPaneHeight())) {
    return;
  }
  // The view data is copied, changed and set as a whole, so listeners never see new text with an
  // old cursor.
  TerminalViewData next = viewData();
  next.showCachedFrame(*frame);
  _setViewData(std::move(next));
  // Records the pane and the frame's own size, not the target size, since these describe what is
  // on screen now.
  _viewContentSourcePaneId = paneId;
  _viewContentSourceCols = frame->paneWidth();
  _viewContentSourceRows = frame->paneHeight();
  terminal_pane_previews_detail::previewLinksTextNow(*this, frame->content(), frame->terminalLinks());
  _markCachedContentPreview(*frame);
  // Set only after the view has been filled; the refusals above leave it untouched.
  _hasPaintedContent = true;
  previewTelemetry(TelemetryLevel::info, "primed_from_preloader",
                   Json{{"pane_id", json::toStd(paneId)}, {"len", frame->content().size()}},
                   _paneContent->currentTraceId());
  // Only a pane that follows its tail is moved to the bottom; one scrolled back by the user keeps
  // its place.
  if (terminal_pane_surface::paneFollowsTail(*this, paneId)) terminal_pane_surface::scheduleAttachToBottom(*this, paneId);
}

// Sets the first geometry of the view and, if the route's content fits, its first text. It reads
// the container without a test, so it must be called while the container is set. Without an active
// pane it does nothing.
void TerminalScreenState::_showInitialRoutePreview() {
  const MachineState* machine = container_->state(meshStateProvider).machine(params_.connectionId);
  const TmuxPane* active = machine ? machine->activePane() : nullptr;
  if (!active) return;
  // Copied, because the pointer leads into provider state that could change while the view is
  // being updated below.
  const TmuxPane pane = *active;
  const std::optional<TerminalContent> content = _routeInitialContent();
  const int cols = _stablePreviewPaneWidth();
  const int rows = _stablePreviewPaneHeight();
  const bool show = _canShowPreloadedPreview(content, QStringLiteral("initial-route"), cols, rows);
  TerminalViewData next = viewData();
  // The size is set even when the preview is refused, so the view has its stable geometry before a
  // live frame arrives.
  next.paneWidth = cols;
  next.paneHeight = rows;
  // Cleared first, so that links of earlier content don't remain when no preview is shown.
  next.linkCandidates.reset();
  if (show) {
    next.content = content->content();
    next.alternateOn = content->alternateOn();
    next.mouseReportingOn = content->mouseReportingOn();
    next.linkCandidates = content->terminalLinks();
  }
  _setViewData(std::move(next));
  if (show) {
    // Content that names no pane is taken to belong to the active one.
    _viewContentSourcePaneId = content->paneId().value_or(pane.id);
    _viewContentSourceCols = content->paneWidth();
    _viewContentSourceRows = content->paneHeight();
    terminal_pane_previews_detail::previewLinksTextNow(*this, content->content(), content->terminalLinks());
  } else if (viewData().content.isEmpty()) {
    // The source is cleared only when the view is empty. Text that is already showing keeps the
    // record of where it came from.
    _viewContentSourcePaneId.reset();
    _viewContentSourceCols.reset();
    _viewContentSourceRows.reset();
  }
  _debugResize(QStringLiteral("initial_viewport_fit_deferred"),
               Json{{"paneId", json::toStd(pane.id)}, {"paneCols", pane.width}, {"paneRows", pane.height}});
}

void TerminalScreenState::_scheduleBlankRecovery(const QString& reason) {
  // Each call makes earlier ones out of date. If a call with serial 1 is followed by one with
  // serial 2, a callback still carrying 1 finds 2 here and returns, so only the last request runs.
  const int serial = ++previews_->blankRecoverySerial;
  // One timer is created on first use and then reused for later requests.
  if (!previews_->blankRecoveryTimer) previews_->blankRecoveryTimer = std::make_unique<Timer>();
  previews_->blankRecoveryTimer->start(kBlankRecoveryDelay, [this, serial, reason] {
    if (serial != previews_->blankRecoverySerial) return;
    _diag(QStringLiteral("blank_recovery_run"), Json{{"reason", json::toStd(reason)}, {"serial", serial}});
    spawn(_recoverBlankTerminal(reason), "terminal.blank_recovery");
  });
}

// Tries the sources from the nearest to the most costly: caches, last polled frame, new snapshot.
// It stops as soon as the view has content. The reason is taken by value because the coroutine
// outlives the timer callback that started it.
QCoro::Task<void> TerminalScreenState::_recoverBlankTerminal(QString reason) {
  // Asked again after each step, because every attempt may decline to paint. It also turns false
  // when the screen is no longer usable.
  const auto stillBlank = [this] { return _refUsable() && viewData().content.isEmpty(); };
  if (!stillBlank() || _isCurrentPaneDesktopTakeoverBlocked()) co_return;
  std::optional<QString> target;
  // The cursor's pane is preferred, with the route's target as fallback. Without either there is
  // nothing to recover.
  if (auto cursor = _cursor(); cursor && cursor->paneId && !cursor->paneId->isEmpty()) target = cursor->paneId;
  if (!target) target = _routeTargetPaneId();
  if (!target || target->isEmpty()) co_return;
  // Must come before the priming, which refuses a pane that the content tracker does not allow.
  _paneContent->refineTarget(*target);
  _primeViewFromPreloader(*target);
  if (!stillBlank()) co_return;
  TerminalPollingNotifier& polling = container_->read(terminalPollingProvider);
  // Copied, because handling the frame below may change the polling state it came from.
  const std::optional<TerminalContent> last = polling.state().lastContent;
  // The last polled frame may belong to another pane or connection, so both must match before it
  // is used. Otherwise a blank pane could be filled with another pane's text.
  if (last && last->connectionId() == params_.connectionId && last->paneId() == target && !last->content().isEmpty()) {
    _onPollingContent(*last);
    if (!stillBlank()) co_return;
  }
  try {
    // Awaited only so that an exception is caught here. Nothing of the screen is touched
    // afterwards, so no test is needed after the wait.
    auto snapshot = polling.requestSnapshot(reason);
    co_await std::move(snapshot);
  } catch (...) {
    // The stuck watchdog asks again.
  }
}

}  // namespace wendrake
