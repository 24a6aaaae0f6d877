// The stage's widgets and how the state renders into them.
#include "app/screens/terminal/terminal_stage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/providers/auth_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/screens/terminal/session_readiness_overlay.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/auth/auth_state.h"
#include "app/utils/user_facing_error.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage_frame.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"

namespace wendrake {

TerminalStage::TerminalStage(QWidget* parent, std::function<void(QSize)> onLayout)
    : QWidget(parent), onLayout_(std::move(onLayout)) {
  setObjectName(QStringLiteral("terminal-stage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(3, 3, 3, 3);
  column->setSpacing(0);
  view_ = new AnsiTextView(this);
  view_->setObjectName(QStringLiteral("terminal-view"));
  column->addWidget(view_, 1);
  retryBanner_ = new QLabel(this);
  retryBanner_->setObjectName(QStringLiteral("terminal-retry-banner"));
  retryBanner_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,217); color: white; border: 1px solid #EF4444; border-radius: 6px; padding: 6px;"));
  retryBanner_->hide();
  column->addWidget(retryBanner_);
  takeoverBanner_ = new QWidget(this);
  takeoverBanner_->setObjectName(QStringLiteral("terminal-takeover-banner"));
  auto* row = new QHBoxLayout(takeoverBanner_);
  takeoverLabel_ = new QLabel(takeoverBanner_);
  takeControl_ = new QPushButton(takeoverBanner_);
  takeControl_->setObjectName(QStringLiteral("terminal-take-control"));
  row->addWidget(takeoverLabel_, 1);
  row->addWidget(takeControl_);
  takeoverBanner_->hide();
  column->addWidget(takeoverBanner_);
}

void TerminalStage::scrollToBottom() { view_->scrollToBottom(); }

void TerminalStage::setReadinessOverlay(SessionReadinessOverlay* overlay) {
  delete readiness_;
  readiness_ = overlay;
  if (!readiness_) return;
  readiness_->setParent(this);
  readiness_->setGeometry(view_->geometry());
  readiness_->raise();
}

void TerminalStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (readiness_) readiness_->setGeometry(view_->geometry());
  if (onLayout_) onLayout_(view_->size());
}

void TerminalScreenState::_buildStage() {
  auto* layout = new QVBoxLayout(&screen_);
  layout->setContentsMargins(0, 0, 0, 0);
  stage_ = new TerminalStage(&screen_, [this](QSize size) { _onStageLayout(size); });
  layout->addWidget(stage_);
  if (container_) stage_->setReadinessOverlay(new SessionReadinessOverlay(*container_, stage_));
  (void)new TerminalStageFrame(stage_);
  chromeSheets_ = std::make_unique<TerminalChromeSheets>(*this);
  chromeSheets_->mount(*layout);
  QObject::connect(stage_->takeControlButton(), &QPushButton::clicked, &screen_, [this] { _takeBackDesktopControl(); });
  _renderStage();
}

void TerminalScreenState::_onStageLayout(QSize size) {
  _stageSize = size;
  _afterFrame([this, size, alive = alive_.token()] {
    if (!alive || !_refUsable()) return;
    if (_isCurrentPaneDesktopTakeoverBlocked() && !_isCurrentPaneDesktopTakeoverReclaiming()) return;
    _scheduleViewportFit(_forceNextViewportFit, size.width(), size.height());
  });
}

void TerminalScreenState::_renderStage() {
  if (!stage_) return;
  const TerminalViewData& v = viewData();
  const bool blocked = _isCurrentPaneDesktopTakeoverBlocked();
  AnsiTextViewInputs in = stage_->view()->inputs();
  in.text = v.content;
  in.cols = v.paneWidth;
  in.rows = v.paneHeight;
  in.cursorX = v.cursorX;
  in.cursorY = v.cursorY;
  in.cursorVisible = v.cursorVisible;
  in.alternateOn = v.alternateOn;
  in.mouseReportingOn = v.mouseReportingOn;
  in.scrollbackHistory = v.scrollbackHistory;
  in.linkCandidates = v.linkCandidates;
  in.latencyMs = static_cast<int>(v.latency);
  in.mode = _terminalMode;
  in.rowHeightNotifier = &_lineHeight;
  in.visibleImages = &_terminalImages;
  in.connectionId = params_.connectionId;
  in.onTailFollowAnimatingChanged = [this](bool animating) { scrollSync_->handleTailFollowAnimatingChanged(animating); };
  in.preferLocalScrollbackScroll = scrollSync_->prefersLocalScrollbackForView(v);
  in.preferRemotePaneScroll = scrollSync_->appOwnsScrollForView(v);
  {
    // The local surface the view scrolls by itself, while it spans enough lines.
    const std::optional<QString> pane = _attachedPaneId();
    const auto& surface = virtualizedRender_->renderedSurface;
    const bool local = scrollSync_->isCurrentVirtualizedNormalScreen() && surface && pane &&
                       virtualizedRender_->renderedSurfacePaneId == pane;
    in.virtualizedLocalSurfaceCanScroll =
        local && TerminalVirtualizedRender::localSurfaceCanScroll(*surface, v.paneHeight);
    in.virtualizedFirstLine = local ? std::optional<int>(surface->firstLine) : std::nullopt;
    in.virtualizedBottomLine = local ? std::optional<int>(surface->bottomLine) : std::nullopt;
    in.virtualizedRowsFromBottom = local ? std::optional<int>(_rowsFromBottom) : std::nullopt;
  }
  // While another device holds the pane, the view takes no keys and no clicks.
  if (blocked) {
    in.onKeyInput = nullptr;
    in.onPaneClick = nullptr;
    in.onRemoteScroll = nullptr;
    in.onVirtualizedScroll = nullptr;
  } else {
    in.onKeyInput = [this](const KeyInputEvent& e) {
      if (_isCurrentPaneDesktopTakeoverBlocked()) return;
      if (hooks_.handleKeyInput) hooks_.handleKeyInput(*this, e);
    };
    in.onPaneClick = [this](int col, int row) {
      spawn(inputRouting_->handlePaneClick(col, row), "terminal.input.click");
    };
    in.onRemoteScroll = [this](int lines, int col, int row) {
      spawn(scrollSync_->handleRemoteScroll(lines, col, row), "terminal.scroll.remote");
    };
    in.onVirtualizedScroll = [this](int lines) { virtualizedRender_->handleVirtualizedScroll(lines); };
    in.onVirtualizedLocalRowsFromBottomChanged = [this](int rows) {
      virtualizedRender_->handleLocalRowsFromBottomChanged(rows);
    };
  }
  if (fileActions_) {
    in.onOpenUrl = [this](const QString& url) { spawn(fileActions_->_openUrl(url), "terminal.open_url"); };
    in.onOpenPath = [this](const QString& p) { spawn(fileActions_->_openPathCandidate(p), "terminal.open_path"); };
    in.resolvePath = [this](const QString& p) { return fileActions_->resolveForView(p); };
  }
  stage_->view()->setInputs(std::move(in));
  if (container_) {
    const SessionState& s = container_->read(terminalPollingSessionPortProvider)->sessionState();
    const bool failed = !s.isSettingUp && s.setupError.has_value();
    stage_->retryBanner()->setVisible(failed);
    if (failed) stage_->retryBanner()->setText(humanizeError(s.setupError, QStringLiteral("Could not open the pane")));
    if (SessionReadinessOverlay* overlay = stage_->readinessOverlay()) {
      const AuthState& auth = container_->state(authProvider);
      SessionReadinessInputs readiness;
      readiness.session = s;
      readiness.hasContent = !v.content.trimmed().isEmpty();
      readiness.authStatus = auth.status;
      readiness.authError = auth.error;
      readiness.paneId = _attachedPaneId();
      readiness.connectionId = params_.connectionId;
      overlay->setInputs(std::move(readiness));
    }
  }
  stage_->takeoverBanner()->setVisible(blocked);
  if (blocked) {
    const bool reclaiming = _isCurrentPaneDesktopTakeoverReclaiming();
    stage_->takeoverLabel()->setText(reclaiming ? QStringLiteral("Taking control…") : QStringLiteral("Viewing only"));
    stage_->takeControlButton()->setText(reclaiming ? QStringLiteral("Taking…") : QStringLiteral("Take control"));
    stage_->takeControlButton()->setEnabled(!reclaiming);
  }
  if (headerChrome_) headerChrome_->build();
  if (auto* frame = static_cast<TerminalStageFrame*>(
          stage_->findChild<QWidget*>(QStringLiteral("terminal-stage-frame"), Qt::FindDirectChildrenOnly))) {
    QColor color = Qt::transparent;
    if (blocked && container_) {
      color = container_->read(appThemeProvider).colors.primary;
      color.setAlphaF(0.6f);
    } else if (_terminalMode == TerminalMode::scroll && !(headerChrome_ && headerChrome_->displayReconnecting_)) {
      color = QColor::fromRgba(kTerminalStageSelectionAmber);
    }
    // The rail's text-selection button names the mode the frame shows.
    if (frame->targetColor() != color && chromeSheets_) chromeSheets_->scheduleContextRows();
    frame->setTargetColor(color);
  }
}

}  // namespace wendrake
