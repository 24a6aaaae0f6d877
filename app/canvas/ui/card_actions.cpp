/*
 * Builds a card's popup menu and its row of action pills from one set of callbacks, which decides
 * both what is offered and what a choice runs. Entries become painted rows in a QMenu; choosing
 * one stores its value and closes the menu, and a later turn maps the value back to a callback.
 * The hero row is first planned from estimated widths, then laid out left to right with buttons
 * sized by the same estimate. The value strings tie entries, pills and callbacks together, so they
 * must match everywhere.
 */
#include "app/canvas/ui/card_actions.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/canvas_text.h"
#include "runtime/async/microtask.h"
#include "runtime/ui/popup_placement.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

constexpr double kCardMenuEntryHeight = 34;
constexpr double kCardMenuIcon = 15;
constexpr double kCardMenuGap = 10;
constexpr double kCardMenuLabel = 12.5;
constexpr double kDividerHeight = 6;
constexpr double kMenuSideInset = 14;
constexpr double kMenuRadius = 10;

constexpr double kPillCharWidth = 10.5;
// The fixed part of a labelled pill: padding 8, icon 12, gap 4, padding 8. The 24 of an icon-only
// pill is 6 + 12 + 6. Both paintEvents use these paddings, so change them together.
constexpr double kPillLabelledExtra = 32;
constexpr double kPillIconOnly = 24;
constexpr double kPillSpacing = 5;
constexpr double kPillIcon = 12;
constexpr double kPillLabelSize = 10.5;
constexpr double kPillIconLabelGap = 4;
constexpr double kPillRadius = 7;
constexpr double kPillFillAlpha = 0.18;
constexpr double kPillPadV = 5;

constexpr QSize kDotsButton(22, 20);
constexpr double kDotsIcon = 15;

// Kind and enabled keep their defaults, so the result is an enabled item.
CanvasMenuEntry cardEntry(const QString& value, const QString& label, CanvasGlyph icon, const QColor& colour) {
  CanvasMenuEntry e;
  e.value = value;
  e.label = label;
  e.icon = icon;
  e.iconSize = kCardMenuIcon;
  e.gap = kCardMenuGap;
  e.height = kCardMenuEntryHeight;
  e.labelStyle = TextStyle{.size = kCardMenuLabel, .weight = 500, .height = 1.3};
  e.colour = colour;
  return e;
}

// One painted row of a canvas menu; a click (or Return) chooses it and closes the menu.
class CanvasMenuRow : public QWidget {
 public:
  CanvasMenuRow(CanvasMenuEntry entry, CanvasTokens tokens, std::function<void(const QString&)> choose)
      : entry_(std::move(entry)), tokens_(tokens), choose_(std::move(choose)) {
    setFixedHeight(static_cast<int>(std::lround(entry_.height)));
    setMinimumWidth(120);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Dividers, headers and disabled items take no focus, so the keyboard cannot land on them.
    if (entry_.kind == CanvasMenuEntry::Kind::item && entry_.enabled) setFocusPolicy(Qt::StrongFocus);
    setObjectName(entry_.kind == CanvasMenuEntry::Kind::item ? QStringLiteral("canvas-menu-") + entry_.value
                                                              : QString());
    setAccessibleName(entry_.label);
    setEnabled(entry_.kind != CanvasMenuEntry::Kind::item || entry_.enabled);
  }
  // Adds up the same insets, icons and gaps that paintEvent lays out, so a change there needs one
  // here. An entry with just a 15 icon needs 28 + 25 + 4 = 57 plus its label's width. Text is
  // measured at scale 1, as it is painted.
  QSize sizeHint() const override {
    const CardTextMeasure m(1.0);
    double w = 2 * kMenuSideInset;
    if (entry_.icon) w += entry_.iconSize + entry_.gap;
    if (entry_.dot) w += 8 + entry_.gap;
    w += m.singleLineWidth(entry_.label, entry_.labelStyle) + 4;
    if (!entry_.trailing.isEmpty()) w += 8 + m.singleLineWidth(entry_.trailing, TextStyle{.size = 11.5});
    if (entry_.trailingLocation) w += 6 + 13;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::lround(entry_.height)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (entry_.kind == CanvasMenuEntry::Kind::divider) {
      p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), tokens_.divider);
      return;
    }
    const CardTextMeasure m(1.0);
    // Keyboard focus lights a row just as the pointer does.
    const bool lit = entry_.kind == CanvasMenuEntry::Kind::item && entry_.enabled && (underMouse() || hasFocus());
    if (lit) p.fillRect(rect(), withAlpha(tokens_.ink, 0.06));
    double x = kMenuSideInset;
    const double cy = height() / 2.0;
    if (entry_.icon) {
      paintCanvasGlyph(p, *entry_.icon, entry_.colour,
                       QRectF(x, cy - entry_.iconSize / 2, entry_.iconSize, entry_.iconSize));
      x += entry_.iconSize + entry_.gap;
    } else if (entry_.dot) {
      p.setPen(Qt::NoPen);
      p.setBrush(*entry_.dot);
      p.drawEllipse(QRectF(x, cy - 4, 8, 8));
      x += 8 + entry_.gap;
    }
    // The right edge moves inwards as trailing parts are placed, and the label gets what is left.
    // In a row 200 wide with a 15 icon, right starts at 186; a location mark takes 173 to 186 and
    // leaves 167; a trailing text 20 wide takes 147 to 167 and leaves 139. The label then runs
    // from 39 to 139.
    double right = width() - kMenuSideInset;
    if (entry_.trailingLocation) {
      paintCanvasGlyph(p, CanvasGlyph::myLocation, entry_.trailingColour, QRectF(right - 13, cy - 6.5, 13, 13));
      right -= 13 + 6;
    }
    if (!entry_.trailing.isEmpty()) {
      const TextStyle ts{.size = 11.5, .height = 1.3};
      const double tw = m.singleLineWidth(entry_.trailing, ts);
      paintCanvasLine(p, m, entry_.trailing, ts, entry_.trailingColour, QRectF(right - tw, 0, tw + 1, height()));
      right -= tw + 8;
    }
    // The clamp keeps the width from going negative when a narrow row has no room left for the
    // label.
    paintCanvasLine(p, m, entry_.label, entry_.labelStyle, entry_.colour, QRectF(x, 0, std::max(0.0, right - x), height()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing outside the row chooses nothing.
    if (rect().contains(event->position().toPoint())) choose();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
      choose();
      return;
    }
    // The base class ignores other keys, so they travel on to the menu, which handles arrows and
    // Escape.
    QWidget::keyPressEvent(event);
  }

 private:
  // Mouse and keyboard both come through this check, so a divider, a header or a disabled item
  // cannot reach the callback.
  void choose() {
    if (entry_.kind != CanvasMenuEntry::Kind::item || !entry_.enabled) return;
    choose_(entry_.value);
  }

  CanvasMenuEntry entry_;
  CanvasTokens tokens_;
  // Gets the entry's value; closing the menu is left to this function, not to the row.
  std::function<void(const QString&)> choose_;
};

}  // namespace

// With all four callbacks the rows are open, focus, retract, divider, close: 4 x 34 + 6 = 142
// high. The divider is added together with close, so it cannot end up as the last row.
QList<CanvasMenuEntry> canvasCardMenuEntries(const QWidget* context, const QColor& hue,
                                             const CardMenuCallbacks& callbacks) {
  const CanvasStrings& strings = CanvasStringsScope::of(context);
  QList<CanvasMenuEntry> out;
  out.append(cardEntry(QStringLiteral("open"), strings.open(), CanvasGlyph::openInFull, hue));
  if (callbacks.onFocus) out.append(cardEntry(QStringLiteral("focus"), strings.focus(), CanvasGlyph::hub, hue));
  if (callbacks.onRetract) {
    out.append(cardEntry(QStringLiteral("retract"), strings.retract(), CanvasGlyph::closeFullscreen, hue));
  }
  if (callbacks.onClose) {
    CanvasMenuEntry divider;
    divider.kind = CanvasMenuEntry::Kind::divider;
    divider.height = kDividerHeight;
    out.append(divider);
    out.append(cardEntry(QStringLiteral("close"), strings.close(), CanvasGlyph::close, QColor::fromRgba(kCanvasRed)));
  }
  return out;
}

// The first match wins. True means the value was listed, even if its function was empty and
// nothing ran. The choices hold references, so the functions must outlive this call.
bool runCanvasMenuChoice(const QString& value, std::initializer_list<CanvasMenuChoice> choices) {
  for (const CanvasMenuChoice& choice : choices) {
    if (value != choice.value) continue;
    if (choice.run) choice.run();
    return true;
  }
  return false;
}

void canvasCardMenuSelect(const std::optional<QString>& value, const CardMenuCallbacks& callbacks) {
  if (!value) return;
  runCanvasMenuChoice(*value, {{QLatin1String("open"), callbacks.onOpen},
                               {QLatin1String("focus"), callbacks.onFocus},
                               {QLatin1String("retract"), callbacks.onRetract},
                               {QLatin1String("close"), callbacks.onClose}});
}

// Gives each entry a row widget inside a QWidgetAction and reports the result once through
// onClosed. When null is returned, onClosed is not called.
QMenu* popupCanvasMenu(QWidget* context, const QList<CanvasMenuEntry>& entries, const QPoint& globalPos,
                       std::function<void(std::optional<QString>)> onClosed, int minWidth, int maxWidth,
                       int anchorHeight) {
  QWidget* overlay = context ? context->window() : nullptr;
  if (!overlay) return nullptr;
  const CanvasTokens tokens = CanvasTokens::of(context);
  // The window, not the context, is the parent, so the menu can outlive a child widget that opened
  // it.
  auto* menu = new QMenu(overlay);
  menu->setObjectName(QStringLiteral("canvas-menu"));
  // The menu deletes itself on closing, so a caller that keeps the returned pointer should hold it
  // in a QPointer.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3px; padding: 4px 0; }")
                          .arg(tokens.cardSurface.name(QColor::HexArgb), tokens.line.name(QColor::HexArgb))
                          .arg(kMenuRadius));
  // Shared because the value is written by a row but read after the menu and its rows may be gone.
  auto chosen = std::make_shared<std::optional<QString>>();
  QPointer<QMenu> guard(menu);
  const auto choose = [chosen, guard](const QString& value) {
    *chosen = value;
    if (guard) guard->close();
  };
  for (const CanvasMenuEntry& entry : entries) {
    auto* action = new QWidgetAction(menu);
    auto* row = new CanvasMenuRow(entry, tokens, choose);
    // A limit of 0 leaves the row's own widths: at least 120 and no maximum.
    if (minWidth > 0) row->setMinimumWidth(minWidth);
    if (maxWidth > 0) row->setMaximumWidth(maxWidth);
    // The action takes ownership of the row, and the menu owns the action.
    action->setDefaultWidget(row);
    action->setText(entry.label);
    action->setData(entry.value);
    action->setEnabled(entry.kind == CanvasMenuEntry::Kind::item && entry.enabled);
    menu->addAction(action);
  }
  // Hiding covers both outcomes: after a choice the value is set, after a dismissal it is still
  // empty. The inner lambda copies its captures because the outer one is destroyed with the menu.
  QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, onClosed = std::move(onClosed)] {
    // After the menu has gone, never inside its own close.
    scheduleMicrotask([chosen, onClosed] {
      if (onClosed) onClosed(*chosen);
    });
  });
  popupMenuInsideWindow(menu, overlay, globalPos, anchorHeight);
  return menu;
}

QMenu* showCanvasCardMenu(QWidget* context, const QPoint& globalPos, const QColor& hue, CardMenuCallbacks callbacks) {
  const QList<CanvasMenuEntry> entries = canvasCardMenuEntries(context, hue, callbacks);
  // The callbacks are captured by copy, since the choice runs long after this function has
  // returned.
  return popupCanvasMenu(context, entries, globalPos, [callbacks](const std::optional<QString>& value) {
    canvasCardMenuSelect(value, callbacks);
  });
}

// An estimate from the character count, not a text measurement. Four characters give 4 x 10.5 + 32
// = 74 at scale 1 and 95 at scale 1.5; the fixed 32 and the icon-only 24 do not scale.
double heroPillWidth(const QString& label, bool labelled, double textScale) {
  return labelled ? label.size() * kPillCharWidth * textScale + kPillLabelledExtra : kPillIconOnly;
}

// The floor of 12 is the icon's size, so small text cannot squeeze it. Scale 1 gives 25.75, scale
// 0.5 gives 22.
double heroPillHeight(double textScale) { return std::max(15.75 * textScale, 12.0) + 2 * kPillPadV; }

// Picks how many actions get a pill of their own and whether the pills carry labels. The candidate
// order is the priority: pills are dropped from the end, so close stands second here, although it
// comes last in the menu.
HeroActionPlan heroActionPlan(double available, double textScale, const CardMenuCallbacks& callbacks,
                              const CanvasStrings& strings) {
  QList<HeroPill> candidates;
  candidates.append(HeroPill{QStringLiteral("open"), strings.open(), CanvasGlyph::openInFull, false});
  if (callbacks.onClose) candidates.append(HeroPill{QStringLiteral("close"), strings.close(), CanvasGlyph::close, true});
  if (callbacks.onFocus) candidates.append(HeroPill{QStringLiteral("focus"), strings.focus(), CanvasGlyph::hub, false});
  if (callbacks.onRetract) {
    candidates.append(HeroPill{QStringLiteral("retract"), strings.retract(), CanvasGlyph::closeFullscreen, false});
  }
  const int n = static_cast<int>(candidates.size());
  const QString more = strings.more();
  // Width of the first k pills with their gaps, plus a "more" pill while actions are left over.
  // Two of four icon-only pills cost 24 + 29 + 29 = 82; two of two cost 53.
  const auto cost = [&](int k, bool labelled) {
    double sum = 0;
    for (int i = 0; i < k; ++i) sum += heroPillWidth(candidates[i].label, labelled, textScale) + (i > 0 ? kPillSpacing : 0);
    if (k < n) sum += kPillSpacing + heroPillWidth(more, labelled, textScale);
    return sum;
  };
  // Stops at the first count that is too wide; 0 means not even one pill fits.
  const auto fitting = [&](int upTo, bool labelled) {
    int last = 0;
    for (int k = 1; k <= upTo; ++k) {
      if (cost(k, labelled) > available) break;
      last = k;
    }
    return last;
  };
  const int k1 = fitting(n, true);
  // Labels win a tie, and icon-only pills are tried for two at most. Take four actions, with 4
  // characters in "open" and "more" and 5 in "close". At 160 wide, one labelled pill fits (153)
  // but two icon pills do (82), so icons win. At 250, two labelled pills fit (242.5) and labels
  // win.
  const int k2 = fitting(std::min(n, 2), false);
  HeroActionPlan plan;
  const int k = k1 >= k2 ? k1 : k2;
  plan.labelled = k1 >= k2;
  // Here labelled is true through the 0 to 0 tie and means nothing, so readers of the plan must
  // test plainMore first.
  if (k == 0) {
    plan.plainMore = true;
    return plan;
  }
  plan.pills = candidates.mid(0, k);
  plan.morePill = k < n;
  return plan;
}

CanvasOverflowMenu::CanvasOverflowMenu(const QColor& hue, CardMenuCallbacks callbacks, Look look, QWidget* parent)
    : QAbstractButton(parent), hue_(hue), callbacks_(std::move(callbacks)), look_(look) {
  setObjectName(QStringLiteral("canvas-card-more"));
  setCursor(Qt::PointingHandCursor);
  const CanvasStrings& strings = CanvasStringsScope::of(parent);
  setToolTip(strings.moreTooltip());
  setAccessibleName(look_ == Look::dots ? strings.moreTooltip() : strings.more());
  setText(strings.more());
  // Must follow setText, because the size hint of a labelled pill counts the characters of text().
  resize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QSize CanvasOverflowMenu::sizeHint() const {
  if (look_ == Look::dots) return kDotsButton;
  // The scale comes from the window metrics, not from the plan, so a planned row fits as intended
  // when it was planned with this same scale.
  const double s = WindowMetrics::instance().textScale();
  return QSize(static_cast<int>(std::ceil(heroPillWidth(text(), look_ == Look::labelledPill, s))),
               static_cast<int>(std::ceil(heroPillHeight(s))));
}

void CanvasOverflowMenu::open() {
  // The pointer clears itself once the menu is deleted, so a click is ignored while the menu
  // exists and opens a new one afterwards.
  if (menu_) return;
  // The closure holds a copy of the callbacks rather than this button, so a choice still works if
  // the button is destroyed first. The button's height is passed so that the menu can flip above
  // it.
  menu_ = popupCanvasMenu(
      this, canvasCardMenuEntries(this, hue_, callbacks_), mapToGlobal(rect().bottomLeft()),
      [callbacks = callbacks_](const std::optional<QString>& value) { canvasCardMenuSelect(value, callbacks); }, 0, 0,
      height());
}

void CanvasOverflowMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const CanvasTokens tokens = CanvasTokens::of(this);
  if (look_ == Look::dots) {
    // In the 22 x 20 button the integer centre is (10, 9), which puts the icon's corner at 10 -
    // 7.5 + 0.5 = 3 and 9 - 7.5 + 0.5 = 2, on whole pixels.
    const QRectF icon(rect().center().x() - kDotsIcon / 2 + 0.5, rect().center().y() - kDotsIcon / 2 + 0.5, kDotsIcon,
                      kDotsIcon);
    paintCanvasGlyph(p, CanvasGlyph::moreVert, underMouse() ? tokens.inkMuted : tokens.inkFaint, icon);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(hue_, kPillFillAlpha));
  p.drawRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
  const double s = WindowMetrics::instance().textScale();
  const bool labelled = look_ == Look::labelledPill;
  const double pad = labelled ? 8 : 6;
  const double cy = height() / 2.0;
  paintCanvasGlyph(p, CanvasGlyph::moreHoriz, hue_, QRectF(pad, cy - kPillIcon / 2, kPillIcon, kPillIcon));
  if (labelled) {
    const CardTextMeasure m(s);
    paintCanvasLine(p, m, text(), TextStyle{.size = kPillLabelSize, .weight = 700}, hue_,
                    QRectF(pad + kPillIcon + kPillIconLabelGap, 0, width() - pad * 2 - kPillIcon - kPillIconLabelGap + 2,
                           height()));
  }
}

CanvasActionPill::CanvasActionPill(const HeroPill& pill, bool labelled, const QColor& hue, std::function<void()> onTap,
                                   QWidget* parent)
    : QAbstractButton(parent), pill_(pill), labelled_(labelled), colour_(pill.red ? QColor::fromRgba(kCanvasRed) : hue) {
  setObjectName(QStringLiteral("canvas-card-action-") + pill.value);
  setAccessibleName(pill.label);
  // An icon-only pill shows its label as a tooltip, since it is not painted.
  setToolTip(labelled ? QString() : pill.label);
  setText(pill.label);
  setCursor(Qt::PointingHandCursor);
  resize(sizeHint());
  // Runs at once, within the click, whereas a menu choice waits for a later turn.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QSize CanvasActionPill::sizeHint() const {
  const double s = WindowMetrics::instance().textScale();
  return QSize(static_cast<int>(std::ceil(heroPillWidth(pill_.label, labelled_, s))),
               static_cast<int>(std::ceil(heroPillHeight(s))));
}

void CanvasActionPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Hovering raises the fill's alpha from 0.18 to 0.288.
  p.setBrush(withAlpha(colour_, kPillFillAlpha * (underMouse() ? 1.6 : 1.0)));
  p.drawRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
  const double pad = labelled_ ? 8 : 6;
  const double cy = height() / 2.0;
  paintCanvasGlyph(p, pill_.icon, colour_, QRectF(pad, cy - kPillIcon / 2, kPillIcon, kPillIcon));
  if (labelled_) {
    const CardTextMeasure m(WindowMetrics::instance().textScale());
    paintCanvasLine(p, m, pill_.label, TextStyle{.size = kPillLabelSize, .weight = 700}, colour_,
                    QRectF(pad + kPillIcon + kPillIconLabelGap, 0, width() - pad - kPillIcon - kPillIconLabelGap, height()));
  }
}

// The plan is made once, here; another width, scale or set of callbacks takes a new widget.
CanvasHeroActions::CanvasHeroActions(double available, double textScale, bool closing, const QColor& hue,
                                     CardMenuCallbacks callbacks, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("canvas-hero-actions"));
  // Returns before planning, so plan() stays at its defaults, with no pills and no "more" button.
  if (closing) {
    resize(0, 0);
    return;
  }
  plan_ = heroActionPlan(available, textScale, callbacks, CanvasStringsScope::of(parent));
  if (plan_.plainMore) {
    auto* more = new CanvasOverflowMenu(hue, callbacks, CanvasOverflowMenu::Look::dots, this);
    resize(more->size());
    return;
  }
  int x = 0;
  int h = 0;
  for (const HeroPill& pill : plan_.pills) {
    // Stays empty for "open" without a callback, which is offered regardless; the pill then
    // ignores the tap.
    std::function<void()> tap;
    if (pill.value == QLatin1String("open")) tap = callbacks.onOpen;
    else if (pill.value == QLatin1String("close")) tap = callbacks.onClose;
    else if (pill.value == QLatin1String("focus")) tap = callbacks.onFocus;
    else if (pill.value == QLatin1String("retract")) tap = callbacks.onRetract;
    auto* button = new CanvasActionPill(pill, plan_.labelled, hue, tap, this);
    button->move(x, 0);
    x += button->width() + static_cast<int>(kPillSpacing);
    h = std::max(h, button->height());
  }
  if (plan_.morePill) {
    // Takes the same look as the pills beside it, as the plan's cost assumed. Its menu is built
    // from the full set of callbacks, so it also lists the actions already shown as pills.
    auto* more = new CanvasOverflowMenu(
        hue, callbacks, plan_.labelled ? CanvasOverflowMenu::Look::labelledPill : CanvasOverflowMenu::Look::iconPill, this);
    more->move(x, 0);
    x += more->width() + static_cast<int>(kPillSpacing);
    h = std::max(h, more->height());
  }
  // Takes off the gap added after the last button: three icon-only buttons leave x at 87 and the
  // row 82 wide, the cost the plan worked out.
  resize(std::max(0, x - static_cast<int>(kPillSpacing)), h);
}

}  // namespace wendrake
