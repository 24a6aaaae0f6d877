// Construction, initialisation, the first-frame start, the application and window
// hooks, the zoom keys and the ordered teardown of a terminal screen.
#include <QApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>

#include "app/providers/current_viewport_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_frame_gate.h"
#include "app/screens/terminal/terminal_frame_listeners.h"
#include "app/screens/terminal/terminal_frame_keys_reveal.h"
#include "app/screens/terminal/terminal_frame_decoration.h"
#include "app/screens/terminal/terminal_frame_layout_probe.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_input_composer.h"
#include "app/screens/terminal/pending_elsewhere_dock.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_pane_previews.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/desktop_clipboard_service.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

namespace terminal_lifecycle_detail {

// Every key event of the application passes the zoom handler of each live screen.
class ZoomKeyFilter final : public QObject {
 public:
  explicit ZoomKeyFilter(TerminalScreenState& state) : state_(state) { qApp->installEventFilter(this); }
  ~ZoomKeyFilter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
      // Only claim the override; the press zooms.
      return false;
    }
    return state_._handleZoomHotkey(key->key(), key->modifiers(), true);
  }

 private:
  TerminalScreenState& state_;
};

}  // namespace terminal_lifecycle_detail

// ---------------------------------------------------------------- widget

TerminalScreen::TerminalScreen(TerminalScreenParams params, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<TerminalScreenState>(*this, std::move(params))) {
  setObjectName(QStringLiteral("terminal-screen"));
  // A press on the screen's own chrome (header, link control, banners) stops here and
  // leaves the keyboard with the terminal, instead of passing up to whatever holds the
  // screen (the canvas would take it, and a sheet opened by the press would give it
  // back there).
  setFocusPolicy(Qt::ClickFocus);
}

TerminalScreen::~TerminalScreen() { state_->dispose(); }

const TerminalScreenParams& TerminalScreen::params() const { return state_->params_; }

void TerminalScreen::updateParams(TerminalScreenParams next) {
  TerminalScreenParams previous = state_->params_;
  // Targeting parameters never rebind the state; only the host focus is read again.
  state_->params_.hostFocused = next.hostFocused;
  state_->didUpdateParams(previous);
}

void TerminalScreen::deactivate() { state_->deactivate(); }
void TerminalScreen::reactivate() { state_->reactivate(); }

void TerminalScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!state_->initialised_) {
    if (ProviderContainer* c = ProviderScope::of(this)) state_->initialise(*c);
  } else {
    state_->dependenciesChanged();
  }
  // Opened or uncovered: what the user types next is for this pane.
  state_->_takeKeyboardFocus();
}

// Given the keyboard as a whole (a press on its chrome, a sheet or a page over it
// closed), the screen hands it on to its terminal.
void TerminalScreen::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (state_->initialised_) state_->_takeKeyboardFocus();
}

void TerminalScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (state_->initialised_) state_->dependenciesChanged();
}

void TerminalScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (state_->initialised_) state_->windowMetricsChanged();
}

// ---------------------------------------------------------------- state

TerminalScreenState::TerminalScreenState(TerminalScreen& screen, TerminalScreenParams params)
    : screen_(screen),
      params_(std::move(params)),
      _viewData(TerminalViewData{}),
      previews_(std::make_unique<TerminalPanePreviewState>()),
      switching_(std::make_unique<TerminalPaneSwitchState>(*this)) {
  inputRouting_ = std::make_unique<TerminalInputRouting>(*this);
  // A pasted image opens the upload sheet with that one file.
  inputRouting_->seams().showUploadSheet = [this](const QList<PastedFileSeed>& seeds) {
    if (!chromeSheets_) return;
    UploadSheetRequest request;
    for (const PastedFileSeed& f : seeds) request.initialFiles << UploadSheetSeedFile{f.name, f.bytes, f.path};
    chromeSheets_->_showUploadSheet(std::move(request));
  };
  scrollSync_ = std::make_unique<TerminalScrollSync>(*this);
  virtualizedRender_ = std::make_unique<TerminalVirtualizedRender>(*this);
  frameListeners_ = std::make_unique<TerminalFrameListeners>(*this);
  keysReveal_ = std::make_unique<TerminalFrameKeysReveal>(*this);
  layoutProbe_ = std::make_unique<TerminalFrameLayoutProbe>(*this);
  // Once the wheel rests, the links of what is on screen are found again.
  decoration_ = std::make_unique<TerminalFrameDecoration>([this] {
    if (!_refUsable()) return;
    _scheduleLinksTextUpdate(viewData().content, viewData().linkCandidates);
    _rebuild();
  });
}

TerminalScreenState::~TerminalScreenState() = default;

bool TerminalScreenState::_refUsable() const { return initialised_ && !_disposed && !_deactivated; }

void TerminalScreenState::_afterFrame(std::function<void()> fn) {
  QTimer::singleShot(0, &screen_, [fn = std::move(fn)] { fn(); });
}

void TerminalScreenState::_rebuild() {
  if (!stage_ || !mounted()) return;
  _renderStage();
  // Every build lays the stage out again, and the layout is what asks for a fit: a
  // reconcile, a retry or a take-back would otherwise wait for the next resize.
  if (_stageSize) _onStageLayout(*_stageSize);
}

void TerminalScreenState::_showTopSnackBar(const QString& text) {
  if (fileActions_) {
    fileActions_->_showTopSnackBar(text);
  } else {
    _diag(QStringLiteral("snack"), Json{{"text", json::toStd(text)}});
  }
}

void TerminalScreenState::initialise(ProviderContainer& container) {
  container_ = &container;
  hooks_ = container.read(terminalScreenHooksProvider);
  switching_->seams = container.read(terminalNavigationSeamsProvider);
  initialised_ = true;
  _daemonClientForDispose = container.read(daemonClientProvider);
  _seedPlaceholderGeometry();
  viewportFocusKeep_ = std::make_shared<ProviderSubscription>(
      container.listen(currentViewportFocusProvider, [](const ViewportFocus&) {}));
  _viewportFocusNotifierForDispose = &container.read(currentViewportFocusProvider);
  zoomFilter_ = std::make_unique<terminal_lifecycle_detail::ZoomKeyFilter>(*this);
  _paneContent = std::make_unique<PaneContentController>([this] { _stuckRecovery(); });
  paneContentSub_ = _paneContent->changes().listen([this](const PaneContentState&) {
    if (mounted()) _rebuild();
  });
  gate_ = std::make_unique<FrameGate>(*this);
  DesktopClipboardService& clipboard = DesktopClipboardService::instance();
  // The screen initialised last takes the pastes.
  clipboard.setPasteTextHandler([this, alive = alive_.token()](const QString& text) {
    if (alive) inputRouting_->handleDesktopPasteText(text);
  });
  clipboard.setPasteImageHandler([this, alive = alive_.token()](const QByteArray& bytes, const QString& mime) {
    if (alive) spawn(inputRouting_->handleDesktopPasteImage(bytes, mime), "terminal.input.paste_image");
  });
  fileActions_ = std::make_unique<TerminalFileActions>(*this);
  fileActions_->attach(container);
  _buildStage();
  headerChrome_ = std::make_unique<TerminalHeaderChrome>(*this);
  headerChrome_->attach(container);
  scrollSync_->init();
  inputCommit_ = std::make_unique<TerminalInputCommit>(*this);
  inputCommit_->_loadCommandDrafts();
  inputSheet_ = std::make_unique<TerminalInputSheet>(*this, *inputCommit_);
  inputSheet_->setComposerFactory(terminalInputComposerFactory(container));
  inputSheet_->handleUpload = [this](std::optional<QString> compositeId) {
    if (chromeSheets_) chromeSheets_->_handleUpload(compositeId);
  };
  inputSheet_->installOnStage(stage_);
  pendingDock_ = std::make_unique<TerminalPendingDockBinding>(*this);
  dependenciesChanged();
  _afterFrame([this, alive = alive_.token()] {
    if (alive) firstFrameStart();
  });
}

void TerminalScreenState::firstFrameStart() {
  if (!mounted() || started_) return;
  started_ = true;
  _setupListeners();
  spawn(_startSessionAndPolling(), "terminal.session_start");
  if (hooks_.updatePreloads) hooks_.updatePreloads();
  frameListeners_->listenAttentionAndOverflow();
  _registerInitialPane();
  inputCommit_->listenForScreen();
  _registerActiveTerminal();
}

void TerminalScreenState::dependenciesChanged() {
  if (!initialised_ || _disposed) return;
  syncPresentation();
  HostOwnsPaneGeometry* scope = HostOwnsPaneGeometry::maybeOf(screen_.parentWidget());
  if (scope && !hostScopeFound_) {
    hostGeometrySub_ = scope->changes().listen([this](const HostPaneGeometry&) { dependenciesChanged(); });
  }
  hostScopeFound_ = scope != nullptr;
  _hostOwnsGeometry = params_.hostManagedGeometry || scope;
  const HostPaneGeometry g = scope ? scope->geometry() : HostPaneGeometry{};
  _hostGeometryCols = scope ? std::optional<int>(g.cols) : std::nullopt;
  _hostGeometryRows = scope ? std::optional<int>(g.rows) : std::nullopt;
  _hostMeasuresGuestRows = scope && g.reportsGuestRows;
  const bool changed = g.phase != _hostGeometryPhase || g.generation != _hostGeometryGeneration;
  _hostGeometryPhase = g.phase;
  _hostGeometryGeneration = g.generation;
  if (changed && scope) {
    _afterFrame([this, alive = alive_.token()] {
      if (alive && _refUsable()) _adoptHostOwnedGeometry();
    });
  }
}

void TerminalScreenState::didUpdateParams(const TerminalScreenParams& previous) {
  if (previous.hostFocused == params_.hostFocused) return;
  syncPresentation();
  // The host made this the pane in front: what the user types next is for it.
  if (params_.hostFocused.value_or(false)) _takeKeyboardFocus();
}

void TerminalScreenState::deactivate() { _deactivated = true; }

void TerminalScreenState::reactivate() {
  _deactivated = false;
  if (_paneViewPaneId && !_paneViewPaused) _sendPaneViewPhase(0);
}

void TerminalScreenState::applicationStateChanged(int qtState) {
  if (!_refUsable()) return;
  const auto state = static_cast<Qt::ApplicationState>(qtState);
  _appInForeground = state != Qt::ApplicationSuspended;
  syncPresentation();
  if (state == Qt::ApplicationInactive) {
    _diag(QStringLiteral("viewport_release_suppressed"), Json{{"reason", "transient-inactive"}});
  } else if (state == Qt::ApplicationHidden) {
    _diag(QStringLiteral("viewport_release_suppressed"), Json{{"reason", "transient-hidden"}});
  } else if (state == Qt::ApplicationSuspended) {
    _diag(QStringLiteral("viewport_release_suppressed"), Json{{"reason", "desktop-paused"}});
  }
}

void TerminalScreenState::windowMetricsChanged() {
  if (!_refUsable()) return;
  if (_terminalInputSheetOpen) {
    _debugResize(QStringLiteral("metrics_change_suppressed_input_chrome"),
                 Json{{"paneId", json::toStd(_attachedPaneId().value_or(QString()))},
                      {"reason", "terminal-input-sheet-open"}});
    return;
  }
  _requestViewportReconcile(QStringLiteral("metrics-change"));
  if (!_metricsSettleTimer) _metricsSettleTimer = std::make_unique<Timer>();
  _metricsSettleTimer->start(Millis(350), [this] {
    if (!_refUsable()) return;
    // A user who scrolled back on the local history keeps the position.
    const std::optional<QString> pane = _attachedPaneId();
    if (scrollSync_->isCurrentVirtualizedNormalScreen() && pane &&
        (_rowsFromBottom > 0 || !scrollSync_->isPaneAttached(*pane))) {
      _debugResize(QStringLiteral("keyboard_scroll_bottom_suppressed_detached"),
                   Json{{"paneId", json::toStd(*pane)}, {"rowsFromBottom", _rowsFromBottom}});
      return;
    }
    if (_terminalMode != TerminalMode::scroll && stage_) stage_->scrollToBottom();
  });
}

bool TerminalScreenState::_handleZoomHotkey(int key, Qt::KeyboardModifiers modifiers, bool keyDown) {
  // Only the presented screen zooms, so N live tiles do not change the font N times.
  if (!keyDown || !(modifiers & Qt::ControlModifier) || !stage_ || !_refUsable() || !isPresentationActive()) {
    return false;
  }
  int steps = 0;
  if (key == Qt::Key_Minus) steps = -1;
  if (key == Qt::Key_Equal || key == Qt::Key_Plus) steps = 1;
  if (steps == 0) return false;
  if (hooks_.zoomBy) hooks_.zoomBy(steps);
  return true;
}

void TerminalScreenState::_stuckRecovery() {
  if (_recoverAwaitingAttachDivergence()) return;
  _requestViewportReconcile(QStringLiteral("stuck-watchdog"));
  spawn(_recoverBlankTerminal(QStringLiteral("stuck-watchdog")), "terminal.blank_recovery");
}

void TerminalScreenState::dispose() {
  if (_disposed || !initialised_) {
    _disposed = true;
    return;
  }
  _disposed = true;
  zoomFilter_.reset();
  if (inputSheet_) inputSheet_->dispose();
  pendingDock_.reset();
  if (inputCommit_) inputCommit_->flushDraftWrites();
  {
    ViewportFocusNotifier* focus = _viewportFocusNotifierForDispose;
    _viewportFocusNotifierForDispose = nullptr;
    const bool owned = activeTerminalRegistered_;
    activeTerminalRegistered_ = false;
    auto clearActive = owned ? hooks_.clearActiveTerminalIfOwner : nullptr;
    // Shared holders change after the frame: their watchers may be rebuilding now.
    // The subscription travels along, keeping the holder until the clear has run; a
    // microtask runs before the container of a closing scope goes.
    std::shared_ptr<ProviderSubscription> keep = std::move(viewportFocusKeep_);
    scheduleMicrotask([focus, keep] {
      if (focus) focus->clear();
    });
    if (clearActive) clearActive(*this);
  }
  _viewportFitTimer.reset();
  _viewportFitRetryTimer.reset();
  _daemonLeaseUiTicker.reset();
  if (fileActions_) fileActions_->dispose();
  if (headerChrome_) headerChrome_->dispose();
  DesktopClipboardService& clipboard = DesktopClipboardService::instance();
  clipboard.setPasteTextHandler(nullptr);
  clipboard.setPasteImageHandler(nullptr);
  _metricsSettleTimer.reset();
  scrollSync_->dispose();
  _paneViewScheduleTimer.reset();
  _endPaneViewSession();
  _clearPresentingPane(false);
  _updateTimer.reset();
  spawn(_releaseViewportLease(QStringLiteral("terminal-dispose"), false), "terminal.release");
  _stopViewportLeaseHeartbeat();
  _warmHandoffTimer.reset();
  _daemonSetupRetryTimer.reset();
  _reflowTimer.reset();
  decoration_->clear();
  _guestBoxSettleTimer.reset();
  previews_->blankRecoveryTimer.reset();
  _clearUncertainFrame(QStringLiteral("terminal-dispose"));
  _clearInitialViewportOnlyFrame(QStringLiteral("terminal-dispose"));
  paneContentSub_.cancel();
  if (chromeSheets_) chromeSheets_->dispose();
  if (_paneContent) _paneContent->dispose();
  streamSubs_.clear();
  providerSubs_.clear();
  frameListeners_->dispose();
  hostGeometrySub_.cancel();
  presentationActive_ = false;
}

}  // namespace wendrake
