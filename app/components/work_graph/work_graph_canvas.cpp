/*
 * Draws the work graph as a scene of small cards that the user pans and zooms. setGraph() stores
 * the graph and callbacks and goes on to rebuild() unless the same non-empty graph is already
 * shown; a render from the scope ends in rebuild() too. rebuild() clears the scene, has the graph
 * laid out into cells and adds a card for each node that got a cell. Cards hold copies of their
 * row and callbacks, so a tap goes from the card straight to the owner's callback. The zoom lives
 * only in the view's transform, so a rebuild leaves it alone.
 */
#include "app/components/work_graph/work_graph_canvas.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/clamped_text.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_signals.h"
#include "app/components/themed.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_status_glyph.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

// Column 2, row 1 gives x = 300 + 75 - 66 = 309 and y = 116 + 58 - 42 = 132. The pitch exceeds the
// card by 18 across and 32 down, which is the gap between neighbouring cards.
QRectF workCanvasCardRect(const WorkNodeCell& cell) {
  return {cell.column * kWorkCanvasColumnPitch + kWorkCanvasColumnPitch / 2 - kWorkCanvasNodeWidth / 2,
          cell.row * kWorkCanvasRowPitch + kWorkCanvasRowPitch / 2 - kWorkCanvasNodeHeight / 2, kWorkCanvasNodeWidth,
          kWorkCanvasNodeHeight};
}

// An empty layout still counts as one cell, 150 by 116, so the scene keeps a positive extent.
QSizeF workCanvasSize(const WorkGraphLayout& layout) {
  return {std::max(1, layout.columns) * kWorkCanvasColumnPitch, std::max(1, layout.rows) * kWorkCanvasRowPitch};
}

// The grid starts at the origin, so the margin lies at negative coordinates: one cell gives a
// rectangle from (-120, -120) to (270, 236).
QRectF workCanvasSceneRect(const WorkGraphLayout& layout) {
  const QSizeF box = workCanvasSize(layout);
  return QRectF(QPointF(0, 0), box).adjusted(-kWorkCanvasMargin, -kWorkCanvasMargin, kWorkCanvasMargin, kWorkCanvasMargin);
}

double clampWorkCanvasScale(double scale) { return std::clamp(scale, kWorkCanvasMinScale, kWorkCanvasMaxScale); }

bool workCanvasTapOpens(const WorkListItem& item) {
  return item.lifecycle == WorkLifecycle::live && item.paneId.has_value();
}

namespace {

// One node as a widget inside the scene. It takes its colours from the theme when it is built, so
// a theme change shows only after rebuild() makes new cards.
class CanvasNodeCard : public QWidget {
 public:
  CanvasNodeCard(const WorkListItem& item, const ThemeData& theme, const std::optional<QColor>& accent,
                 WorkGraphItemAction onAttach, WorkGraphItemAction onFocus)
      : item_(item), onAttach_(std::move(onAttach)), onFocus_(std::move(onFocus)) {
    setObjectName(QStringLiteral("work-canvas-card:") + item.id);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(kWorkCanvasNodeWidth), int(kWorkCanvasNodeHeight));
    surface_ = theme.colors.surface;
    border_ = withOpacity(theme.colors.outline.isValid() ? theme.colors.outline : theme.colors.onBackground, 0.5);
    // The hand cursor follows the same test as the tap in mouseReleaseEvent(), so a card that
    // would ignore a tap does not look clickable.
    if (workCanvasTapOpens(item)) setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    auto* top = edgeRow();
    auto* glyph = WorkStatusGlyph::forItem(item, WorkListDensity::compact, QColor(), this);
    glyph->applyTheme(theme);
    top->addWidget(glyph);
    top->addStretch(1);
    if (item.agent && !item.agent->trimmed().isEmpty()) {
      auto* badge = new WorkAgentBadge(*item.agent, accent, this);
      badge->applyTheme(theme);
      top->addWidget(badge);
    }
    column->addLayout(top);
    TextStyle style = theme.text.labelMedium;
    style.weight = 600;
    auto* title = new ClampedText(item.title, style, ColorRole::text, 2, this);
    title->setObjectName(QStringLiteral("work-canvas-title"));
    title->setFixedColor(theme.textColor);
    title->setToolTip(item.title);
    column->addWidget(title);
    const QString state = nodeStateLine(item);
    if (!state.isEmpty()) {
      auto* line = new QLabel(state, this);
      line->setObjectName(QStringLiteral("work-canvas-state"));
      TextStyle small = theme.text.labelSmall;
      small.size = 10;
      line->setFont(small.font(line->font()));
      setTextColour(line, item.attention == WorkAttention::needsYou ? theme.colors.primary : WorkListTokens::dim(theme, 0.6));
      column->addWidget(line);
    }
    column->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), border_, surface_, 10);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      if (onFocus_) onFocus_(item_);
      e->accept();
      return;
    }
    // An accepted press stays with the card. In ScrollHandDrag mode the view starts panning only
    // from a press that no scene item took.
    if (tap_.press(e)) {
      e->accept();
      return;
    }
    QWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The callbacks may lead to setGraph(), whose scene()->clear() deletes this card, so the
    // lambdas capture copies and not the members.
    const WorkListItem item = item_;
    const WorkGraphItemAction attach = onAttach_, focus = onFocus_;
    tap_.release(
        e, rect(),
        [attach, item] {
          if (attach && workCanvasTapOpens(item)) attach(item);
        },
        [focus, item] {
          if (focus) focus(item);
        });
  }

 private:
  WorkListItem item_;
  WorkGraphItemAction onAttach_, onFocus_;
  QColor surface_, border_;
  TapGesture tap_;
};

}  // namespace

WorkGraphCanvas::WorkGraphCanvas(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("work-graph-canvas"));
  setScene(new QGraphicsScene(this));
  setFrameShape(QFrame::NoFrame);
  setDragMode(QGraphicsView::ScrollHandDrag);
  // Zooming keeps the scene point under the cursor in place; when the pointer is not over the
  // view, Qt falls back to the view's centre.
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setRenderHint(QPainter::Antialiasing);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A child of the viewport and not a scene item, so it neither pans, zooms nor goes away with
  // scene()->clear().
  empty_ = new QLabel(viewport());
  empty_->setObjectName(QStringLiteral("work-canvas-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->hide();
  bindScope();
}

WorkGraphCanvas::~WorkGraphCanvas() = default;

void WorkGraphCanvas::bound(Consumer& c) { container_ = &c.container(); }

void WorkGraphCanvas::setGraph(WorkGraph graph, WorkGraphItemAction onAttach, WorkGraphItemAction onFocus) {
  // The second condition lets an empty graph through: graph_ starts out empty, so a first empty
  // graph compares equal and would otherwise never bring up the empty notice.
  const bool same = graph == graph_ && !layout_.cells.isEmpty();
  graph_ = std::move(graph);
  onAttach_ = std::move(onAttach);
  onFocus_ = std::move(onFocus);
  if (!same) rebuild();
}

// Both axes are scaled alike and nothing rotates the view, so m11 is the zoom. This overload hides
// QGraphicsView::scale(sx, sy), hence the qualified call in zoomBy().
double WorkGraphCanvas::scale() const { return transform().m11(); }

void WorkGraphCanvas::zoomBy(double factor) {
  const double now = scale();
  // The factor applied is the one left after clamping: at 2.4 a factor of 1.15 asks for 2.76, gets
  // 2.5 and scales by 2.5 / 2.4. At a limit nothing is applied.
  const double next = clampWorkCanvasScale(now * factor);
  if (next == now) return;
  QGraphicsView::scale(next / now, next / now);
}

void WorkGraphCanvas::wheelEvent(QWheelEvent* e) {
  // A plain vertical wheel zooms, while one with a sideways part scrolls unless Ctrl is held. A
  // usual wheel notch is 120, so one notch up zooms by 1.15, one down by 1 / 1.15, and a half step
  // of 60 by the square root of 1.15.
  if (e->modifiers() & Qt::ControlModifier || e->angleDelta().x() == 0) {
    const double steps = e->angleDelta().y() / 120.0;
    if (steps != 0) zoomBy(std::pow(1.15, steps));
    e->accept();
    return;
  }
  QGraphicsView::wheelEvent(e);
}

void WorkGraphCanvas::resizeEvent(QResizeEvent* e) {
  QGraphicsView::resizeEvent(e);
  empty_->setGeometry(viewport()->rect());
}

QWidget* WorkGraphCanvas::cardOf(const QString& id) const {
  for (QGraphicsItem* item : scene()->items()) {
    if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(item)) {
      if (proxy->widget() && proxy->widget()->objectName() == QStringLiteral("work-canvas-card:") + id)
        return proxy->widget();
    }
  }
  return nullptr;
}

// isHidden() reports the label's own state, so the answer is right even while the canvas itself is
// not on screen.
bool WorkGraphCanvas::showsEmpty() const { return !empty_->isHidden(); }

void WorkGraphCanvas::rebuild() {
  const ThemeData& theme = consumer() ? consumer()->watch(appThemeProvider) : AppTheme::dark();
  // Deletes the proxies and the cards they own, so a pointer from cardOf() must not be kept across
  // a rebuild.
  scene()->clear();
  layout_ = layoutWorkGraph(graph_);
  setBackgroundBrush(theme.pageBackground);
  if (layout_.cells.isEmpty()) {
    const QString fallback = QStringLiteral("No work yet");
    empty_->setText(container_ ? dlString(*container_, QStringLiteral("workCanvasNoWorkYet"), fallback) : fallback);
    setTextColour(empty_, theme.mutedText);
    empty_->setGeometry(viewport()->rect());
    empty_->show();
    // Leaves nothing to pan. placed_ is not set on this path, so the first graph with cells still
    // gets its starting position.
    setSceneRect(QRectF(0, 0, 1, 1));
    return;
  }
  empty_->hide();
  setSceneRect(workCanvasSceneRect(layout_));
  if (!placed_) {
    // Start with the grid's corner in view rather than the margin around it.
    placed_ = true;
    // centerOn() takes scene units, so half the viewport is divided by the zoom. A 600 by 400
    // viewport at zoom 1 centres on (288, 188), which puts its top-left corner at (-12, -12). The
    // scene rectangle must be set first, since it limits how far the view can scroll.
    const double s = scale();
    centerOn(QPointF(-12 + viewport()->width() / 2.0 / s, -12 + viewport()->height() / 2.0 / s));
  }
  auto place = [&](const WorkGraphNode& node) {
    // A node the layout gave no cell gets no card.
    auto cell = layout_.cells.constFind(node.item.id);
    if (cell == layout_.cells.cend()) return;
    const std::optional<QColor> accent = ProjectAccentScope::accentOf(this, node.item.projectKey());
    auto* card = new CanvasNodeCard(node.item, theme, accent, onAttach_, onFocus_);
    QGraphicsProxyWidget* proxy = scene()->addWidget(card);
    proxy->setPos(workCanvasCardRect(*cell).topLeft());
  };
  for (const WorkGraphSection& section : graph_.sections)
    for (const WorkGraphNode& node : section.nodes) place(node);
  for (const WorkGraphNode& node : graph_.looseNodes) place(node);
}

}  // namespace wendrake
