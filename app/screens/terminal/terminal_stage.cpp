// The stage's widgets and how the state renders into them.
#include "app/screens/terminal/terminal_stage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/screens/terminal/components/ansi_text_view.h"
#include "app/screens/terminal/terminal_screen_state.h"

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

void TerminalStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onLayout_) onLayout_(view_->size());
}

void TerminalScreenState::_buildStage() {
  auto* layout = new QVBoxLayout(&screen_);
  layout->setContentsMargins(0, 0, 0, 0);
  stage_ = new TerminalStage(&screen_, [this](QSize size) { _onStageLayout(size); });
  layout->addWidget(stage_);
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
    in.onPaneClick = [](int, int) {};
  }
  stage_->view()->setInputs(std::move(in));
  if (container_) {
    const SessionState& s = container_->read(terminalPollingSessionPortProvider)->sessionState();
    const bool failed = !s.isSettingUp && s.setupError.has_value();
    stage_->retryBanner()->setVisible(failed);
    if (failed) stage_->retryBanner()->setText(*s.setupError);
  }
  stage_->takeoverBanner()->setVisible(blocked);
  if (blocked) {
    const bool reclaiming = _isCurrentPaneDesktopTakeoverReclaiming();
    stage_->takeoverLabel()->setText(reclaiming ? QStringLiteral("Taking control…") : QStringLiteral("Viewing only"));
    stage_->takeControlButton()->setText(reclaiming ? QStringLiteral("Taking…") : QStringLiteral("Take control"));
    stage_->takeControlButton()->setEnabled(!reclaiming);
  }
}

}  // namespace wendrake
