// The remembered viewport lease, its release, and the desktop take-over block.
#include "app/models/app_settings.h"
#include "app/providers/l10n_source.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/screens/terminal/terminal_screen_chrome.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/lease_topology_policy.h"
#include "app/theme/app_theme.h"

namespace wendrake {

// Keeps the screen's picture of the daemon's viewport lease and reacts when it changes. A new
// state is stored first, because the ticker, the chip text and the rebuild all read it from the
// member. The remembered pane, size and lease id are kept apart from that state; a release uses
// them to name what it gives up and to fill in locally made states. A desktop take-over block
// drops the remembered lease and stops pending fits. Taking control back marks the pane as
// reclaiming and asks for a reconcile, while the block itself stays until it is cleared.
void TerminalScreenState::_setDaemonLeaseState(const DaemonLeaseState& state) {
  // Copied before the overwrite, since the resync check at the end compares old with new.
  const std::optional<DaemonLeaseState> previous = _daemonLeaseState;
  _daemonLeaseState = state;
  _updateDaemonLeaseUiTicker();
  if (mounted()) _rebuild();
  if (chromeSheets_ && mounted() && chromeSheets_->shownLeaseChip != _daemonLeaseChipText())
    chromeSheets_->scheduleContextRows();
  // A new lease of the attached pane may have moved the daemon's viewport window.
  if (_refUsable() && scrollSync_ && _shouldResyncViewportScrollForLease(previous, state, _attachedPaneId()))
    scrollSync_->resyncCurrentViewportScroll(QStringLiteral("lease-state-") + state.reason);
}

// True when the attached pane gains a lease or its lease changes identity. Times are left out of
// the comparison on purpose: a renewal that only moves remainingMs from 2000 to 5000 returns
// false, so a steady lease does not keep resyncing the scroll position.
bool TerminalScreenState::_shouldResyncViewportScrollForLease(const std::optional<DaemonLeaseState>& previous,
                                                              const DaemonLeaseState& next,
                                                              const std::optional<QString>& attachedPane) {
  if (next.status != QLatin1String("leasing") || !attachedPane || next.paneId != *attachedPane) return false;
  if (!previous) return true;
  return previous->status != next.status || previous->paneId != next.paneId || previous->leaseId != next.leaseId ||
         previous->viewportId != next.viewportId || previous->reason != next.reason;
}

// Safe to call repeatedly: it starts, keeps or stops the one-second ticker to match the stored
// state. A released lease, one without a timeout and one that has run out all count as not live.
void TerminalScreenState::_updateDaemonLeaseUiTicker() {
  const qint64 now = Clock::current().wallMillis();
  const bool live = _daemonLeaseState && _daemonLeaseState->status != QLatin1String("released") &&
                    _daemonLeaseState->timeoutMs > 0 && _daemonLeaseState->currentRemainingMs(now) > 0;
  if (!live) {
    if (_daemonLeaseUiTicker) _daemonLeaseUiTicker->stop();
    return;
  }
  // A running ticker is left alone, so frequent state updates do not keep restarting its period.
  // The callback reads the member on each tick and so picks up a newer state by itself.
  if (_daemonLeaseUiTicker && _daemonLeaseUiTicker->isActive()) return;
  if (!_daemonLeaseUiTicker) _daemonLeaseUiTicker = std::make_unique<Timer>();
  _daemonLeaseUiTicker->startPeriodic(Millis(1000), [this] {
    if (!_refUsable()) return;
    const bool timeLeft = _daemonLeaseState && _daemonLeaseState->status != QLatin1String("released") &&
                          _daemonLeaseState->currentRemainingMs(Clock::current().wallMillis()) > 0;
    // With no time left this call takes the branch that stops the timer. The chip check below
    // still runs in this last tick, so the expired text can be drawn.
    if (!timeLeft) _updateDaemonLeaseUiTicker();
    // Only a chip whose countdown reads differently is drawn again; an idle pane's
    // rail stays as it is.
    if (chromeSheets_ && chromeSheets_->shownLeaseChip != _daemonLeaseChipText()) chromeSheets_->scheduleContextRows();
  });
}

// A comparison key, not text for display: label and tooltip joined by a bar, or empty when there
// is no chip. The translated recovery text is passed as empty here, which does no harm because
// shownLeaseChip is filled from this same function.
QString TerminalScreenState::_daemonLeaseChipText() const {
  if (!container_ || !container_->state(settingsProvider).showConnectionActivity || !_daemonLeaseState) return {};
  const std::optional<DaemonLeaseChipSpec> spec = daemonLeaseChipSpec(
      _daemonLeaseState->status, _daemonLeaseState->currentRemainingMs(Clock::current().wallMillis()), QString());
  return spec ? spec->label + QLatin1Char('|') + spec->tooltip : QString();
}

bool TerminalScreenState::_shouldShowDaemonLeaseChip() const {
  return _daemonLeaseState && daemonLeaseChipShown(_daemonLeaseState->status);
}

// Returns null when connection activity is switched off, no state is known, the status has no
// chip, or no spec comes back. Callers must handle that.
QWidget* TerminalScreenState::_daemonLeaseChip(std::function<void()> onTap) {
  if (!container_ || !container_->state(settingsProvider).showConnectionActivity) return nullptr;
  if (!_daemonLeaseState || !_shouldShowDaemonLeaseChip()) return nullptr;
  const qint64 remaining = _daemonLeaseState->currentRemainingMs(Clock::current().wallMillis());
  const std::optional<DaemonLeaseChipSpec> spec = daemonLeaseChipSpec(
      _daemonLeaseState->status, remaining,
      dlString(*container_, QStringLiteral("recoveringPaneLock"), QStringLiteral("Recovering work item lock")));
  if (!spec) return nullptr;
  const ThemeData& theme = container_->read(appThemeProvider);
  // An accent of 0 means the spec names no colour of its own, so the theme's primary is used.
  const QColor color = spec->accent ? QColor::fromRgba(spec->accent) : theme.colors.primary;
  TerminalChromeChip* chip = makeContextChip(spec->icon, spec->label, color, std::move(onTap), spec->tooltip);
  // Records what is being drawn, so that the ticker and the state setter ask for new rows only
  // once the text differs.
  if (chromeSheets_) chromeSheets_->shownLeaseChip = _daemonLeaseChipText();
  chip->setObjectName(QStringLiteral("rail-work-item-lock"));
  chip->setAccessibleName(spec->tooltip);
  chip->applyTheme(theme);
  return chip;
}

// Builds a state on the client's side for steps the daemon has not reported. Pane and lease id
// come from the argument, then the remembered lease, then the last state: with no argument, a
// remembered L2 wins over L1 in the last state. Owner fields skip the middle step.
DaemonLeaseState TerminalScreenState::_localLeaseState(const QString& status, const std::optional<QString>& paneId,
                                                      const QString& reason, const std::optional<QString>& leaseId,
                                                      const std::optional<QString>& ownerAccountId,
                                                      const std::optional<QString>& ownerDeviceId,
                                                      const std::optional<QString>& ownerUsername) const {
  const DaemonLeaseState current = _daemonLeaseState.value_or(DaemonLeaseState{});
  DaemonLeaseState s;
  s.status = status;
  s.reason = reason;
  s.paneId = paneId.value_or(_viewportLeasePaneId.value_or(current.paneId));
  s.leaseId = leaseId.value_or(_viewportLeaseId.value_or(current.leaseId));
  s.viewportId = current.viewportId;
  // A missing or zero timeout becomes 5000 ms. Remaining time falls back only when there is no
  // state at all, so a known 0 stays 0.
  s.timeoutMs = current.timeoutMs > 0 ? current.timeoutMs : 5000;
  s.remainingMs = _daemonLeaseState ? current.remainingMs : 5000;
  s.ownerAccountId = ownerAccountId.value_or(current.ownerAccountId);
  s.ownerDeviceId = ownerDeviceId.value_or(current.ownerDeviceId);
  s.ownerUsername = ownerUsername.value_or(current.ownerUsername);
  s.receivedAtMs = Clock::current().wallMillis();
  return s;
}

// Only forgets the remembered lease. Nothing is sent to the daemon, and _daemonLeaseState keeps
// its value.
void TerminalScreenState::_stopViewportLeaseHeartbeat() {
  _viewportLeasePaneId.reset();
  _viewportLeaseId.reset();
  _viewportLeaseCols.reset();
  _viewportLeaseRows.reset();
}

void TerminalScreenState::_rememberViewportLease(const QString& paneId, int cols, int rows, const std::optional<QString>& leaseId) {
  if (!_refUsable() || cols <= 0 || rows <= 0) return;
  _viewportLeasePaneId = paneId;
  _viewportLeaseCols = cols;
  _viewportLeaseRows = rows;
  // A call without an id updates pane and size but does not erase an id learned earlier.
  if (leaseId) _viewportLeaseId = leaseId;
  _debugResize(QStringLiteral("viewport_lease_remembered"), Json{{"paneId", json::toStd(paneId)}, {"cols", cols}, {"rows", rows}});
}

// Moves the state from releasing to released or release_uncertain, depending on the daemon's
// answer. allowRef permits falling back to the attached pane when no lease is remembered.
QCoro::Task<void> TerminalScreenState::_releaseViewportLease(QString reason, bool allowRef) {
  if (_hostOwnsGeometry) co_return;
  std::optional<QString> pane = _viewportLeasePaneId;
  if (!pane && allowRef) pane = _attachedPaneId();
  // Pane and id are held in locals because the members can change during the await and are cleared
  // before the final state is built.
  const std::optional<QString> leaseId = _viewportLeaseId;
  _lastScheduledViewportFitKey.reset();
  _cancelReflow();
  if (!pane) {
    _stopViewportLeaseHeartbeat();
    co_return;
  }
  _setDaemonLeaseState(_localLeaseState(QStringLiteral("releasing"), pane, reason, leaseId));
  std::shared_ptr<DaemonClient> client = _daemonClientForDispose;
  if (!client) co_return;
  DaemonClient::ReleaseOptions options;
  options.leaseId = leaseId;
  // The screen may be destroyed while the call is pending. The token is tested before _disposed,
  // so no member is read once the object is gone.
  const AliveToken alive = alive_.token();
  auto task = client->releaseViewport(pane, reason, options);
  const bool ok = co_await std::move(task);
  if (!alive || _disposed) co_return;
  if (ok) {
    // Forgotten only on success; after a failure the pane and id stay, so a later release can
    // still name them.
    _stopViewportLeaseHeartbeat();
    _setDaemonLeaseState(_localLeaseState(QStringLiteral("released"), pane, reason, leaseId));
  } else {
    _setDaemonLeaseState(_localLeaseState(QStringLiteral("release_uncertain"), pane, reason, leaseId));
  }
}

// Both sides must hold a value, so having no pane never matches having no block.
bool TerminalScreenState::_isPaneDesktopTakeoverBlocked(const std::optional<QString>& paneId) const {
  return paneId && _desktopTakeoverBlockedPaneId && *paneId == *_desktopTakeoverBlockedPaneId;
}
bool TerminalScreenState::_isCurrentPaneDesktopTakeoverBlocked() const { return _isPaneDesktopTakeoverBlocked(_attachedPaneId()); }
bool TerminalScreenState::_isPaneDesktopTakeoverReclaiming(const std::optional<QString>& paneId) const {
  return paneId && _desktopTakeoverReclaimPaneId && *paneId == *_desktopTakeoverReclaimPaneId;
}
bool TerminalScreenState::_isCurrentPaneDesktopTakeoverReclaiming() const {
  return _isPaneDesktopTakeoverReclaiming(_attachedPaneId());
}

// Uses the pane named in the state, or the attached one if that is empty. It also ends a reclaim
// in progress, so a fresh take-over can be taken back again.
void TerminalScreenState::_blockPaneForDesktopTakeover(const DaemonLeaseState& state) {
  const std::optional<QString> pane = !state.paneId.isEmpty() ? std::optional<QString>(state.paneId) : _attachedPaneId();
  if (!pane) return;
  _desktopTakeoverBlockedPaneId = pane;
  _desktopTakeoverReclaimPaneId.reset();
  _desktopTakeoverLeaseState = state;
  _desktopTakeoverReclaiming = false;
  _staleGeometryRepair = false;
  _forceNextViewportFit = false;
  // Both timers stop here so that a fit queued before the take-over does not fire on the blocked
  // pane.
  if (_viewportFitTimer) _viewportFitTimer->stop();
  if (_viewportFitRetryTimer) _viewportFitRetryTimer->stop();
  _lastScheduledViewportFitKey.reset();
  _stopViewportLeaseHeartbeat();
  _cancelReflow();
  _diag(QStringLiteral("desktop_takeover_blocked"),
        Json{{"pane", json::toStd(*pane)}, {"lease", json::toStd(state.leaseId)}, {"viewport", json::toStd(state.viewportId)},
             {"reason", json::toStd(state.reason)}, {"owner", json::toStd(state.ownerUsername)}});
  if (mounted()) _rebuild();
}

void TerminalScreenState::_clearDesktopTakeoverBlock(const QString& reason) {
  if (!_desktopTakeoverBlockedPaneId) return;
  const QString pane = *_desktopTakeoverBlockedPaneId;
  _desktopTakeoverBlockedPaneId.reset();
  _desktopTakeoverReclaimPaneId.reset();
  _desktopTakeoverLeaseState.reset();
  _desktopTakeoverReclaiming = false;
  _diag(QStringLiteral("desktop_takeover_cleared"), Json{{"pane", json::toStd(pane)}, {"reason", json::toStd(reason)}});
  if (mounted()) _rebuild();
}

void TerminalScreenState::_clearDesktopTakeoverBlockForNavigation(const std::optional<QString>& paneId) {
  // A null pane also differs from the blocked one, so moving to no pane lifts the block too.
  if (_desktopTakeoverBlockedPaneId && paneId != _desktopTakeoverBlockedPaneId)
    _clearDesktopTakeoverBlock(QStringLiteral("navigate-away"));
}

void TerminalScreenState::_takeBackDesktopControl() {
  if (!_desktopTakeoverBlockedPaneId || _desktopTakeoverBlockedPaneId->isEmpty()) return;
  const QString pane = *_desktopTakeoverBlockedPaneId;
  // A repeated request for the same pane is ignored while the first is under way.
  if (_isPaneDesktopTakeoverReclaiming(pane)) return;
  const std::optional<QString> reason =
      _desktopTakeoverLeaseState ? std::optional<QString>(_desktopTakeoverLeaseState->reason) : std::nullopt;
  // When the policy wants a fresh lease for this reason, the old id is dropped before the new
  // request starts.
  if (LeaseTopologyPolicy::takingControlRequiresFreshLease(reason)) _stopViewportLeaseHeartbeat();
  _desktopTakeoverReclaimPaneId = pane;
  _attachReadyForFit = true;
  _forceNextViewportFit = true;
  _desktopTakeoverReclaiming = true;
  _lastScheduledViewportFitKey.reset();
  if (_refUsable() && _daemonClientForDispose) _daemonClientForDispose->noteControlRequested(pane);
  _diag(QStringLiteral("desktop_takeover_reclaim_requested"),
        Json{{"pane", json::toStd(pane)}, {"owner", json::toStd(_desktopTakeoverLeaseState ? _desktopTakeoverLeaseState->ownerUsername : QString())}});
  _paneContent->reset(QStringLiteral("takeover-reclaim"), false, pane);
  // Comes last, so the reconcile finds the reclaim and forced-fit flags already set.
  _requestViewportReconcile(QStringLiteral("desktop-take-back"));
}

}  // namespace wendrake
