/*
 * Lays out and paints one row from stored data and theme: setData() and applyTheme() both end in
 * rebuild(), which creates the child widgets inside content_, the widget that the stripe layer
 * wraps. The card itself, with its shadow, fill and border, is painted by the row behind those
 * children. The expansion, clamped to 0..1, sets sizes, margins and opacities directly; nothing
 * here animates it, so a caller grows the row by setting data again and again. Presses and
 * releases pass through the tap gesture to the public callbacks, and a context menu request opens
 * the menu entries.
 */
#include "app/components/terminal_pane_row.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/color_dot.h"
#include "app/components/flowing_state_layer.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_command_style.h"
#include "app/components/pane_signals.h"
#include "app/components/themed.h"
#include "app/components/work_status_glyph.h"
#include "app/models/agent_registry.h"
#include "app/theme/identity_skin.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

// Lies above the threshold for the actions: at an expansion of 0.015 an unselected row already has
// its buttons but is not yet drawn as emphasised.
constexpr double kRowEmphasisThreshold = 0.02;
constexpr double kRowActionsThreshold = 0.01;
constexpr double kRowStripeOpacity = 0.075;
constexpr int kRowCardRadius = 12;
// The least height of every action button and the least width of an icon-only one. The height
// limit of the whole action row is derived from it too.
constexpr int kRowActionMinSide = 42;


// A painted box that holds the window's layout or, with no panes, a terminal icon.
class PaneRowThumbnailBox : public QWidget {
 public:
  // Takes what it needs from the data once and has no setters; a change of data is shown by a new
  // box from rebuild(). The map exists only when there are panes, and the icon is painted
  // otherwise.
  PaneRowThumbnailBox(const TerminalPaneRowData& d, bool dark, QWidget* parent) : QWidget(parent), accent_(d.accent) {
    selected_ = d.selected;
    hasPanes_ = !d.panes.isEmpty();
    if (hasPanes_) {
      map_ = new PaneLayoutMiniMap(this);
      map_->setObjectName(QStringLiteral("pane-row-mini-map"));
      map_->setPanes(d.panes, d.activePaneId);
      map_->setAccent(d.accent);
      map_->setDark(dark);
      map_->setWindowLabel(d.windowLabel.isEmpty() ? std::nullopt : std::optional<QString>(d.windowLabel));
    }
  }
  void resizeEvent(QResizeEvent*) override {
    // Three pixels on each side keep the map clear of the border that the box paints itself.
    if (map_) map_->setGeometry(rect().adjusted(3, 3, -3, -3));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), selected_ ? accent_ : withAlpha(accent_, 0.3),
                     selected_ ? withAlpha(accent_, 0.12) : withAlpha(accent_, 0.04), 6);
    if (!hasPanes_) {
      // The shorter side decides, so the icon stays square and centred: in a 44 × 30 box it is
      // 16.5 wide and starts at 13.75, 6.75.
      const double side = std::min(width(), height()) * 0.55;
      paintGlyph(p, Glyph::terminal, selected_ ? accent_ : withAlpha(accent_, 0.6),
                 QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
  }

 private:
  QColor accent_;
  bool selected_ = false;
  bool hasPanes_ = false;
  PaneLayoutMiniMap* map_ = nullptr;
};

class PaneRowAgentPill : public QWidget {
 public:
  // The font has to be complete before setFixedSize(), because sizeHint() measures the text with
  // it.
  PaneRowAgentPill(const AgentPillLook& look, QWidget* parent) : QWidget(parent), look_(look) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPixelSize(9);
    font_.setBold(true);
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    const int icon = look_.icon == Glyph::none ? 0 : 12;
    // Five pixels of padding at each end, plus 12 for an icon of 10 and its gap of 2. A text 30.4
    // wide with an icon gives 31 + 10 + 12 = 53; rounding up keeps the last letter from being cut.
    return {qCeil(QFontMetricsF(font_).horizontalAdvance(look_.text)) + 10 + icon, 16};
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), withAlpha(look_.color, 0.5), withAlpha(look_.color, 0.12), 4);
    double x = 5;
    if (look_.icon != Glyph::none) {
      paintGlyph(p, look_.icon, look_.color, QRectF(x, 3, 10, 10));
      x += 12;
    }
    p.setFont(font_);
    p.setPen(look_.color);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, look_.text);
  }

 private:
  AgentPillLook look_;
  QFont font_;
};

// The button has no parent yet; the layout it is added to gives it one. The action's own colour
// tints icon, ground and text alike. Without one, icon and ground take the accent while the text
// takes the surface's text colour.
QWidget* paneRowActionButton(const PaneRowAction& action, const QColor& accent, const QColor& onSurface) {
  auto* button = new QToolButton;
  const QColor colour = action.color.value_or(accent);
  button->setObjectName(QStringLiteral("pane-row-action"));
  button->setIcon(QIcon(glyphPixmap(action.icon, colour, 16)));
  button->setToolTip(action.label);
  button->setAccessibleName(action.label);
  button->setToolButtonStyle(action.iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  if (!action.iconOnly) button->setText(action.label);
  button->setMinimumHeight(kRowActionMinSide);
  if (action.iconOnly) button->setMinimumWidth(kRowActionMinSide);
  button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 10px;"
                                       " padding: 0 10px; }")
                            .arg(action.color.value_or(onSurface).name(QColor::HexArgb),
                                 withAlpha(colour, 0.14).name(QColor::HexArgb)));
  // The callback is copied into the connection, so the button never reaches into the row's data,
  // which a tap may well replace while the button is still handling the click.
  QObject::connect(button, &QToolButton::clicked, button, [fn = action.onTap] {
    if (fn) fn();
  });
  return button;
}

}  // namespace

// The lookup ignores the case of the agent's name, which requires lower-case keys in the
// registry's tables: "Abc" is looked up as "abc" and shown as "ABC". Icon and colour fall back
// separately, so an agent may have one without the other.
AgentPillLook agentPillLook(const QString& agent, const AgentRegistryTables& registry, const QColor& accent) {
  const QString key = agent.toLower();
  AgentPillLook look;
  look.text = agent.toUpper();
  look.icon = registry.tileIcons.contains(key) ? commandIcon(key, registry) : Glyph::none;
  look.color = registry.tileColors.contains(key) ? QColor::fromRgba(registry.tileColors.value(key)) : accent;
  return look;
}

double paneRowStrength(const std::optional<WorkListItem>& item) {
  return item ? workRowStatusStrength(workRowStatusOf(*item)) : 1.0;
}

// Time, selection and expansion are left out, so updates of those hand the stripe layer the same
// seed as before.
QString paneRowSeed(const TerminalPaneRowData& d) {
  return d.ordinal + QLatin1Char('|') + d.title + QLatin1Char('|') + d.activePaneId;
}

// No row content is made here: content_ stays empty until the first setData() or applyTheme(). The
// dark theme only fills in until a real one is applied.
TerminalPaneRow::TerminalPaneRow(QWidget* parent)
    : QWidget(parent), theme_(AppTheme::dark()), layer_(nullptr), content_(new QWidget) {
  layer_ = new FlowingStateLayer(content_, this);
  auto* root = edgeColumn(this);
  root->addWidget(layer_);
  // As tall as its content: the stretches inside would otherwise make a list of rows
  // share out the list's spare height.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  setCursor(Qt::PointingHandCursor);
}

bool TerminalPaneRow::emphasised() const { return data_.selected || data_.expansion > kRowEmphasisThreshold; }
// A work item's status glyph takes the dot's place, so an unread row with a work item shows it
// only by its bold title.
bool TerminalPaneRow::showsUnreadDot() const { return !data_.workItem && data_.unread; }
bool TerminalPaneRow::showsSummary() const {
  return data_.selected && data_.titleLines && data_.summary && !data_.summary->trimmed().isEmpty();
}
int TerminalPaneRow::visibleActionCount() const {
  return data_.expansion > kRowActionsThreshold ? static_cast<int>(data_.actions.size()) : 0;
}
double TerminalPaneRow::actionsOpacity() const { return std::clamp(data_.expansion, 0.0, 1.0); }
double TerminalPaneRow::trailingOpacity() const { return std::clamp(1.0 - data_.expansion, 0.0, 1.0); }
// Half way is the turning point: beyond it the trailing icon is more than half faded and lets
// mouse events through.
bool TerminalPaneRow::trailingTappable() const { return data_.expansion <= 0.5; }
bool TerminalPaneRow::showsMiniMap() const { return !data_.panes.isEmpty(); }

// There is no check for equal data, so each call pays for a full rebuild. The data is stored first
// because the seed and rebuild() read it from data_.
void TerminalPaneRow::setData(TerminalPaneRowData data) {
  data_ = std::move(data);
  layer_->setActive(data_.working);
  layer_->setSeed(paneRowSeed(data_));
  rebuild();
}

void TerminalPaneRow::applyTheme(const ThemeData& theme) {
  theme_ = theme;
  rebuild();
}

void TerminalPaneRow::rebuild() {
  const double e = std::clamp(data_.expansion, 0.0, 1.0);
  layer_->setStripes({theme_.colors.onSurface, kRowStripeOpacity, true, double(kRowCardRadius), false});
  // A widget can have only one layout, so the old one must go before the new one is set on
  // content_. Deleting it takes the nested layouts along but leaves the widgets.
  delete content_->layout();
  // Out of the tree at once, deleted later: a theme pass may be walking these children.
  for (QObject* child : content_->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
  }
  const QColor onSurface = theme_.colors.onSurface;
  const QColor muted = theme_.mutedText.isValid() ? theme_.mutedText : withAlpha(onSurface, 0.6);

  auto* row = new QHBoxLayout(content_);
  // The upper and lower margins grow from 8 to 12 in whole pixels, for example to 10 at half
  // expansion.
  row->setContentsMargins(10, 8 + int(4 * e), 10, 8 + int(4 * e));
  row->setSpacing(10);

  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  auto* thumb = new PaneRowThumbnailBox(data_, theme_.isDark(), content_);
  thumb->setObjectName(QStringLiteral("pane-row-thumbnail"));
  // Grows from 44 × 30 to 64 × 44; half way it is 54 × 37.
  thumb->setFixedSize(int(44 + 20 * e), int(30 + 14 * e));
  left->addWidget(thumb);
  if (!data_.thumbnailLabel.isEmpty()) {
    auto* label = new QLabel(content_);
    QFont f = label->font();
    f.setPixelSize(9);
    label->setFont(f);
    // setFixedSize() has also resized the box, so its width is already right here, before any
    // layout has run.
    label->setText(QFontMetricsF(f).elidedText(data_.thumbnailLabel, Qt::ElideRight, thumb->width()));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    left->addWidget(label);
  }
  left->addStretch();
  row->addLayout(left);

  auto* main = new QVBoxLayout;
  main->setSpacing(3);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(6);
  if (data_.workItem) {
    titleLine->addWidget(WorkStatusGlyph::forItem(*data_.workItem, WorkListDensity::compact, data_.accent, content_),
                         0, Qt::AlignTop);
  } else if (data_.unread) {
    auto* dot = new ColorDot(kUnreadDotSize, data_.accent, content_, ColorDot::Halo::glow);
    dot->setObjectName(QStringLiteral("pane-row-unread"));
    titleLine->addWidget(dot, 0, Qt::AlignTop);
  }
  if (data_.badge) {
    // The factory runs on each rebuild and may return null. The row becomes the owner of the
    // result, so the factory must make a new widget each time.
    if (QWidget* badge = data_.badge()) {
      badge->setParent(content_);
      titleLine->addWidget(badge, 0, Qt::AlignTop);
    }
  }
  const bool heavy = data_.selected || data_.unread;
  TextStyle titleStyle;
  titleStyle.size = 13 + 2 * e;
  titleStyle.weight = heavy ? 700 : 500;
  titleStyle.color = data_.selected ? data_.accent : onSurface;
  auto* title = new PaneTitleText(content_);
  title->setObjectName(QStringLiteral("pane-row-title"));
  title->setStyle(titleStyle, onSurface);
  title->setMaxLines(2);
  // Without resolved title lines the plain title is wrapped in a PaneTitleLines, so one widget
  // draws both cases.
  title->setLines(data_.titleLines ? *data_.titleLines : PaneTitleLines{data_.title, std::nullopt, {}});
  titleLine->addWidget(title, 1);
  main->addLayout(titleLine);

  if (!data_.titleLines && !data_.subtitle.isEmpty()) {
    auto* sub = new QLabel(content_);
    sub->setObjectName(QStringLiteral("pane-row-subtitle"));
    sub->setAlignment(Qt::AlignRight);
    sub->setText(data_.subtitle);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name(QColor::HexArgb)));
    main->addWidget(sub);
  }

  // A time without a formatter counts as no time, and the meta text gets its place.
  const bool hasTime = data_.time && data_.formatter;
  if (data_.agent || hasTime || !data_.meta.isEmpty()) {
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    if (data_.agent) meta->addWidget(new PaneRowAgentPill(*data_.agent, content_));
    if (hasTime) {
      auto* time = new LiveRelativeTime(*data_.time, data_.formatter, content_);
      time->setObjectName(QStringLiteral("pane-row-time"));
      time->setColor(muted);
      meta->addWidget(time, 1);
    } else if (!data_.meta.isEmpty()) {
      auto* text = new QLabel(content_);
      text->setObjectName(QStringLiteral("pane-row-meta"));
      text->setText(data_.meta);
      text->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name(QColor::HexArgb)));
      text->setMinimumWidth(0);
      meta->addWidget(text, 1);
    } else {
      // With the pill alone, the stretch takes the remaining width and holds it at the left.
      meta->addStretch();
    }
    main->addLayout(meta);
  }

  if (showsSummary()) {
    auto* summary = new QLabel(content_);
    summary->setObjectName(QStringLiteral("pane-row-summary"));
    summary->setWordWrap(true);
    const int lines = e > 0.5 ? 3 : 2;
    summary->setMaximumHeight(lines * summary->fontMetrics().height());
    summary->setText(data_.summary->trimmed());
    summary->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    main->addWidget(summary);
  }

  if (visibleActionCount() > 0) {
    auto* actions = new QWidget(content_);
    actions->setObjectName(QStringLiteral("pane-row-actions"));
    auto* buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    for (const PaneRowAction& action : data_.actions) buttons->addWidget(paneRowActionButton(action, data_.accent, onSurface));
    buttons->addStretch();
    // One effect on the container fades all buttons together; the widget owns the effect.
    auto* fade = new QGraphicsOpacityEffect(actions);
    fade->setOpacity(actionsOpacity());
    actions->setGraphicsEffect(fade);
    // Opens the action row gradually from 0 to 46, the button height and the margin of 4 above it.
    // At half expansion the limit is 23, so the row grows smoothly instead of jumping to full
    // height.
    actions->setMaximumHeight(int((kRowActionMinSide + 4) * e));
    main->addWidget(actions);
  }
  row->addLayout(main, 1);

  if (data_.trailing != Glyph::none) {
    auto* trailing = new QLabel(content_);
    trailing->setObjectName(QStringLiteral("pane-row-trailing"));
    trailing->setPixmap(glyphPixmap(data_.trailing, muted, 18, devicePixelRatioF()));
    auto* fade = new QGraphicsOpacityEffect(trailing);
    fade->setOpacity(trailingOpacity());
    trailing->setGraphicsEffect(fade);
    trailing->setAttribute(Qt::WA_TransparentForMouseEvents, !trailingTappable());
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  // The card depends on the data and theme as well, and the new children alone would not repaint
  // it.
  update();
}

void TerminalPaneRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double e = std::clamp(data_.expansion, 0.0, 1.0);
  const bool emph = emphasised();
  // A selected row at rest gets 0.45, one at half expansion 0.725 and a full card 1. A plain row
  // keeps weight 1 but passes a strength of 0 below.
  const double weight = emph ? 0.45 + 0.55 * e : 1.0;
  const QColor surface = identityCardSurface(theme_);
  const BoxDecoration skin = identityCardSkin(surface, data_.accent, false, emph ? paneRowStrength(data_.workItem) : 0,
                                              weight);
  // Half a pixel inwards, a border one pixel wide falls on whole pixels and is not cut at the
  // widget's edge.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (e > 0) {
    // The raised card's shadow grows with the expansion.
    for (int i = 1; i <= 4; ++i) {
      // Four faint layers, each wider and lower than the last, overlap into a soft edge. At full
      // expansion each has an alpha of 18; the fourth reaches 2 out at the sides and 4.8 down.
      // They come before the card so that its fill covers their middle.
      paintRoundedFill(p, card.adjusted(-i * 0.5, i * 0.8, i * 0.5, i * 1.2), QColor(0, 0, 0, int(18 * e)), kRowCardRadius);
    }
  }
  QPainterPath shape;
  shape.addRoundedRect(card, kRowCardRadius, kRowCardRadius);
  if (skin.fill) p.fillPath(shape, *skin.fill);
  p.setPen(QPen(skin.borderColor, skin.borderWidth));
  p.drawPath(shape);
}

void TerminalPaneRow::mousePressEvent(QMouseEvent* event) {
  // What the gesture does not take goes to QWidget, which ignores it and so passes it on to the
  // parent.
  if (!gesture_.press(event)) QWidget::mousePressEvent(event);
}

void TerminalPaneRow::mouseReleaseEvent(QMouseEvent* event) {
  if (!gesture_.release(event, rect(), onTap, onLongPress)) QWidget::mouseReleaseEvent(event);
}

QMenu* TerminalPaneRow::openMenu() const { return menu_; }

void TerminalPaneRow::contextMenuEvent(QContextMenuEvent* event) {
  if (menuEntries.empty()) {
    QWidget::contextMenuEvent(event);
    return;
  }
  event->accept();
  // At most one menu per row: an earlier one is destroyed first. menu_ is a guarded pointer and
  // turns null when the menu is gone, so this delete is harmless then.
  delete menu_;
  menu_ = popUpMenuEntries(
      this, menuEntries, theme_,
      [self = QPointer<TerminalPaneRow>(this)](const QString& value) {
        if (self && self->onMenuChosen) self->onMenuChosen(value);
      },
      event->globalPos());
}

}  // namespace wendrake
