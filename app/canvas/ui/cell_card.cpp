/*
 * Draws one canvas card and handles its presses, hover, menu and accessibility. setInput takes the
 * data, relayout turns size and text scale into a plan, and rebuildChildren keeps the child
 * buttons in line with that plan. At rest, paintEvent paints the card once into an image held
 * under a budget shared by all cards, then copies it; while easing, closing or scaled, the card
 * paints directly. Both routes end in paintCardLayer: frame below, content, frame above. A visible
 * change that paintEvent does not compare for itself must call dropPainted, or the old picture is
 * copied again.
 */
#include "app/canvas/ui/cell_card.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ui/canvas_glyphs.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/canvas_text.h"
#include "app/canvas/ui/card_actions.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/canvas/ui/pane_mini_map.h"
#include "app/services/haptics/haptic_feedback.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

constexpr double kHeroFillBlend = 0.18;
constexpr double kHoverFillBlend = 0.14;
constexpr double kHoverBorderAlpha = 0.95;
constexpr double kDimBorderAlpha = 0.22;
constexpr double kHoverBorderWidth = 1.6;
// The shade keeps this radius whatever the skin's own radius is, so paintCardLayer counts it when
// it works out how far the rounded corners reach.
constexpr double kShadeRadius = 9;
constexpr double kDimStripAlpha = 0.25;
constexpr double kTitleDimAlpha = 0.55;
constexpr double kTitleAlpha = 0.97;
constexpr double kEnglishHoverAlpha = 0.95;
constexpr double kEnglishAlpha = 0.72;
constexpr double kGistAlpha = 0.85;
// Height of one gist line before text scaling; paintStacked multiplies it by the text scale to see
// how many lines fit.
constexpr double kCardGistLine = 16.1;
constexpr double kCardTitleGap = 5;
constexpr double kStateGap = 3;
constexpr double kRunFillAlpha = 0.16;
constexpr double kRunBorderAlpha = 0.6;
constexpr double kBadgeFillAlpha = 0.16;
constexpr double kChipFillAlpha = 0.12;
constexpr double kChipBorderAlpha = 0.5;
constexpr double kChipInkBlend = 0.55;
constexpr double kSideColumnWidth = 104;
// Two lines of the short form's title: 2 x 13 x 1.2 = 31.2 before text scaling. It must follow the
// style in paintShort.
constexpr double kShortTwoLines = 31.2;
constexpr double kShroudBlend = 0.35;
constexpr double kShroudAlpha = 0.9;
constexpr double kShroudMachineBlend = 0.4;
constexpr int kSpinnerMs = 900;

// Used as an opacity for the strip, the status glyph and the state line, so one strength per
// status sets them all.
double emphasisOf(CellStatus status) { return CellStatusFacts::identityStrength(status); }
bool dimStatus(CellStatus status) { return status == CellStatus::closed || status == CellStatus::unreachable; }
// Fast at first, slow at the end: halfway through the time, 1 - 0.5^3 = 0.875 of the change is
// done.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

CanvasGlyph statusGlyph(CellStatus status) {
  switch (status) {
    case CellStatus::needsYou: return CanvasGlyph::circleFilled;
    case CellStatus::running: return CanvasGlyph::playCircleFilled;
    case CellStatus::idle: return CanvasGlyph::pauseCircleOutline;
    case CellStatus::closed: return CanvasGlyph::circleOutline;
    case CellStatus::unreachable: return CanvasGlyph::cloudOff;
    case CellStatus::captured: return CanvasGlyph::bookmarkBorder;
    case CellStatus::neutral: return CanvasGlyph::radioUnchecked;
    case CellStatus::closing: return CanvasGlyph::hourglass;
  }
  // Reached only by a value outside the cases above, which then looks like neutral.
  return CanvasGlyph::radioUnchecked;
}

// Eases a frame from a to b as t goes from 0 to 1. It starts as a copy of b, so fields not mixed
// below, such as the strip's width and corner radius, take their end value at once. A missing fill
// counts as transparent, so the result has a fill even when one side has none.
CardFrameLook lerpFrame(const CardFrameLook& a, const CardFrameLook& b, double t) {
  CardFrameLook out = b;
  out.skin.fill = lerpColor(a.skin.fill.value_or(Qt::transparent), b.skin.fill.value_or(Qt::transparent), t);
  out.skin.borderColor = lerpColor(a.skin.borderColor, b.skin.borderColor, t);
  out.skin.borderWidth = a.skin.borderWidth + (b.skin.borderWidth - a.skin.borderWidth) * t;
  out.skin.radius = a.skin.radius + (b.skin.radius - a.skin.radius) * t;
  out.strip = lerpColor(a.strip, b.strip, t);
  out.titleInk = lerpColor(a.titleInk, b.titleInk, t);
  // A side without shade counts as transparent, and the result stays shaded if either side is. A
  // card turning into the hero thus fades its shade out instead of losing it in the first frame.
  out.shade = lerpColor(a.shaded ? a.shade : Qt::transparent, b.shaded ? b.shade : Qt::transparent, t);
  out.shaded = a.shaded || b.shaded;
  return out;
}

// A chip: text with an optional tint; answers its width.
struct ChipSpec {
  QString text;
  std::optional<QColor> tint;
};

// Only the text part grows with the text scale; the 6 of padding stays. Scale 1 gives 20.25 and
// scale 2 gives 34.5. rebuildChildren and paintStacked both reserve room with this, so they agree
// on where the foot starts.
double chipHeight(double s) { return 14.25 * s + 6; }

// Measures with the same weight paintChip draws with, 600 when tinted and 400 when not; if the two
// differed, the text would be cut or float. The 12 is the 6 of inset on each side, and maxWidth
// caps the whole chip, padding included.
double chipWidth(const CardTextMeasure& m, const ChipSpec& chip, double maxWidth) {
  TextStyle style = CardBudget::chipStyle();
  style.weight = chip.tint ? 600 : 400;
  return std::min(maxWidth, std::ceil(m.singleLineWidth(chip.text, style)) + 12);
}

void paintChip(QPainter& p, const CardTextMeasure& m, const CanvasTokens& tokens, const ChipSpec& chip,
               const QRectF& rect, CanvasTextCache* cache) {
  // The text is inset by 6 on both sides, so a chip of 12 or less would have no room for any.
  if (rect.width() <= 12) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(chip.tint ? withAlpha(*chip.tint, kChipBorderAlpha) : tokens.line, 1));
  p.setBrush(chip.tint ? QBrush(withAlpha(*chip.tint, kChipFillAlpha)) : QBrush(Qt::NoBrush));
  // A pen 1 wide is centred on its path, so the half-pixel inset keeps the outline within the rect
  // and on whole pixels.
  p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.restore();
  TextStyle style = CardBudget::chipStyle();
  style.weight = chip.tint ? 600 : 400;
  const QColor ink = chip.tint ? lerpColor(tokens.ink, *chip.tint, kChipInkBlend) : tokens.inkMuted;
  paintCanvasLine(p, m, chip.text, style, ink, rect.adjusted(6, 1, -6, -1), Qt::AlignLeft, cache);
}

// The filled or hollow dot tells live from not live. A card without a machine name gives the dot
// and a space alone, so this may be called before checking that there is one.
ChipSpec machineChip(const CellCardInput& in) {
  return ChipSpec{(in.item.live ? QStringLiteral("● ") : QStringLiteral("○ ")) + in.item.machine.value_or(QString()),
                  in.hue};
}

void paintBadge(QPainter& p, const CardTextMeasure& m, const QString& agent, const QColor& hue, const QRectF& rect,
                CanvasTextCache* cache) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(hue, kBadgeFillAlpha));
  p.drawRoundedRect(rect, 4, 4);
  p.restore();
  paintCanvasLine(p, m, agent, CardBudget::badgeStyle(), hue, rect.adjusted(5, 0, -4, 0), Qt::AlignLeft, cache);
}

// The 10 covers paintBadge's insets of 5 and 4 and leaves 1 to spare, so rounding does not cut the
// last letter.
double badgeWidth(const CardTextMeasure& m, const QString& agent) {
  return std::ceil(CardBudget::_badgeTextWidth(m, agent)) + 10;
}

void paintRunControl(QPainter& p, const CellCardInput& in, const QRectF& circle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(in.hue, kRunBorderAlpha), 1));
  p.setBrush(withAlpha(in.hue, kRunFillAlpha));
  p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  p.restore();
  // A card that needs the user counts as playing along with a running one; the remaining statuses
  // show the pause sign.
  const bool playing = in.item.status == CellStatus::running || in.item.status == CellStatus::needsYou;
  const double icon = in.hero ? 15 : 13;
  paintCanvasGlyph(p, playing ? CanvasGlyph::playArrow : CanvasGlyph::pause, in.hue,
                   QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon));
}

// The title with its emoji square and, when shown, the secondary line; answers its height.
double paintTitleBlock(QPainter& p, const CardTextMeasure& m, const CanvasTokens& tokens, const CellCardInput& in,
                       const QRectF& rect, const TextStyle& style, const QColor& ink, int maxLines,
                       const std::optional<QString>& secondary, const TextStyle& secondaryStyle,
                       const QColor& secondaryInk, CanvasTextCache* cache) {
  double x = rect.left();
  // The title and the secondary line both start after this indent, so they share a left edge
  // beside the emoji. Zero means there is no emoji to draw, and only a positive value leads to
  // reading titleEmoji.
  const double indent = CardBudget::indentFor(in.item.titleEmoji, style);
  double emojiSide = 0;
  if (indent > 0) {
    emojiSide = style.size.value_or(14) * 1.55;
    const TextStyle emojiStyle{.size = emojiSide * 0.78 / m.textScale(), .height = 1.15};
    paintCanvasLine(p, m, in.item.titleEmoji->trimmed(), emojiStyle, tokens.ink,
                    QRectF(x, rect.top(), emojiSide * m.textScale(), emojiSide * m.textScale()), Qt::AlignHCenter,
                    cache);
    x += indent;
  }
  const QRectF text(x, rect.top(), rect.right() - x, rect.height());
  // At least one line is asked for even if the plan gives none. The height really used comes back,
  // so the next line sits right under a title shorter than its limit.
  double used = paintCanvasText(p, m, in.item.title, style, ink, text, std::max(1, maxLines), cache);
  if (secondary && CardBudget::showsSecondary(in.item.title, secondary)) {
    const double line = m.lineHeight(secondaryStyle);
    paintCanvasLine(p, m, *secondary, secondaryStyle, secondaryInk, QRectF(x, rect.top() + used, text.width(), line),
                    Qt::AlignLeft, cache);
    used += line;
  }
  // The emoji square can be taller than a one-line title: at size 14 it is 14 x 1.55 = 21.7 before
  // scaling. Taking the larger value keeps whatever follows from running into it.
  return std::max(used, emojiSide > 0 ? emojiSide * m.textScale() : 0.0);
}

// The run control's hit area; the card paints the control itself.
class RunHit : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  // QAbstractButton leaves this pure virtual, so it must be defined; the empty body lets the
  // control the card has drawn show through.
  void paintEvent(QPaintEvent*) override {}
};

void paintSpinner(QPainter& p, const QRectF& rect, double turn) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor::fromRgba(kCanvasRed), 1.6);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes the
  // spinner turn clockwise. A turn of 0.25 starts the arc at -90 degrees, or -1440. The arc spans
  // 270 degrees and leaves a quarter open, which is what makes the motion visible.
  p.drawArc(rect.adjusted(0.8, 0.8, -0.8, -0.8), static_cast<int>(-turn * 360 * 16), 270 * 16);
  p.restore();
}

}  // namespace

// The card as one accessibility node: a button, selected when hero, whose press is the tap.
class CellCardAccessible : public QAccessibleWidget {
 public:
  explicit CellCardAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The casts in this class rely on the factory below, which builds it only under the CellCard
    // class name.
    const auto* card = static_cast<const CellCard*>(widget());
    s.selectable = true;
    s.selected = card->input().hero;
    return s;
  }
  // A closing card offers no action at all. tap() refuses in that state as well, so a press that
  // was already on its way does nothing.
  QStringList actionNames() const override {
    const auto* card = static_cast<const CellCard*>(widget());
    if (card->input().item.status == CellStatus::closing) return {};
    return {pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) static_cast<CellCard*>(widget())->tap();
  }
};

namespace {
QAccessibleInterface* cellCardAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("wendrake::CellCard") && object && object->isWidgetType()) {
    return new CellCardAccessible(static_cast<QWidget*>(object));
  }
  // Null means this factory does not know the class, and Qt goes on to ask the others.
  return nullptr;
}
}  // namespace

BoxDecoration canvasCardSkin(const CanvasTokens& tokens, const QColor& hue, double emphasis, bool hero, double weight) {
  return identityCardSkin(tokens.cardSurface, hue, hero, emphasis, weight);
}

// Works out the resting frame from tokens, input and height alone, with no state of its own.
// setInput can therefore compare looks before and after a change, and each paint can ask for the
// look again.
CardFrameLook cardFrameLook(const CanvasTokens& tokens, const CellCardInput& in, double boxHeight) {
  const CellStatus status = in.item.status;
  const double e = emphasisOf(status);
  const bool dim = dimStatus(status);
  // Low cards get thinner frames: at 167 or higher the weight is 1, at 83.5 it is 0.5, and from
  // about 58 down it stays at 0.35.
  const double weight = std::clamp(boxHeight / 167.0, 0.35, 1.0);
  CardFrameLook look;
  look.skin = canvasCardSkin(tokens, in.hue, e, in.hero, weight);
  // The hero keeps fill and border as identityCardSkin made them, hovered or not; only the other
  // cards react here.
  if (!in.hero) {
    // With an emphasis of 1 the surface takes 0.05 + 0.14 = 0.19 of the hue; a weaker status takes
    // less, but no less than 0.14.
    if (in.hovered) look.skin.fill = withAlpha(lerpColor(tokens.cardSurface, in.hue, e * 0.05 + kHoverFillBlend), 0.96);
    // Hover wins over dimming, so a closed card still lights up under the pointer. Otherwise a dim
    // card gets 0.22, and the rest 0.2 to 0.55 for an emphasis between 0 and 1.
    const double alpha = in.hovered ? kHoverBorderAlpha : dim ? kDimBorderAlpha : e * 0.35 + 0.2;
    look.skin.borderColor = withAlpha(in.hue, alpha);
    look.skin.borderWidth = (in.hovered ? kHoverBorderWidth : 1.0) * weight;
  }
  (void)kHeroFillBlend;
  look.shaded = !in.hero;
  look.shade = tokens.shadow;
  look.stripWidth = in.hero ? 6 : 4;
  look.stripRadius = in.hero ? 10 : 8;
  look.strip = withAlpha(in.hue, dim ? kDimStripAlpha : e);
  look.titleInk = in.hovered ? tokens.ink : withAlpha(tokens.ink, dim ? kTitleDimAlpha : kTitleAlpha);
  return look;
}

void paintHeroShadows(QPainter& painter, const QRectF& box, const QColor& hue) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Blurs approximated by rings fading outward.
  const auto blur = [&](const QRectF& base, const QColor& colour, double radius, double blurRadius) {
    // Each ring is a full rounded rect, not a hollow one, so the eight overlap under the box and
    // thin out towards the edge. The box itself is covered too, which is why the shadows must be
    // painted before the card.
    constexpr int kRings = 8;
    for (int i = kRings; i >= 1; --i) {
      const double grow = blurRadius * i / kRings;
      QColor c = colour;
      // Splits the opacity over the rings: the black shadow at 0.8 gives each of the eight 0.8 / 8
      // x 0.9 = 0.09.
      c.setAlphaF(static_cast<float>(colour.alphaF() / kRings * 0.9));
      painter.setBrush(c);
      painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
  };
  blur(box.translated(0, 8), QColor::fromRgba(0xCC000000), 12, 18 / 2.0);
  blur(box.adjusted(-1, -1, 1, 1), withAlpha(hue, 0.45), 13, 26 / 2.0);
  painter.restore();
}

void paintCanvasStatusGlyph(QPainter& painter, CellStatus status, const QColor& colour, double iconSize,
                            const QPointF& topLeft) {
  // topLeft is the corner of a square 7 larger than the icon, which sits 3.5 in from each side.
  // Callers must leave that room: an icon of 12 takes 19, one of 13 takes 20.
  const double side = iconSize + 7;
  const QRectF icon(topLeft.x() + (side - iconSize) / 2, topLeft.y() + (side - iconSize) / 2, iconSize, iconSize);
  paintCanvasGlyph(painter, statusGlyph(status), withAlpha(colour, emphasisOf(status)), icon);
}

CellCard::CellCard(QWidget* parent) : QWidget(parent) {
  // A function-local static runs its initialiser once, so the first card installs the factory and
  // later ones do not add it again.
  static const bool installed = [] {
    QAccessible::installFactory(cellCardAccessibleFactory);
    return true;
  }();
  (void)installed;
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  longPress_ = std::make_unique<Timer>();
  frameAnimation_ = std::make_unique<AnimationController>(Millis(kCardDecorationMs));
  frameAnimation_->setCurve(easeOutCubic);
  // The animation holds only a number. Each step asks for a repaint, and paintCardLayer reads the
  // number then to mix the two looks.
  QObject::connect(frameAnimation_.get(), &AnimationController::valueChanged, this, [this] { update(); });
}

// Gives this card's bytes back to the shared budget; otherwise each destroyed card would shrink it
// for good.
CellCard::~CellCard() { dropPainted(); }

// The measure and the kept shapes one paint draws its text with (no cache: afresh).
struct CellCard::TextPen {
  // Only a reference, so the pen must not outlive the measure; paintCardLayer makes both for a
  // single paint and passes the pen down.
  const CardTextMeasure& m;
  CanvasTextCache* cache;
};

// Clears shapes and measurements together, since both depend on the text scale and the strings.
// relayout and a language change call it.
void CellCard::dropKeptText() {
  textCache_.clear();
  textMemo_.clear();
}

namespace {

// What all cards' kept paintings may hold together; a card past it paints directly.
constexpr qint64 kPaintedBudgetBytes = 64LL << 20;
// The sum of the bytes of all kept pictures, changed only in dropPainted and when paintEvent
// stores one. It needs no lock because widgets live on the GUI thread. The limit above is
// 67,108,864 bytes: a 400 x 200 card at pixel ratio 1 takes 320,000, so about 209 of them fit.
qint64 gPaintedBytes = 0;

}  // namespace

// Takes the bytes off the shared sum before the record that holds them is reset. In the other
// order the count would be lost and the sum would stay too high.
void CellCard::dropPainted() {
  gPaintedBytes -= painted_.bytes;
  painted_ = Painted{};
}

void CellCard::setInput(CellCardInput input) {
  // The same card again (a world sync hands every card its input anew) keeps its
  // layout, shapes and picture; only the callbacks its children hold are new.
  if (hasInput_ && input.item == input_.item && input.hue == input_.hue && input.hero == input_.hero &&
      input.hovered == input_.hovered) {
    input_.callbacks = std::move(input.callbacks);
    // Still needed for an unchanged card, because the buttons shown depend on which callbacks
    // exist, and one may have appeared or gone.
    rebuildChildren();
    return;
  }
  // Must be read before input_ is replaced, as it is the look the easing starts from. It is the
  // old input's resting look, even if an earlier easing is still under way.
  const CardFrameLook before = frameLook();
  // A card's first input has nothing to ease from.
  const bool hadSize = hasInput_ && width() > 0 && height() > 0;
  // Set only after hadSize has read it, so that the first input counts as having nothing before
  // it.
  hasInput_ = true;
  input_ = std::move(input);
  dropPainted();
  setObjectName(QStringLiteral("canvas-cell-") + input_.item.id);
  // paintEvent makes the spinner when a closing card is painted; dropping it here ends its
  // repaints once the status moves on.
  if (input_.item.status != CellStatus::closing) spinner_.reset();
  // Has to follow the new input_, since the plan depends on the item and on hero, and to come
  // before the visibility test below, so that the layout is ready even if the card is hidden.
  relayout();
  // Eases only when there is something to see: the card had a size, is visible and its frame
  // really differs. A change of title alone just repaints.
  if (hadSize && isVisible() && !(before == frameLook())) {
    shownFrom_ = before;
    frameAnimation_->forward(0);
  } else {
    // Without a starting look paintCardLayer uses the resting one, even if the animation is still
    // counting from an earlier change.
    shownFrom_.reset();
  }
  update();
}

CardFrameLook CellCard::frameLook() const {
  const CanvasTokens tokens = CanvasTokens::of(this);
  return cardFrameLook(tokens, input_, boxRect().height());
}

// Where the frame is drawn: 1 in from the widget's edge for the hero, 2.5 for others. A 200 x 100
// card gets a box of 195 x 95, or 198 x 98 as hero.
QRectF CellCard::boxRect() const {
  const double o = input_.hero ? 1 : 2.5;
  return QRectF(o, o, width() - 2 * o, height() - 2 * o);
}

// The inside of the frame. The border is taken off on all four sides, the strip on the left only.
// It reads plan_, so it is right only after relayout has run for the current size.
QRectF CellCard::interiorRect() const {
  const CardGeometry& g = plan_.geometry;
  const QRectF box = boxRect();
  return QRectF(box.left() + g.border + g.strip, box.top() + g.border, box.width() - 2 * g.border - g.strip,
                box.height() - 2 * g.border);
}

QRectF CellCard::contentRect() const {
  const double p = plan_.geometry.pad;
  return interiorRect().adjusted(p, p, -p, -p);
}

void CellCard::resizeEvent(QResizeEvent*) { relayout(); }

// Recomputes whatever depends on size, text scale or item, and first drops the picture and text
// kept for the old layout. setInput and resizeEvent both come through here. The fields build on
// each other, so their order matters: scale, plan, form, then children.
void CellCard::relayout() {
  dropPainted();
  dropKeptText();
  textScale_ = WindowMetrics::instance().textScale();
  const CardTextMeasure m(textScale_);
  plan_ = CardBudget::plan(m, input_.item, input_.hero, width(), height());
  const CardGeometry& g = plan_.geometry;
  // Wide is tested first, so a plan that is both wide and short is drawn as wide.
  form_ = g.wide ? CardForm::wide : g.shortForm() ? CardForm::shortForm : CardForm::stacked;
  // Compares the free height at text scale 1. With 40 free, scale 1 gives two lines; scale 1.5
  // leaves 26.7, under 31.2, and gives one.
  shortTitleLines_ = (g.h - 2 * g.pad) / textScale_ >= kShortTwoLines ? 2 : 1;
  const CanvasStrings& strings = CanvasStringsScope::of(this);
  const QString state = strings.stateLine(input_.item.status, input_.item.ageText, input_.item.machine);
  setAccessibleName(strings.cellSemantics(input_.item.title, state, input_.item.project, false));
  // Last, because it reads the plan, form and text scale set above.
  rebuildChildren();
}

CardMenuCallbacks CellCard::forwardedMenu() const {
  // The buttons outlive syncs that bring new callbacks: they call the card's current
  // ones, and offer an action only while the card has a callback for it.
  QPointer<const CellCard> self(this);
  // Takes the callback by member pointer and not by value, so a press looks up whatever input_
  // holds at that moment.
  const auto forward = [self](std::function<void()> CellCardCallbacks::*member) -> std::function<void()> {
    if (!self || !(self->input_.callbacks.*member)) return {};
    return [self, member] {
      // Tested again at the press: the card may be gone by then, or a later input may have come
      // without this callback.
      if (self && self->input_.callbacks.*member) (self->input_.callbacks.*member)();
    };
  };
  return CardMenuCallbacks{forward(&CellCardCallbacks::onOpen), forward(&CellCardCallbacks::onFocus),
                           forward(&CellCardCallbacks::onRetract), forward(&CellCardCallbacks::onClose)};
}

// Makes the child buttons match the current plan and callbacks. It sums up what they depend on in
// a ChildShape and recreates them only if that differs from last time, so a button under the
// pointer survives ordinary syncs. Positions are set on every call, since they can change while
// the shape does not.
void CellCard::rebuildChildren() {
  const auto dropChildren = [this] {
    for (QWidget* child : {static_cast<QWidget*>(more_.data()), static_cast<QWidget*>(heroActions_.data()), runHit_.data()}) {
      if (!child) continue;
      // Hidden at once and deleted later: a button's own click can lead through a callback to
      // setInput and back here, and deleting it inside its signal would crash. Until the event
      // loop removes it, it must not be seen or pressed.
      child->hide();
      child->deleteLater();
    }
    more_ = nullptr;
    heroActions_ = nullptr;
    runHit_ = nullptr;
    childShape_.reset();
  };
  // Without room there is nothing to place, and the short form has neither a run control nor a
  // menu button.
  if (width() <= 0 || height() <= 0 || plan_.geometry.contentWidth <= 0 || form_ == CardForm::shortForm) {
    dropChildren();
    return;
  }
  const bool closing = input_.item.status == CellStatus::closing;
  const QRectF c = contentRect();
  // In the wide form the buttons belong to the gist column, not to the whole content with its side
  // column.
  const double columnWidth = form_ == CardForm::wide ? plan_.geometry.gistWidth : c.width();
  const bool heroShown = plan_.heroActions && !closing;
  ChildShape shape;
  shape.run = static_cast<bool>(input_.callbacks.onRun);
  shape.hero = heroShown;
  // The dots and the hero actions exclude each other. paintStacked tests the same condition to
  // keep room for the dots, so the two must change together.
  shape.more = !heroShown && !CellStatusFacts::blocksWorkActions(input_.item.status);
  shape.focus = static_cast<bool>(input_.callbacks.onFocus);
  shape.retract = static_cast<bool>(input_.callbacks.onRetract);
  shape.close = static_cast<bool>(input_.callbacks.onClose);
  // The width counts only when the hero actions use it; as 0 otherwise, it lets other cards be
  // resized without recreating their buttons.
  shape.columnWidth = heroShown ? columnWidth : 0;
  shape.textScale = textScale_;
  shape.hue = input_.hue.rgba();
  const CanvasStrings& strings = CanvasStringsScope::of(this);
  // The labels are part of the shape, so a change of language makes the next call build the
  // buttons anew. The line breaks keep neighbouring labels from running together into the same
  // string.
  shape.texts = strings.open() + u'\n' + strings.focus() + u'\n' + strings.retract() + u'\n' + strings.close() + u'\n' +
                strings.more() + u'\n' + strings.moreTooltip();
  // True when a child that should exist has been destroyed elsewhere. The shape alone would still
  // match, and the button would never come back.
  const bool lost = (shape.run && !runHit_) || (shape.more && !more_) || (shape.hero && !heroActions_);
  if (!childShape_ || !(*childShape_ == shape) || lost) {
    dropChildren();
    childShape_ = shape;
    const CardMenuCallbacks menu = forwardedMenu();
    if (shape.run) {
      auto* hit = new RunHit(this);
      hit->setObjectName(QStringLiteral("canvas-card-run"));
      hit->setCursor(Qt::PointingHandCursor);
      // Reads the callback at the click, so new callbacks work without recreating the button.
      QObject::connect(hit, &QAbstractButton::clicked, this, [this] {
        if (input_.callbacks.onRun) input_.callbacks.onRun();
      });
      hit->show();
      runHit_ = hit;
    }
    if (shape.more) {
      more_ = new CanvasOverflowMenu(input_.hue, menu, CanvasOverflowMenu::Look::dots, this);
      more_->show();
    }
    if (shape.hero) {
      heroActions_ = new CanvasHeroActions(columnWidth, textScale_, closing, input_.hue, menu, this);
      heroActions_->show();
    }
  }
  const double rc = plan_.geometry.runControl;
  if (runHit_) {
    // The same square in which paintStacked draws the control, grown outward to whole pixels so
    // the hit area covers all of it.
    runHit_->setGeometry(QRectF(c.left(), c.top() + (plan_.topRow - rc) / 2, rc, rc).toAlignedRect());
    runHit_->setAccessibleName(input_.item.title);
  }
  if (more_) {
    // Rounded down, so the button does not reach past the column's right edge.
    more_->move(static_cast<int>(std::floor(c.left() + columnWidth - more_->width())),
                static_cast<int>(std::lround(c.top() + (plan_.topRow - more_->height()) / 2)));
  }
  // The actions stand on top of the foot, so these heights follow the ones in paintStacked and
  // must change with them. At text scale 1, two rows of chips take 2 x 20.25 + 12 + 3 = 55.5, and
  // a machine footer takes 20.25 + 4 = 24.25.
  if (heroActions_) {
    double bottom = c.bottom();
    if (plan_.metaChips) {
      bottom -= plan_.metaChipRows * (chipHeight(textScale_)) + 12 + 3 * (plan_.metaChipRows - 1);
    } else if (plan_.machineFooter) {
      bottom -= std::max(chipHeight(textScale_), 18.0) + 4;
    } else if (plan_.miniMap) {
      bottom -= 22;
    }
    heroActions_->move(static_cast<int>(std::lround(c.left())), static_cast<int>(std::floor(bottom - heroActions_->height())));
  }
}

bool CellCard::event(QEvent* e) {
  // The kept picture and shapes hold text in the old language.
  if (e->type() == QEvent::LanguageChange) {
    dropPainted();
    dropKeptText();
  }
  // Colours come from tokens looked up through this widget, so a new palette or parent can change
  // them. Clearing the shape forces new buttons even where everything in it is equal.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange) {
    dropPainted();
    childShape_.reset();
    rebuildChildren();
    update();
  }
  return QWidget::event(e);
}

void CellCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const CanvasTokens tokens = CanvasTokens::of(this);
  // Made at the first visible paint, not in setInput, so hidden cards do not run a timer. Each of
  // its steps asks for the next repaint.
  if (input_.item.status == CellStatus::closing && !spinner_ && isVisible()) {
    spinner_ = std::make_unique<AnimationController>(Millis(kSpinnerMs));
    QObject::connect(spinner_.get(), &AnimationController::valueChanged, this, [this] { update(); });
    (void)spinner_->repeat();
  }
  // A card in motion of its own (decoration easing, closing spinner) or drawn under
  // a scale paints directly; one at rest is painted once and then copied.
  const bool animating = (shownFrom_ && frameAnimation_->isAnimating()) || input_.item.status == CellStatus::closing;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
  const double textScale = WindowMetrics::instance().textScale();
  // A plain translation still allows copying the picture; under a scale the copy would be
  // resampled and blur. The picture is dropped here so its bytes serve other cards while this one
  // does not use it.
  if (animating || painter.transform().type() > QTransform::TxTranslate || width() <= 0 || height() <= 0) {
    dropPainted();
    paintCard(painter, tokens);
    return;
  }
  const QSize pixels = (QSizeF(size()) * dpr).toSize();
  // Compares what can change without a call to dropPainted: pixel size, pixel ratio, text scale
  // and surface colour. Other changes to the picture must drop it themselves.
  const bool kept = !painted_.image.isNull() && painted_.image.size() == pixels && painted_.dpr == dpr &&
                    painted_.textScale == textScale && painted_.surface == tokens.cardSurface.rgba();
  if (!kept) {
    dropPainted();
    // Four bytes per pixel in 64-bit arithmetic. A 300 x 200 card at pixel ratio 2 is 600 x 400
    // pixels, or 960,000 bytes.
    const qint64 bytes = qint64(pixels.width()) * pixels.height() * 4;
    // Over budget the card still appears; it just keeps nothing and is painted anew next time. The
    // old picture has already been dropped, so its bytes do not count against the new one.
    if (gPaintedBytes + bytes > kPaintedBudgetBytes) {
      paintCard(painter, tokens);
      return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // In a block of its own so that the painter ends before the image is moved away.
      QPainter into(&image);
      paintCardLayer(into, tokens, CardTextPaint::kept);
    }
    painted_ = Painted{std::move(image), dpr, textScale, tokens.cardSurface.rgba(), bytes};
    gPaintedBytes += bytes;
  }
  painter.drawImage(QPointF(0, 0), painted_.image);
}

namespace {

// The box fill and the start strip, beneath the content.
void paintFrameUnder(QPainter& p, const QRectF& box, const CardFrameLook& look, double border) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(box, look.skin.radius, look.skin.radius);
  // A look without a fill leaves the box open, so what lies behind it shows.
  if (look.skin.fill) p.fillPath(shape, *look.skin.fill);
  // The start strip, inside the border, square at its inner end.
  const QRectF strip(box.left() + border, box.top() + border, look.stripWidth, box.height() - 2 * border);
  QPainterPath stripPath;
  // Limits the radius to half the strip's height, so that on a very low card the two corner arcs
  // meet instead of overlapping.
  const double r = std::min(look.stripRadius, strip.height() / 2);
  stripPath.moveTo(strip.right(), strip.top());
  stripPath.lineTo(strip.left() + r, strip.top());
  stripPath.arcTo(QRectF(strip.left(), strip.top(), 2 * r, 2 * r), 90, 90);
  stripPath.lineTo(strip.left(), strip.bottom() - r);
  stripPath.arcTo(QRectF(strip.left(), strip.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
  stripPath.lineTo(strip.right(), strip.bottom());
  stripPath.closeSubpath();
  // Cut to the box's own outline, so the strip cannot stick out at the corners when the box is
  // rounder than the strip.
  p.fillPath(stripPath.intersected(shape), look.strip);
  p.restore();
}

// The border and the shade of a card that is not the hero, above the content.
void paintFrameOver(QPainter& p, const QRectF& box, const CardFrameLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (look.skin.borderWidth > 0) {
    // The stroke is centred on its path, so moving the path in by half the width keeps the border
    // inside the box. The radius shrinks by the same half: width 1.6 on radius 10 gives a path 0.8
    // in with radius 9.2, whose outer edge meets the fill.
    const double half = look.skin.borderWidth / 2;
    p.setPen(QPen(look.skin.borderColor, look.skin.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, look.skin.radius - half),
                      std::max(0.0, look.skin.radius - half));
  }
  if (look.shaded) {
    p.setPen(Qt::NoPen);
    p.setBrush(look.shade);
    p.drawRoundedRect(box, kShadeRadius, kShadeRadius);
  }
  p.restore();
}

// One layer of a card frame of one width, inset and look, painted once: its top
// cap, a strip of its straight middle and its bottom cap.
const QImage& cardFramePattern(bool over, int width, int cap, double inset, double border, const CardFrameLook& look) {
  struct Key {
    bool over;
    int width;
    int cap;
    double inset;
    double border;
    CardFrameLook look;
    bool operator==(const Key&) const = default;
  };
  static FramePatterns<Key> patterns;
  // The card's height is not in the key, because the straight middle is repeated to any height.
  // Everything else that affects the pixels must be, or a card would get another one's frame.
  const Key key{over, width, cap, inset, border, look};
  return patterns.get(key, QSize(width, 2 * cap + kFrameStripRows), [&](QImage& image) {
    QPainter p(&image);
    // The box fits the short pattern, not the card, so both caps come out complete with a few
    // plain rows between them.
    const QRectF box(inset, inset, width - 2 * inset, image.height() - 2 * inset);
    if (over) paintFrameOver(p, box, look);
    else paintFrameUnder(p, box, look, border);
  });
}

// Builds a frame of the wanted height: top cap, the middle rows repeated, bottom cap. With a cap
// of 15 and a height of 100, the middle covers rows 15 to 84, and the last piece is shortened to
// what remains. The height must be more than two caps, or they would overlap; paintCardLayer
// checks this.
void copyCardPattern(QPainter& p, const QImage& pattern, int cap, int height) {
  const int width = pattern.width();
  p.drawImage(QPoint(0, 0), pattern, QRect(0, 0, width, cap));
  for (int y = cap; y < height - cap; y += kFrameStripRows) {
    const int rows = std::min(kFrameStripRows, height - cap - y);
    p.drawImage(QPoint(0, y), pattern, QRect(0, cap, width, rows));
  }
  p.drawImage(QPoint(0, height - cap), pattern, QRect(0, pattern.height() - cap, width, cap));
}

}  // namespace

namespace {

// Where a card may be painted through the shared layer: a raster device at whole
// device pixels, full opacity and plain blending, so the copy lands pixel for pixel.
bool layerFits(const QPainter& p) {
  if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster || !p.device()) return false;
  // The content is blended twice, into the layer and then onto the target; another opacity or
  // blend mode would give a different result than painting straight.
  if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
  const QTransform& t = p.transform();
  if (t.type() > QTransform::TxTranslate) return false;
  const qreal dpr = p.device()->devicePixelRatioF();
  // Tests the offset in device pixels: at pixel ratio 1.5 an offset of 2 lands on pixel 3 and
  // fits, while 1 lands on 1.5 and does not.
  return t.dx() * dpr == std::floor(t.dx() * dpr) && t.dy() * dpr == std::floor(t.dy() * dpr);
}

// One transparent layer every direct paint of a card goes through, kept at the
// largest card painted so far.
QImage& cardLayer(QSize pixels, qreal dpr) {
  // Shared by all cards, so a card must finish with it before the next one starts.
  static QImage layer;
  if (layer.isNull() || layer.devicePixelRatio() != dpr || layer.width() < pixels.width() ||
      layer.height() < pixels.height()) {
    // At the same pixel ratio it grows to cover both sizes: 300 x 100 followed by 200 x 150 gives
    // 300 x 150, so cards of mixed shapes do not reallocate it in turn. A new ratio starts over at
    // this card's size. The new image holds undefined pixels, which paintCard clears.
    const QSize size = layer.isNull() || layer.devicePixelRatio() != dpr ? pixels : pixels.expandedTo(layer.size());
    layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
  }
  return layer;
}

}  // namespace

void CellCard::paintCard(QPainter& p, const CanvasTokens& tokens, CardTextPaint text) const {
  if (width() <= 0 || height() <= 0) return;
  // Where a copy would not match pixel for pixel, the card is drawn straight onto the target.
  if (!layerFits(p)) {
    paintCardLayer(p, tokens, text);
    return;
  }
  // Glyphs blended straight onto opaque pixels go through Qt's gamma-corrected
  // blend, pixel by pixel; over the card's own transparent layer they take the plain
  // blend, as in the card's kept picture, so a card looks the same at rest and in
  // motion and paints in about half the time.
  const qreal dpr = p.device()->devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * dpr).toSize();
  QImage& layer = cardLayer(pixels, dpr);
  {
    QPainter into(&layer);
    // Source mode replaces pixels, so what the last card left becomes transparent. In the usual
    // mode, filling with transparent would change nothing.
    into.setCompositionMode(QPainter::CompositionMode_Source);
    into.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    into.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintCardLayer(into, tokens, text);
  }
  // The layer may be larger than this card, so only the card's part is copied. The source rect is
  // in image pixels, the target point in logical units.
  p.drawImage(QPointF(0, 0), layer, QRectF(QPointF(0, 0), QSizeF(pixels)));
}

// The one place that draws a whole card, for the kept picture and for direct paints. The content
// goes between the two frame parts, so the border and shade lie over it. With kept text it fills
// and reuses the card's text caches; otherwise it measures anew and leaves them alone.
void CellCard::paintCardLayer(QPainter& p, const CanvasTokens& tokens, CardTextPaint text) const {
  const CardFrameLook rest = cardFrameLook(tokens, input_, boxRect().height());
  const CardFrameLook look =
      shownFrom_ && frameAnimation_->isAnimating() ? lerpFrame(*shownFrom_, rest, frameAnimation_->value()) : rest;
  const QRectF box = boxRect();
  const double border = plan_.geometry.border;
  // Painted as paths, a frame taller than 95 scanlines goes through Qt's global
  // thread pool on every fill and the paint waits for it; a card at whole pixels
  // copies its frame from a pattern painted once per width and look instead.
  const double radius = std::max({look.skin.radius, kShadeRadius, look.stripRadius});
  // The cap must reach past every rounded corner, so that the rows after it are all alike and can
  // be repeated. With a top of 2.5, radius 9 and both borders 1, it is ceil(13.5) + 1 = 15.
  const int cap = static_cast<int>(std::ceil(box.top() + radius + look.skin.borderWidth + border)) + 1;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Copying needs whole pixels at ratio 1 and at least two rows between the caps: with a cap of
  // 15, a card must be higher than 31.
  const bool copied = dpr == 1.0 && p.transform().type() <= QTransform::TxTranslate &&
                      p.transform().dx() == std::floor(p.transform().dx()) &&
                      p.transform().dy() == std::floor(p.transform().dy()) && height() > 2 * cap + 1;
  if (copied) copyCardPattern(p, cardFramePattern(false, width(), cap, box.top(), border, look), cap, height());
  else paintFrameUnder(p, box, look, border);
  const bool kept = text == CardTextPaint::kept;
  const CardTextMeasure m(textScale_, {}, kept ? &textMemo_ : nullptr);
  paintInterior(p, tokens, TextPen{m, kept ? &textCache_ : nullptr});
  if (copied) copyCardPattern(p, cardFramePattern(true, width(), cap, box.top(), border, look), cap, height());
  else paintFrameOver(p, box, look);
}

void CellCard::paintInterior(QPainter& p, const CanvasTokens& tokens, const TextPen& text) const {
  const QRectF interior = interiorRect();
  if (interior.width() <= 0 || interior.height() <= 0) return;
  p.save();
  // Content that does not fit is cut at the frame's inner edge and cannot run over the strip or
  // the border.
  p.setClipRect(interior);
  const QRectF c = contentRect();
  if (form_ == CardForm::shortForm) paintShort(p, tokens, c, text);
  else paintStacked(p, tokens, c, form_ == CardForm::wide, text);
  // Painted after the content so that it covers it.
  if (input_.item.status == CellStatus::closing) paintShroud(p, tokens, interior, text);
  p.restore();
}

void CellCard::paintShort(QPainter& p, const CanvasTokens& tokens, const QRectF& c, const TextPen& text) const {
  const CardTextMeasure& m = text.m;
  const CardFrameLook rest = cardFrameLook(tokens, input_, boxRect().height());
  const TextStyle style{.size = 13, .weight = 700, .height = 1.2};
  // Counts the lines first, because the block is centred on its real height: one line in a card
  // with room for two still sits in the middle. The width leaves out the 21 for the status glyph
  // and the emoji's indent, as the drawing below does.
  const int lines = std::min(shortTitleLines_, std::max(1, m.lineCount(input_.item.title, style,
                                                                       c.width() - 21 - CardBudget::indentFor(input_.item.titleEmoji, style), 2)));
  const double textHeight = lines * m.lineHeight(style);
  const double top = c.center().y() - textHeight / 2;
  // An icon of 12 takes a square of 19, so 9.5 up from the centre puts it in the middle. The title
  // starts 21 in, which leaves a gap of 2.
  paintCanvasStatusGlyph(p, input_.item.status, input_.hue, 12, QPointF(c.left(), c.center().y() - 9.5));
  paintTitleBlock(p, m, tokens, input_, QRectF(c.left() + 21, top, c.width() - 21, textHeight), style, rest.titleInk,
                  shortTitleLines_, std::nullopt, style, rest.titleInk, text.cache);
}

// Works from both ends: the top row, title and state line move y down, the foot and hero actions
// move bottom up, and the gist gets what lies between. In the wide form this happens in the left
// column, and a side column follows.
void CellCard::paintStacked(QPainter& p, const CanvasTokens& tokens, const QRectF& c, bool wide,
                            const TextPen& text) const {
  const CardTextMeasure& m = text.m;
  const CanvasItem& item = input_.item;
  const double s = textScale_;
  const bool hero = input_.hero;
  const CardFrameLook rest = cardFrameLook(tokens, input_, boxRect().height());
  const double colWidth = wide ? plan_.geometry.gistWidth : c.width();
  const QRectF col(c.left(), c.top(), colWidth, c.height());
  const bool closing = item.status == CellStatus::closing;
  const bool heroShown = plan_.heroActions && !closing;

  // Top row.
  const double tr = plan_.topRow;
  const double rc = plan_.geometry.runControl;
  paintRunControl(p, input_, QRectF(col.left(), col.top() + (tr - rc) / 2, rc, rc));
  double x = col.left() + rc;
  // The glyph stands in for a missing state line. Running and idle go without it, as the run
  // control already tells them apart.
  if (!plan_.stateLine && item.status != CellStatus::running && item.status != CellStatus::idle) {
    x += 4;
    paintCanvasStatusGlyph(p, item.status, input_.hue, 13, QPointF(x, col.top() + (tr - 20) / 2));
    x += 20;
  }
  double right = col.right();
  // Keeps room for the dots button, which is a child widget and would cover anything painted
  // there.
  if (!heroShown && !CellStatusFacts::blocksWorkActions(item.status)) right -= 22 + 2;
  if (plan_.badgeInTopRow && !wide) {
    const double bw = badgeWidth(m, item.agent);
    const double bh = 13.5 * s + 4;
    // Left out rather than squeezed when it would run into the run control or status glyph.
    if (right - bw >= x) paintBadge(p, m, item.agent, input_.hue, QRectF(right - bw, col.top() + (tr - bh) / 2, bw, bh), text.cache);
  }

  // Title block and state line.
  double y = col.top() + tr + kCardTitleGap;
  const TextStyle titleStyle = CardBudget::titleStyle(hero);
  const TextStyle englishStyle = CardBudget::englishTitleStyle(hero);
  const QColor englishInk = withAlpha(tokens.inkMuted, input_.hovered ? kEnglishHoverAlpha : kEnglishAlpha);
  // One value serves both the title and its secondary line, since paintTitleBlock takes the indent
  // off it for both.
  const double titleWidth = col.width() - 2;
  y += paintTitleBlock(p, m, tokens, input_, QRectF(col.left(), y, titleWidth, col.bottom() - y), titleStyle,
                       rest.titleInk, plan_.titleLines,
                       plan_.englishTitle ? std::optional<QString>(item.englishTitle) : std::nullopt, englishStyle,
                       englishInk, text.cache);
  if (plan_.stateLine) {
    y += kStateGap;
    const TextStyle stateStyle = CardBudget::stateLineStyle(hero);
    const QString state = CanvasStringsScope::of(this).stateLine(item.status, item.ageText, item.machine);
    const double line = m.lineHeight(stateStyle);
    paintCanvasLine(p, m, state, stateStyle, withAlpha(input_.hue, emphasisOf(item.status)),
                    QRectF(col.left(), y, col.width(), line), Qt::AlignLeft, text.cache);
    y += line;
  }

  // From the bottom: the foot, then the hero actions.
  double bottom = col.bottom();
  const double chipH = chipHeight(s);
  const QRectF miniMapAt(col.right() - kMiniMapWidth, 0, kMiniMapWidth, kMiniMapHeight);
  const auto paintMiniMap = [&](const QPointF& topLeft) {
    QPainter& painter = p;
    painter.save();
    // The mini map draws from its own origin, so the painter is moved there and put back
    // afterwards.
    painter.translate(topLeft);
    PainterPaintSink sink(painter);
    MiniMapPainter(item.panes, item.activePaneId, input_.hue, MiniMapPainter::outlineOf(tokens.inkFaint))
        .paint(sink, QSizeF(kMiniMapWidth, kMiniMapHeight));
    painter.restore();
  };
  if (!wide && plan_.metaChips) {
    const int rows = plan_.metaChipRows;
    // The 12 is the space for the divider, whose line lies 6 down. Two rows at scale 1 take 40.5 +
    // 12 + 3 = 55.5.
    const double footHeight = rows * chipH + 12 + 3 * (rows - 1);
    const double top = bottom - footHeight;
    p.fillRect(QRectF(col.left(), top + 6, col.width(), 1), tokens.divider);
    double chipsRight = col.right();
    if (plan_.miniMap) {
      paintMiniMap(QPointF(col.right() - kMiniMapWidth, bottom - kMiniMapHeight));
      chipsRight -= kMiniMapWidth + 6;
    }
    QList<ChipSpec> chips;
    if (item.machine) chips.append(machineChip(input_));
    chips.append(ChipSpec{item.ageText, std::nullopt});
    // Wrapped rows, aligned to the bottom.
    QList<QList<QPair<ChipSpec, double>>> runs{{}};
    // Chips go into a row until the next one would not fit, each after the first costing a gap of
    // 4. With 100 available, 60 and 30 share a row at 94, while 60 and 40 would need 104 and wrap.
    // chipWidth caps each chip at the available width, so a single chip always fits a row.
    double runWidth = 0;
    const double avail = chipsRight - col.left();
    for (const ChipSpec& chip : chips) {
      if (chip.text.trimmed().isEmpty()) continue;
      const double w = chipWidth(m, chip, avail);
      if (!runs.last().isEmpty() && runWidth + 4 + w > avail) {
        runs.append(QList<QPair<ChipSpec, double>>());
        runWidth = 0;
      }
      runWidth += (runs.last().isEmpty() ? 0 : 4) + w;
      runs.last().append(qMakePair(chip, w));
    }
    // Counts the rows really made, not the planned ones, so fewer rows still stand at the bottom.
    double rowTop = bottom - runs.size() * chipH - 3 * (runs.size() - 1);
    for (const auto& run : runs) {
      double cx = col.left();
      for (const auto& [chip, w] : run) {
        paintChip(p, m, tokens, chip, QRectF(cx, rowTop, w, chipH), text.cache);
        cx += w + 4;
      }
      rowTop += chipH + 3;
    }
    // The whole planned foot stays reserved, even if the chips took fewer rows; rebuildChildren
    // places the hero actions by the same height.
    bottom = top;
  } else if (plan_.machineFooter) {
    const double rowH = std::max(chipH, 18.0);
    const double top = bottom - rowH;
    const ChipSpec chip = machineChip(input_);
    const double avail = col.width() - (plan_.miniMap && !wide ? kMiniMapWidth + 6 : 0);
    paintChip(p, m, tokens, chip, QRectF(col.left(), top + (rowH - chipH) / 2, chipWidth(m, chip, avail), chipH),
              text.cache);
    if (plan_.miniMap && !wide) paintMiniMap(QPointF(col.right() - kMiniMapWidth, top + (rowH - kMiniMapHeight) / 2));
    bottom = top - 4;
  } else if (plan_.miniMap && !wide) {
    paintMiniMap(QPointF(col.right() - kMiniMapWidth, bottom - kMiniMapHeight));
    bottom -= 22;
  }
  (void)miniMapAt;
  // The actions are a child widget placed by rebuildChildren; here only their room is kept free
  // from the gist.
  if (heroShown) bottom -= heroPillHeight(s) + 6;

  // The gist fills what is left.
  if (plan_.gistLines > 0 && item.summary && !item.summary->trimmed().isEmpty()) {
    const double top = y + 4;
    // The plan only says whether there is a gist; how many lines is settled by the real space. At
    // scale 1, 50 gives 3 lines (48.3) and less than 16.1 gives none; at scale 1.5 a line takes
    // 24.15, so 50 gives 2.
    const int lines = static_cast<int>(std::floor((bottom - top) / (kCardGistLine * s)));
    if (lines >= 1) {
      paintCanvasText(p, m, *item.summary, CardBudget::gistStyle(), withAlpha(tokens.inkMuted, kGistAlpha),
                      QRectF(col.left(), top, col.width(), bottom - top), lines, text.cache);
    }
  }

  if (!wide) return;
  // The side column: divider, badge on top, chips and mini-map at the foot, all at the end.
  const double lineX = col.right() + 8;
  fillInStrips(p, QRectF(lineX, c.top(), 1, c.height()), tokens.divider);
  // From the gist column's edge come 8 of gap, the divider of 1, another 8, then the column of
  // 104: 121 in all.
  const QRectF side(lineX + 1 + 8, c.top(), kSideColumnWidth, c.height());
  if (!item.agent.trimmed().isEmpty()) {
    // A long agent name is held to the column's width, so the badge cannot cross the divider.
    const double bw = std::min(side.width(), badgeWidth(m, item.agent));
    const double bh = 13.5 * s + 4;
    paintBadge(p, m, item.agent, input_.hue, QRectF(side.right() - bw, side.top(), bw, bh), text.cache);
  }
  // Climbs from the bottom: mini map, age, machine. Each one drawn moves foot up by its height and
  // a gap of 4, so a missing one leaves no hole.
  double foot = side.bottom();
  if (!item.panes.isEmpty()) {
    paintMiniMap(QPointF(side.right() - kMiniMapWidth, foot - kMiniMapHeight));
    foot -= kMiniMapHeight + 4;
  }
  const ChipSpec age{item.ageText, std::nullopt};
  if (!item.ageText.trimmed().isEmpty()) {
    const double w = chipWidth(m, age, side.width());
    paintChip(p, m, tokens, age, QRectF(side.right() - w, foot - chipH, w, chipH), text.cache);
    foot -= chipH + 4;
  }
  if (item.machine) {
    const ChipSpec chip = machineChip(input_);
    const double w = chipWidth(m, chip, side.width());
    paintChip(p, m, tokens, chip, QRectF(side.right() - w, foot - chipH, w, chipH), text.cache);
  }
}

void CellCard::paintShroud(QPainter& p, const CanvasTokens& tokens, const QRectF& interior,
                           const TextPen& text) const {
  const bool tiny = plan_.geometry.tiny;
  const CardTextMeasure& m = text.m;
  // rgb() leaves out the shadow's own alpha, so its plain colour is mixed in; the opacity is then
  // set separately, and at 0.9 the card stays faintly visible beneath.
  QColor fill = lerpColor(tokens.cardSurface, QColor(tokens.shadow.rgb()), kShroudBlend);
  fill.setAlphaF(kShroudAlpha);
  p.fillRect(interior, fill);
  const QRectF area = interior.adjusted(tiny ? 6 : 10, 6, tiny ? -6 : -10, -6);
  const TextStyle closingStyle{.size = tiny ? 10.5 : 12.0, .weight = 800, .height = 1.3, .letterSpacing = 0.3};
  const TextStyle titleStyle{.size = tiny ? 10.5 : 12.5, .weight = 600, .height = 1.2};
  const TextStyle machineStyle{.size = 9.5, .weight = 600, .height = 1.3};
  const int maxTitle = tiny ? 2 : 4;
  // Never less than one line, so an empty title still takes its place in the height below.
  const int titleLines = std::clamp(m.lineCount(input_.item.title, titleStyle, area.width(), maxTitle), 1, maxTitle);
  const bool machine = !tiny && input_.item.machine && !input_.item.machine->trimmed().isEmpty();
  // At least 12, the spinner's side, so small text does not make the row lower than the spinner.
  const double headH = std::max(12.0, m.lineHeight(closingStyle));
  // Added up before drawing so the block can be centred. The gaps of 4 and 2 are repeated as y
  // moves down below and must match.
  const double total = headH + 4 + titleLines * m.lineHeight(titleStyle) + (machine ? 2 + m.lineHeight(machineStyle) : 0);
  double y = area.center().y() - total / 2;
  // Only paintEvent makes the spinner, so a card drawn before that shows it at its starting angle.
  const double turn = spinner_ ? spinner_->value() : 0.0;
  paintSpinner(p, QRectF(area.left(), y + (headH - 12) / 2, 12, 12), turn);
  paintCanvasLine(p, m, CanvasStringsScope::of(this).closing(), closingStyle, QColor::fromRgba(kCanvasRed),
                  QRectF(area.left() + 18, y, area.width() - 18, headH), Qt::AlignLeft, text.cache);
  y += headH + 4;
  y += paintCanvasText(p, m, input_.item.title, titleStyle, withAlpha(tokens.ink, 0.85),
                       QRectF(area.left(), y, area.width(), area.bottom() - y), maxTitle, text.cache);
  if (machine) {
    y += 2;
    paintCanvasLine(p, m, *input_.item.machine, machineStyle, lerpColor(tokens.inkMuted, input_.hue, kShroudMachineBlend),
                    QRectF(area.left(), y, area.width(), m.lineHeight(machineStyle)), Qt::AlignLeft, text.cache);
  }
}

// The one way to open the card, for both mouse and accessibility, so the rule that a closing card
// does nothing holds for both.
void CellCard::tap() {
  if (input_.item.status == CellStatus::closing) return;
  if (input_.callbacks.onOpen) input_.callbacks.onOpen();
}

// Shared by the long press and the context menu event. It passes the callbacks held now, while the
// dots and hero buttons look theirs up at each press.
void CellCard::openMenuAt(const QPoint& globalPos) {
  if (input_.item.status == CellStatus::closing) return;
  HapticFeedback::mediumImpact();
  menu_ = showCanvasCardMenu(this, globalPos, input_.hue,
                             CardMenuCallbacks{input_.callbacks.onOpen, input_.callbacks.onFocus,
                                               input_.callbacks.onRetract, input_.callbacks.onClose});
}

void CellCard::mousePressEvent(QMouseEvent* event) {
  // Other buttons leave the press state alone and do not start the long-press timer.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  longPressed_ = false;
  pressPos_ = event->position().toPoint();
  // Kept because the menu opens when the timer fires, with no mouse event at hand to give the
  // place.
  pressGlobal_ = event->globalPosition().toPoint();
  QPointer<CellCard> self(this);
  longPress_->start(Millis(kCardLongPressMs), [self] {
    // The timer may fire after the card is gone or the press has ended, so both are checked.
    if (!self || !self->pressed_) return;
    // Set before the menu opens, so the release that follows does not also open the card.
    self->longPressed_ = true;
    self->openMenuAt(self->pressGlobal_);
  });
}

void CellCard::mouseMoveEvent(QMouseEvent* event) {
  // The canvas takes a move past its drag slop on either axis as a drag of the
  // canvas or a throw of the card; from there on it is no press of the card.
  const QPoint moved = event->position().toPoint() - pressPos_;
  // The larger of the two distances decides, so moves on both axes are not added up. Ending the
  // press here stops the long press and keeps the later release from counting as a tap.
  if (pressed_ && std::max(std::abs(moved.x()), std::abs(moved.y())) > kDishDragSlop) {
    pressed_ = false;
    longPress_->stop();
  }
  // Taken here: the canvas sees the move through its watch on the card. Passed on to
  // the card's parents it would reach the canvas a second time, placed by where the
  // card stands after the camera moved, and the camera would run off the pointer.
  event->accept();
}

void CellCard::mouseReleaseEvent(QMouseEvent* event) {
  // Read before the flags are cleared. A release counts as a tap only after a left press that
  // neither moved too far nor became a long press.
  const bool wasTap = pressed_ && !longPressed_ && event->button() == Qt::LeftButton;
  pressed_ = false;
  longPress_->stop();
  // Letting go outside the card cancels the tap. tap() comes last, so nothing here reads the card
  // after its callback has run.
  if (wasTap && rect().contains(event->position().toPoint())) {
    tap();
  }
}

void CellCard::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse's own way to the long-press menu.
  openMenuAt(event->globalPos());
  event->accept();
}

void CellCard::enterEvent(QEnterEvent* event) {
  // Only reports the pointer, with the card's place on the screen. The hovered look comes from
  // input_.hovered, so it changes when the owner passes a new input back through setInput.
  if (width() > 0 && height() > 0 && input_.callbacks.onHoverEnter) {
    const QRect global(mapToGlobal(QPoint(0, 0)), size());
    input_.callbacks.onHoverEnter(input_.item.id, global);
  }
  QWidget::enterEvent(event);
}

void CellCard::leaveEvent(QEvent* event) {
  if (input_.callbacks.onHoverExit) input_.callbacks.onHoverExit();
  QWidget::leaveEvent(event);
}

}  // namespace wendrake
