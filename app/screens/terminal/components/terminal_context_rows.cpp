/*
 * Builds the two rows above the terminal text, a strip of image tiles and a wrapping bar of chips,
 * on one shared background painter and one drag relay. Image lists enter through setInputs, which
 * decides what is displayed and when it is cleared; rebuildTiles then asks the thumbnail cache
 * about the paths and runs again whenever the cache signals a change. The bar has a single layout
 * routine, run without moving anything to answer height questions and with moves on a resize. The
 * relay filters the mouse events of a row and its children, turns vertical drags into scroll jumps
 * and lets taps through.
 */
#include "app/screens/terminal/components/terminal_context_rows.h"

#include <cmath>
#include <map>

#include <QApplication>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

#include "app/components/chip_flow.h"
#include "app/screens/terminal/components/terminal_thumbnail_cache.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {

constexpr int kContextRowSidePadding = 8;
constexpr int kContextRowVerticalPadding = 4;
constexpr int kContextRowGap = 4;
constexpr int kImageTileRadius = 4;

QColor contextRowBackground(const QWidget* w) { return w->palette().color(QPalette::Window); }

// The hairline takes the lowest pixel line of the row, which is why the strip's outer layout has a
// bottom margin of 1 and flow() adds 1 to its height.
void paintContextRowBackground(QWidget* w) {
  QPainter p(w);
  p.fillRect(w->rect(), contextRowBackground(w));
  QColor hairline = w->palette().color(QPalette::WindowText);
  hairline.setAlphaF(0.12);
  p.fillRect(QRect(0, w->height() - 1, w->width(), 1), hairline);
}

// The picture cropped to cover a square of `side` device pixels; null when it does
// not decode.
QImage coverSquare(const QByteArray& bytes, int side) {
  QImage image = QImage::fromData(bytes);
  if (image.isNull() || side <= 0) return {};
  // Expanding makes the shorter edge equal to the side, so the centred copy has no empty margin: a
  // 400x200 picture with side 80 becomes 160x80 and is copied from x = 40.
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

class TerminalImageTile : public QToolButton {
 public:
  explicit TerminalImageTile(const QString& path) {
    // rebuildTiles finds a tile again by this name, so the prefix must match the key built there.
    setObjectName(QStringLiteral("terminal-image-tile:") + path);
    setFixedSize(TerminalImageStrip::kTileSize, TerminalImageStrip::kTileSize);
    // A path without a slash gives -1 + 1 = 0 and is shown whole.
    setToolTip(path.mid(path.lastIndexOf(u'/') + 1));
    setCursor(Qt::PointingHandCursor);
  }
  void showThumbnail(const TerminalThumbnail& thumb) {
    ready_ = thumb.status == TerminalThumbnail::Status::ready;
    // Each rebuild of the strip comes through here, so decoding and scaling run only when the
    // bytes differ. The old bytes and picture are kept while a thumbnail is loading again; if the
    // same bytes return, no new decode is needed.
    if (ready_ && thumb.bytes != bytes_) {
      bytes_ = thumb.bytes;
      const qreal dpr = devicePixelRatioF();
      picture_ = coverSquare(bytes_, qRound(dpr * TerminalImageStrip::kTileSize));
      picture_.setDevicePixelRatio(dpr);
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1 px outline on pixel centres and inside the tile.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kImageTileRadius, kImageTileRadius);
    if (!ready_) {
      p.fillPath(shape, palette().color(QPalette::AlternateBase));
    } else if (!picture_.isNull()) {
      // The clip rounds the picture's corners. It is lifted again before the outline, because half
      // of the pen's width lies outside the shape.
      p.setClipPath(shape);
      p.drawImage(rect(), picture_);
      p.setClipping(false);
    }
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.2);
    p.setPen(QPen(outline, 1));
    p.drawPath(shape);
  }

 private:
  bool ready_ = false;
  QByteArray bytes_;
  QImage picture_;
};

}  // namespace

void relayTerminalVerticalDrag(ScrollModel* scroll, double deltaY) {
  if (!scroll || scroll->maxExtent() <= 0) return;
  // With an offset of 20 and a minimum of 0, a downward drag of 30 gives -10, which is clamped to
  // 0.
  const double target = std::clamp(scroll->offset() - deltaY, scroll->minExtent(), scroll->maxExtent());
  if (target != scroll->offset()) scroll->jumpTo(target);
}

// The relay is a child of the row and goes with it. The scroll model is asked for on each relayed
// move, so a replaced one is picked up without a new relay.
TerminalDragRelay::TerminalDragRelay(QWidget* row, std::function<ScrollModel*()> scroll)
    : QObject(row), row_(row), scroll_(std::move(scroll)) {
  watch(row);
}

void TerminalDragRelay::watch(QWidget* widget) {
  widget->installEventFilter(this);
  // A filter sees only the objects it is installed on, so the descendants need it too; widgets
  // added later arrive through ChildAdded.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool TerminalDragRelay::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(w);
      return false;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        // The press is recorded but still delivered, because only later movement tells a tap from
        // a drag.
        pressAt_ = e->globalPosition();
        lastY_ = e->globalPosition().y();
        dragging_ = false;
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!pressAt_ || !(e->buttons() & Qt::LeftButton)) return false;
      const QPointF moved = e->globalPosition() - *pressAt_;
      // With a start distance of 10, a move of (4, 12) begins a drag, while (15, 12) does not
      // because it is more horizontal. Once begun, the drag stays on whatever its direction.
      if (!dragging_ && std::abs(moved.y()) >= QApplication::startDragDistance() &&
          std::abs(moved.y()) > std::abs(moved.x()))
        dragging_ = true;
      if (!dragging_) return false;
      // lastY_ still holds the press position at the first relayed move, so the travel spent
      // reaching the threshold is scrolled as well.
      relayTerminalVerticalDrag(scroll_ ? scroll_() : nullptr, e->globalPosition().y() - *lastY_);
      lastY_ = e->globalPosition().y();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const bool wasDragging = dragging_;
      pressAt_.reset();
      lastY_.reset();
      dragging_ = false;
      if (!wasDragging) return false;
      // The drag is over: the button under it must not take the release as a click.
      if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
      return true;
    }
    default:
      return false;
  }
}

TerminalImageStrip::TerminalImageStrip(QWidget* parent) : QWidget(parent), clearTimer_(std::make_unique<Timer>()) {
  setObjectName(QStringLiteral("terminal-image-strip"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 1);
  auto* scroll = edgeScrollArea(this);
  scroll->setObjectName(QStringLiteral("terminal-image-strip-scroll"));
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  tilesLayout_ = new QHBoxLayout(row_);
  tilesLayout_->setContentsMargins(kContextRowSidePadding, kContextRowVerticalPadding, kContextRowSidePadding,
                                   kContextRowVerticalPadding);
  tilesLayout_->setSpacing(kContextRowGap);
  // The stretch stays last and keeps the tiles at the left; rebuildTiles inserts them by index in
  // front of it.
  tilesLayout_->addStretch(1);
  scroll->setWidget(row_);
  outer->addWidget(scroll);
  new TerminalDragRelay(this, [this] { return inputs_.scrollController; });
  setVisible(false);
}

TerminalImageStrip::~TerminalImageStrip() = default;

bool TerminalImageStrip::clearPending() const { return clearTimer_->isActive(); }

QStringList TerminalImageStrip::tilePaths() const { return tilePaths_; }

void TerminalImageStrip::setInputs(TerminalImageStripInputs inputs) {
  // Both comparisons need the old inputs, so they come before the move below. The first call
  // counts as a new connection.
  const bool newConnection = !hasInputs_ || inputs.connectionId != inputs_.connectionId;
  const bool newCache = inputs.thumbnailCache != inputs_.thumbnailCache;
  hasInputs_ = true;
  inputs_ = std::move(inputs);
  if (newCache) {
    disconnect(cacheChanges_);
    if (inputs_.thumbnailCache)
      cacheChanges_ = connect(inputs_.thumbnailCache.get(), &TerminalThumbnailCache::changed, this,
                              [this] { rebuildTiles(); });
  }
  // A new connection takes its list even when that is empty. For the same connection an empty list
  // only starts the timer, and further empty updates do not extend it: empty lists at 0 s and 1.5
  // s still clear at 2 s, while images arriving at 1.5 s stop it.
  if (newConnection || !inputs_.images.isEmpty()) {
    clearTimer_->stop();
    displayed_ = inputs_.images;
  } else if (!displayed_.isEmpty() && !clearTimer_->isActive()) {
    // The timer belongs to the strip: it cannot fire once the strip is gone.
    clearTimer_->start(kClearDelay, [this] {
      displayed_.clear();
      rebuildTiles();
    });
  }
  rebuildTiles();
}

void TerminalImageStrip::rebuildTiles() {
  // Tiles are reused by name so that they keep their decoded pictures; what is left in the map
  // afterwards has no place in the new list.
  std::map<QString, TerminalImageTile*> existing;
  for (auto* tile : row_->findChildren<TerminalImageTile*>(QString(), Qt::FindDirectChildrenOnly))
    existing[tile->objectName()] = tile;
  tilePaths_.clear();
  std::vector<TerminalImageTile*> order;
  for (const auto& ref : displayed_) {
    // A path mentioned twice gets one tile, at its first position.
    if (tilePaths_.contains(ref.path)) continue;
    const TerminalThumbnail thumb = inputs_.thumbnailCache
                                        ? inputs_.thumbnailCache->thumbnailFor(inputs_.connectionId, inputs_.fileService, ref.path)
                                        : TerminalThumbnail{};
    // Without a cache the default thumbnail is unavailable too, so no tile appears. A loading one
    // passes and shows a plain placeholder.
    if (thumb.status == TerminalThumbnail::Status::unavailable) continue;
    const QString key = QStringLiteral("terminal-image-tile:") + ref.path;
    TerminalImageTile* tile = nullptr;
    if (auto it = existing.find(key); it != existing.end()) {
      tile = it->second;
      existing.erase(it);
    } else {
      tile = new TerminalImageTile(ref.path);
      // The handler needs its own copy of the path, since the list behind ref can be replaced.
      // onOpen is looked up at the click, so the latest callback is used.
      const QString path = ref.path;
      connect(tile, &QToolButton::clicked, this, [this, path] {
        if (inputs_.onOpen) inputs_.onOpen(path);
      });
    }
    tile->showThumbnail(thumb);
    tilePaths_.push_back(ref.path);
    order.push_back(tile);
  }
  for (auto& [key, tile] : existing) tile->deleteLater();
  // Reinserting the kept tiles as well puts them in the new order: A, B followed by a list C, A, B
  // ends as C, A, B.
  for (std::size_t i = 0; i < order.size(); ++i) {
    tilesLayout_->removeWidget(order[i]);
    tilesLayout_->insertWidget(static_cast<int>(i), order[i]);
    order[i]->setVisible(true);
  }
  setVisible(!order.empty());
  // sizeHint depends on whether there are tiles, so the parent layout has to ask again.
  updateGeometry();
}

QSize TerminalImageStrip::sizeHint() const {
  return tilePaths_.isEmpty() ? QSize(0, 0) : QSize(kRowHeight, kRowHeight);
}

void TerminalImageStrip::paintEvent(QPaintEvent*) { paintContextRowBackground(this); }

TerminalLinksBar::TerminalLinksBar(std::vector<QWidget*> scrolling, std::vector<QWidget*> pinned,
                                   std::function<ScrollModel*()> scroll, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("terminal-context-rail"));
  // A group the rail contributes as one entry flows chip by chip with the others.
  QList<QWidget*> entries(scrolling.begin(), scrolling.end());
  for (QWidget* w : ChipFlow::flatten(entries)) {
    w->setParent(this);
    w->show();
    chips_.emplace_back(w);
  }
  for (QWidget* w : pinned) {
    w->setParent(this);
    pinned_.emplace_back(w);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The relay comes after the chips were reparented, so its first pass over the children already
  // finds them.
  new TerminalDragRelay(this, std::move(scroll));
  setVisible(hasEntries());
}

int TerminalLinksBar::flow(int width, bool apply) const {
  if (!hasEntries()) return 0;
  // The chip flow: the pinned chips stay at the right end of the first line, later
  // short chips fill gaps, and each chip is measured once per pass.
  std::vector<QWidget*> widgets;
  for (const auto& w : chips_)
    if (w) widgets.push_back(w);
  int pinnedCount = 0;
  for (const auto& w : pinned_)
    if (w) {
      widgets.push_back(w);
      ++pinnedCount;
    }
  std::vector<ChipFlowChild> children(widgets.size());
  ChipFlowConstraints constraints;
  // The side padding is taken off both ends: a width of 200 leaves 184 for chips. The lower bound
  // of 1 keeps the limit positive on a very narrow bar.
  constraints.maxWidth = std::max(1, width - 2 * kContextRowSidePadding);
  const ChipFlowMeasure measure = [&widgets](int i, double maxWidth) {
    const QSize hint = widgets[i]->sizeHint();
    return QSizeF(std::min<double>(hint.width(), maxWidth), hint.height());
  };
  const ChipFlowResult result = chipFlowLayout(children, pinnedCount, constraints, measure, !apply);
  if (apply) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      const QPointF at = result.offsets[i];
      const QSizeF size = result.sizes[i];
      widgets[i]->setGeometry(kContextRowSidePadding + qRound(at.x()), kContextRowVerticalPadding + qRound(at.y()),
                              qRound(size.width()), qRound(size.height()));
    }
  }
  // Padding and hairline add 9: chips 30 high give 39, raised to the minimum of 48, and chips 68
  // high give 77.
  return std::max(kMinHeight, qCeil(result.size.height()) + 2 * kContextRowVerticalPadding + 1);
}

int TerminalLinksBar::heightForWidth(int width) const { return flow(width, false); }

QSize TerminalLinksBar::sizeHint() const {
  if (!hasEntries()) return {0, 0};
  // The hint is measured at no less than 200 px, so a bar still narrower than that does not ask
  // for the height of a very narrow wrap.
  return {200, heightForWidth(std::max(width(), 200))};
}

void TerminalLinksBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  flow(width(), true);
}

void TerminalLinksBar::paintEvent(QPaintEvent*) { paintContextRowBackground(this); }

}  // namespace wendrake
