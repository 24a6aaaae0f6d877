// The stage's widgets and how the state renders into them.
#include "app/screens/terminal/terminal_stage.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_text/ansi_text_view_links.h"
#include "app/models/mesh_state.h"
#include "app/navigation/wendrake_location.h"
#include "app/providers/auth_provider.h"
#include "app/providers/l10n_source.h"
#include "app/providers/session_service_provider.h"
#include "app/services/session/session_service.h"
#include "app/providers/mesh_state_provider.h"
#include "app/components/scroll_to_bottom_button.h"
#include "app/components/themed.h"
#include "app/theme/design_colors.h"
#include "app/providers/theme_provider.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/image_detection.h"
#include "runtime/providers/provider_container.h"
#include "app/screens/terminal/components/desktop_takeover_blocked_view.h"
#include "app/screens/terminal/components/pane_ended_view.h"
#include "app/screens/terminal/session_readiness_overlay.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_frame_layout_probe.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/auth/auth_state.h"
#include "app/utils/user_facing_error.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_file_actions.h"
#include "app/screens/terminal/terminal_header_chrome.h"
#include "app/screens/terminal/terminal_screen_chrome.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {

// Image previews of the pane's paths come from the shared file service while it
// is connected. Owned by the screen widget, so the view's pointer lives as long.
class PanePreviewGate final : public QObject, public TerminalFilePreviewGate {
 public:
  // Parenting to the owner lets Qt delete the gate together with the screen, so no caller frees
  // it.
  PanePreviewGate(QObject* owner, ProviderContainer* container) : QObject(owner), container_(container) {
    setObjectName(QStringLiteral("panePreviewGate"));
  }
  bool isAvailable() const override {
    // The service is looked up again on each call, so a service that connects or drops after the
    // gate was built is seen at once. Without a container the answer is false.
    const std::shared_ptr<DaemonFileService> service = container_ ? container_->read(daemonFileServiceProvider) : nullptr;
    return service && service->isAvailable();
  }
  // The namespace qualifier is needed: inside the class the plain name finds this method first,
  // and it would call itself without end.
  QString extensionOfPath(const QString& path) const override { return wendrake::extensionOfPath(path); }

 private:
  ProviderContainer* container_;
};

// Finds the gate already among the screen's direct children, or makes it on first use.
// _renderStage asks on its renders, so creating one each time would pile up children until the
// screen is destroyed. A null container gives a null gate.
const TerminalFilePreviewGate* panePreviewGate(QObject& screen, ProviderContainer* container) {
  if (!container) return nullptr;
  for (QObject* child : screen.children())
    if (auto* gate = dynamic_cast<PanePreviewGate*>(child)) return gate;
  return new PanePreviewGate(&screen, container);
}

}  // namespace

namespace {

// One value serves both the stage's layout margins and the strips in paintEvent, so the frame has
// its own room and the surface does not cover it.
constexpr int kTerminalStageBorder = 3;
constexpr int kRetryBannerInset = 12;
constexpr int kRetryBannerBottom = 48;
constexpr int kScrollToBottomInset = 8;
constexpr double kTakeoverBorderOpacity = 0.6;
constexpr Millis kStageBorderFade{200};

// "None" eases as the other end's colour at no opacity, so a fade never darkens.
QColor stageBorderLerp(QColor from, QColor to, double t) {
  // An invalid colour stands for no border. With none at both ends the result is invalid too, and
  // paintEvent then draws nothing.
  if (!from.isValid() && !to.isValid()) return {};
  // From no border to an opaque colour at t = 0.5, red, green and blue already equal the target
  // and alpha is 0 + 255 * 0.5, rounded to 128.
  if (!from.isValid()) from = QColor(to.red(), to.green(), to.blue(), 0);
  if (!to.isValid()) to = QColor(from.red(), from.green(), from.blue(), 0);
  // Rounds to the nearest step, so t = 0 and t = 1 give exactly the two end colours. With t
  // between 0 and 1 each channel stays within 0 to 255.
  auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                mix(from.alpha(), to.alpha()));
}

}  // namespace

// Holds the view and places it in its box: a box set by hand, so a short pane
// pinned to the bottom asks nothing of the stage's layout (no minimum height that
// would keep the stage from shrinking under the input sheet).
class TerminalStageSurface final : public QWidget {
 public:
  explicit TerminalStageSurface(TerminalStage* stage) : QWidget(stage), stage_(stage) {
    setObjectName(QStringLiteral("terminal-surface"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The callback runs first, as it may leave a new box behind. placeView must still follow,
    // because setViewBox returns early for an unchanged box although the surface around it has a
    // new size.
    if (stage_->onSurfaceResized_) stage_->onSurfaceResized_();
    stage_->placeView();
  }
  // The push under the input sheet moves the surface, not the view inside it.
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // The button is a child of the stage, not of the surface, so Qt does not carry it along when
    // the surface moves.
    stage_->scrollToBottomButton_->placeAtBottomRightOf(stage_->view_, kScrollToBottomInset);
  }

 private:
  TerminalStage* stage_;
};

TerminalStage::TerminalStage(QWidget* parent, std::function<void(QSize)> onLayout)
    : QWidget(parent), onLayout_(std::move(onLayout)) {
  setObjectName(QStringLiteral("terminal-stage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kTerminalStageBorder, kTerminalStageBorder, kTerminalStageBorder, kTerminalStageBorder);
  column->setSpacing(0);
  surface_ = new TerminalStageSurface(this);
  // The stretch gives the surface all the height the banner does not take.
  column->addWidget(surface_, 1);
  view_ = new AnsiTextView(surface_);
  view_->setObjectName(QStringLiteral("terminal-view"));
  takeoverBanner_ = new DesktopTakeoverBlockedView(this);
  takeoverBanner_->hide();
  // The banner is part of the column, so showing it shortens the surface. The button, the ended
  // view, the retry banner and the shield stay outside the layout and lie over the stage, placed
  // by hand.
  column->addWidget(takeoverBanner_);
  scrollToBottomButton_ = new ScrollToBottomButton(this);
  scrollToBottomButton_->placeAtBottomRightOf(view_, kScrollToBottomInset);
  ended_ = new PaneEndedView(this);
  ended_->hide();
  retryBanner_ = new TerminalRetryBanner(this);
  retryBanner_->hide();
  setupShield_ = new TerminalSetupShield(this);
  setupShield_->hide();
  borderAnimation_ = new AnimationController(kStageBorderFade, this);
  // The animation starts out finished, so the stage paints border_ itself until the first colour
  // change.
  borderAnimation_->setValue(1.0);
  QObject::connect(borderAnimation_, &AnimationController::valueChanged, this, [this] { update(); });
}

TerminalStage::~TerminalStage() = default;

QColor TerminalStage::paintedBorderColor() const {
  return stageBorderLerp(borderFrom_, border_, borderAnimation_->value());
}

QWidget* TerminalStage::takeoverBanner() const { return takeoverBanner_; }
QLabel* TerminalStage::takeoverLabel() const { return takeoverBanner_->titleLabel(); }
QAbstractButton* TerminalStage::takeControlButton() const { return takeoverBanner_->takeControlButton(); }

void TerminalStage::setBorderColor(const QColor& color) {
  // _renderStage passes a colour on every render. Without this check a render during a fade would
  // start that fade again from zero.
  if (color == border_) return;
  // Must be read before border_ changes and before the animation restarts. A change halfway
  // through a fade then goes on from the mixed colour on screen instead of jumping back to an end
  // colour.
  borderFrom_ = paintedBorderColor();
  border_ = color;
  (void)borderAnimation_->forward(0.0);
  update();
}

void TerminalStage::applyTheme(const ThemeData& theme) {
  retryBanner_->setPrimaryColor(theme.colors.primary);
  applyThemeToTree(takeoverBanner_, theme);
  scrollToBottomButton_->applyTheme(theme);
  ended_->applyTheme(theme);
  // Kept for _renderStage, which derives the take-over border from it. A new theme therefore
  // reaches that border with the next render.
  primary_ = theme.colors.primary;
}

void TerminalStage::paintEvent(QPaintEvent*) {
  const QColor border = paintedBorderColor();
  if (!border.isValid() || border.alpha() == 0) return;
  QPainter p(this);
  const int w = kTerminalStageBorder;
  const QRect r = rect();
  p.fillRect(QRect(r.left(), r.top(), r.width(), w), border);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. At a height of 100 it is
  // 99, so the strip starts at 97 and covers rows 97 to 99. The right strip is worked out the same
  // way.
  p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), border);
  // The side strips leave out the top and bottom ones. Overlapping corners would be painted twice
  // and look denser while the colour is translucent, as in a fade or under the take-over border.
  p.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), border);
  p.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), border);
}

void TerminalStage::scrollToBottom() { view_->scrollToBottom(); }

void TerminalStage::setReadinessOverlay(SessionReadinessOverlay* overlay) {
  // The stage owns the overlay and deletes the previous one here, so a caller must not hand in the
  // overlay already held. Null just removes it.
  delete readiness_;
  readiness_ = overlay;
  if (!readiness_) return;
  readiness_->setParent(this);
  readiness_->setGeometry(viewArea());
  readiness_->raise();
}

void TerminalStage::setPaneEnded(bool ended) {
  if (ended) {
    // Showing or hiding the take-over banner changes the slot without resizing the stage, so the
    // area is measured again here and not left to resizeEvent alone.
    ended_->setGeometry(viewArea());
    ended_->raise();
  }
  ended_->setVisible(ended);
}

// Sets the height of the view within the surface and the edge it is pinned to. No height means
// that the view fills the surface.
void TerminalStage::setViewBox(std::optional<int> height, bool alignTop) {
  if (height) height = std::max(0, *height);
  // Without a height the alignment has no effect, so a change of alignTop alone counts as no
  // change then.
  if (height == boxHeight_ && (!height || alignTop == boxTop_)) return;
  boxHeight_ = height;
  boxTop_ = alignTop;
  placeView();
}

void TerminalStage::placeView() {
  const QRect all = surface_->rect();
  if (!boxHeight_) {
    view_->setGeometry(all);
    return;
  }
  // The free space goes above a bottom-pinned box and below a top-pinned one.
  const int h = std::min(*boxHeight_, all.height());
  // In a surface 600 high, a box of 200 sits at y = 400 when pinned to the bottom and at y = 0
  // when pinned to the top. A box of 800 is cut to 600 and starts at 0 either way.
  view_->setGeometry(0, boxTop_ ? 0 : all.height() - h, all.width(), h);
}

// Climbs from the surface to the ancestor that is a direct child of the stage, which is the
// surface itself while nothing wraps it.
QWidget* TerminalStage::surfaceSlot() const {
  // The input sheet wraps the surface in its push; the wrapper holds the slot then.
  QWidget* slot = surface_;
  while (slot->parentWidget() && slot->parentWidget() != this) slot = slot->parentWidget();
  return slot;
}

// Read from the slot the stage's layout sized: a hidden wrapper places the surface
// only once it is shown.
int TerminalStage::availableViewHeight() const { return surfaceSlot()->height(); }

// The slot is a direct child of the stage, so its geometry is in stage coordinates and can be
// given unchanged to the readiness overlay and the ended view.
QRect TerminalStage::viewArea() const { return surfaceSlot()->geometry(); }

void TerminalStage::placeOverlays() {
  // Hidden overlays are skipped, so whoever shows one has to call this afterwards, as the two
  // setters below do.
  if (retryBanner_->isVisible()) {
    const int h = retryBanner_->sizeHint().height();
    // In a stage of 400 by 600 with a banner 40 high, the banner goes to x = 12, y = 600 - 48 - 40
    // = 512, with a width of 376. The clamps keep a tiny stage from giving a negative position or
    // width.
    retryBanner_->setGeometry(kRetryBannerInset, std::max(0, height() - kRetryBannerBottom - h),
                              std::max(0, width() - 2 * kRetryBannerInset), h);
    retryBanner_->raise();
  }
  // Handled after the banner so that its raise comes last: with both visible, the shield lies over
  // the banner.
  if (setupShield_->isVisible()) {
    setupShield_->setGeometry(rect());
    setupShield_->raise();
  }
}

void TerminalStage::setRetryBannerShown(bool shown) {
  // Runs on every render with a container. A banner that stays up is still placed again, since a
  // new message can change the height it asks for.
  if (shown == retryBanner_->isVisible()) {
    if (shown) placeOverlays();
    return;
  }
  retryBanner_->setVisible(shown);
  placeOverlays();
}

void TerminalStage::setSetupShieldShown(bool shown) {
  setupShield_->setVisible(shown);
  placeOverlays();
}

void TerminalStage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // These two lie outside the stage's layout, so they have to follow the slot by hand on each
  // resize.
  if (readiness_) readiness_->setGeometry(viewArea());
  ended_->setGeometry(viewArea());
  placeOverlays();
  // The fit measures the space the view may take, not the box it sits in now.
  if (onLayout_) onLayout_(surfaceSlot()->size());
}

// Builds the stage, then the chrome sheets, then connects the callbacks, and renders last.
// _renderStage can also run earlier, so it checks that the stage and the chrome parts exist before
// it uses them.
void TerminalScreenState::_buildStage() {
  auto* layout = edgeColumn(&screen_);
  stage_ = new TerminalStage(&screen_, [this](QSize size) { _onStageLayout(size); });
  stage_->setOnSurfaceResized([this] { _bottomAnchorTerminalSurface(); });
  // The effect stays off; the layer draws the stage as is.
  layout->addWidget(new WaveWarpLayer(stage_, false, &screen_));
  if (container_) stage_->setReadinessOverlay(new SessionReadinessOverlay(*container_, stage_));
  chromeSheets_ = std::make_unique<TerminalChromeSheets>(*this);
  chromeSheets_->mount(*layout);
  stage_->takeoverView()->onTakeControl = [this] { _takeBackDesktopControl(); };
  stage_->endedView()->onOpenAnother = [this](QWidget* anchor) {
    spawn(_showNavigationHistoryMenu(anchor), "terminal.ended.another");
  };
  stage_->endedView()->onGoHome = [this] {
    spawn(_openNavigationLocation(TerminalsHomeLocation{}), "terminal.ended.home");
  };
  if (container_) {
    stage_->applyTheme(container_->read(appThemeProvider));
    providerSubs_.push_back(container_->listen(appThemeProvider, [this](const ThemeData& theme) {
      if (stage_) stage_->applyTheme(theme);
      // The border colour was computed from the previous theme's primary, so the state has to be
      // rendered again after applyTheme.
      _renderStage();
    }));
  }
  _renderStage();
}

void TerminalScreenState::_takeKeyboardFocus() {
  if (!stage_ || !_refUsable()) return;
  // The same checks run at both calls, now and after the frame, because visibility, the input
  // sheet or the focused widget can change in between.
  auto take = [this] {
    if (!stage_ || !_refUsable() || !screen_.isVisible() || !isPresentationActive()) return;
    // An embedded screen takes the keyboard only when its host is known to be focused; an unset
    // hostFocused counts as not focused.
    if (params_.embedded && !params_.hostFocused.value_or(false)) return;
    if (_terminalInputSheetOpen) return;
    // A dialog or menu over the page keeps the keyboard it has.
    QWidget* focused = screen_.window() ? screen_.window()->focusWidget() : nullptr;
    // Focus outside this screen blocks the request only if the focused widget is visible and sits
    // in the overlay host. Focus in some other part of the window is taken over.
    if (focused && focused != &screen_ && !screen_.isAncestorOf(focused) && focused->isVisible()) {
      OverlayHost* overlay = OverlayHost::of(&screen_);
      if (overlay && overlay->isAncestorOf(focused)) return;
    }
    stage_->view()->requestFocus();
  };
  take();
  // The window may be shown or activated only after this turn.
  _afterFrame(take);
}

// Lifts the scroll button, and the input sheet's chip with it, when the cursor's row would lie
// behind them. In all other cases the lift goes back to 0.
void TerminalScreenState::_placeFloatingControls() {
  if (!stage_) return;
  AnsiTextView* view = stage_->view();
  // The rows of the frame just given, not of the last paint.
  view->prepareVisibleRows();
  const AnsiTextViewLayout& layout = view->layout();
  const double rowHeight = view->rowHeight();
  int lift = 0;
  // Both the laid-out frame and the pane's own state must show a cursor. A row height of zero
  // means there are no rows to measure yet.
  if (layout.cursorVisible && rowHeight > 0 && viewData().cursorVisible) {
    // Row position in the view's own coordinates: the content position less the scroll offset.
    // With padding 4, row 30, rows 20 high and offset 100 this is 4 + 600 - 100 = 504.
    const double top = layout.topPadding + layout.cursorRow * rowHeight - view->scrollModel().offset();
    const double bottom = top + rowHeight;
    // The band at the bottom of the view that the chip and the button take.
    const double band = view->height() - kScrollToBottomInset - kScrollToBottomButtonDiameter;
    // A cursor row scrolled below the view needs no lift. With top at 560 in a view 600 high, and
    // the row reaching into the band, the lift is 600 - 560 - 8 = 32, plus 3 for the border and 2
    // of spare room, so 37.
    if (bottom > band && top < view->height()) lift = static_cast<int>(std::ceil(view->height() - top - kScrollToBottomInset)) + kTerminalStageBorder + 2;
  }
  stage_->scrollToBottomButton()->setLift(lift);
  if (inputSheet_) inputSheet_->setChipLift(lift);
}

bool TerminalScreenState::_composeInHeader() const {
  // A full-screen program draws on every row, its last one too: a chip floating over
  // the stage would hide the program's status line, so the composer's opener sits in
  // the header there. An ended pane takes no text at all.
  return viewData().alternateOn || _paneEnded();
}

bool TerminalScreenState::_keysReachPane() const {
  return !_isCurrentPaneDesktopTakeoverBlocked() && !_paneEnded() && !_terminalInputSheetOpen;
}

namespace {

bool stageTreeListsPane(const QList<TmuxSession>& tree, const QString& paneId) {
  for (const TmuxSession& session : tree)
    for (const TmuxWindow& window : session.windows)
      for (const TmuxPane& pane : window.panes)
        if (pane.id == paneId) return true;
  return false;
}

}  // namespace

// Decides whether the attached pane has ended by comparing it with the machine's session tree. For
// example, pane A is listed and remembered; a later tree lacks A, so A has ended; attaching to B,
// which is not listed yet, clears the verdict through the last branch.
void TerminalScreenState::_judgePaneEnded() {
  if (!container_ || !_refUsable()) return;
  const std::optional<AttachAttached> attached = _attachedPaneAddress();
  const std::optional<QString> pane = attached ? std::optional<QString>(attached->paneId) : std::nullopt;
  const MachineState* machine = container_->state(meshStateProvider).machine(params_.connectionId);
  const bool treeKnown = machine && machine->sessionTree;
  // Starts from the present verdict, so it stands when no branch applies, such as while nothing is
  // attached or the tree of the same pane's machine is unknown.
  std::optional<QString> ended = _endedPaneId;
  if (pane && treeKnown && stageTreeListsPane(*machine->sessionTree, *pane)) {
    _paneSeenInTree = pane;
    ended.reset();
  } else if (pane && treeKnown && _paneSeenInTree == pane) {
    // Listed before and missing now: a tree that never listed it (a pane opened
    // before the next listing) says nothing yet.
    ended = pane;
  } else if (pane && ended && *pane != *ended) {
    ended.reset();
  }
  // Stops here when the verdict is the same, so repeated tree updates cause no further renders or
  // diagnostics.
  if (ended == _endedPaneId) return;
  // Stored before the render below, which reads the pane's id from this field for the card's
  // label.
  _endedPaneId = ended;
  _diag(ended ? QStringLiteral("pane_ended") : QStringLiteral("pane_ended_cleared"),
        Json{{"pane", json::toStd(pane.value_or(QString()))}});
  if (ended) scrollSync_->hideScrollToBottomButton();
  _renderStage();
  if (headerChrome_) headerChrome_->build();
}

void TerminalScreenState::_onStageLayout(QSize size) {
  _stageSize = size;
  if (layoutProbe_) {
    layoutProbe_->_debugViewportLayout(size);
    layoutProbe_->_probeTerminalBoxJitter(viewData().paneHeight, size.height());
  }
  // The fit waits until the frame is over and works with the size of this very layout. The token
  // stops the callback if the screen state is gone by then.
  _afterFrame([this, size, alive = alive_.token()] {
    if (!alive || !_refUsable()) return;
    // While another device holds the pane, a change of size here must not start a fit. Once the
    // take-back is running, fits are let through again.
    if (_isCurrentPaneDesktopTakeoverBlocked() && !_isCurrentPaneDesktopTakeoverReclaiming()) return;
    _scheduleViewportFit(_forceNextViewportFit, size.width(), size.height());
  });
}

void TerminalScreenState::_renderStage() {
  if (!stage_) return;
  const TerminalViewData& v = viewData();
  const bool blocked = _isCurrentPaneDesktopTakeoverBlocked();
  // Works on a copy of the view's current inputs, so every field not assigned below keeps its
  // value from the last render. Anything that has to stop must be reset explicitly.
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
  // The view receives the addresses of this object's members here, not copies, so they have to
  // stay valid for as long as the view uses them.
  in.rowHeightNotifier = &_lineHeight;
  in.visibleImages = &_terminalImages;
  in.connectionId = params_.connectionId;
  in.onTailFollowAnimatingChanged = [this](bool animating) { scrollSync_->handleTailFollowAnimatingChanged(animating); };
  in.onTap = [this] { scrollSync_->handleViewTap(); };
  in.onCopied = [this] {
    if (OverlayHost* overlay = OverlayHost::of(&screen_)) overlay->showToast(QStringLiteral("Copied"));
  };
  in.onLeaveScrollMode = [this] {
    // Leaves text selection only if the user entered scroll mode by hand. With any other source
    // the mode stays as it is and the keyboard focus is not moved.
    if (_scrollModeSource != ScrollModeSource::manual) return;
    inputRouting_->setTextSelectionMode(false);
    _takeKeyboardFocus();
  };
  in.preferLocalScrollbackScroll = scrollSync_->prefersLocalScrollbackForView(v);
  in.preferRemotePaneScroll = scrollSync_->appOwnsScrollForView(v);
  {
    // The local surface the view scrolls by itself, while it spans enough lines.
    const std::optional<QString> pane = _attachedPaneId();
    const auto& surface = virtualizedRender_->renderedSurface;
    // The surface must belong to the attached pane. Right after a switch the rendered one may
    // still be the previous pane's, and its line numbers would mean nothing for the new pane.
    const bool local = scrollSync_->isCurrentVirtualizedNormalScreen() && surface && pane &&
                       virtualizedRender_->renderedSurfacePaneId == pane;
    in.virtualizedLocalSurfaceCanScroll =
        local && TerminalVirtualizedRender::localSurfaceCanScroll(*surface, v.paneHeight);
    in.virtualizedFirstLine = local ? std::optional<int>(surface->firstLine) : std::nullopt;
    in.virtualizedBottomLine = local ? std::optional<int>(surface->bottomLine) : std::nullopt;
    in.virtualizedRowsFromBottom = local ? std::optional<int>(_rowsFromBottom) : std::nullopt;
  }
  // The banner takes height from the view while no fit may follow it: the view keeps
  // the cursor's row in sight, not the blank bottom rows of a grid that no longer fits.
  in.keepCursorRowInView = blocked;
  // While another device holds the pane, or once it has ended, the view takes no
  // keys and no clicks.
  const bool ended = _paneEnded();
  if (blocked || ended) {
    // Set to null outright, since the copied inputs still hold the handlers of an earlier render
    // in which the pane took input.
    in.onKeyInput = nullptr;
    in.onPaneClick = nullptr;
    in.onRemoteScroll = nullptr;
    in.onVirtualizedScroll = nullptr;
  } else {
    in.onKeyInput = [this](const KeyInputEvent& e) {
      // Checked again for each key, because the input sheet can open or the pane can be lost after
      // this handler was set and before the next render.
      if (!_keysReachPane()) return;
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
    in.fileService = panePreviewGate(screen_, container_);
  }
  stage_->view()->setInputs(std::move(in));
  _bottomAnchorTerminalSurface();
  if (container_) {
    const SessionState& s = container_->read(terminalPollingSessionPortProvider)->sessionState();
    // A failure is its machine's: over a pane of another machine it says nothing.
    const bool ownMachine = !s.connectionId || *s.connectionId == params_.connectionId;
    // During setup an old error stays hidden and the shield is shown instead, so the two do not
    // compete for the stage.
    const bool failed = ownMachine && !s.isSettingUp && s.setupError.has_value();
    if (failed) {
      TerminalRetryBannerInputs banner;
      banner.message = humanizeError(s.setupError, dlString(*container_, QStringLiteral("connectionError"),
                                                            QStringLiteral("Connection error")));
      banner.queuedChars = s.queuedInputLength;
      banner.busy = s.isRecoveringStream() || _startingSession;
      stage_->retryBanner()->setInputs(std::move(banner));
      // Installed once and kept over later renders. It captures just this object and looks up the
      // session service when clicked.
      if (!stage_->retryBanner()->onClearQueue) {
        stage_->retryBanner()->onClearQueue = [this] {
          if (_refUsable()) container_->read(sessionServiceProvider).clearInputQueue();
        };
      }
    }
    stage_->setRetryBannerShown(failed);
    stage_->setSetupShieldShown(s.isSettingUp);
    if (SessionReadinessOverlay* overlay = stage_->readinessOverlay()) {
      const AuthState& auth = container_->state(authProvider);
      SessionReadinessInputs readiness;
      readiness.session = s;
      // A pane another view holds is live, so the overlay stays away from it.
      readiness.hasContent = blocked || !v.content.trimmed().isEmpty();
      readiness.authStatus = auth.status;
      readiness.authError = auth.error;
      std::optional<QString> awaited = _paneContent ? _paneContent->awaitingTargetPaneId() : std::nullopt;
      // A pane being switched to goes before the one still attached, so the overlay describes the
      // target. An empty awaited id counts as none.
      readiness.paneId = awaited && !awaited->isEmpty() ? awaited : _attachedPaneId();
      readiness.connectionId = params_.connectionId;
      overlay->setInputs(std::move(readiness));
    }
  }
  if (blocked) {
    DesktopTakeoverBlockedInputs banner;
    banner.reclaiming = _isCurrentPaneDesktopTakeoverReclaiming();
    // Without a lease state both labels stay unset, and messageFor then falls back to its general
    // sentence.
    if (_desktopTakeoverLeaseState) {
      banner.ownerLabel = _desktopTakeoverLeaseState->ownerUsername;
      banner.leaseReason = _desktopTakeoverLeaseState->reason;
    }
    stage_->takeoverView()->setInputs(std::move(banner));
  }
  stage_->takeoverBanner()->setVisible(blocked);
  // After the frame the view has laid out the rows this render gave it.
  if (!floatingPlacementQueued_) {
    // Several renders within one turn share a single placement after the frame.
    floatingPlacementQueued_ = true;
    _afterFrame([this, alive = alive_.token()] {
      if (!alive) return;
      // Cleared before placing, so a render set off by the placement can queue the next one.
      floatingPlacementQueued_ = false;
      _placeFloatingControls();
    });
  }
  // Relies on _endedPaneId holding a value whenever _paneEnded() is true. The label is set before
  // the view is shown, so the card does not appear with the previous pane's text.
  if (ended) stage_->endedView()->setPaneLabel(*_endedPaneId);
  if (inputSheet_) inputSheet_->setChipAway(_composeInHeader());
  stage_->setPaneEnded(ended);
  if (headerChrome_) headerChrome_->build();
  // The frame says who has the pane: primary while another view holds it, amber
  // while the user reads history; the out-of-sync painter owns a reconnecting display.
  QColor border;
  // A held pane comes first: its border wins even if the view is also in scroll mode. If neither
  // case applies the colour stays invalid and the frame fades out.
  if (blocked) {
    border = withOpacity(stage_->primaryColor(), kTakeoverBorderOpacity);
  } else if (_terminalMode == TerminalMode::scroll && !(headerChrome_ && headerChrome_->displayReconnecting_)) {
    border = QColor::fromRgba(kScrollModeBorderAmber);
  }
  // The rail's text-selection button names the mode the frame shows.
  if (stage_->borderColor() != border && chromeSheets_) chromeSheets_->scheduleContextRows();
  // Must follow the comparison above, which needs the old colour to notice a change of mode.
  stage_->setBorderColor(border);
}

// ---------------------------------------------------------------- take-over row
namespace {

constexpr int kTakeoverRowPaddingH = 12;
constexpr int kTakeoverRowPaddingV = 8;
constexpr int kTakeoverTopBorder = 1;
constexpr int kTakeoverEyeSize = 18;
constexpr int kTakeoverGap = 10;
constexpr double kTakeoverTitleSize = 13;
constexpr double kTakeoverMessageSize = 11;
constexpr int kTakeoverButtonIcon = 16;
constexpr int kTakeoverButtonRadius = 6;

// The row's two symbols, on the 24-unit grid of the app's own glyphs.
constexpr char kTakeoverEyeSvg[] =
    R"(<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)";
constexpr char kTakeoverKeyboardSvg[] =
    R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M6 10h.01M9.5 10h.01M13 10h.01M16.5 10h.01M6 13.5h.01M18 13.5h.01M9 14.5h6"/>)";
constexpr char kTakeoverRingSvg[] = R"(<path d="M12 3a9 9 0 1 1-9 9"/>)";

void paintTakeoverSymbol(QPainter& p, const char* body, const QColor& color, const QRectF& rect) {
  QByteArray svg = QByteArrayLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke-width="2" )"
      R"(stroke-linecap="round" stroke-linejoin="round" stroke=")");
  // Written as #rrggbb, so any transparency of the colour is dropped and the symbol is drawn
  // opaque. The shapes in the body inherit stroke and width from the svg element.
  svg += color.name(QColor::HexRgb).toLatin1();
  svg += "\">";
  svg += body;
  svg += "</svg>";
  QSvgRenderer renderer(svg);
  if (renderer.isValid()) renderer.render(&p, rect);
}

QIcon takeoverSymbolIcon(const char* body, const QColor& color, int size, qreal dpr) {
  // At a pixel ratio of 2, a size of 16 gives a pixmap of 32 by 32 real pixels, which keeps the
  // symbol sharp.
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is changed further and copied into the
    // icon.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintTakeoverSymbol(p, body, color, QRectF(0, 0, size * dpr, size * dpr));
  }
  // Set after painting: until then the pixmap counts in real pixels, which is what the target
  // rectangle above uses. From here on the 32 pixels count as 16 logical ones.
  pixmap.setDevicePixelRatio(dpr);
  return QIcon(pixmap);
}

// These reasons mean that somebody else holds the input. With a missing or any other reason the
// owner is not named, even if a label is known.
bool takeoverReasonNamesOwner(const std::optional<QString>& reason) {
  return reason && (*reason == QLatin1String("force-taken") || *reason == QLatin1String("leased-by-other") ||
                    *reason == QLatin1String("following"));
}

}  // namespace

DesktopTakeoverBlockedView::DesktopTakeoverBlockedView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("terminal-takeover-banner"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  // The left margin is 12 + 18 + 10 = 40, which keeps the labels clear of the eye symbol that
  // paintEvent draws there. The top margin of 8 + 1 = 9 leaves out the accent line.
  row->setContentsMargins(kTakeoverRowPaddingH + kTakeoverEyeSize + kTakeoverGap, kTakeoverRowPaddingV + kTakeoverTopBorder,
                          kTakeoverRowPaddingH, kTakeoverRowPaddingV);
  row->setSpacing(kTakeoverGap);
  auto* column = edgeColumn(nullptr, 2);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("terminal-takeover-title"));
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("terminal-takeover-message"));
  // Lets the label become narrower than its text. Otherwise a long message would set the minimum
  // width of the whole row and could not be cut to fit.
  message_->setMinimumWidth(1);
  column->addWidget(title_);
  column->addWidget(message_);
  row->addLayout(column, 1);
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("terminal-take-control"));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setIconSize(QSize(kTakeoverButtonIcon, kTakeoverButtonIcon));
  row->addWidget(button_, 0, Qt::AlignVCenter);
  QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
    if (!inputs_.reclaiming && onTakeControl) onTakeControl();
  });
  render();
}

QString DesktopTakeoverBlockedView::messageFor(const std::optional<QString>& ownerLabel,
                                               const std::optional<QString>& leaseReason) {
  // With the reason "following" and a blank owner label, the text names "another Wendrake view".
  // Without a reason the owner is ignored and the general sentence is returned.
  if (!takeoverReasonNamesOwner(leaseReason)) return QStringLiteral("This work item returned to its desktop layout.");
  const QString owner = ownerLabel ? ownerLabel->trimmed() : QString();
  return QStringLiteral("Input is active in ") + (owner.isEmpty() ? QStringLiteral("another Wendrake view") : owner) +
         QStringLiteral(" — terminal stays live here.");
}

void DesktopTakeoverBlockedView::setInputs(DesktopTakeoverBlockedInputs inputs) {
  if (inputs == inputs_ && !title_->text().isEmpty()) return;
  inputs_ = std::move(inputs);
  render();
}

void DesktopTakeoverBlockedView::applyTheme(const ThemeData& theme) {
  background_ = theme.colors.surface;
  accent_ = DesignColors::primary();
  muted_ = theme.mutedText;
  QFont titleFont = sizedRole(theme.text.bodyMedium, kTakeoverTitleSize, true).font(font());
  title_->setFont(titleFont);
  QFont messageFont = sizedRole(theme.text.bodySmall, kTakeoverMessageSize).font(font());
  message_->setFont(messageFont);
  QPalette titlePalette = title_->palette();
  titlePalette.setColor(QPalette::WindowText, theme.textColor);
  title_->setPalette(titlePalette);
  QPalette messagePalette = message_->palette();
  messagePalette.setColor(QPalette::WindowText, muted_);
  message_->setPalette(messagePalette);
  onAccent_ = theme.colors.onPrimary;
  QFont buttonFont = sizedRole(theme.text.labelLarge, kTakeoverTitleSize, true).font(font());
  button_->setFont(buttonFont);
  // A compact filled button in the design primary; dimmed while a take-back runs.
  button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                                        " padding: 5px 12px; }"
                                        " QPushButton:disabled { background: %4; color: %2; }")
                             .arg(accent_.name(QColor::HexArgb), onAccent_.name(QColor::HexArgb))
                             .arg(kTakeoverButtonRadius)
                             .arg(withOpacity(accent_, 0.55).name(QColor::HexArgb)));
  // The button's icon is drawn in onAccent_ and the message is cut by its font's metrics, so both
  // have to be made again after a theme change.
  render();
  update();
}

void DesktopTakeoverBlockedView::render() {
  title_->setText(inputs_.reclaiming ? QStringLiteral("Taking control…") : QStringLiteral("Viewing only"));
  const QString message = messageFor(inputs_.ownerLabel, inputs_.leaseReason);
  // The tool tip keeps the full text, as the label may show just the start of it.
  message_->setToolTip(message);
  // One line, cut with an ellipsis to the room the row leaves it.
  const int room = message_->width() > 1 ? message_->width() : 10000;
  // Cut from the full message each time and not from the label's current text, so words come back
  // when the row grows. Before the first layout the room of 10000 in effect leaves the text whole,
  // and resizeEvent cuts it later.
  message_->setText(message_->fontMetrics().elidedText(message, Qt::ElideRight, room));
  button_->setText(inputs_.reclaiming ? QStringLiteral("Taking…") : QStringLiteral("Take control"));
  button_->setEnabled(!inputs_.reclaiming);
  // Until a theme has been applied onAccent_ is invalid, so the palette's button text colour is
  // used.
  const QColor iconColor = onAccent_.isValid() ? onAccent_ : palette().color(QPalette::ButtonText);
  button_->setIcon(takeoverSymbolIcon(inputs_.reclaiming ? kTakeoverRingSvg : kTakeoverKeyboardSvg, iconColor,
                                      kTakeoverButtonIcon, devicePixelRatioF()));
}

void DesktopTakeoverBlockedView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The room for the message has changed with the width, so the ellipsis has to be worked out
  // again.
  render();
}

void DesktopTakeoverBlockedView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor background = background_.isValid() ? background_ : palette().color(QPalette::Window);
  const QColor accent = accent_.isValid() ? accent_ : DesignColors::primary();
  p.fillRect(rect(), background);
  p.fillRect(QRect(0, 0, width(), kTakeoverTopBorder), accent);
  // Centres the eye in the part below the accent line: at a height of 50 its top is (50 - 18 + 1)
  // / 2 = 16.5, so its middle lies at 25.5, halfway between 1 and 50.
  const QRectF eye(kTakeoverRowPaddingH, (height() - kTakeoverEyeSize + kTakeoverTopBorder) / 2.0, kTakeoverEyeSize,
                   kTakeoverEyeSize);
  p.setRenderHint(QPainter::Antialiasing);
  paintTakeoverSymbol(p, kTakeoverEyeSvg, accent, eye);
}

// ---------------------------------------------------------------- ended pane
namespace {

constexpr int kEndedCardWidth = 380;
constexpr int kEndedViewMargin = 12;
constexpr int kEndedCardPadding = 18;
constexpr int kEndedCardRadius = 10;
constexpr int kEndedCardGap = 10;
constexpr int kEndedScrimAlpha = 170;

}  // namespace

PaneEndedView::PaneEndedView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("terminal-pane-ended"));
  // The card is placed by hand (layoutCard): its height follows the wrapped message
  // at the width the view leaves it, which a centring layout does not do.
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("terminal-pane-ended-card"));
  // Lets the plain widget draw the background and border that applyTheme gives it by style sheet.
  card_->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kEndedCardPadding, kEndedCardPadding, kEndedCardPadding, kEndedCardPadding);
  column->setSpacing(kEndedCardGap);
  title_ = new QLabel(QStringLiteral("This pane has ended"), card_);
  title_->setObjectName(QStringLiteral("terminal-pane-ended-title"));
  title_->setWordWrap(true);
  message_ = new QLabel(card_);
  message_->setObjectName(QStringLiteral("terminal-pane-ended-message"));
  message_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(message_);
  buttons_ = new QBoxLayout(QBoxLayout::LeftToRight);
  buttons_->setSpacing(kEndedCardGap);
  another_ = new QPushButton(QStringLiteral("Open another pane"), card_);
  another_->setObjectName(QStringLiteral("terminal-pane-ended-open-another"));
  home_ = new QPushButton(QStringLiteral("Go home"), card_);
  home_->setObjectName(QStringLiteral("terminal-pane-ended-go-home"));
  for (QPushButton* button : {another_, home_}) button->setCursor(Qt::PointingHandCursor);
  buttons_->addWidget(another_);
  buttons_->addWidget(home_);
  // Takes up the spare room after the buttons, so they keep their own width at the start of the
  // row.
  buttons_->addStretch(1);
  column->addLayout(buttons_);
  QObject::connect(another_, &QPushButton::clicked, this, [this] {
    // The button itself is passed along, so the menu can be anchored to it.
    if (onOpenAnother) onOpenAnother(another_);
  });
  QObject::connect(home_, &QPushButton::clicked, this, [this] {
    if (onGoHome) onGoHome();
  });
  setPaneLabel(QString());
}

void PaneEndedView::layoutCard() {
  // A view 300 wide leaves 276 for the card and 276 - 36 = 240 for the buttons. From a width of
  // 404 upwards the card stays at its full 380, with 344 inside.
  const int room = std::max(0, width() - 2 * kEndedViewMargin);
  const int cardWidth = std::min(kEndedCardWidth, room);
  // Buttons side by side while both fit, else one above the other.
  const int inner = cardWidth - 2 * kEndedCardPadding;
  const bool sideBySide = another_->sizeHint().width() + kEndedCardGap + home_->sizeHint().width() <= inner;
  buttons_->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Drops the sizes the layout has cached. The buttons' direction or the text may have changed,
  // and the height asked for next must reflect that.
  card_->layout()->invalidate();
  const int cardHeight = card_->layout()->totalHeightForWidth(cardWidth);
  // A card taller than the view starts at y = 0, so its title stays in sight and the overflow is
  // at the bottom.
  card_->setGeometry((width() - cardWidth) / 2, std::max(0, (height() - cardHeight) / 2), cardWidth, cardHeight);
}

void PaneEndedView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCard();
}

void PaneEndedView::setPaneLabel(const QString& paneLabel) {
  const QString which = paneLabel.isEmpty() ? QStringLiteral("This pane") : QStringLiteral("Pane ") + paneLabel;
  message_->setText(which + QStringLiteral(" is no longer open on its machine: its program exited, the pane was "
                                           "closed or its tmux server stopped. Keys typed here are not sent."));
  // Another text can wrap to a different number of lines, so the card's height is computed anew.
  layoutCard();
}

void PaneEndedView::applyTheme(const ThemeData& theme) {
  scrim_ = withOpacity(theme.colors.background, kEndedScrimAlpha / 255.0);
  // The selector names the card's object, so its border and radius do not spread to the labels and
  // buttons inside.
  card_->setStyleSheet(QStringLiteral("#terminal-pane-ended-card { background: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(theme.colors.surface.name(QColor::HexArgb),
                                theme.colors.outlineVariant.name(QColor::HexArgb))
                           .arg(kEndedCardRadius));
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(14);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  QPalette titlePalette = title_->palette();
  titlePalette.setColor(QPalette::WindowText, theme.textColor);
  title_->setPalette(titlePalette);
  QPalette messagePalette = message_->palette();
  messagePalette.setColor(QPalette::WindowText, theme.mutedText);
  message_->setPalette(messagePalette);
  // The title's new font can change its height, and nothing else places the card before the next
  // resize or label change.
  layoutCard();
  update();
}

void PaneEndedView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Before the first theme the scrim colour is invalid, so black at alpha 170, two thirds opaque,
  // is used.
  p.fillRect(rect(), scrim_.isValid() ? scrim_ : QColor(0, 0, 0, kEndedScrimAlpha));
}

}  // namespace wendrake
