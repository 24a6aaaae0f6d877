/*
 * Shows one focused work item with its neighbours around it. setGraph() stores the inputs and
 * rebuild() replaces the child widgets: the focus card, the goal chip, one chip per neighbour, the
 * evidence chip and the hint, or a single empty label when the id is not in the graph. place()
 * then asks the pure workRadialGeometry() for positions and moves the widgets there; a resize runs
 * place() alone. The spokes are painted by the parent from the same stored geometry, so place()
 * has to run before the repaint. A tap on a neighbour only reports its id, and the owner answers
 * with a new setGraph().
 */
#include "app/components/work_graph/work_graph_radial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/clamped_text.h"
#include "app/components/glyph.h"
#include "app/components/tappable.h"
#include "app/components/themed.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_status_glyph.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// Splits the circle into n + 1 slots and leaves the top one free, because the spoke to the goal
// runs there. In a 400 by 500 widget the centre is (200, 220) and the radius 0.33 * 400 = 132;
// three neighbours get the angles 0, 90 and 180 degrees, so they land at (332, 220), (200, 352)
// and (68, 220). Since y grows downwards, rising angles go clockwise. A single neighbour sits
// straight below the centre.
WorkRadialGeometry workRadialGeometry(const QSizeF& size, int neighbourCount, bool hasGoal) {
  WorkRadialGeometry g;
  const double w = size.width(), h = size.height();
  g.centre = QPointF(w / 2, 0.44 * h);
  g.radius = 0.33 * std::min(w, h);
  const int n = std::max(0, neighbourCount);
  for (int i = 0; i < n; ++i) {
    const double theta = (i + 1) * 2 * std::numbers::pi / (n + 1) - std::numbers::pi / 2;
    const QPointF p(g.centre.x() + g.radius * std::cos(theta), g.centre.y() + g.radius * std::sin(theta));
    g.neighbours.push_back(p);
    g.chipTopLefts.push_back(QPointF(p.x() - kWorkRadialChipWidth / 2, p.y() - 30));
  }
  // The goal stays unset without a goal chip, and paintEvent() takes that as the sign to draw no
  // spoke upwards.
  if (hasGoal) g.goal = QPointF(w / 2, 0.1 * h);
  g.goalChipTop = 0.1 * h - 16;
  // The vertical offsets here and for the chips are fixed, not measured, because this function
  // knows no widget heights. Tall content therefore grows downwards from its top edge.
  g.cardTopLeft = QPointF(g.centre.x() - kWorkRadialCardWidth / 2, g.centre.y() - 52);
  return g;
}

// The pointer refers into the given graph and dies with it, so rebuild() copies the item out
// before it builds any callback.
const WorkGraphNode* workRadialFocus(const WorkGraph& graph, const QString& focusId) {
  for (const WorkGraphSection& section : graph.sections)
    for (const WorkGraphNode& node : section.nodes)
      if (node.item.id == focusId) return &node;
  for (const WorkGraphNode& node : graph.looseNodes)
    if (node.item.id == focusId) return &node;
  return nullptr;
}

std::optional<QString> workRadialGoalLabel(const WorkGraph& graph, const QString& focusId) {
  for (const WorkGraphSection& section : graph.sections)
    for (const WorkGraphNode& node : section.nodes)
      if (node.item.id == focusId) return section.anchor.label;
  return std::nullopt;
}

std::optional<QString> workRadialEvidence(const WorkListItem& item) {
  // A machine without a pane yields nothing. With machine "alpha" and pane "%4" the text is "alpha
  // %4"; without a machine it is just "%4".
  if (!item.paneId) return std::nullopt;
  QStringList parts;
  if (item.machine) parts << *item.machine;
  parts << *item.paneId;
  return parts.join(QLatin1Char(' '));
}

namespace {

// A rounded box painted behind its children.
class RadialPill : public Tappable<QWidget> {
 public:
  RadialPill(QColor fill, QColor border, double borderWidth, double radius, QWidget* parent)
      : Tappable(parent), fill_(fill), border_(border), borderWidth_(borderWidth), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the box shrinks by half the border: a 2 wide border is
    // inset by 1 and stays inside the widget.
    const double inset = borderWidth_ / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setBrush(fill_.isValid() ? fill_ : Qt::transparent);
    // Width 0 must turn into NoPen, since Qt draws a pen of width 0 as a one-pixel line. The goal
    // chip relies on this, as it passes no border colour.
    p.setPen(borderWidth_ > 0 ? QPen(border_, borderWidth_) : Qt::NoPen);
    p.drawRoundedRect(r, radius_, radius_);
  }

 private:
  QColor fill_, border_;
  double borderWidth_, radius_;
};

QColor radialOutline(const ThemeData& theme) {
  return theme.colors.outline.isValid() ? theme.colors.outline : theme.colors.onBackground;
}

}  // namespace

WorkGraphRadial::WorkGraphRadial(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("work-graph-radial"));
  bindScope();
}

WorkGraphRadial::~WorkGraphRadial() = default;

void WorkGraphRadial::bound(Consumer& c) { container_ = &c.container(); }

// Each call rebuilds without comparing, because the card and chips hold copies of the callbacks
// they were built with.
void WorkGraphRadial::setGraph(WorkGraph graph, QString focusId, WorkGraphItemAction onOpen,
                               std::function<void(const QString& id)> onRecenter) {
  graph_ = std::move(graph);
  focusId_ = std::move(focusId);
  onOpen_ = std::move(onOpen);
  onRecenter_ = std::move(onRecenter);
  rebuild();
}

bool WorkGraphRadial::showsEmpty() const { return empty_ && !empty_->isHidden(); }

void WorkGraphRadial::rebuild() {
  const ThemeData& theme = consumer() ? consumer()->watch(appThemeProvider) : AppTheme::dark();
  for (QWidget* w : {card_, goal_, evidence_, static_cast<QWidget*>(hint_), static_cast<QWidget*>(empty_)})
    if (w) {
      // Out of the tree now, deleted later: a tap on it may be what rebuilds.
      w->hide();
      // Unparenting also keeps a later lookup by object name from finding the old widget, while
      // deleteLater() lets a running onTap return first.
      w->setParent(nullptr);
      w->deleteLater();
    }
  for (QWidget* w : chips_) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  // place(), paintEvent() and showsEmpty() choose what to do by these pointers, so none may still
  // name a widget from the previous round.
  card_ = goal_ = evidence_ = nullptr;
  hint_ = empty_ = nullptr;
  chips_.clear();
  // Kept as a member because paintEvent() has no theme at hand.
  spoke_ = WorkListTokens::dim(theme, 0.5);
  auto tr = [this](const char* key, const char* english) {
    const QString fallback = QString::fromUtf8(english);
    return container_ ? dlString(*container_, QString::fromLatin1(key), fallback) : fallback;
  };
  const WorkGraphNode* focus = workRadialFocus(graph_, focusId_);
  if (!focus) {
    empty_ = plainTextLabel(tr("workRadialNoWorkYet", "No work yet"), theme.text.bodyMedium, theme.mutedText, this,
                            QStringLiteral("work-radial-empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->show();
    // Drops the old spokes' positions. With card_ null as well, paintEvent() draws nothing.
    geometry_ = {};
    place();
    update();
    return;
  }
  // A copy, since the open callback may end in setGraph(), which replaces graph_ and leaves focus
  // dangling. The tap lambda carries its own copy for the same reason.
  const WorkListItem item = focus->item;
  const std::vector<WorkGraphNeighbour> neighbours = radialNeighbours(graph_, focusId_);
  const std::optional<QString> goal = workRadialGoalLabel(graph_, focusId_);

  // The focus card: tappable only for a live row with a pane.
  auto* card = new RadialPill(theme.colors.surface, theme.colors.primary, 2, 14, this);
  card->setObjectName(QStringLiteral("work-radial-card"));
  card->setFixedWidth(int(kWorkRadialCardWidth));
  const bool opens = item.lifecycle == WorkLifecycle::live && item.paneId.has_value();
  card->setProperty("opens", opens);
  if (opens) {
    card->setCursor(Qt::PointingHandCursor);
    WorkGraphItemAction open = onOpen_;
    card->onTap = [open, item] {
      if (open) open(item);
    };
  }
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  auto* glyph = WorkStatusGlyph::forItem(item, WorkListDensity::comfortable, QColor(), card);
  glyph->applyTheme(theme);
  top->addWidget(glyph);
  top->addStretch(1);
  // An agent of spaces alone counts as none, so no blank badge appears.
  if (item.agent && !item.agent->trimmed().isEmpty()) {
    auto* badge = new WorkAgentBadge(*item.agent, ProjectAccentScope::accentOf(this, item.projectKey()), card);
    badge->applyTheme(theme);
    top->addWidget(badge);
  }
  column->addLayout(top);
  column->addSpacing(8);
  TextStyle titleStyle = theme.text.titleSmall;
  titleStyle.weight = 700;
  auto* title = new ClampedText(item.title, titleStyle, ColorRole::text, 2, card);
  title->setObjectName(QStringLiteral("work-radial-title"));
  title->setFixedColor(theme.textColor);
  column->addWidget(title);
  const QString state = nodeStateLine(item);
  if (!state.isEmpty()) {
    column->addSpacing(2);
    TextStyle small = theme.text.labelSmall;
    small.weight = 600;
    auto* line = plainTextLabel(state, small,
                                item.attention == WorkAttention::needsYou ? theme.colors.primary
                                                                          : WorkListTokens::dim(theme, 0.6),
                                card);
    line->setObjectName(QStringLiteral("work-radial-state"));
    column->addWidget(line);
  }
  card_ = card;

  if (goal) {
    auto* chip = new RadialPill(withOpacity(theme.colors.primary, 0.12), QColor(), 0, 20, this);
    chip->setObjectName(QStringLiteral("work-radial-goal"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(6);
    auto* flag = new QLabel(chip);
    flag->setPixmap(glyphPixmap(Glyph::bookmark, theme.colors.primary, 14, devicePixelRatioF()));
    row->addWidget(flag);
    TextStyle label = theme.text.labelMedium;
    label.weight = 700;
    auto* text = plainTextLabel(*goal, label, theme.textColor, chip, QStringLiteral("work-radial-goal-text"));
    row->addWidget(text);
    goal_ = chip;
  }

  // The order matters: place() gives chip i the geometry's slot i.
  for (const WorkGraphNeighbour& n : neighbours) {
    auto* chip = new RadialPill(theme.colors.surface, withOpacity(radialOutline(theme), 0.5), 1, 10, this);
    chip->setObjectName(QStringLiteral("work-radial-neighbour:") + n.node.item.id);
    chip->setFixedWidth(int(kWorkRadialChipWidth));
    chip->setCursor(Qt::PointingHandCursor);
    auto* inner = new QVBoxLayout(chip);
    inner->setContentsMargins(10, 6, 10, 6);
    auto* t = plainTextLabel(n.node.item.title, theme.text.labelMedium, theme.textColor, chip);
    inner->addWidget(t);
    auto* rel = plainTextLabel(n.incoming ? QStringLiteral("needed by") : QStringLiteral("depends on"),
                               theme.text.labelSmall, WorkListTokens::dim(theme, 0.6), chip);
    inner->addWidget(rel);
    // Copied for the lambda, because neighbours is a local that ends with this function while the
    // chip lives on.
    const QString id = n.node.item.id;
    auto recenter = onRecenter_;
    chip->onTap = [recenter, id] {
      if (recenter) recenter(id);
    };
    chips_.push_back(chip);
  }

  if (const std::optional<QString> evidence = workRadialEvidence(item)) {
    auto* chip = new RadialPill(WorkListTokens::dim(theme, 0.06), withOpacity(radialOutline(theme), 0.4), 1, 8, this);
    chip->setObjectName(QStringLiteral("work-radial-evidence"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 10, 5);
    TextStyle mono = theme.text.labelSmall;
    mono.family = QStringLiteral("monospace");
    auto* text =
        plainTextLabel(*evidence, mono, WorkListTokens::dim(theme, 0.75), chip, QStringLiteral("work-radial-evidence-text"));
    row->addWidget(text);
    evidence_ = chip;
  }
  // Made whenever card_ is made, even with no neighbours, since place() uses hint_ without a check
  // once card_ is set.
  hint_ = plainTextLabel(tr("workRadialTapHint", "tap a neighbour to recenter"), theme.text.labelSmall,
                         WorkListTokens::dim(theme, 0.5), this, QStringLiteral("work-radial-hint"));
  hint_->setAlignment(Qt::AlignCenter);
  // Qt keeps a child hidden when it is added to a parent already on screen, so each new widget
  // needs its own show().
  for (QWidget* w : {card_, goal_, evidence_, static_cast<QWidget*>(hint_)})
    if (w) w->show();
  for (QWidget* w : chips_) w->show();
  place();
  // The spokes belong to this widget's own painting and need a repaint even where no child moved.
  update();
}

void WorkGraphRadial::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place();
}

void WorkGraphRadial::place() {
  if (empty_) {
    empty_->setGeometry(rect());
    return;
  }
  // Before the first setGraph() or render there is neither a card nor an empty label.
  if (!card_) return;
  // The neighbour count comes from chips_, so chipTopLefts has an entry for each index used in the
  // loop below.
  geometry_ = workRadialGeometry(QSizeF(size()), int(chips_.size()), goal_ != nullptr);
  // The width is fixed, so this settles only the height, which depends on the title's lines and
  // the state line.
  card_->adjustSize();
  card_->move(geometry_.cardTopLeft.toPoint());
  if (goal_) {
    goal_->adjustSize();
    goal_->move(int(std::lround((width() - goal_->width()) / 2.0)), int(std::lround(geometry_.goalChipTop)));
  }
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    chips_[i]->adjustSize();
    chips_[i]->move(geometry_.chipTopLefts[i].toPoint());
  }
  // The bottom column: the evidence chip, 10, the hint, ending 24 above the edge.
  hint_->adjustSize();
  // Stacked from the bottom up. With a height of 500 and a hint 16 high, the hint spans 460 to
  // 476, and an evidence chip 24 high spans 426 to 450. Without evidence the hint keeps its place.
  int bottom = height() - 24;
  hint_->setGeometry(0, bottom - hint_->height(), width(), hint_->height());
  bottom -= hint_->height() + 10;
  if (evidence_) {
    evidence_->adjustSize();
    evidence_->move(int(std::lround((width() - evidence_->width()) / 2.0)), bottom - evidence_->height());
  }
}

void WorkGraphRadial::paintEvent(QPaintEvent*) {
  if (!card_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(spoke_, kWorkRadialSpokeWidth));
  // The lines run from centre to centre. Children are painted after their parent, so the card and
  // the chips lie over the line ends.
  for (const QPointF& end : geometry_.neighbours) p.drawLine(geometry_.centre, end);
  if (geometry_.goal) p.drawLine(geometry_.centre, *geometry_.goal);
}

}  // namespace wendrake
