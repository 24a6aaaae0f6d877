/*
 * Stacks the tap catcher, launcher, press-to-talk pill, side panel and toast over the window and
 * works out where each one goes. setView stores the incoming values, steers the panel's slide and
 * calls relayout, which derives visibility, geometry and stacking from view_, the drag state and
 * the two animations. Launcher gestures come back through callbacks into the drag methods, which
 * override the saved placement while dragging_ is set. The animations move their widgets between
 * layouts, and each tick reports a changed region through onRegionChanged, as relayout does at its
 * end.
 */
#include "app/components/tessarch_panel/tessarch_overlay_layer.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/tessarch_panel/tessarch_controls.h"
#include "app/components/tessarch_panel/tessarch_launcher_button.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {

namespace {

// Transparent; a press anywhere closes the panel.
class TessarchTapCatcher final : public QWidget {
 public:
  TessarchTapCatcher(std::function<void()> tapped, QWidget* parent) : QWidget(parent), tapped_(std::move(tapped)) {
    setObjectName(QStringLiteral("tessarchTapCatcher"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting the press keeps Qt from passing it on to the parent layer.
    event->accept();
    if (tapped_) tapped_();
  }

 private:
  std::function<void()> tapped_;
};

class TessarchRelayToast final : public QWidget {
 public:
  explicit TessarchRelayToast(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tessarchRelayToast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setText(const QString& text) {
    text_ = text;
    update();
  }
  const QString& text() const { return text_; }
  // The text is drawn 38 pixels from the left with 12 kept free on the right, 50 in all, so 56
  // leaves it 6 to spare. The font size must match the one in paintEvent, or text that should fit
  // would be elided.
  double preferredWidth() const {
    QFont f = font();
    f.setPixelSize(13);
    return QFontMetrics(f).horizontalAdvance(text_) + 56;
  }
  TessarchLook look;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), tessarchAlpha(look.primary, 0.4), look.surfaceContainer, 12);
    paintGlyph(p, Glyph::keyboardReturn, look.primary, QRectF(12, (height() - 18) / 2.0, 18, 18));
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(look.onSurface);
    const QRect r(38, 0, width() - 50, height());
    // Elides when tessarchToastRect gave the toast less than its preferred width.
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
  }

 private:
  QString text_;
};

}  // namespace

// Trimming comes before counting: 60 characters pass unchanged, 61 become the first 60 and the
// ellipsis.
QString tessarchRelayToastText(const QString& text) {
  const QString t = text.trimmed();
  return QStringLiteral("→ pane: ") +
         (t.size() > kTessarchRelayToastChars ? t.left(kTessarchRelayToastChars) + QStringLiteral("…") : t);
}

// Open, the panel touches the window's right edge; closed, x comes to the window width plus
// kTessarchPanelClosedGap, wholly outside. Both states share y and size, so placePanel needs to
// interpolate x alone. The height stops at zero when the insets use up the window.
QRectF tessarchPanelRect(const QSizeF& window, bool open, double safeTop, double keyboardInset) {
  const double w = tessarchPanelWidth(window.width());
  const double top = safeTop + kTessarchPanelGap;
  const double bottom = keyboardInset + kTessarchPanelGap;
  const double x = window.width() - w + (open ? 0 : w + kTessarchPanelClosedGap);
  return QRectF(x, top, w, std::max(0.0, window.height() - top - bottom));
}

// `bottom` is the distance from the window's lower edge up to the launcher's lower edge, so a
// larger value places it higher.
QRectF tessarchLauncherRect(const QSizeF& window, TessarchButtonPosition side, double bottom) {
  const double x = side == TessarchButtonPosition::left ? kLauncherMargin : window.width() - kLauncherMargin - kLauncherSize;
  return QRectF(x, window.height() - bottom - kLauncherSize, kLauncherSize, kLauncherSize);
}

// The narrowest of three widths wins. For a toast that wants 500, a window of 400 gives 352 at x
// 24, and a window of 1000 gives 420 at x 290.
QRectF tessarchToastRect(const QSizeF& window, double preferredWidth, double height, double safeBottom) {
  const double room = std::max(0.0, window.width() - 2 * kTessarchToastSideMargin);
  const double w = std::min({preferredWidth, kTessarchToastMaxWidth, room});
  return QRectF((window.width() - w) / 2, window.height() - safeBottom - kTessarchToastLift - height, w, height);
}

TessarchOverlayLayer::TessarchOverlayLayer(TessarchLayerActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("tessarchOverlayLayer"));
  catcher_ = new TessarchTapCatcher(
      [this] {
        if (actions_.panel.close) actions_.panel.close();
      },
      this);
  TessarchLauncherCallbacks callbacks;
  callbacks.tap = [this] {
    if (actions_.openPanel) actions_.openPanel();
  };
  callbacks.longPressStart = [this] {
    if (actions_.startPressToTalk) actions_.startPressToTalk();
  };
  callbacks.longPressEnd = [this] {
    if (actions_.stopPressToTalk) actions_.stopPressToTalk();
  };
  callbacks.dragStart = [this](QPoint at) { beginDrag(at); };
  callbacks.dragMove = [this](QPoint at) { moveDrag(at); };
  callbacks.dragEnd = [this] { endDrag(); };
  callbacks.dragCancel = [this] { cancelDrag(); };
  launcher_ = new TessarchLauncherButton(std::move(callbacks), this);
  pill_ = new TessarchPressToTalkPill(this);
  panel_ = new TessarchSidePanel(actions_.panel, this);
  toast_ = new TessarchRelayToast(this);
  panelSlide_ = std::make_unique<AnimationController>(kTessarchLayerMotion);
  panelSlide_->setCurve(curves::easeOutCubic);
  connect(panelSlide_.get(), &AnimationController::valueChanged, this, [this] {
    placePanel();
    if (onRegionChanged) onRegionChanged();
  });
  launcherGlide_ = std::make_unique<AnimationController>(kTessarchLayerMotion);
  launcherGlide_->setCurve(curves::easeOutCubic);
  connect(launcherGlide_.get(), &AnimationController::valueChanged, this, [this](double t) {
    // Only the position glides, rounded to whole pixels; the size is the target's from the first
    // tick.
    const auto lerp = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    launcher_->setGeometry(QRect(QPoint(lerp(launcherFrom_.x(), launcherTo_.x()), lerp(launcherFrom_.y(), launcherTo_.y())),
                                 launcherTo_.size()));
    if (onRegionChanged) onRegionChanged();
  });
  // Comes last because relayout touches all the children and both animations.
  relayout();
}

// Defined here because the header only forward-declares AnimationController, and unique_ptr needs
// the complete type to delete it.
TessarchOverlayLayer::~TessarchOverlayLayer() = default;

void TessarchOverlayLayer::setLook(const TessarchLook& look) {
  look_ = look;
  launcher_->setLook(look);
  pill_->setLook(look);
  panel_->setLook(look);
  static_cast<TessarchRelayToast*>(toast_)->look = look;
  toast_->update();
}

void TessarchOverlayLayer::setView(const TessarchLayerView& view) {
  view_ = view;
  // A drag that the panel opening interrupted ends where it is, unsaved.
  if (dragging_ && view.panel.open) dragging_ = false;
  // Signing out counts as closed even if the view still says open, and the value then jumps to 0
  // instead of sliding. A panel already at rest on its target is left alone, so repeated views
  // start no new slide.
  const double slideTo = view.authenticated && view.panel.open ? 1.0 : 0.0;
  if (!view.authenticated) {
    panelSlide_->setValue(0.0);  // signed out, nothing lingers
  } else if (panelSlide_->value() != slideTo || panelSlide_->isAnimating()) {
    (void)panelSlide_->animateTo(slideTo);
  }
  launcher_->setView(view.panel.open, view.panel.sending, view.pressToTalkActive);
  panel_->setView(view.panel);
  pill_->setTranscript(view.panel.liveTranscript);
  // Without a toast the old text stays in the widget, which relayout hides.
  if (view.toast) static_cast<TessarchRelayToast*>(toast_)->setText(*view.toast);
  relayout();
}

LauncherWindowMetrics TessarchOverlayLayer::metrics() const {
  return LauncherWindowMetrics{.height = double(height()), .safeTop = 0, .safeBottom = 0, .keyboardInset = 0};
}

TessarchButtonPosition TessarchOverlayLayer::shownSide() const { return dragging_ ? dragSide_ : view_.savedSide; }

// Resolved again on each call, so a changed keepout or window height moves the launcher without a
// new saved placement. savedBottom may be empty; the resolver takes that as an optional.
double TessarchOverlayLayer::shownBottom() const {
  return resolveLauncherBottom(dragging_ ? std::optional<double>(dragBottom_) : view_.savedBottom, metrics(),
                               view_.keepout, shownSide());
}

void TessarchOverlayLayer::haptic(TessarchHaptic kind) {
  if (actions_.haptic) actions_.haptic(kind);
}

void TessarchOverlayLayer::beginDrag(QPoint) {
  if (view_.panel.open || !view_.authenticated) return;
  haptic(TessarchHaptic::light);
  const TessarchButtonPosition side = view_.savedSide;
  // Read before dragging_ is set: from then on shownBottom would answer with dragBottom_, which
  // still holds an earlier drag's value.
  const double bottom = shownBottom();
  dragging_ = true;
  dragSide_ = side;
  dragBottom_ = bottom;
}

void TessarchOverlayLayer::moveDrag(QPoint at) {
  if (!dragging_) return;
  const TessarchButtonPosition side = launcherSideForPointer(at.x(), width());
  // Felt once per change of side, not on each move, because dragSide_ is updated right after.
  if (side != dragSide_) haptic(TessarchHaptic::selection);
  dragSide_ = side;
  // Resolved for the new side, so dragBottom_ holds a resolved value when endDrag saves it.
  dragBottom_ = resolveLauncherBottom(launcherWishedBottom(at.y(), height()), metrics(), view_.keepout, side);
  relayout();
}

void TessarchOverlayLayer::endDrag() {
  if (!dragging_) return;
  haptic(TessarchHaptic::medium);
  if (actions_.savePlacement) actions_.savePlacement(dragSide_, dragBottom_);
  // Cleared before relayout, which from here on reads the placement from view_; the two lines
  // below put the drag's place there, or the launcher would glide back to the old one.
  dragging_ = false;
  // Shown at the drag's place until the saved placement comes back.
  view_.savedSide = dragSide_;
  view_.savedBottom = dragBottom_;
  relayout();
}

// With dragging_ cleared, relayout aims at the saved placement and the launcher glides back to it.
// Nothing is saved.
void TessarchOverlayLayer::cancelDrag() {
  dragging_ = false;
  relayout();
}

void TessarchOverlayLayer::resizeEvent(QResizeEvent*) {
  // A resized window moves the launcher with it at once; only placement changes glide.
  launcherPlaced_ = false;
  relayout();
}

void TessarchOverlayLayer::relayout() {
  const QSizeF window = size();
  const bool on = view_.authenticated;
  catcher_->setVisible(on && view_.panel.open);
  catcher_->setGeometry(rect());
  // Visibility is set before placeLauncher, which asks whether the launcher is hidden.
  launcher_->setVisible(on);
  placeLauncher(tessarchLauncherRect(window, shownSide(), shownBottom()).toRect());
  const bool pillOn = on && view_.pressToTalkActive;
  pill_->setVisible(pillOn);
  if (pillOn) {
    // Over the saved placement, not a drag under way.
    const double bottom = resolveLauncherBottom(view_.savedBottom, metrics(), view_.keepout, view_.savedSide) +
                          kLauncherSize + kLauncherMargin;
    const QSize s = pill_->sizeHint();
    const double x = view_.savedSide == TessarchButtonPosition::left ? kLauncherMargin
                                                                    : window.width() - kLauncherMargin - s.width();
    // The pill sits kLauncherMargin above the launcher's saved place and lines up with it on the
    // same side.
    pill_->setGeometry(QRectF(x, window.height() - bottom - s.height(), s.width(), s.height()).toRect());
  }
  placePanel();
  toast_->setVisible(view_.toast.has_value());
  if (view_.toast) {
    auto* t = static_cast<TessarchRelayToast*>(toast_);
    toast_->setGeometry(tessarchToastRect(window, t->preferredWidth(), 44).toRect());
  }
  // Each raise puts a widget above those raised before it, so the order of these calls is the
  // stacking order.
  catcher_->lower();
  launcher_->raise();
  pill_->raise();
  panel_->raise();
  toast_->raise();
  if (onRegionChanged) onRegionChanged();
}

void TessarchOverlayLayer::placeLauncher(const QRect& target) {
  // A hidden launcher also jumps and leaves launcherPlaced_ false, so its first appearance after
  // sign-in does not glide in from an old spot.
  if (dragging_ || !launcherPlaced_ || launcher_->isHidden()) {
    // Stopped first, or the next tick of a running glide would pull the launcher away from the
    // place set here.
    launcherGlide_->stop();
    launcherTo_ = target;
    launcher_->setGeometry(target);
    launcherPlaced_ = !launcher_->isHidden();
    return;
  }
  // Layout runs for many reasons besides a new placement; a glide already heading for this target
  // carries on instead of starting over.
  if (target == launcherTo_ && (launcherGlide_->isAnimating() || launcher_->geometry() == target)) return;
  // Starts from where the launcher is now, so a new target in the middle of a glide causes no
  // jump.
  launcherFrom_ = launcher_->geometry();
  launcherTo_ = target;
  if (launcherFrom_ == target) return;
  (void)launcherGlide_->forward(0.0);
}

void TessarchOverlayLayer::placePanel() {
  const QSizeF window = size();
  const double t = panelSlide_->value();
  panel_->setWindowWidth(width());
  // Shown while open or still sliding out; only the open panel takes the pointer.
  panel_->setVisible(view_.authenticated && (view_.panel.open || t > 0.0));
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents, !view_.panel.open);
  const QRectF open = tessarchPanelRect(window, true);
  const QRectF closed = tessarchPanelRect(window, false);
  // With a panel 400 wide the closed place lies 424 to the right of the open one, so a slide value
  // of 0.5 puts it 212 to the right.
  panel_->setGeometry(QRectF(closed.x() + (open.x() - closed.x()) * t, open.y(), open.width(), open.height()).toRect());
}

// isHidden reflects what relayout set on each child, whether or not the layer itself is on screen.
// While the panel is open the catcher covers the whole layer, and so does the region.
QRegion TessarchOverlayLayer::interactiveRegion() const {
  QRegion region;
  for (QWidget* w : {catcher_, static_cast<QWidget*>(launcher_), static_cast<QWidget*>(pill_),
                     static_cast<QWidget*>(panel_), toast_}) {
    if (w == panel_ && !view_.panel.open) continue;  // sliding out, it takes no input
    if (!w->isHidden()) region += w->geometry();
  }
  return region;
}

}  // namespace wendrake
