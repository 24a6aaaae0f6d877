/*
 * Keeps several records of the scroll position in agreement: the local view's offset, the per-pane
 * attached-to-bottom flags, the rows-from-bottom count in the screen state, and the pane and rows
 * last sent to the daemon. Local scrolling enters through the scroll model listener set up in
 * init(), updates the flags and the scroll-to-bottom button, and passes through a rate-limited
 * pending slot on its way to the daemon. Remote wheel steps take another path: they change the row
 * count directly and go to the polling service. Jumps back to the bottom clear the pending slot
 * first, so that a delayed older position cannot be sent after them. Timer callbacks use the
 * object directly, so dispose() has to stop them before the state they use goes away.
 */
#include "app/screens/terminal/terminal_scroll_sync.h"

#include <algorithm>
#include <cmath>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/mesh_state.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/scroll_model.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace terminal_scroll_sync_detail {

// With an extent of 1000, offsets from 998 up count as the bottom, so fractional offsets do not
// detach the pane.
constexpr double kAtBottomTolerancePx = 2.0;
constexpr Millis kScrollRecordInterval{250};
constexpr Millis kAttachToBottomDelay{100};
constexpr int kRemoteBottomExtraSteps = 50;

// Without a container the mode reads as automatic, so the checks for virtualized or daemon mode
// are false rather than failing.
ScrollbackMode scrollbackModeOf(const TerminalScreenState& s) {
  return s.container_ ? s.container_->read(settingsProvider).state().scrollbackMode : ScrollbackMode::automatic;
}

// The result is used as a divisor, so an unmeasured line height falls back to 20 instead of giving
// zero.
double rowHeightOf(const TerminalScreenState& s) {
  const double h = s._lineHeight.value();
  return h > 0 ? h : 20.0;
}

}  // namespace terminal_scroll_sync_detail

namespace tss = terminal_scroll_sync_detail;

TerminalScrollSync::TerminalScrollSync(TerminalScreenState& state)
    : s_(state),
      syncTimer_(std::make_unique<Timer>()),
      attachTimer_(std::make_unique<Timer>()) {}

TerminalScrollSync::~TerminalScrollSync() = default;

// Needs the stage to exist: without one, neither the button callbacks nor the scroll listener are
// connected, and the button key stays unattached.
void TerminalScrollSync::init() {
  if (!s_.stage_) return;
  if (ScrollToBottomButton* button = s_.stage_->scrollToBottomButton()) {
    _scrollToBottomKey.attach(button);
    // The button can outlive this object, so the callback carries a token and checks it before
    // touching any member.
    button->onPressed = [this, alive = alive_.token()] {
      if (alive) spawn(scrollToBottomPressed(), "terminal.scroll.bottom_button");
    };
    // Away from the bottom the faint button stays; at the bottom (a tap, a closed
    // sheet) it would point nowhere, so it goes when its 3 s end.
    button->state().onEmphasisEnded = [this, alive = alive_.token()] {
      if (alive && _viewAtBottom()) hideScrollToBottomButton();
    };
  }
  scrollSub_ = s_.stage_->view()->scrollModel().listen([this](const ScrollNotification& n) {
    if (n.kind == ScrollNotification::Kind::update || n.kind == ScrollNotification::Kind::end) onTerminalScroll();
  });
}

void TerminalScrollSync::dispose() {
  syncTimer_->stop();
  attachTimer_->stop();
  scrollSub_.cancel();
}

// ---------------------------------------------------------------- normal scrolling

void TerminalScrollSync::onTerminalScroll() {
  // Movement caused by code must not be taken for the user's. Jumps made in
  // scheduleAttachToBottom() set programmaticScroll, and tail-follow animation sets
  // tailFollowAnimating; without these checks, intermediate offsets would mark the pane as
  // detached and be sent to the daemon.
  if (programmaticScroll || tailFollowAnimating || !s_.stage_ || !s_._refUsable()) return;
  ScrollModel& scroll = s_.stage_->view()->scrollModel();
  if (isCurrentVirtualizedNormalScreen()) return;  // that view reports its offset itself
  const double max = scroll.maxExtent();
  const double position = scroll.offset();
  // Older lines are requested within four rows of the top, so 80 px at a row height of 20. The max
  // > 0 test keeps content that does not fill the view, which always sits at offset 0, from
  // asking.
  if (max > 0 && position <= 4 * tss::rowHeightOf(s_)) {
    ScrollbackRequestOptions older;
    older.older = true;
    spawn(s_.container_->read(terminalPollingProvider).requestScrollback(QStringLiteral("terminal_near_top"), older),
          "terminal.scroll.older");
  }
  const bool atBottom = max - position <= tss::kAtBottomTolerancePx;
  if (atBottom) {
    // In copy mode the pane scrolls itself; the button (which leaves the mode) stays
    // whatever the local view's position.
    if (s_._scrollModeSource != ScrollModeSource::tmux) hideScrollToBottomButton();
    if (s_._buffered || s_._hasBufferedScrollback) {
      // Applying held-back output changes the content, so it waits for the end of the frame. The
      // position is measured again there because the user may have scrolled away in between, and
      // the update would then move text under them.
      s_._afterFrame([this, alive = alive_.token()] {
        if (!alive || !s_._refUsable() || !s_.stage_) return;
        ScrollModel& now = s_.stage_->view()->scrollModel();
        if (now.maxExtent() - now.offset() <= tss::kAtBottomTolerancePx) s_._applyBufferedUpdate();
      });
    }
  } else {
    showScrollToBottomButton();
    attachToBottomOnFirstContent = false;
  }
  // The flag belongs to the cursor's pane, while the sync below uses the attached pane id; either
  // can be missing, and each step is then skipped separately.
  if (const std::optional<QString> key = currentPaneAttachKey()) paneAttachedToBottom[*key] = atBottom;
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!pane || pane->isEmpty()) return;
  scheduleViewportScrollSync(position, max, *pane);
  const qint64 now = Clock::current().wallMillis();
  // A change between attached and detached is recorded at once; otherwise one event per 250 ms is
  // enough. A second event 40 ms later with the same state is skipped, but one that reaches the
  // bottom is not.
  if (lastScrollRecordAttached != atBottom || now - lastScrollRecordAtMs >= tss::kScrollRecordInterval.count()) {
    _recordScroll(static_cast<qint64>(std::round(position)), atBottom, *pane);
  }
}

void TerminalScrollSync::_recordScroll(qint64 offset, bool attached, const QString& paneId) {
  lastScrollRecordAtMs = Clock::current().wallMillis();
  lastScrollRecordAttached = attached;
  s_.inputRouting().recordEvent(std::make_shared<UiScrollEvent>(Clock::current().wallMicros(), offset, attached, paneId));
}

// The flag has to be cleared before the call, since onTerminalScroll() returns early while it is
// set. That one call makes up for the notifications ignored during the animation.
void TerminalScrollSync::handleTailFollowAnimatingChanged(bool animating) {
  tailFollowAnimating = animating;
  if (!animating && s_.stage_) onTerminalScroll();
}

// Converts a pixel distance to whole rows. With an extent of 1000, an offset of 900 and rows of 20
// px, the result is 5. One row or less is sent as 0, so a view resting just above the end counts
// as the bottom, and overscroll past the end is clamped to 0.
void TerminalScrollSync::scheduleViewportScrollSync(double position, double maxExtent, const QString& paneId) {
  const int rows = static_cast<int>(std::lround(std::max(0.0, maxExtent - position) / tss::rowHeightOf(s_)));
  scheduleViewportRowsFromBottomSync(paneId, rows > 1 ? rows : 0);
}

// ---------------------------------------------------------------- attach keys

QString TerminalScrollSync::paneAttachKey(const QString& paneId) const {
  // The connection id keeps equal pane ids on two connections from sharing one flag.
  return s_.params_.connectionId + QLatin1Char(':') + paneId;
}

std::optional<QString> TerminalScrollSync::currentPaneAttachKey() const {
  const std::optional<TmuxCursor> cursor = s_._cursor();
  if (!cursor || !cursor->paneId || cursor->paneId->isEmpty()) return std::nullopt;
  return paneAttachKey(*cursor->paneId);
}

// A pane with no entry counts as attached, so a pane that was never scrolled follows its output.
bool TerminalScrollSync::isPaneAttached(const QString& paneId) const {
  const auto it = paneAttachedToBottom.find(paneAttachKey(paneId));
  return it == paneAttachedToBottom.end() || it->second;
}

// Resets the local records for the pane to "at the bottom" and, if sync is set, tells the daemon.
// Callers that move the pane by other means, such as remoteScrollToBottom(), pass sync as false.
void TerminalScrollSync::markPaneAttachedToBottom(const QString& paneId, const QString& cause, bool requestSnapshot,
                                                  bool sync) {
  // Both values must be read before the pending slot is cleared below. The daemon is told if a
  // non-zero position was still waiting, or if the last one sent was for another pane, was
  // non-zero, or does not exist; a pane already synced at 0 causes no traffic.
  const bool pendingNonZero = pendingPaneId == paneId && pendingRows.value_or(0) != 0;
  const bool daemonMayBeElsewhere = !syncedPaneId || *syncedPaneId != paneId || syncedRows.value_or(0) != 0;
  // Runs before the count is set to 0, because the report needs the number of rows being given up.
  if (s_._rowsFromBottom > 0) {
    const TerminalViewData& v = s_.viewData();
    Telemetry::instance().info(
        QStringLiteral("terminal.scroll"), QStringLiteral("position_lost"),
        Json{{"pane_id", json::toStd(paneId)},
             {"lost_rows", s_._rowsFromBottom},
             {"cause", json::toStd(cause)},
             {"geometry", json::toStd(QString::number(v.paneWidth) + QLatin1Char('x') + QString::number(v.paneHeight))},
             {"alternate_on", v.alternateOn}});
  }
  clearPendingViewportScrollSync();
  s_._rowsFromBottom = 0;
  s_.virtualizedRender().awaitingRowsFromBottom.reset();
  hideScrollToBottomButton();
  paneAttachedToBottom[paneAttachKey(paneId)] = true;
  if (sync && (pendingNonZero || daemonMayBeElsewhere)) {
    // Forgetting the last sent position matters if the flush below ends without sending: a later
    // unforced request for the same position is then not dropped as a duplicate.
    syncedPaneId.reset();
    syncedRows.reset();
    ViewportScrollSyncOptions o;
    o.force = true;
    o.immediate = true;
    o.reason = cause;
    o.requestSnapshot = requestSnapshot;
    scheduleViewportRowsFromBottomSync(paneId, 0, o);
  }
}

// Jumps to the end after a short delay, unless something changed meanwhile. The key is fixed when
// the call is made, so switching panes within the 100 ms cancels the jump; with no pane given, the
// pane current when the timer fires is used.
void TerminalScrollSync::scheduleAttachToBottom(const std::optional<QString>& paneId) {
  const std::optional<QString> noted = paneId ? std::optional<QString>(paneAttachKey(*paneId)) : std::nullopt;
  attachTimer_->start(tss::kAttachToBottomDelay, [this, paneId, noted] {
    if (!s_._refUsable() || !s_.stage_) return;
    if (noted && noted != currentPaneAttachKey()) return;
    const std::optional<QString> key = noted ? noted : currentPaneAttachKey();
    if (key) {
      const auto it = paneAttachedToBottom.find(*key);
      if (it != paneAttachedToBottom.end() && !it->second) return;  // the user left the bottom meanwhile
    }
    ScrollModel& scroll = s_.stage_->view()->scrollModel();
    // There is nothing to jump to until content exceeds the view, and a scroll in progress takes
    // priority over the jump.
    if (scroll.maxExtent() <= 0 || scroll.isScrolling()) return;
    // The flag is set only around the jump, so it covers notifications delivered from inside
    // jumpTo(). The attached state is then set explicitly below instead of being derived by the
    // listener.
    programmaticScroll = true;
    scroll.jumpTo(scroll.maxExtent());
    programmaticScroll = false;
    const std::optional<QString> pane = paneId ? paneId : s_._attachedPaneId();
    if (pane && !pane->isEmpty()) {
      markPaneAttachedToBottom(*pane, QStringLiteral("attach-to-bottom"), false, true);
    } else if (key) {
      paneAttachedToBottom[*key] = true;
    }
  });
}

// ---------------------------------------------------------------- the daemon's view

bool TerminalScrollSync::_daemonSyncsScroll() const {
  // Position sync needs an authenticated client that also supports the call; wheel delivery,
  // checked in _remoteWheelDeliverable(), does not need that support but requires daemon I/O mode.
  if (!s_.container_) return false;
  const std::shared_ptr<DaemonClient> client = s_.container_->read(daemonClientProvider);
  return client && client->state() == DaemonConnectionState::authenticated && client->supportsViewportScrollSync();
}

void TerminalScrollSync::scheduleViewportRowsFromBottomSync(const QString& paneId, int rows,
                                                            ViewportScrollSyncOptions options) {
  if (!_daemonSyncsScroll()) return;
  if (!options.force && syncedPaneId == paneId && syncedRows == rows) return;
  // There is one pending slot, so a newer position replaces an unsent one and fast scrolling does
  // not build up a queue.
  pendingPaneId = paneId;
  pendingRows = rows;
  pendingReason = options.reason;
  pendingRequestSnapshot = options.requestSnapshot;
  if (options.immediate) {
    flushViewportScrollSync();
    return;
  }
  const Millis interval = options.minInterval.value_or(kViewportScrollSyncInterval);
  const qint64 since = Clock::current().wallMillis() - lastViewportScrollSyncAtMs;
  if (since >= interval.count()) {
    flushViewportScrollSync();
    return;
  }
  // A running timer sends the newest pending values when it fires.
  if (!syncTimer_->isActive()) {
    // Waits only for the rest of the interval: with an interval of 100 ms and 30 ms elapsed since
    // the last send, the timer runs for 70 ms.
    syncTimer_->start(Millis(interval.count() - since), [this] { flushViewportScrollSync(); });
  }
}

// Sends the pending position, either from the timer or directly. The slot is emptied before the
// checks, so a request that fails them is discarded, not retried.
void TerminalScrollSync::flushViewportScrollSync() {
  syncTimer_->stop();
  const std::optional<QString> pane = pendingPaneId;
  const std::optional<int> rows = pendingRows;
  const QString reason = pendingReason.value_or(QStringLiteral("viewport-scroll"));
  const bool snapshot = pendingRequestSnapshot;
  pendingPaneId.reset();
  pendingRows.reset();
  pendingReason.reset();
  pendingRequestSnapshot = true;
  // The attached pane is compared again because it may have changed while the request waited; the
  // rows of one pane must not be applied to another.
  if (!pane || !rows || s_._attachedPaneId() != pane || !_daemonSyncsScroll()) return;
  const std::shared_ptr<DaemonClient> client = s_.container_->read(daemonClientProvider);
  client->syncViewportScroll(*pane, *rows);
  if (snapshot && tss::scrollbackModeOf(s_) == ScrollbackMode::virtualized) client->requestSnapshot(reason);
  // Reached only after a send, so a discarded request neither starts a new interval nor claims
  // that the daemon holds the position.
  lastViewportScrollSyncAtMs = Clock::current().wallMillis();
  syncedPaneId = pane;
  syncedRows = rows;
}

void TerminalScrollSync::clearPendingViewportScrollSync() {
  syncTimer_->stop();
  pendingPaneId.reset();
  pendingRows.reset();
  pendingReason.reset();
  pendingRequestSnapshot = true;
}

// Sends the current position again regardless of what was sent before. Attached panes send 0
// without a snapshot; a detached virtualized view sends its row count and asks for one.
void TerminalScrollSync::resyncCurrentViewportScroll(const QString& reason) {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!s_.isPresentationActive() || !pane || pane->isEmpty()) return;
  // The local-offset branch below makes an unforced request, which would be dropped as a duplicate
  // if the last sent values were kept.
  syncedPaneId.reset();
  syncedRows.reset();
  s_._debugResize(QStringLiteral("viewport_scroll_resync"),
                  Json{{"reason", json::toStd(reason)}, {"paneId", json::toStd(*pane)}});
  const bool attached = isPaneAttached(*pane);
  // Here the rows come from the view's own offset, since _rowsFromBottom does not follow normal
  // local scrolling.
  if (!isCurrentVirtualizedNormalScreen() && !attached) {
    if (s_.stage_) {
      const ScrollModel& scroll = s_.stage_->view()->scrollModel();
      scheduleViewportScrollSync(scroll.offset(), scroll.maxExtent(), *pane);
    }
    return;
  }
  ViewportScrollSyncOptions o;
  o.force = true;
  o.immediate = true;
  o.reason = reason;
  o.requestSnapshot = !attached;
  scheduleViewportRowsFromBottomSync(*pane, attached ? 0 : s_._rowsFromBottom, o);
}

// ---------------------------------------------------------------- who owns the wheel

bool TerminalScrollSync::isCurrentVirtualizedNormalScreen() const {
  return tss::scrollbackModeOf(s_) == ScrollbackMode::virtualized && !s_.viewData().alternateOn;
}

// Alternate screen with mouse reporting gives true in every mode, and neither gives false. With
// just one of the two set, the answer is true unless the scrollback mode is daemon.
bool TerminalScrollSync::appOwnsScrollForView(const TerminalViewData& view) const {
  if (view.alternateOn && view.mouseReportingOn) return true;
  if (!view.alternateOn && !view.mouseReportingOn) return false;
  return tss::scrollbackModeOf(s_) != ScrollbackMode::daemon;
}

bool TerminalScrollSync::prefersLocalScrollbackForView(const TerminalViewData& view) const {
  return view.alternateOn && TerminalScrollPolicy::usesLocalScrollback(view.alternateOn, view.mouseReportingOn,
                                                                      tss::scrollbackModeOf(s_));
}

// ---------------------------------------------------------------- remote scrolling

bool TerminalScrollSync::_remoteWheelDeliverable() const {
  if (!s_.container_) return false;
  if (s_.container_->read(sessionServiceProvider).state().ioMode != TerminalIOMode::daemon) return false;
  const std::shared_ptr<DaemonClient> client = s_.container_->read(daemonClientProvider);
  return client && client->state() == DaemonConnectionState::authenticated;
}

// Positive lines move away from the bottom and negative ones towards it. The state and the button
// are updated before the wheel steps are awaited, so code running during the wait sees the new
// position.
QCoro::Task<void> TerminalScrollSync::handleRemoteScroll(int lines, std::optional<int> col, std::optional<int> row) {
  if (lines == 0 || !s_._refUsable()) co_return;
  s_._deferInteractiveTerminalDecoration();
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    s_._diag(QStringLiteral("scroll_suppressed_desktop_takeover"),
             Json{{"pane", json::toStd(s_._desktopTakeoverBlockedPaneId.value_or(QString()))}, {"lines", lines}});
    co_return;
  }
  // The offset follows only wheel steps that reach the pane; otherwise it would
  // claim a position the pane never scrolled to.
  if (!_remoteWheelDeliverable()) co_return;
  // A full-screen program scrolls itself: there is no bottom the button could bring
  // back without sending it keys it would act on.
  if (s_.viewData().alternateOn) {
    auto wheel = s_.container_->read(terminalPollingProvider).scrollAndCapture(lines, col, row);
    co_await std::move(wheel);
    co_return;
  }
  // The count stays between 0 and the maximum, while the wheel call still gets the full step
  // count: at 3 rows, -5 leaves 0 and hides the button, yet -5 is sent.
  s_._rowsFromBottom = std::clamp(s_._rowsFromBottom + lines, 0, kMaxRemoteRowsFromBottom);
  if (s_._rowsFromBottom == 0) {
    hideScrollToBottomButton();
  } else {
    showScrollToBottomButton();
  }
  auto wheel = s_.container_->read(terminalPollingProvider).scrollAndCapture(lines, col, row);
  co_await std::move(wheel);
}

QCoro::Task<void> TerminalScrollSync::remoteScrollToBottom() {
  if (!s_._refUsable()) co_return;
  s_._deferInteractiveTerminalDecoration();
  // Must be read first, because marking the pane attached resets the count that the number of
  // steps is based on.
  const int previous = s_._rowsFromBottom;
  const std::optional<QString> pane = s_._attachedPaneId();
  if (pane && !pane->isEmpty()) {
    // No position sync is requested here; the wheel steps below do the moving, and a waiting older
    // position is cleared.
    markPaneAttachedToBottom(*pane, QStringLiteral("remote-bottom"), false, false);
  } else {
    s_._rowsFromBottom = 0;
    clearPendingViewportScrollSync();
  }
  // Overshoots on purpose, to allow for a count that lags behind the pane: 30 rows become 80
  // steps, sent as -80, and a count of 0 still sends -50.
  const int steps = previous < 1 ? tss::kRemoteBottomExtraSteps : previous + tss::kRemoteBottomExtraSteps;
  auto wheel = s_.container_->read(terminalPollingProvider).scrollAndCapture(-steps);
  co_await std::move(wheel);
}

// ---------------------------------------------------------------- the button

void TerminalScrollSync::showScrollToBottomButton() {
  // Until init() has attached a button there is no state to act on, and the show and hide calls do
  // nothing.
  if (ScrollToBottomButtonState* button = _scrollToBottomKey.currentState()) button->show();
}

void TerminalScrollSync::showScrollToBottomButtonPersistently() {
  if (ScrollToBottomButtonState* button = _scrollToBottomKey.currentState()) button->showPersistent();
}

void TerminalScrollSync::hideScrollToBottomButton() {
  if (ScrollToBottomButtonState* button = _scrollToBottomKey.currentState()) button->hide();
}

bool TerminalScrollSync::scrollToBottomButtonVisible() const {
  const ScrollToBottomButtonState* button = _scrollToBottomKey.currentState();
  return button && button->visible();
}

// The row count and copy mode are checked before the flag because neither kind of scrolling moves
// the local view, so the flag could still say attached.
bool TerminalScrollSync::_viewAtBottom() const {
  if (s_._rowsFromBottom > 0) return false;
  if (s_._scrollModeSource == ScrollModeSource::tmux) return false;
  // The listener keeps the pane's flag for normal scrolling; absent counts as attached.
  const std::optional<QString> key = currentPaneAttachKey();
  if (!key) return true;
  const auto it = paneAttachedToBottom.find(*key);
  return it == paneAttachedToBottom.end() || it->second;
}

// Shows the button even at the bottom; the onEmphasisEnded callback set in init() then removes it
// if the view is still there.
void TerminalScrollSync::handleViewTap() {
  if (s_.chromeSheets_) s_.chromeSheets_->_dismissCurrentBriefingOverlay();
  showScrollToBottomButton();
}

// The order of the branches matters: copy mode is left first, then the virtualized view, a
// full-screen program, a remotely scrolled pane and plain local scrolling are tried in turn, and
// exactly one of those four runs.
QCoro::Task<void> TerminalScrollSync::scrollToBottomPressed() {
  if (!s_._refUsable()) co_return;
  const AliveToken alive = alive_.token();
  if (s_._scrollModeSource == ScrollModeSource::tmux) {
    auto leaving = s_.container_->read(sessionServiceProvider).sendKey(QStringLiteral("q"), false);
    (void)co_await std::move(leaving);
    // The object may have been destroyed while the key was being sent. The token is a local of the
    // coroutine, so it is tested before s_, which is reached through the object.
    if (!alive || !s_._refUsable()) co_return;
  }
  if (isCurrentVirtualizedNormalScreen()) {
    s_.virtualizedRender().scrollToBottom();
  } else if (s_.viewData().alternateOn) {
    // Only the view comes back: a key or wheel step would be a command to the
    // program (less would follow its input, "Waiting for data...").
    s_._rowsFromBottom = 0;
    hideScrollToBottomButton();
    if (s_.stage_) s_.stage_->scrollToBottom();
  } else if (s_._rowsFromBottom > 0) {
    auto bottom = remoteScrollToBottom();
    co_await std::move(bottom);
  } else {
    // Held-back output goes in first, so the scroll that follows ends at the bottom of the new
    // content.
    s_._applyBufferedUpdate();
    if (s_.stage_) s_.stage_->scrollToBottom();
  }
}

// Recomputes the box that the terminal view is placed in, from the available height, the row
// height and whether the input sheet or keyboard is open.
void TerminalScreenState::_bottomAnchorTerminalSurface() {
  if (!stage_) return;
  // Not laid out yet: nothing to place the view in.
  const int available = stage_->availableViewHeight();
  if (available <= 0) return;
  const double rowHeight = _lineHeight.value() > 0 ? _lineHeight.value() : 20.0;
  // The sheet or the keyboard covers the bottom: the view is cut to the rows that
  // fit and kept at the top, where the push lifts it into sight.
  const bool fill = _terminalInputSheetOpen || WindowMetrics::instance().keyboardInset() > 0;
  // The preferred row count is both input and output: each result is stored for the next call, so
  // the outcome depends on earlier layouts as well as the current sizes.
  const TerminalSurfaceBox box = resolveTerminalSurfaceBox(fill, viewData().paneHeight, scrollSync_->_surfacePreferredRows,
                                                           available, rowHeight);
  scrollSync_->_surfacePreferredRows = box.viewRows;
  // No height means no fixed box, so any box set earlier is removed.
  if (!box.height) {
    stage_->setViewBox(std::nullopt, false);
    return;
  }
  // Rounded up so that a fractional height does not clip the last row: 402.3 becomes 403.
  stage_->setViewBox(static_cast<int>(std::ceil(*box.height)), box.fills);
}

}  // namespace wendrake
