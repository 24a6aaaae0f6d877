#include "app/canvas/ui/canvas_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWheelEvent>

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/canvas_stage.h"
#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/layout_world.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ui/animated_world.h"
#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_keys.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/canvas_scene.h"
#include "app/canvas/ui/cell_card.h"
#include "app/canvas/ui/colony_pieces.h"
#include "app/canvas/ui/tether_painter.h"
#include "app/theme/identity_skin.h"
#include "app/utils/diagnostic_logging_config.h"
#include "runtime/async/microtask.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/keyed_children.h"
#include "runtime/ui/velocity_tracker.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

quint64 hashItem(const CanvasItem& item) {
  // What a card shows; a change rebuilds its content even while its place holds.
  QString text = item.title;
  text += u'\x1f' + item.englishTitle + u'\x1f' + item.titleEmoji.value_or(QString()) + u'\x1f' +
          item.summary.value_or(QString()) + u'\x1f' + item.agent + u'\x1f' + item.machine.value_or(QString()) +
          u'\x1f' + item.ageText + u'\x1f' + item.activePaneId.value_or(QString()) + u'\x1f' +
          item.paneId.value_or(QString());
  quint64 h = qHash(text);
  h = h * 31 + static_cast<quint64>(item.status);
  h = h * 31 + (item.live ? 1 : 0) + (item.closeTarget ? 2 : 0);
  for (const PaneBox& pane : item.panes) {
    h = h * 31 + qHash(pane.paneId);
    h = h * 31 + static_cast<quint64>(pane.left * 7 + pane.top * 13 + pane.cols * 17 + pane.rows * 19);
  }
  return h;
}

QRect toRect(const PackRect& r) {
  return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
               std::max(0, static_cast<int>(std::lround(r.width))), std::max(0, static_cast<int>(std::lround(r.height))));
}

bool canvasDiagnosticsOn() { return CanvasJitter::hasHook() && DiagnosticLoggingConfig::instance().enabled(); }

// A child that fills its parent and lets the pointer through to what is beneath.
QWidget* passThroughLayer(QWidget* parent) {
  auto* layer = new QWidget(parent);
  layer->setAttribute(Qt::WA_NoSystemBackground);
  return layer;
}

// A child replaced while its own event may still run goes on a later turn.
template <class W>
void dropChild(QPointer<W>& child) {
  if (!child) return;
  child->hide();
  child->deleteLater();
  child = nullptr;
}

// The widget in `slot` when it is a W already, else a new W under `parent` in its
// place, its events watched by `filter`.
template <class W>
W* reuseOrMake(QPointer<QWidget>& slot, QWidget* parent, QObject* filter) {
  if (auto* same = dynamic_cast<W*>(slot.data())) return same;
  dropChild(slot);
  auto* made = new W(parent);
  made->installEventFilter(filter);
  slot = made;
  made->show();
  return made;
}

// Calls a copy: the callback may be replaced while it runs.
void callCopy(const std::function<void()>& fn) {
  if (!fn) return;
  const std::function<void()> copy = fn;
  copy();
}

// A queued item's chip: a clickable area over the pane column's strip.
class ChipArea : public QWidget {
 public:
  std::function<void()> onTap;
  std::function<void()> onEnter;
  std::function<void()> onLeave;
  QColor hue;

  explicit ChipArea(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) callCopy(onTap);
  }
  void enterEvent(QEnterEvent*) override { callCopy(onEnter); }
  void leaveEvent(QEvent*) override { callCopy(onLeave); }
};

// The card a staged pane grows out of, painted scaled into the pane's box.
class FlightCard : public QWidget {
 public:
  explicit FlightCard(QWidget* parent) : QWidget(parent), card_(std::make_unique<CellCard>()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    card_->setPalette(parent->palette());
  }
  void setCard(const CellCardInput& input, QSizeF size) {
    card_->resize(size.toSize().expandedTo(QSize(1, 1)));
    card_->setInput(input);
    update();
  }
  double opacity = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (opacity <= 0 || card_->width() <= 0) return;
    QPainter p(this);
    p.setOpacity(opacity);
    const double scale = std::min({1.0, width() / double(card_->width()), height() / double(card_->height())});
    p.translate((width() - card_->width() * scale) / 2, 0);
    p.scale(scale, scale);
    card_->paintCard(p, CanvasTokens::of(this));
  }

 private:
  std::unique_ptr<CellCard> card_;
};

// Paints a folded band's frame as a button that unfolds the project.
class FoldedBand : public QWidget {
 public:
  std::function<void()> onTap;
  explicit FoldedBand(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) callCopy(onTap);
  }
};

void paintFramePath(QPainter& p, const QRectF& frame, const BoxDecoration& skin) {
  const double inset = skin.borderWidth / 2;
  QPainterPath path;
  path.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), skin.radius, skin.radius);
  if (skin.fill) p.fillPath(path, *skin.fill);
  p.strokePath(path, QPen(skin.borderColor, skin.borderWidth));
}

// A band frame of one width and skin, painted once: its top cap, a strip of its
// straight middle and its bottom cap.
const QImage& framePattern(int width, int cap, const BoxDecoration& skin) {
  struct Key {
    int width;
    int cap;
    QRgb fill;
    QRgb border;
    double borderWidth;
    double radius;
    bool operator==(const Key&) const = default;
  };
  static FramePatterns<Key> patterns;
  const Key key{width, cap, skin.fill ? skin.fill->rgba() : 0u, skin.borderColor.rgba(), skin.borderWidth, skin.radius};
  return patterns.get(key, QSize(width, 2 * cap + kFrameStripRows), [&skin](QImage& image) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintFramePath(p, QRectF(image.rect()), skin);
  });
}

// The opaque colour a band's translucent interior makes over an opaque ground, as
// copying the pattern's interior pixel there would make it; none when the ground
// is not one opaque colour or the blend is not the same at every pixel.
std::optional<QRgb> interiorOver(const QImage& pattern, int cap, const QBrush& ground) {
  if (ground.style() != Qt::SolidPattern || !ground.color().isValid() || ground.color().alpha() != 255) return std::nullopt;
  if (pattern.width() <= 2 * cap || pattern.height() <= 2 * cap) return std::nullopt;
  const QRgb inside = reinterpret_cast<const QRgb*>(pattern.constScanLine(cap))[pattern.width() / 2];
  struct Memo {
    QRgb inside;
    QRgb ground;
    std::optional<QRgb> over;
  };
  static QList<Memo> memo;
  const QRgb groundRgb = ground.color().rgba();
  for (const Memo& m : memo) {
    if (m.inside == inside && m.ground == groundRgb) return m.over;
  }
  if (memo.size() >= 64) memo.removeFirst();
  QImage source(64, 1, QImage::Format_ARGB32_Premultiplied);
  std::fill_n(reinterpret_cast<QRgb*>(source.scanLine(0)), 64, inside);
  QImage probe(64, 1, QImage::Format_ARGB32_Premultiplied);
  probe.fill(ground.color());
  {
    QPainter p(&probe);
    p.drawImage(QPoint(0, 0), source);
  }
  const QRgb* row = reinterpret_cast<const QRgb*>(probe.constScanLine(0));
  std::optional<QRgb> over = row[0];
  for (int i = 1; i < 64; ++i) {
    if (row[i] != row[0]) over.reset();
  }
  memo.append({inside, groundRgb, over});
  return over;
}

// A rounded frame at whole pixels, copied from its pattern: painted as one tall path,
// every fill of more than 95 scanlines goes through Qt's global thread pool and the
// paint waits on it; copies of an image stay on this thread. Only rows between
// `top` and `bottom` are drawn. Over an opaque ground of one colour (`ground`) the
// straight middle's inside is that ground blended with the fill once: one opaque
// fill instead of a translucent copy of every pixel.
void paintFrame(QPainter& p, const QRectF& frame, const BoxDecoration& skin, int top, int bottom,
                const QBrush* ground) {
  const QRect whole = frame.toRect();
  const int cap = static_cast<int>(std::ceil(skin.radius + skin.borderWidth)) + 1;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  if (dpr != 1.0 || p.transform().type() > QTransform::TxTranslate || whole.height() <= 2 * cap + 1 ||
      whole.width() <= 2 * cap) {
    paintFramePath(p, frame, skin);
    return;
  }
  const QImage& pattern = framePattern(whole.width(), cap, skin);
  const std::optional<QRgb> inside = ground ? interiorOver(pattern, cap, *ground) : std::nullopt;
  const auto shown = [&](int y, int rows) { return whole.top() + y < bottom && whole.top() + y + rows > top; };
  if (shown(0, cap)) p.drawImage(whole.topLeft(), pattern, QRect(0, 0, whole.width(), cap));
  for (int y = cap; y < whole.height() - cap; y += kFrameStripRows) {
    const int rows = std::min(kFrameStripRows, whole.height() - cap - y);
    if (!shown(y, rows)) continue;
    if (!inside) {
      p.drawImage(QPoint(whole.left(), whole.top() + y), pattern, QRect(0, cap, whole.width(), rows));
      continue;
    }
    p.drawImage(QPoint(whole.left(), whole.top() + y), pattern, QRect(0, cap, cap, rows));
    p.fillRect(QRect(whole.left() + cap, whole.top() + y, whole.width() - 2 * cap, rows), QColor::fromRgb(*inside));
    p.drawImage(QPoint(whole.right() + 1 - cap, whole.top() + y), pattern,
                QRect(whole.width() - cap, cap, cap, rows));
  }
  if (shown(whole.height() - cap, cap)) {
    p.drawImage(QPoint(whole.left(), whole.bottom() + 1 - cap), pattern,
                QRect(0, pattern.height() - cap, whole.width(), cap));
  }
}

// The bands of the column that reach into the view, in project order, with the
// top each is shown at.
struct ShownBand {
  QString project;
  PackRect band;
  double y;
};

QList<ShownBand> shownBands(const QStringList& projects, const CanvasAtlas& atlas, double camera, double viewHeight) {
  QList<ShownBand> out;
  for (const QString& project : projects) {
    const PackRect* band = atlas.bands.find(project);
    if (!band) continue;
    const std::optional<double> y = CanvasScene::bandTop(*band, camera, viewHeight);
    if (!y) continue;
    out.append({project, *band, *y});
  }
  return out;
}

class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setCursor(Qt::SplitHCursor); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const CanvasTokens tokens = CanvasTokens::of(this);
    p.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), tokens.lineStrong);
  }
};

}  // namespace

// One entity of the world: its content (card, aggregate, chip or staged pane) with
// the spotlight dimming and the fade of a departing entity.
class DishView::Entity : public QWidget {
 public:
  Entity(DishView* view, QWidget* parent, QString key) : QWidget(parent), view_(view), key_(std::move(key)) {
    spot_.setValue(1);
    QObject::connect(&spot_, &AnimationController::valueChanged, this, [this] { applyOpacity(); });
    QObject::connect(&fade_, &AnimationController::valueChanged, this, [this] { applyOpacity(); });
    fade_.setCurve(curves::easeOut);
  }

  const QString& key() const { return key_; }
  Rung rung = Rung::cell;
  QPointer<QWidget> content;    // card, aggregate or chip
  QPointer<QWidget> pane;       // the live pane of a staged item
  QPointer<FlightCard> flight;  // the card over a pane that grows out of it
  QSizeF slot;

  void setSpot(double target) {
    if (spotTarget_ == target) return;
    spotTarget_ = target;
    // Dimming animates over 160 ms between 1 and 0.3.
    (void)spot_.animateTo(target);
  }
  void setFading(bool fading) {
    if (fading == fading_) return;
    fading_ = fading;
    if (fading) {
      (void)fade_.forward(0);
    } else {
      fade_.reset();
      applyOpacity();
    }
  }
  double opacity() const { return spot_.value() * (fading_ ? 1.0 - fade_.value() : 1.0); }

  void setCrossFade(double f) {
    // Each layout pass sets the fade again; the same one needs no repaint.
    if (flight && (flight->opacity != f || flight->isHidden() == (f > 0))) {
      flight->opacity = f;
      flight->setVisible(f > 0);
      flight->update();
    }
    if (pane) {
      pane->setVisible(f < 1);
      setWidgetOpacity(pane, 1 - f);
    }
  }

  void fitChildren() {
    const QRect r(QPoint(0, 0), size());
    if (content) content->setGeometry(r);
    if (pane) pane->setGeometry(r);
    if (flight) flight->setGeometry(r);
  }

  static void setWidgetOpacity(QWidget* w, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (opacity >= 0.999) {
      if (effect) w->setGraphicsEffect(nullptr);
      return;
    }
    if (!effect) {
      effect = new QGraphicsOpacityEffect(w);
      w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { fitChildren(); }

 private:
  void applyOpacity() { setWidgetOpacity(this, opacity()); }

  DishView* view_;
  QString key_;
  AnimationController spot_{Millis(kSpotMs)};
  AnimationController fade_{kWorldFadeMs};
  double spotTarget_ = 1;
  bool fading_ = false;
};

// The top layer: the tether from the hovered card to its pane, which takes no pointer.
class DishView::Overlay : public QWidget {
 public:
  explicit Overlay(DishView* view) : QWidget(view), view_(view) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    beam_.setCurve(curves::easeOut);
    QObject::connect(&beam_, &AnimationController::valueChanged, this, [this] { update(); });
  }

  // "beam:" + id: a new hovered id starts the tether again from 0.
  void setBeam(const std::optional<QString>& key, const std::optional<TetherRects>& rects, QColor colour) {
    // Each layout pass sets the beam again; the same beam needs no repaint.
    if (key == beamKey_ && rects == rects_ && colour == colour_) return;
    rects_ = rects;
    colour_ = colour;
    if (key != beamKey_) {
      beamKey_ = key;
      beam_.reset();
      if (key) (void)beam_.forward(0);
    }
    update();
  }
  std::optional<double> progress() const {
    if (!beamKey_ || !rects_) return std::nullopt;
    return beam_.value();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!beamKey_ || !rects_) return;
    QPainter p(this);
    PainterPaintSink sink(p);
    CanvasTetherPainter(rects_->card, rects_->pane, colour_, beam_.value()).paint(sink);
  }

 private:
  DishView* view_;
  std::optional<QString> beamKey_;
  std::optional<TetherRects> rects_;
  QColor colour_;
  AnimationController beam_{Millis(kTetherMs)};
};

DishView::DishView(QWidget* parent)
    : QWidget(parent),
      pass_(std::make_unique<CanvasLayoutPass>()),
      camera_(std::make_unique<CanvasCamera>()),
      world_(std::make_unique<AnimatedWorld>()),
      scene_(std::make_unique<CanvasScene>()),
      throw_(std::make_unique<CardThrow>()),
      dragVelocity_(std::make_unique<VelocityTracker>()) {
  setObjectName(QStringLiteral("canvas-dish"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  bandLayer_ = passThroughLayer(this);
  worldLayer_ = passThroughLayer(this);
  auto* rail = new SpaceRail(this);
  rail->setAttribute(Qt::WA_TransparentForMouseEvents);
  rail_ = rail;
  divider_ = new Divider(this);
  overlay_ = new Overlay(this);
  flags_ = std::make_unique<KeyedChildren>(bandLayer_);
  entities_ = std::make_unique<KeyedChildren>(worldLayer_);
  camera_->reducedMotion = [] { return WindowMetrics::instance().reducedMotion(); };
  camera_->onChanged = [this] { cameraFrame(); };
  world_->onChanged = [this] { showWorld(); };
}

DishView::~DishView() {
  // The world and the camera stop their tickers and timers before the widgets go.
  world_->dispose();
  camera_->dispose();
}

const QList<Placement>& DishView::placements() const { return world_->placements(); }

QWidget* DishView::entityWidget(const QString& key) const { return entities_->widgetFor(key); }

QWidget* DishView::foldedBand(const QString& project) const {
  return flags_->widgetFor(QStringLiteral("fold:") + project);
}

double DishView::entityOpacity(const QString& key) const {
  auto* box = static_cast<Entity*>(entities_->widgetFor(key));
  return box ? box->opacity() : 0;
}

std::optional<double> DishView::tetherProgress() const { return overlay_->progress(); }

bool DishView::emptyStageShown() const {
  if (!laidOut_ || !(pass_->atlas().spacesHeight > 0)) return false;
  for (const auto& [project, ids] : in_.stages) {
    if (!ids.isEmpty()) return false;
  }
  return true;
}

QColor DishView::hue(const QString& project) const { return hueOf(this, in_.paletteAxis(), project); }

void DishView::setInputs(DishInputs inputs) {
  DishInputs previous = std::move(in_);
  in_ = std::move(inputs);
  const bool first = !hasInputs_;
  hasInputs_ = true;
  itemHashes_.clear();
  itemHashes_.reserve(in_.items.size());
  for (const CanvasItem& item : std::as_const(in_.items)) itemHashes_.insert(item.id, hashItem(item));
  pass_->update(in_, first ? nullptr : &previous);
  layoutDirty_ = true;
  if (!first) followHero(&previous);
  relayout();
}

void DishView::followHero(const DishInputs* previous) {
  if (!previous || in_.heroId == previous->heroId || !in_.heroId) return;
  const CanvasItem* hero = pass_->byId(*in_.heroId);
  if (!hero || camera_->followProject == hero->project) return;
  camera_->followProject = hero->project;
  const QString project = hero->project;
  afterFrame([this, project] {
    if (in_.onTravel) in_.onTravel(project);
  });
}

void DishView::afterFrame(std::function<void()> action) {
  QPointer<DishView> self(this);
  FrameScheduler::instance().addPostFrameCallback([self, action = std::move(action)] {
    if (self) action();
  });
}

QRectF DishView::cellRegion() const {
  const double cw = pass_->atlas().columnWidth;
  const double x = rtl() ? viewWidth() - cw : 0;
  return QRectF(x, 0, cw, viewHeight());
}

void DishView::relayout() {
  if (inLayout_) {
    layoutAgain_ = true;
    return;
  }
  inLayout_ = true;
  do {
    layoutAgain_ = false;
    runLayoutPass();
  } while (layoutAgain_);
  inLayout_ = false;
}

std::optional<QString> DishView::activeProject() const {
  std::optional<QString> active = camera_->followProject;
  if (!active && in_.heroId) {
    if (const CanvasItem* hero = pass_->byId(*in_.heroId)) active = hero->project;
  }
  return active;
}

void DishView::cameraFrame() {
  // A camera-only frame moves the view over the atlas and the world it already
  // has; anything else that changed since the last full pass runs that pass.
  const bool full = inLayout_ || layoutDirty_ || !laidOut_ || width() <= 0 || height() <= 0 ||
                    WindowMetrics::instance().textScale() != laidTextScale_ || rtl() != laidRtl_ ||
                    pass_->selfCheckPending(Clock::current().monotonic().count()) || canvasDiagnosticsOn();
  if (full) {
    relayout();
    return;
  }
  const CanvasAtlas& atlas = pass_->atlas();
  cameraSteps(atlas);
  // Which project's panes are placed, and which keep their grace, shape the world.
  if (activeProject() != laidFocus_ || camera_->graceProjects() != laidGrace_) {
    relayout();
    return;
  }
  world_->pan(camera_->visible(), camera_->paneY);
  showWorld();
  placeBands();
  placeChrome();
  update(cameraDamage());
}

QRect DishView::cameraDamage() const {
  if (!laidOut_) return rect();
  const double w = pass_->atlas().columnWidth;
  const double W = viewWidth();
  const QRectF column(rtl() ? W - w : 0, 0, w, viewHeight());
  // One pixel more on each side: the column's edge pixel is shared with the stage.
  return column.toAlignedRect().adjusted(-1, 0, 1, 0).intersected(rect());
}

void DishView::runLayoutPass() {
  if (!hasInputs_ || width() <= 0 || height() <= 0) return;
  const double W = viewWidth();
  const double H = viewHeight();
  const double textScale = WindowMetrics::instance().textScale();
  const CanvasAtlas& atlas = pass_->layout(in_, W, H, textScale, rtl(), Clock::current().monotonic().count());
  const bool wasLaidOut = laidOut_;
  laidOut_ = true;
  layoutDirty_ = false;
  laidTextScale_ = textScale;
  laidRtl_ = rtl();
  ++fullPasses_;
  camera_->maxScroll = pass_->maxScroll();
  cameraSteps(atlas);

  const double c = camera_->visible();
  const std::optional<QString> active = activeProject();
  laidFocus_ = active;
  laidGrace_ = camera_->graceProjects();
  WorldInputs w;
  w.focusProject = active;
  w.atlas = &atlas;
  w.projects = in_.projects;
  w.queues = in_.queues;
  w.stages = in_.stages;
  w.cameraOffset = c;
  w.columnOriginX = 0;
  w.spaceOriginX = atlas.columnWidth;
  w.spaceOffset = camera_->paneY;
  w.viewHeight = H;
  w.graceProjects = laidGrace_;
  w.rtl = rtl();
  w.surfaceWidth = W;
  AnimatedWorldInputs motion;
  motion.placements = layoutWorld(w);
  motion.enterFrom = [&atlas, c](const Placement& p) { return CanvasScene::spawnRect(p, atlas, c); };
  const QSet<QString> displaced = pass_->displaced();
  motion.leaveTo = [&atlas, c, displaced](const Placement& p) {
    return CanvasScene::leaveRect(p, atlas, c, displaced);
  };
  motion.signature = [this](const Placement& p) { return signatureOf(p); };
  motion.cellOrigin = c;
  motion.paneOrigin = camera_->paneY;
  motion.reducedMotion = WindowMetrics::instance().reducedMotion();
  motion.surface = QSizeF(W, H);
  world_->update(std::move(motion));

  if (canvasDiagnosticsOn()) {
    if (std::optional<QString> note = scene_->probeWorld(world_->placements())) {
      CanvasJitter::note(QStringLiteral("canvas.world"), *note);
      CanvasJitter::note(QStringLiteral("canvas.camera"), QStringLiteral("camY=%1 paneY=%2 aperture=0.00")
                                                              .arg(std::lround(camera_->camY))
                                                              .arg(std::lround(camera_->paneY)));
    }
  }
  showWorld();
  placeBands();
  placeChrome();
  // A pass of the fleet's updates mostly moves cards in the column: the staged panes'
  // own widgets repaint themselves, and the stage behind them is drawn again only when
  // what stands on it changed.
  QList<Placement> panes;
  for (const Placement& p : world_->placements()) {
    if (p.rung == Rung::pane) panes.push_back(p);
  }
  const bool stageEmpty = emptyStageShown();
  const CanvasTokens tokens = CanvasTokens::of(this);
  const QString stageColours = tokens.surface.name(QColor::HexArgb) + tokens.line.name(QColor::HexArgb) +
                               palette().brush(backgroundRole()).color().name(QColor::HexArgb);
  const bool stageSame = wasLaidOut && panes == laidPanes_ && stageEmpty == laidStageEmpty_ && size() == laidSize_ &&
                         stageColours == laidStageColours_;
  laidPanes_ = std::move(panes);
  laidStageEmpty_ = stageEmpty;
  laidSize_ = size();
  laidStageColours_ = stageColours;
  if (stageSame) {
    // The column's edge pixel runs under a staged pane, which covers it: the pane
    // (a terminal showing what it showed) is not painted again for that pixel.
    QRegion damage(cameraDamage());
    for (const Placement& p : std::as_const(laidPanes_)) {
      if (QWidget* box = entityWidget(p.key); box && box->isVisible()) {
        damage -= QRect(box->mapTo(this, QPoint()), box->size());
      }
    }
    update(damage);
  } else {
    update();
  }
}

void DishView::cameraSteps(const CanvasAtlas& atlas) {
  CanvasCamera& cam = *camera_;
  const double H = viewHeight();
  const CanvasItem* hero = in_.heroId ? pass_->byId(*in_.heroId) : nullptr;
  std::optional<QString> a = cam.followProject;
  if (!a && hero) a = hero->project;
  std::optional<double> r;
  if (hero && a && hero->project == *a) r = cam.revealY(atlas, hero, H);

  if (cam.followProject) {
    if (const PackRect* band = atlas.bands.find(*cam.followProject)) {
      const double target = r ? *r : cam.clampScroll(band->y - kBandTopRoom);
      if (std::abs(target - cam.camTarget) > 1) afterFrame([this, target] { camera_->flyTo(target); });
    }
  }
  if (cam.placeOnFirstLayout) {
    cam.placeOnFirstLayout = false;
    if (r && std::abs(*r - cam.camTarget) > 1) {
      const double y = *r;
      afterFrame([this, y] { camera_->placeCamera(y); });
    }
  }
  if (cam.pendingTeleport) {
    const QString project = *cam.pendingTeleport;
    cam.pendingTeleport.reset();
    if (const PackRect* band = atlas.bands.find(project)) {
      const double y = cam.clampScroll(band->y - kBandTopRoom);
      afterFrame([this, y] { camera_->placeCamera(y); });
    }
  }
  if (a != cam.activeProject) afterFrame([this, a] { camera_->trackActiveProject(a); });
  const double p = atlas.paneScrollFor(a);
  if (std::abs(p - cam.paneTarget) > 0.5) afterFrame([this, p] { camera_->panePanTo(p); });
}

void DishView::teleportToSpace(const QString& target) {
  const QString project = target;  // the caller's text may go with the flag that asked
  if (in_.folded.contains(project) && in_.onFoldChanged) in_.onFoldChanged(project, false);
  camera_->coasting = false;
  camera_->followProject.reset();
  camera_->pendingTeleport = project;
  relayoutSoon();
}

void DishView::relayoutSoon() {
  // Asked from inside a child's event or callback: rebuilding now could replace the
  // very widget or callback that is running.
  if (relayoutQueued_) return;
  relayoutQueued_ = true;
  layoutDirty_ = true;
  QPointer<DishView> self(this);
  scheduleMicrotask([self] {
    if (!self) return;
    self->relayoutQueued_ = false;
    self->relayout();
  });
}

QString DishView::projectOf(const Placement& p) const {
  if (const CanvasItem* item = pass_->byId(p.id)) return item->project;
  const CanvasAtlas& atlas = pass_->atlas();
  for (const QString& project : in_.projects) {
    const QList<PackedCell>* cells = atlas.cells.find(project);
    if (!cells) continue;
    for (const PackedCell& cell : *cells) {
      if (cell.id == p.id) return project;
    }
  }
  return in_.projects.isEmpty() ? QString() : in_.projects.first();
}

// The front pane of a project is the one that covers its space: the current item when
// it is staged there, else the last staged. The session's focus follows the same
// pane, so the interactive screen, its header and the keys all name one pane.
bool DishView::isFrontPane(const CanvasItem& item) const {
  const QStringList* staged = in_.stages.find(item.project);
  return staged && coveringPaneOf(*staged, in_.heroId) == item.id;
}

QString DishView::signatureOf(const Placement& p) const {
  const CanvasItem* item = pass_->byId(p.id);
  const bool hero = in_.heroId && *in_.heroId == p.id;
  const bool hovered = in_.hoveredId && *in_.hoveredId == p.id;
  const bool dimmed = CanvasScene::spotOpacity(in_.spotlightId, p.id) < 1;
  // A pane that leaves or takes the front is built again, as a tile or as the screen.
  const bool front = item && p.rung == Rung::pane && isFrontPane(*item);
  // A pane whose project comes to the front or leaves it is handed to the host again,
  // which gives the keyboard to the front pane of the current project only.
  const CanvasItem* current = in_.heroId ? pass_->byId(*in_.heroId) : nullptr;
  const bool inCurrent = item && p.rung == Rung::pane && current && current->project == item->project;
  QString s = p.key;
  s += u'|';
  s += QChar(u'0' + (hero ? 1 : 0) + (hovered ? 2 : 0) + (dimmed ? 4 : 0) + (front ? 8 : 0) + (inCurrent ? 16 : 0));
  s += u'|';
  s += item ? QString::number(itemHashes_.value(p.id), 36) + u'|' + item->project : QStringLiteral("-");
  if (p.isAggregate()) s += u'|' + p.members.join(u',');
  return s;
}

void DishView::showWorld() {
  if (!laidOut_) return;
  const QList<WorldEntity> entities = world_->build();
  QStringList keys;
  keys.reserve(entities.size());
  for (const WorldEntity& e : entities) keys.append(e.key);
  QHash<QString, const WorldEntity*> byKey;
  byKey.reserve(entities.size());
  for (const WorldEntity& e : entities) byKey.insert(e.key, &e);
  QSet<QString> created;
  entities_->rebuild(
      keys,
      [this, &created](const QString& key) -> QWidget* {
        created.insert(key);
        return new Entity(this, worldLayer_, key);
      },
      [this, &byKey, &created](QWidget* w, const QString& key) {
        auto* box = static_cast<Entity*>(w);
        const WorldEntity& e = *byKey.value(key);
        QRect r = toRect(e.rect);
        if (box->geometry() != r) box->setGeometry(r);
        if (e.phase == WorldPhase::live && (e.build || created.contains(key))) buildEntity(box, e);
        box->setFading(e.phase == WorldPhase::fading);
        const bool coastBlocked = camera_->coasting && e.placement.rung != Rung::pane;
        const bool flying = e.placement.rung == Rung::pane && e.moving;
        box->setAttribute(Qt::WA_TransparentForMouseEvents, coastBlocked || flying || e.phase != WorldPhase::live);
        if (box->rung == Rung::pane) {
          box->setCrossFade(CanvasScene::crossFade(e.rect.height, box->slot.height(), e.moving));
        }
        const bool aggregate = e.placement.isAggregate() || !pass_->byId(e.placement.id);
        box->setSpot(e.placement.rung == Rung::cell && aggregate ? 1.0
                                                                 : CanvasScene::spotOpacity(in_.spotlightId, e.placement.id));
      });
}

void DishView::buildEntity(Entity* box, const WorldEntity& e) {
  const Placement& p = e.placement;
  const CanvasItem* item = pass_->byId(p.id);
  const QString project = projectOf(p);
  const QColor colour = hue(project);
  box->rung = p.rung;
  const QString id = p.id;

  if (p.rung == Rung::chip) {
    if (!item) {
      dropChild(box->content);
      return;
    }
    auto* chip = reuseOrMake<ChipArea>(box->content, box, this);
    chip->hue = colour;
    chip->onTap = [this, id] {
      if (const CanvasItem* it = pass_->byId(id); it && in_.onOpen) in_.onOpen(*it);
    };
    chip->onEnter = [this, id] {
      if (in_.onHoverEnter) in_.onHoverEnter(id, QRect());
    };
    chip->onLeave = [this] {
      if (in_.onHoverExit) in_.onHoverExit();
    };
    box->fitChildren();
    return;
  }

  if (p.rung == Rung::pane) {
    if (!item) {
      dropChild(box->pane);
      dropChild(box->flight);
      return;
    }
    const bool front = isFrontPane(*item);
    const PackRect slot = pass_->atlas().panes.value(id);
    box->slot = QSizeF(slot.width, slot.height);
    if (in_.paneBuilder) {
      QWidget* pane = in_.paneBuilder(*item, front, box->slot);
      if (pane != box->pane.data()) {
        dropChild(box->pane);
        box->pane = pane;
        if (pane) {
          pane->setParent(box);
          pane->show();
        }
      }
    }
    if (!box->flight) {
      box->flight = new FlightCard(box);
    }
    const QString anchor = p.anchorId.value_or(id);
    const auto cardRect = pass_->atlas().cellRects.constFind(anchor);
    const QSizeF cardSize = cardRect == pass_->atlas().cellRects.constEnd() ? QSizeF(180, 120)
                                                                            : QSizeF(cardRect->width, cardRect->height);
    box->flight->setCard(CellCardInput{*item, colour, in_.heroId && *in_.heroId == id, false, {}}, cardSize);
    box->flight->raise();
    box->fitChildren();
    return;
  }

  // A cell: an aggregate of packed-together items, or one card.
  if (p.isAggregate() || !item) {
    QList<CanvasItem> members;
    for (const QString& m : p.members) {
      if (const CanvasItem* it = pass_->byId(m)) members.append(*it);
    }
    dropChild(box->content);
    const QStringList memberIds = p.members;
    auto* cell = new AggregateCell(std::max<int>(1, static_cast<int>(p.members.size())), colour, members,
                                   [this, memberIds] {
                                     pass_->expand(memberIds);
                                     relayoutSoon();
                                   },
                                   box);
    cell->setObjectName(QStringLiteral("canvas-aggregate-") + id);
    box->content = cell;
    cell->show();
    box->fitChildren();
    return;
  }

  auto* card = reuseOrMake<CellCard>(box->content, box, this);
  box->fitChildren();
  CellCardCallbacks callbacks;
  callbacks.onOpen = [this, id] {
    if (const CanvasItem* it = pass_->byId(id); it && in_.onOpen) in_.onOpen(*it);
  };
  callbacks.onFocus = [this, id] {
    if (in_.onFocus) in_.onFocus(id);
  };
  const QStringList* staged = in_.stages.find(item->project);
  if (staged && staged->contains(id)) {
    callbacks.onRetract = [this, id] {
      if (const CanvasItem* it = pass_->byId(id); it && in_.onRetract) in_.onRetract(*it);
    };
  }
  if (item->closeTarget && !CellStatusFacts::blocksWorkActions(item->status)) {
    callbacks.onClose = [this, id] {
      if (const CanvasItem* it = pass_->byId(id); it && in_.onClose) in_.onClose(*it);
    };
  }
  callbacks.onHoverEnter = [this](const QString& hoveredId, const QRect& rect) {
    if (in_.onHoverEnter) in_.onHoverEnter(hoveredId, rect);
  };
  callbacks.onHoverExit = [this] {
    if (in_.onHoverExit) in_.onHoverExit();
  };
  const bool hero = in_.heroId && *in_.heroId == id;
  const bool hovered = in_.hoveredId && *in_.hoveredId == id;
  card->setInput(CellCardInput{*item, colour, hero, hovered, std::move(callbacks)});
}

void DishView::placeBands() {
  const CanvasAtlas& atlas = pass_->atlas();
  const double w = atlas.columnWidth;
  const double H = viewHeight();
  const double c = camera_->visible();
  const double x0 = rtl() ? viewWidth() - w : 0;
  bandLayer_->setGeometry(QRect(static_cast<int>(x0), 0, static_cast<int>(std::ceil(w)), static_cast<int>(H)));

  // Every flag's list of destinations, made only when a flag takes a new input: a
  // camera frame that changes no flag colours no project. A flag whose own inputs
  // stay still must still take other projects' new counts.
  QList<std::pair<const QString*, int>> destinationCounts;
  for (const QString& project : in_.projects) {
    if (atlas.bands.contains(project)) destinationCounts.append({&project, pass_->countOf(project)});
  }
  const auto sameDestinations = [&](const QList<FlagDestination>& had) {
    if (had.size() != destinationCounts.size()) return false;
    for (qsizetype i = 0; i < had.size(); ++i) {
      if (had[i].count != destinationCounts[i].second || had[i].project != *destinationCounts[i].first) return false;
    }
    return true;
  };
  std::optional<QList<FlagDestination>> destinations;
  const auto allDestinations = [&]() -> const QList<FlagDestination>& {
    if (!destinations) {
      destinations.emplace();
      for (const QString& project : in_.projects) {
        if (atlas.bands.contains(project)) destinations->append({pass_->countOf(project), hue(project), project});
      }
    }
    return *destinations;
  };
  std::optional<QString> active = camera_->followProject;
  if (!active && in_.heroId) {
    if (const CanvasItem* hero = pass_->byId(*in_.heroId)) active = hero->project;
  }

  QStringList keys;
  const QList<ShownBand> shown = shownBands(in_.projects, atlas, c, H);
  for (const ShownBand& b : shown) {
    if (pass_->effectiveFolded().contains(b.project)) keys.append(QStringLiteral("fold:") + b.project);
    keys.append(QStringLiteral("flag:") + b.project);
  }
  QHash<QString, const ShownBand*> plans;
  for (const ShownBand& b : shown) plans.insert(b.project, &b);
  flags_->rebuild(
      keys,
      [this](const QString& key) -> QWidget* {
        if (key.startsWith(QStringLiteral("fold:"))) return new FoldedBand(bandLayer_);
        return new ColonyFlag(bandLayer_);
      },
      [&](QWidget* widget, const QString& key) {
        const bool fold = key.startsWith(QStringLiteral("fold:"));
        const QString project = key.mid(5);
        const ShownBand& b = *plans.value(project);
        if (fold) {
          auto* frame = static_cast<FoldedBand*>(widget);
          frame->setObjectName(QStringLiteral("canvas-space-band-") + project);
          frame->setAccessibleName(CanvasStringsScope::of(this).unfoldProject());
          frame->onTap = [this, project] {
            if (in_.onFoldChanged) in_.onFoldChanged(project, false);
          };
          frame->setGeometry(toRect({b.band.x, b.y, b.band.width, b.band.height}));
          return;
        }
        auto* flag = static_cast<ColonyFlag*>(widget);
        // The flag shows the fold the user chose, so a press on it always answers;
        // the front card keeps its project's cards drawn until it moves elsewhere,
        // and the needs-you pill counts only cards that are hidden.
        const bool folded = in_.folded.contains(project);
        const bool hidden = pass_->effectiveFolded().contains(project);
        const bool allowed = !in_.projectActionsAllowed || in_.projectActionsAllowed(project);
        ColonyFlagInput f;
        f.project = project;
        f.count = pass_->countOf(project);
        f.hue = hue(project);
        f.folded = folded;
        f.onToggleFold = [this, project, folded] {
          if (in_.onFoldChanged) in_.onFoldChanged(project, !folded);
        };
        f.needsYou = hidden ? pass_->attentionOf(project) : 0;
        f.compact = b.band.width < kFlagCompactBelow;
        f.active = active && *active == project;
        if (allowed) {
          f.onNew = [this, project] {
            if (in_.onNewWork) in_.onNewWork(project);
          };
          f.onRename = [this, project] {
            if (in_.onRenameProject) in_.onRenameProject(project);
          };
          f.onClose = [this, project] {
            if (in_.onCloseProject) in_.onCloseProject(project);
          };
        }
        f.onGo = [this](const QString& to) { teleportToSpace(to); };
        const bool same = flag->input().project == f.project && flag->input().count == f.count &&
                          flag->input().folded == f.folded && flag->input().needsYou == f.needsYou &&
                          flag->input().compact == f.compact && flag->input().active == f.active &&
                          flag->input().hue == f.hue && sameDestinations(flag->input().destinations) &&
                          static_cast<bool>(flag->input().onNew) == static_cast<bool>(f.onNew);
        if (!same) {
          f.destinations = allDestinations();
          flag->setInput(std::move(f));
        }
        const double fw = std::clamp(b.band.width - 20, 0.0, b.band.width);
        const int fh = std::max(28, flag->sizeHint().height());
        const double fx = rtl() ? b.band.width - 10 - fw : 10;
        flag->setGeometry(QRect(static_cast<int>(fx), static_cast<int>(std::lround(b.y + 6)), static_cast<int>(fw), fh));
      });
  // The band layer lies above the cards so its flags take clicks; its mask keeps
  // everything between the flags for the cards below.
  QRegion reach;
  for (const QString& key : flags_->keys()) {
    if (QWidget* w = flags_->widgetFor(key)) reach += w->geometry();
  }
  bandLayer_->setVisible(!reach.isEmpty());
  if (!reach.isEmpty()) bandLayer_->setMask(reach);
}

void DishView::placeChrome() {
  const CanvasAtlas& atlas = pass_->atlas();
  const double w = atlas.columnWidth;
  const double W = viewWidth();
  const double H = viewHeight();
  worldLayer_->setGeometry(rect());
  auto* rail = static_cast<SpaceRail*>(rail_);
  SpaceRailInput railInput;
  railInput.bands = atlas.bands;
  railInput.columnHeight = atlas.columnHeight;
  railInput.projects = in_.projects;
  railInput.paletteAxis = in_.paletteAxis();
  railInput.viewTop = camera_->visible();
  railInput.viewHeight = H;
  rail->setInput(std::move(railInput));
  const double railX = rtl() ? W - (w - kRailInset) - kSpaceRailWidth : w - kRailInset;
  rail_->setGeometry(QRect(static_cast<int>(railX), 6, static_cast<int>(kSpaceRailWidth), std::max(0, static_cast<int>(H) - 12)));
  rail_->setVisible(w > 0);
  const bool spaces = atlas.spacesHeight > 0;
  const double dividerX = rtl() ? W - (w - 5) - kDividerWidth : w - 5;
  divider_->setGeometry(QRect(static_cast<int>(dividerX), 0, static_cast<int>(kDividerWidth), static_cast<int>(H)));
  divider_->setVisible(spaces);
  overlay_->setGeometry(rect());

  std::optional<QString> beam;
  std::optional<TetherRects> rects;
  QColor colour;
  if (in_.hoveredId) {
    if (const CanvasItem* item = pass_->byId(*in_.hoveredId)) {
      rects = CanvasScene::tether(atlas, *in_.hoveredId, camera_->visible(), camera_->paneY, W, rtl());
      if (rects) {
        beam = QStringLiteral("beam:") + *in_.hoveredId;
        colour = hue(item->project);
      }
    }
  }
  overlay_->setBeam(beam, rects, colour);
  stackLayers();
}

void DishView::stackLayers() {
  // Layers bottom to top: world, bands (masked to their flags), rail, divider, tether.
  // Raising a widget repaints all it covers even when it is on top already, and the
  // tether covers the whole view with the staged panes in it: order the layers only
  // when they are out of order.
  QList<QWidget*> order;
  for (QObject* child : children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) order.append(w);
  }
  const qsizetype n = order.size();
  const bool inOrder = n >= 5 && order.first() == worldLayer_ && order[n - 4] == bandLayer_ && order[n - 3] == rail_ &&
                       order[n - 2] == divider_ && order[n - 1] == overlay_;
  if (inOrder) return;
  worldLayer_->lower();
  bandLayer_->stackUnder(rail_);
  rail_->raise();
  divider_->raise();
  overlay_->raise();
}

void DishView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The view is opaque: it paints its own ground where nothing else covers it, so
  // nothing beneath it is painted first on every camera frame.
  const QBrush ground = palette().brush(backgroundRole());
  if (!laidOut_) {
    p.fillRect(rect(), ground);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  const CanvasTokens tokens = CanvasTokens::of(this);
  const CanvasAtlas& atlas = pass_->atlas();
  const double w = atlas.columnWidth;
  const double W = viewWidth();
  const double H = viewHeight();
  const bool mirrored = rtl();
  const QRectF column(mirrored ? W - w : 0, 0, w, H);
  if (atlas.spacesHeight > 0) {
    // The backdrop's edge pixel blends over the ground, as it did over the parent's.
    fillInStrips(p, QRectF(column.toAlignedRect()), ground);
    const QRectF backdrop = mirrored ? QRectF(0, 0, W - w, H) : QRectF(w, 0, W - w, H);
    fillInStrips(p, backdrop, tokens.surface);
    const QRectF hint = backdrop.adjusted(10, 10, -10, -10);
    // A camera frame repaints the column (and the pixel it shares with the stage):
    // the hint inside the stage is shaped and stroked only when it is repainted.
    if (emptyStageShown() && event->region().intersects(hint.toAlignedRect().adjusted(-1, -1, 1, 1))) {
      // The outline the height of the pane column, copied from its caps and sides.
      static TallOutline outline;
      outline.paint(p, hint.adjusted(0.5, 0.5, -0.5, -0.5), 10, 1, tokens.line, 3);
      QFont font = this->font();
      font.setPointSizeF(12.5 * 0.75);
      font.setPixelSize(13);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
      p.setFont(font);
      p.setPen(withAlpha(tokens.inkFaint, 0.7));
      p.drawText(hint, Qt::AlignCenter | Qt::TextWordWrap, CanvasStringsScope::of(this).emptyStage());
    }
  } else {
    fillInStrips(p, QRectF(rect()), ground);
  }
  // Band frames, clipped to the cell column.
  p.save();
  // The column's pixels, those whose centres lie in it: a clip of a rectangle at
  // fractions of a pixel becomes a path that every later fill is cut against span by span.
  p.setClipRect(QRect(QPoint(static_cast<int>(std::ceil(column.left() - 0.5)), 0),
                      QPoint(static_cast<int>(std::ceil(column.right() - 0.5)) - 1, static_cast<int>(std::ceil(H)) - 1)));
  QList<QRectF> frames;
  QList<BoxDecoration> skins;
  for (const ShownBand& b : shownBands(in_.projects, atlas, camera_->visible(), H)) {
    const double x = mirrored ? W - b.band.x - b.band.width : b.band.x;
    frames.append(QRectF(x, b.y, b.band.width, b.band.height));
    skins.append(identityRegionSkin(hue(b.project)));
  }
  // A frame's inside may be blended with the ground in advance only where no other
  // frame lies beneath it.
  bool apart = true;
  for (qsizetype i = 0; apart && i < frames.size(); ++i) {
    for (qsizetype j = i + 1; apart && j < frames.size(); ++j) apart = !frames[i].toRect().intersects(frames[j].toRect());
  }
  for (qsizetype i = 0; i < frames.size(); ++i) {
    paintFrame(p, frames[i], skins[i], 0, static_cast<int>(std::ceil(H)), apart ? &ground : nullptr);
  }
  p.restore();
}

void DishView::resizeEvent(QResizeEvent*) {
  layoutDirty_ = true;
  relayout();
}

void DishView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange) {
    layoutDirty_ = true;
    relayout();
  }
  QWidget::changeEvent(event);
}

void DishView::wheelEvent(QWheelEvent* event) {
  if (!cellRegion().contains(event->position())) {
    event->ignore();
    return;
  }
  const double step = CanvasCamera::wheelStep(event->pixelDelta().y(), event->angleDelta().y());
  if (step != 0) camera_->nudge(step);
  event->accept();
}

void DishView::pointerDown(QPointF pos, const QString& cardId) {
  pressed_ = true;
  axis_ = Axis::none;
  pressPos_ = lastPos_ = pos;
  pressCard_ = cardId;
  const Millis now = Clock::current().monotonic();
  dragVelocity_->reset();
  dragVelocity_->addPosition(now, pos);
  if (!cardId.isEmpty()) {
    throw_->start(now, pos);
  } else {
    throw_->cancel();
  }
  camera_->dragging = false;
  if (cellRegion().contains(pos) && camera_->coasting) camera_->arrestCoast();
}

void DishView::pointerMove(QPointF pos) {
  if (!pressed_) return;
  const Millis now = Clock::current().monotonic();
  dragVelocity_->addPosition(now, pos);
  const QPointF d = pos - pressPos_;
  if (axis_ == Axis::none) {
    if (std::abs(d.y()) > kDishDragSlop && std::abs(d.y()) >= std::abs(d.x())) {
      axis_ = Axis::vertical;
      camera_->dragging = cellRegion().contains(pressPos_);
      throw_->cancel();
      lastPos_ = pressPos_;
    } else if (!pressCard_.isEmpty() && std::abs(d.x()) > kDishDragSlop) {
      axis_ = Axis::horizontal;
    }
  }
  if (axis_ == Axis::horizontal) throw_->moveTo(now, pos);
  if (axis_ == Axis::vertical && camera_->dragging) camera_->nudge(-(pos.y() - lastPos_.y()));
  lastPos_ = pos;
}

void DishView::pointerUp(QPointF pos) {
  if (!pressed_) return;
  pointerMove(pos);
  pressed_ = false;
  if (axis_ == Axis::vertical && camera_->dragging) {
    camera_->dragging = false;
    camera_->fling(dragVelocity_->velocity().y());
  } else if (axis_ == Axis::horizontal) {
    const QString id = pressCard_;
    if (throw_->end()) {
      if (const CanvasItem* item = pass_->byId(id); item && in_.onOpen) in_.onOpen(*item);
    }
  }
  throw_->cancel();
  camera_->dragging = false;
  axis_ = Axis::none;
  pressCard_.clear();
}

void DishView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pointerDown(event->position(), {});
  // A press left over by a staged pane that holds the keyboard leaves it there.
  const QWidget* focused = window() ? window()->focusWidget() : nullptr;
  bool paneKeeps = false;
  for (QWidget* w = childAt(event->position().toPoint()); w && w != this && focused; w = w->parentWidget()) {
    auto* box = dynamic_cast<Entity*>(w);
    if (box && box->pane && (box->pane == focused || box->pane->isAncestorOf(focused))) {
      paneKeeps = true;
      break;
    }
  }
  if (!paneKeeps) setFocus(Qt::MouseFocusReason);
  event->accept();
}

void DishView::mouseMoveEvent(QMouseEvent* event) {
  pointerMove(event->position());
  event->accept();
}

void DishView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pointerUp(event->position());
  event->accept();
}

bool DishView::eventFilter(QObject* watched, QEvent* event) {
  // Cards and chips keep their own taps and menus; the view watches their pointer
  // sequences for camera drags and card throws without taking the events.
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return QWidget::eventFilter(watched, event);
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (!widget) return false;
  const QPointF pos = widget->mapTo(this, mouse->position().toPoint());
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    QString cardId;
    if (auto* card = qobject_cast<CellCard*>(widget)) cardId = card->input().item.id;
    pointerDown(pos, cardId);
  } else if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    pointerMove(pos);
  } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    pointerUp(pos);
  }
  return false;
}

void DishView::keyPressEvent(QKeyEvent* event) {
  const CanvasItem* hero = in_.heroId ? pass_->byId(*in_.heroId) : nullptr;
  const CanvasKeyOutcome out = CanvasKeys::onKey(event->key(), event->isAutoRepeat(), pass_->atlas(), in_.projects,
                                                 in_.heroId, hero != nullptr);
  if (!out.handled) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (out.focus && in_.onFocus) in_.onFocus(*out.focus);
  if (out.openHero && hero && in_.onOpen) {
    const CanvasItem copy = *hero;
    in_.onOpen(copy);
  }
}

}  // namespace wendrake
