#pragma once
// The state of one terminal screen. One object, its behaviour split by concern into
// files of their own (lifecycle, session start, presentation, frame gate, cadence,
// stage, viewport fit, leases, host geometry); every concern reads and writes the
// fields below. The later concerns (input routing, chrome) add their fields to the
// marked sections. Included only by the screen's own files and its tests.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/wall_geometry_phase.h"
#include "app/screens/terminal/pane_switch/attach_divergence_watchdog.h"
#include "app/screens/terminal/pane_switch/pane_content_controller.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_hooks.h"
#include "app/services/daemon/daemon_records.h"
#include "app/services/session/session_state.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/viewport_fit_backoff.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider_container.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/async/spawn.h"

namespace wendrake {

class DaemonClient;
struct NavigationHistoryEntry;
class WendrakeLocation;
enum class PaneSwitchOutcome;
struct PaneAddress;
struct ElsewherePendingGroup;
struct PaneSwitchIntent;
struct PaneSwitchTransportResult;
struct TerminalPanePreviewState;
struct TerminalPaneSwitchState;
class FrameGate;
class TerminalChromeSheets;
class TerminalStage;
class TerminalInputRouting;
class TerminalScrollSync;
class TerminalVirtualizedRender;
class ViewportFocusNotifier;
struct MachineState;
struct TmuxCursor;

// What the terminal view paints; replaced as a whole.
// What the last "content_arrived" line was written for: pane, size, length, latency, alternate screen.
struct TerminalContentLogKey {
  QString pane;
  int cols = 0;
  int rows = 0;
  qsizetype length = 0;
  qint64 latency = 0;
  bool alternateOn = false;
  bool operator==(const TerminalContentLogKey&) const = default;
};

struct TerminalViewData {
  QString content;
  qint64 latency = 0;
  int paneWidth = 80;
  int paneHeight = 24;
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = true;
  bool alternateOn = false;
  bool bracketedPasteOn = false;
  bool mouseReportingOn = false;
  std::optional<QString> scrollbackHistory;
  std::optional<QList<TerminalLinkCandidate>> linkCandidates;
  bool operator==(const TerminalViewData&) const = default;
  // A cached frame's text, cursor, screen, history and links; the size, latency and
  // the paste and mouse modes stay as they are.
  void showCachedFrame(const TerminalContent& frame);
};

// Same identity, or pairwise the same text, kind and segments.
bool sameTerminalLinkCandidates(const std::optional<QList<TerminalLinkCandidate>>& a,
                                const std::optional<QList<TerminalLinkCandidate>>& b);

// The paint that waits for its timer.
struct PendingTerminalPaint {
  QString content;
  qint64 latency = 0;
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = true;
  std::optional<bool> alternateOn;
  std::optional<bool> bracketedPasteOn;
  std::optional<bool> mouseReportingOn;
  std::optional<QString> paneId;
  std::optional<int> cols;
  std::optional<int> rows;
  bool fromCache = false;
  std::optional<TerminalFrameTransition> transition;
  // The paint's candidates; the links text keeps its own (shifted) copy apart.
  std::optional<QList<TerminalLinkCandidate>> linkCandidates;
};

// A frame kept back for a while: when the hold's timer fires, the frame is handed on
// unless it was cleared first. A frame held while the timer runs takes the held
// one's place and keeps the running deadline.
struct HeldTerminalFrame {
  std::optional<TerminalContent> frame;
  std::optional<QString> reason;

  bool timing() const { return timer_ && timer_->isActive(); }
  void hold(const TerminalContent& f, QString why, Millis delay,
            std::function<void(std::optional<TerminalContent>)> onTimeout);
  // Drops the held frame and stops the timer; says whether either was there.
  bool clear();

 private:
  std::unique_ptr<Timer> timer_;
  int serial_ = 0;
};

enum class ScrollModeSource { none, manual, tmux };
enum class DaemonAvailability { available, unavailable, unknown };

struct ResizeDebugThrottleState {
  qint64 lastEmittedMs = 0;
  int suppressed = 0;
};

// ---- What the concerns of the frame gate see of one frame ----
struct FrameGateInputs {
  bool resyncing = false;
  qint64 currentGen = 0;
  std::optional<QString> activePane;
  std::optional<QString> daemonExpected;
  std::optional<QString> awaitingTarget;
  std::optional<QString> showingPane;
  std::optional<QString> routeTarget;
  bool confirmedFrame = false;
  bool takeoverFrame = false;
};

// The drift key of a frame whose columns differ from the expected ones, unless it
// is the episode reported last; none when the columns agree or either is 0.
std::optional<QString> unleasedDriftEpisodeKey(int expectedCols, int expectedRows, const std::optional<QString>& lastKey,
                                               int frameCols, int frameRows, const QString& paneId);

class TerminalScreenState {
 public:
  TerminalScreenState(TerminalScreen& screen, TerminalScreenParams params);
  ~TerminalScreenState();
  TerminalScreenState(const TerminalScreenState&) = delete;
  TerminalScreenState& operator=(const TerminalScreenState&) = delete;

  // ==== Lifecycle (terminal_screen_lifecycle.cpp) ====
  void initialise(ProviderContainer& container);
  void firstFrameStart();
  void dispose();
  void didUpdateParams(const TerminalScreenParams& previous);
  void deactivate();
  void reactivate();
  void dependenciesChanged();
  void applicationStateChanged(int qtState);
  void windowMetricsChanged();
  bool _refUsable() const;
  bool mounted() const { return initialised_ && !_disposed; }
  bool _handleZoomHotkey(int key, Qt::KeyboardModifiers modifiers, bool keyDown);
  void _stuckRecovery();
  void _showTopSnackBar(const QString& text);
  void _rebuild();
  void _afterFrame(std::function<void()> fn);

  // ==== Session start (terminal_session_start.cpp) ====
  void _setupListeners();
  QCoro::Task<void> _startSessionAndPolling();
  std::optional<TerminalContent> _routeInitialContent() const;
  bool _canUseInitialSeed(const TerminalContent& frame) const;
  void _syncPaneContentToAttachedPane(const AttachAttached& attach, const QString& reason);
  void _armWarmHandoff();
  void _endWarmHandoff(const QString& reason);
  void _registerInitialPane();
  void _seedPlaceholderGeometry();
  static bool _isDaemonUnavailableError(const std::optional<QString>& error);
  DaemonAvailability _daemonAvailabilityForCurrentConnection() const;
  void _scheduleDaemonSetupAutoRetry(const SessionState& state);
  QCoro::Task<void> _retryDaemonTerminal(QString reason);
  bool _recoverAwaitingAttachDivergence();
  void _onAttachChanged(const std::optional<AttachState>& previous, const AttachState& next);
  void _onLeaseState(const DaemonLeaseState& state);
  bool _shouldResyncViewportScrollForLease(const std::optional<DaemonLeaseState>& previous,
                                           const DaemonLeaseState& next) const;
  // After the next frame the terminal view takes the keyboard again, unless the user
  // scrolls, types in the input sheet, another device holds the pane or the route is covered.
  void _refocusTerminalAfterAttach();

  // ==== Presentation and pane identity (terminal_presentation.cpp) ====
  void syncPresentation();
  bool isPresentationActive() const { return presentationActive_; }
  std::optional<bool> readRouteIsCurrent() const;
  std::optional<bool> readHostFocusedPane() const;
  // Whether the top pane of the desktop wall's focused slot is this screen's pane.
  bool _isWallFocusedPane() const;
  void onPresentationEnter();
  void onPresentationLeave();
  std::optional<AttachAttached> _attachedPaneAddress() const;
  std::optional<QString> _attachedPaneId() const;
  // The pane typed keys go to: the awaited pane while one is attaching, else the attached one.
  std::optional<QString> _inputTargetPaneId() const;
  std::optional<QString> _focusedPaneId() const;
  QString _currentPaneKey() const;
  std::optional<QString> _routeTargetPaneId() const;
  // The pane of the attach record, else of the machine cursor, with its session and
  // window; none while pane or session is unknown.
  std::optional<PaneAddress> _currentPaneAddress() const;
  std::optional<TmuxCursor> _cursor() const;
  void _publishViewportFocusToHub();
  void _schedulePaneViewSession(const QString& pane, const std::optional<QString>& session,
                                std::optional<int> window);
  void _beginPaneViewSession(const QString& key, const QString& node, const QString& pane,
                             const std::optional<QString>& session, std::optional<int> window);
  void _endPaneViewSession();
  void _pausePaneViewSession();
  void _resumePaneViewSession();
  void _openPaneViewPhase();
  void _sendPaneViewPhase(int phase);
  void _notePresentingPane();
  void _clearPresentingPane(bool allowRef = true);
  void _registerActiveTerminal();

  // ==== Frame intake (terminal_frame_gate.cpp) ====
  void _onPollingContent(const TerminalContent& frame, bool forceInitialViewportOnlyFrame = false,
                         bool forceUncertainFrame = false);
  bool _freezeReason(QString* reason) const;
  bool _shouldFreezeLiveContentForScroll() const;
  // The send-to-paint time of the input whose echo this frame may carry, after the paint.
  void _maybeLogPaintLatency();
  // ==== Frame rules and holds (terminal_frame_rules.cpp) ====
  int expectedCols() const;
  int expectedRows() const;
  bool inReflowWindow() const;
  bool _viewportLeaseMatches(const std::optional<QString>& paneId, int cols, int rows, int rowTolerance = 0) const;
  bool _contentMatchesViewportLease(const TerminalContent& frame) const;
  bool _contentMatchesDesiredDisplayGeometry(const TerminalContent& frame) const;
  QString _uncertainGeometryKeyFor(const TerminalContent& frame) const;
  void _debounceUncertainFrame(const TerminalContent& frame, const QString& reason);
  bool _shouldDiscardTimedOutUncertainFrame(const TerminalContent& frame) const;
  void _clearUncertainFrame(const QString& reason);
  void _holdInitialViewportOnlyFrame(const TerminalContent& frame);
  void _clearInitialViewportOnlyFrame(const QString& reason);
  void _handleInternalLeasePlaceholderLeak(const TerminalContent& frame);
  bool _shouldIgnoreBlankAfterPlaceholderLeak(const TerminalContent& frame);

  // ==== Paint cadence (terminal_frame_cadence.cpp) ====
  void _scheduleUpdate(PendingTerminalPaint paint);
  void _applyUpdate();
  Millis _frameIntervalForContent(const QString& text, const TerminalFrameTransition& transition) const;
  void _applyBufferedUpdate();
  // 100 ms later the view eases the cursor's row into view.
  void _scrollToCaret();
  void _applyScrollbackHistory(const std::optional<QString>& history);
  void _beginReflow(int cols, const QString& reason, std::optional<int> rows);
  void _setReflowTarget(int cols, int rows);
  bool _pendingFrameSettlesReflow() const;
  void _completeReflow(std::optional<int> cols);
  void _cancelReflow(bool preserveViewportFitRetry = false);
  void _clearPendingTerminalFrame();
  static bool _contentAlreadyIncludesScrollback(const TerminalContent& frame);
  void _setViewData(TerminalViewData next);
  const TerminalViewData& viewData() const { return _viewData.value(); }
  // The links text of the view's history and this text; after a quiet period, or at once.
  void _scheduleLinksTextUpdate(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates);
  void _setLinksTextNow(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                        const std::optional<QString>& history);

  // ==== Viewport fit (terminal_viewport_fit.cpp) ====
  void _scheduleViewportFit(bool force, double width, double height);
  QCoro::Task<void> _applyViewportFit(QString paneId, int cols, int rows);
  void _requestViewportReconcile(const QString& reason);
  void _scheduleViewportFitRetry(const QString& reason, bool free = false);
  static bool _isStaleGeometryViewportFitRetry(const QString& reason);
  void _noteAttachConfirmedForViewportFit();
  void _setDesiredDisplayGeometry(int cols, int rows, const QString& reason, bool applyToCurrentPreview = true);
  int _calculateRowsForViewport(double height) const;
  int _calculateTargetColsForWidth(double width) const;
  double _rowHeightForFit() const;
  std::optional<QString> _fitRefusalCause(const QString& reason) const;
  std::optional<std::pair<int, int>> _lastNegotiatedGeometry() const;
  // Remembered in the settings as the size the next start draws its placeholder at.
  void _rememberStartupGeometry(int cols, int rows);

  // ==== Leases and take-over (terminal_lease_state.cpp) ====
  void _setDaemonLeaseState(const DaemonLeaseState& state);
  DaemonLeaseState _localLeaseState(const QString& status, const std::optional<QString>& paneId,
                                    const QString& reason, const std::optional<QString>& leaseId = std::nullopt,
                                    const std::optional<QString>& ownerAccountId = std::nullopt,
                                    const std::optional<QString>& ownerDeviceId = std::nullopt,
                                    const std::optional<QString>& ownerUsername = std::nullopt) const;
  void _stopViewportLeaseHeartbeat();
  void _rememberViewportLease(const QString& paneId, int cols, int rows, const std::optional<QString>& leaseId);
  QCoro::Task<void> _releaseViewportLease(QString reason, bool allowRef = true);
  bool _isPaneDesktopTakeoverBlocked(const std::optional<QString>& paneId) const;
  bool _isCurrentPaneDesktopTakeoverBlocked() const;
  bool _isPaneDesktopTakeoverReclaiming(const std::optional<QString>& paneId) const;
  bool _isCurrentPaneDesktopTakeoverReclaiming() const;
  void _blockPaneForDesktopTakeover(const DaemonLeaseState& state);
  void _clearDesktopTakeoverBlock(const QString& reason);
  void _takeBackDesktopControl();
  void _clearDesktopTakeoverBlockForNavigation(const std::optional<QString>& paneId);
  // The 1 s countdown repaint of the lease chip; runs while a shown lease has time left.
  void _updateDaemonLeaseUiTicker();
  static bool _shouldResyncViewportScrollForLease(const std::optional<DaemonLeaseState>& previous,
                                                  const DaemonLeaseState& next, const std::optional<QString>& attachedPane);
  bool _shouldShowDaemonLeaseChip() const;
  // The rail's work-item lock chip, `onTap` its action; null when none is shown.
  QWidget* _daemonLeaseChip(std::function<void()> onTap);
  // The label and tooltip the chip would show now; empty when it shows none.
  QString _daemonLeaseChipText() const;

  // ==== Host geometry and diagnostics (terminal_host_geometry.cpp) ====
  void _adoptHostOwnedGeometry();
  bool _deferGuestCommitWhileBoxMoves(std::optional<double> stageHeight);
  std::optional<int> _jitterHeldLeaseRows(int cols, int rows) const;
  void _diag(const QString& event, const Json& ctx) const;
  void _debugResize(const QString& event, const Json& ctx);
  std::optional<Json> _sampleResizeDebug(const QString& event, const Json& ctx);

  // ==== Stage (terminal_stage.cpp) ====
  void _buildStage();
  void _renderStage();
  void _onStageLayout(QSize size);
  // Gives the terminal view the keyboard when this screen is the one the user sees
  // and nothing (the composer, a dialog) is over it; now and once more after the frame.
  void _takeKeyboardFocus();
  bool _keysReachPane() const;
  // The compose chip and the scroll button float over the view's bottom-right
  // corner; while the cursor's row is under them they move up above it.
  void _placeFloatingControls();
  // A pane shorter than the stage sits at its bottom; with the input sheet open the
  // view is cut to the rows that fit and pinned to the top (terminal_scroll_sync.cpp).
  void _bottomAnchorTerminalSurface();
  bool floatingPlacementQueued_ = false;
  // The attached pane has left its machine's tree (closed, or its tmux server died):
  // the stage says so and keys are not sent. Judged on every machine change.
  void _judgePaneEnded();
  bool _paneEnded() const { return _endedPaneId.has_value(); }
  // The compose chip leaves the stage; the header offers the composer instead.
  bool _composeInHeader() const;

  // ---------------------------------------------------------------- fields
  TerminalScreen& screen_;
  TerminalScreenParams params_;
  ProviderContainer* container_ = nullptr;
  TerminalScreenHooks hooks_;
  AliveFlag alive_;
  bool initialised_ = false;
  bool started_ = false;

  // Lifecycle
  bool _disposed = false;
  bool _deactivated = false;
  bool _appInForeground = true;
  bool presentationActive_ = true;  // true before the first decision
  bool presentationDecided_ = false;
  std::unique_ptr<PaneContentController> _paneContent;
  std::shared_ptr<DaemonClient> _daemonClientForDispose;
  ViewportFocusNotifier* _viewportFocusNotifierForDispose = nullptr;
  // Keeps the auto-dispose focus holder alive while the screen lives (and until the
  // deferred clear of its disposal has run).
  std::shared_ptr<ProviderSubscription> viewportFocusKeep_;
  AttachDivergenceWatchdog _attachDivergence;
  std::unique_ptr<Timer> _metricsSettleTimer;
  std::unique_ptr<QObject> zoomFilter_;
  std::vector<ProviderSubscription> providerSubs_;
  std::vector<Subscription> streamSubs_;
  Subscription paneContentSub_;
  Subscription hostGeometrySub_;
  ValueHolder<TerminalViewData> _viewData;
  ValueHolder<double> _lineHeight{20.0};
  ValueHolder<QList<TerminalImageRef>> _terminalImages{QList<TerminalImageRef>{}};
  double _zoomScale = 1.0;

  // Session start
  bool _startingSession = false;
  bool _attachReadyForFit = false;
  std::unique_ptr<Timer> _daemonSetupRetryTimer;
  int _daemonSetupRetryAttempt = 0;
  bool _warmHandoffActive = false;
  std::unique_ptr<Timer> _warmHandoffTimer;
  std::optional<AttachState> lastAttach_;
  std::optional<qint64> lastAttachGeneration_;

  // Presentation
  std::optional<QString> _lastViewportFocusKey;
  std::optional<QString> _paneViewKey;
  std::optional<QString> _paneViewNode;
  std::optional<QString> _paneViewPaneId;
  std::optional<QString> _paneViewSessionName;
  std::optional<int> _paneViewWindowIndex;
  bool _paneViewPaused = false;
  std::optional<QString> _pendingPaneViewKey;
  std::unique_ptr<Timer> _paneViewScheduleTimer;
  std::unique_ptr<Timer> _paneViewHeartbeatTimer;
  bool activeTerminalRegistered_ = false;

  // Frame intake
  qint64 _lastContentArrivalMs = 0;
  std::optional<TerminalContentLogKey> _lastContentLogKey;
  qint64 _lastContentLogMs = 0;
  qint64 _lastFrameFrozenLogMs = 0;
  TerminalMode _terminalMode = TerminalMode::normal;
  ScrollModeSource _scrollModeSource = ScrollModeSource::none;
  qint64 _inputScrollGuardUntilMs = 0;
  std::unique_ptr<FrameGate> gate_;

  // Frame rules and holds
  HeldTerminalFrame _uncertainHold;
  std::optional<QString> _acceptedUncertainGeometryKey;
  HeldTerminalFrame _viewportOnlyHold;
  std::optional<QString> _lastUnleasedDriftKey;
  std::optional<QString> _placeholderLeakPaneId;
  qint64 _ignoreBlankUntilMs = 0;
  qint64 _lastPlaceholderLeakMs = 0;

  // Cadence
  bool _updatePending = false;
  std::unique_ptr<Timer> _updateTimer;
  PendingTerminalPaint _pending;
  std::optional<QString> _pendingScrollbackHistory;
  bool _hasPendingScrollbackHistory = false;
  qint64 _lastScheduleMs = 0;
  qint64 _lastApplyAtMs = 0;  // the epoch
  qint64 _transientHoldSinceMs = 0;
  bool _hasPaintedContent = false;
  std::unique_ptr<Timer> _scrollToCaretTimer;
  std::optional<PendingTerminalPaint> _buffered;
  std::optional<QString> _bufferedScrollbackHistory;
  bool _hasBufferedScrollback = false;
  std::optional<QString> _viewContentSourcePaneId;
  std::optional<int> _viewContentSourceCols;
  std::optional<int> _viewContentSourceRows;
  bool _reflowing = false;
  std::optional<int> _reflowTargetCols;
  std::optional<int> _reflowTargetRows;
  qint64 _reflowStartedMs = 0;
  std::unique_ptr<Timer> _reflowTimer;

  // Viewport fit
  std::unique_ptr<Timer> _viewportFitTimer;
  bool _viewportFitInFlight = false;
  std::optional<QString> _viewportFitInFlightPaneId;
  std::optional<int> _viewportFitInFlightCols;
  std::optional<int> _viewportFitInFlightRows;
  ViewportFitBackoff _viewportFitBackoff;
  std::unique_ptr<Timer> _viewportFitRetryTimer;
  std::optional<QString> _lastScheduledViewportFitKey;
  bool _forceNextViewportFit = false;
  bool _staleGeometryRepair = false;
  bool _desktopTakeoverReclaiming = false;
  bool _viewportFitPendingAttach = false;
  RefusedViewportFitLatch _refusedViewportFitLatch;
  std::optional<int> _desiredDisplayCols;
  std::optional<int> _desiredDisplayRows;
  int _rowsFromBottom = 0;
  bool _terminalInputSheetOpen = false;  // the input sheet stays closed for now

  // Leases
  std::optional<DaemonLeaseState> _daemonLeaseState;
  std::unique_ptr<Timer> _daemonLeaseUiTicker;
  std::optional<QString> _viewportLeasePaneId;
  std::optional<QString> _viewportLeaseId;
  std::optional<int> _viewportLeaseCols;
  std::optional<int> _viewportLeaseRows;
  std::optional<QString> _desktopTakeoverBlockedPaneId;
  std::optional<QString> _desktopTakeoverReclaimPaneId;
  std::optional<DaemonLeaseState> _desktopTakeoverLeaseState;

  // Host geometry and diagnostics
  bool _hostOwnsGeometry = false;
  WallGeometryPhase _hostGeometryPhase = WallGeometryPhase::applied;
  qint64 _hostGeometryGeneration = 0;
  std::optional<int> _hostGeometryCols;
  std::optional<int> _hostGeometryRows;
  bool _hostMeasuresGuestRows = false;
  // The leased size last asked again of a pane that showed nothing yet.
  std::optional<QString> _hostFitReaskedFor;
  bool hostScopeFound_ = false;
  std::optional<QSize> _stageSize;
  std::optional<double> _lastGuestBoxHeight;
  std::unique_ptr<Timer> _guestBoxSettleTimer;
  std::optional<QString> _lastHostGuestRowsKey;
  std::optional<QString> _lastUnmeasurableBoxKey;
  std::optional<QString> _lastInputChromeHoldKey;
  std::map<QString, ResizeDebugThrottleState> _resizeDebugThrottle;

  // Stage
  TerminalStage* stage_ = nullptr;
  // The attached pane last listed in its machine's tree, and the pane that has ended.
  std::optional<QString> _paneSeenInTree;
  std::optional<QString> _endedPaneId;

  // ---- [screen-frames] fields go here ----
  // Attention recorder, input overflow, settings, network and the initial pane
  // (terminal_frame_listeners.h).
  std::unique_ptr<class TerminalFrameListeners> frameListeners_;
  // The keys row and its coach for full-screen programs (terminal_frame_keys_reveal.h).
  std::unique_ptr<class TerminalFrameKeysReveal> keysReveal_;
  qint64 _lastPaintLatencyLogMs = 0;
  // The links decoration deferred while the wheel scrolls the pane (terminal_frame_decoration.h).
  std::unique_ptr<class TerminalFrameDecoration> decoration_;
  void _deferInteractiveTerminalDecoration();
  // The stage-layout note and the box-jitter probe (terminal_frame_layout_probe.h).
  std::unique_ptr<class TerminalFrameLayoutProbe> layoutProbe_;

  // ---- [screen-input] fields go here ----
  // Keys, clicks, pastes and text selection (terminal_input_routing.h).
  std::unique_ptr<TerminalInputRouting> inputRouting_;
  TerminalInputRouting& inputRouting() { return *inputRouting_; }
  // Scroll anchors, the viewport-scroll sync and remote wheel (terminal_scroll_sync.h).
  std::unique_ptr<TerminalScrollSync> scrollSync_;
  TerminalScrollSync& scrollSync() { return *scrollSync_; }
  const TerminalScrollSync& scrollSync() const { return *scrollSync_; }
  // Virtualised scrollback slices and the local surface (terminal_virtualized_render.h).
  std::unique_ptr<TerminalVirtualizedRender> virtualizedRender_;
  TerminalVirtualizedRender& virtualizedRender() { return *virtualizedRender_; }
  // Commit path, upload gate, voice submits and drafts (terminal_input_commit.h);
  // the input sheet (terminal_input_sheet.h). Built in initialise, gone with the state.
  std::unique_ptr<class TerminalInputCommit> inputCommit_;
  std::unique_ptr<class TerminalInputSheet> inputSheet_;
  // The upload gate of keystrokes, special keys, clicks and pastes: while an upload
  // of the pane runs, the event joins its held input buffer and true is returned.
  bool _bufferInputBehindBarrier(const struct PaneInputEvent& event, const std::optional<QString>& paneId,
                                 const QString& paneKey);
  // ---- [screen-chrome] fields go here ----
  // The context rail, the upload sheet with its surface guard, and the control sheet.
  std::unique_ptr<TerminalChromeSheets> chromeSheets_;
  // Header, link indicators (terminal_header_chrome.h); links, paths, files and
  // downloads (terminal_file_actions.h).
  std::unique_ptr<class TerminalHeaderChrome> headerChrome_;
  std::unique_ptr<class TerminalFileActions> fileActions_;
  // The pending-elsewhere dock at the stage's bottom-left corner (pending_elsewhere_dock.h).
  std::unique_ptr<class TerminalPendingDockBinding> pendingDock_;
  // Pane previews and blank recovery (terminal_pane_previews.cpp).
  std::unique_ptr<TerminalPanePreviewState> previews_;
  QString _paneCacheKey(const QString& connectionId, const QString& paneId) const;
  void _rememberPaneContent(const TerminalContent& frame);
  static TerminalContent _truncatePaneCacheContent(const TerminalContent& frame);
  std::optional<TerminalContent> _cachedContentForPane(const QString& connectionId, const QString& paneId);
  TerminalContent _sanitizePlaceholderScrollback(const TerminalContent& frame, const QString& reason);
  bool _canShowPreloadedPreview(const std::optional<TerminalContent>& frame, const QString& reason, int targetCols,
                                int targetRows);
  void _primeViewFromPreloader(const QString& paneId);
  void _markCachedContentPreview(const TerminalContent& frame);
  void _scheduleBlankRecovery(const QString& reason);
  QCoro::Task<void> _recoverBlankTerminal(QString reason);
  void _keepStablePreviewWhileFitWaits(const QString& event, const std::optional<QString>& loggedPane);
  int _stablePreviewPaneWidth() const;
  int _stablePreviewPaneHeight() const;
  void _showInitialRoutePreview();
  // Pane switching (terminal_pane_switching.cpp).
  std::unique_ptr<TerminalPaneSwitchState> switching_;
  qint64 _navGeneration() const;
  bool _navContinuationStale(qint64 generation) const;
  void _resetForNewPane(const std::optional<QString>& paneId, const QString& cause,
                        std::optional<TerminalContent> preloadedContent = std::nullopt);
  void _rememberVisiblePaneBeforeNavigation();
  QCoro::Task<void> _flushAsrBeforePaneSwitch();
  QCoro::Task<void> _selectPane(QString paneId, QString via);
  QCoro::Task<void> _selectPaneAddress(QString paneId, QString sessionName, QString via, int windowIndex);
  QCoro::Task<void> _selectSession(QString sessionName);
  QCoro::Task<void> _selectWindow(QString sessionName, int windowIndex);
  void _diagSwitchDropped(PaneSwitchOutcome outcome, const QString& kind, const QString& paneId, const QString& via);
  void _beginPaneSwitch(const PaneSwitchIntent& intent);
  void _presentPaneSuccess(const PaneSwitchIntent& intent);
  void _presentPaneFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePaneId,
                           const PaneSwitchTransportResult& transport);
  void _saveRouteState();
  void _recordCurrentNavigationLocation(const QString& source);
  // Navigation history and location links (terminal_navigation_links.cpp).
  QCoro::Task<void> _openNavigationLocation(WendrakeLocation location);
  QCoro::Task<void> _openNavigationHistoryEntry(NavigationHistoryEntry entry);
  QCoro::Task<void> _openTerminalSessionLocation(QString connectionId, QString sessionName);
  QCoro::Task<void> _openTerminalPaneAddress(PaneAddress address);
  QCoro::Task<void> _switchToPane(QString connectionId, std::optional<QString> sessionName,
                                  std::optional<QString> paneId, std::optional<int> windowIndex,
                                  std::optional<TerminalContent> initialContent);
  QCoro::Task<void> _navigateToPendingGroup(ElsewherePendingGroup group);
  QCoro::Task<void> _showNavigationHistoryMenu(QWidget* anchor);
  void _showSessionSelector();
};

}  // namespace wendrake
