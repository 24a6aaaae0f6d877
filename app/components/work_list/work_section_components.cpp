/*
 * Paints the parts of a work list that stand between its rows and lays out the chips of its
 * read-window chooser. The headers, the fold and the colony flag build their string in text() and
 * use it for both the size hint and the painting, so the insets written in sizeHint() and
 * paintEvent() have to change together. Theme colours are read at each paint, while the chips
 * carry theirs in style sheets that restyle() writes again. The fold and the chooser report a
 * choice through their callback and keep their own state; the owner answers with setExpanded() or
 * setCurrent().
 */
#include "app/components/work_list/work_section_components.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/theme/identity_skin.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace {

// Stored as narrow bytes, so each use has to pass it through QString::fromUtf8; a Latin-1
// conversion would break the dot into two characters.
constexpr const char* kSectionDot = " \u00B7 ";
constexpr double kSectionAccentDot = 8;
constexpr double kSectionNestedIcon = 12;
constexpr double kSectionParentIcon = 14;
constexpr double kSectionFoldIcon = 18;
constexpr int kSectionFoldMinHeight = 38;
constexpr Millis kSectionFoldTurn{180};
constexpr double kSectionEmptyIcon = 40;
constexpr int kSectionEmptyPadding = 24;
constexpr int kSectionChipSpacing = 8;
constexpr int kSectionChipRowPadding = 16;

// Measuring and drawing both take their font from here, so a width computed for a size hint fits
// the text as it is later painted.
QFont sectionFontOf(const TextStyle& style, const QWidget* widget) { return style.font(widget->font()); }

// Rounded up to whole pixels, so a font 14.2 high reserves 15 and the size hints do not cut its
// last fraction when they convert to int.
double sectionLineHeight(const TextStyle& style, const QWidget* widget) {
  return std::ceil(QFontMetricsF(sectionFontOf(style, widget)).height());
}

// Draws one line and shortens it with an ellipsis at the right end when the box is too narrow. A
// style without a colour falls back to the widget's window text colour.
void sectionDrawElided(QPainter& p, const QRectF& box, const QString& text, const TextStyle& style, const QWidget* widget,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  const QFont font = sectionFontOf(style, widget);
  p.setFont(font);
  p.setPen(style.color.value_or(widget->palette().color(QPalette::WindowText)));
  // The box width can be negative, because the widgets here accept a width of 0 and still subtract
  // their padding and icons; the clamp hands the elision 0 instead.
  p.drawText(box, static_cast<int>(align),
             QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, box.width())));
}

double sectionTextWidth(const QString& text, const TextStyle& style, const QWidget* widget) {
  return QFontMetricsF(sectionFontOf(style, widget)).horizontalAdvance(text);
}

}  // namespace

// ---- WorkSectionHeader ----

WorkSectionHeader::WorkSectionHeader(QString label, std::optional<QString> labelKey, std::optional<int> count,
                                     bool nested, std::optional<QColor> accent, QWidget* parent)
    : WorkListWidget(parent),
      label_(std::move(label)),
      labelKey_(std::move(labelKey)),
      count_(count),
      nested_(nested),
      accent_(std::move(accent)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Translates first and puts the result in upper case after, so the translated label is capitalised
// too. The label is looked up at each call, not kept.
QString WorkSectionHeader::text() const {
  QString out = localised(label_, labelKey_).toUpper();
  if (count_ && *count_ != 0) out += QString::fromUtf8(kSectionDot) + QString::number(*count_);
  return out;
}

QSize WorkSectionHeader::sizeHint() const {
  const QMargins pad = WorkListTokens::sectionPadding(nested_);
  const TextStyle style = WorkListTokens::sectionLabel(theme());
  // Room for the mark before the label: 8 + 4 = 12 for an accent dot, 12 + 4 = 16 for the nested
  // icon, 0 for neither. An accent wins over nesting, in the same order as in paintEvent().
  const double lead = accent_ ? kSectionAccentDot + 4 : nested_ ? kSectionNestedIcon + 4 : 0;
  // With either mark the line is at least 12 high, so a small font cannot cut into the icon.
  const double h = std::max(sectionLineHeight(style, this), accent_ || nested_ ? kSectionNestedIcon : 0.0);
  // The extra 1 makes up for the fraction that int() drops; without it a label of fractional width
  // could end in an ellipsis at its own preferred size.
  return {int(pad.left() + lead + sectionTextWidth(text(), style, this) + pad.right() + 1), int(pad.top() + h + pad.bottom())};
}

// A minimum width of 0 lets a narrow list squeeze the header, whose label is then elided, while
// the height stays fixed.
QSize WorkSectionHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkSectionHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  const QMargins pad = WorkListTokens::sectionPadding(nested_);
  const QRectF line = QRectF(rect()).adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom());
  double x = line.left();
  if (accent_) {
    paintDisc(p, QRectF(x, line.center().y() - kSectionAccentDot / 2, kSectionAccentDot, kSectionAccentDot), *accent_);
    x += kSectionAccentDot + 4;
  } else if (nested_) {
    paintGlyph(p, Glyph::dns, WorkListTokens::dim(t, 0.4),
               QRectF(x, line.center().y() - kSectionNestedIcon / 2, kSectionNestedIcon, kSectionNestedIcon));
    x += kSectionNestedIcon + 4;
  }
  TextStyle style = WorkListTokens::sectionLabel(t);
  // The accent colours the label as well as the dot; a nested header without an accent keeps the
  // style's own colour.
  if (accent_) style.color = *accent_;
  sectionDrawElided(p, QRectF(x, line.top(), line.right() - x, line.height()), text(), style, this);
}

// ---- WorkSectionParentHeader ----

WorkSectionParentHeader::WorkSectionParentHeader(QString label, std::optional<QColor> colour, QWidget* parent)
    : WorkListWidget(parent), label_(std::move(label)), colour_(std::move(colour)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The sums mirror the insets in paintEvent(): 16 left, icon 14, gap 8, 16 right, and 16 above and
// 2 below. A label 60.5 wide gives int(115.5) = 115, which leaves 115 - 32 - 22 = 61 for the text.
QSize WorkSectionParentHeader::sizeHint() const {
  TextStyle style = WorkListTokens::sectionLabel(theme());
  // Set here and again in paintEvent(); a heavier weight in only one of them would make the
  // measured width differ from the painted one.
  style.weight = 800;
  const double h = std::max(sectionLineHeight(style, this), kSectionParentIcon);
  return {int(16 + kSectionParentIcon + 8 + sectionTextWidth(text(), style, this) + 16 + 1), int(16 + h + 2)};
}

QSize WorkSectionParentHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkSectionParentHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  const QRectF line = QRectF(rect()).adjusted(16, 16, -16, -2);
  // Without a colour the icon takes the theme's primary at 0.8, and the label below keeps the
  // section label colour.
  const QColor iconColour = colour_.value_or(withOpacity(t.colors.primary, 0.8));
  paintGlyph(p, Glyph::workspaces, iconColour,
             QRectF(line.left(), line.center().y() - kSectionParentIcon / 2, kSectionParentIcon, kSectionParentIcon));
  TextStyle style = WorkListTokens::sectionLabel(t);
  style.weight = 800;
  if (colour_) style.color = *colour_;
  const double x = line.left() + kSectionParentIcon + 8;
  sectionDrawElided(p, QRectF(x, line.top(), line.right() - x, line.height()), text(), style, this);
}

// ---- WorkFoldedSummary ----

WorkFoldedSummary::WorkFoldedSummary(QString label, std::optional<QString> labelKey, int count, bool expanded,
                                     std::function<void()> onTap, std::optional<QString> note, bool emphasised,
                                     QWidget* parent)
    : WorkListWidget(parent),
      label_(std::move(label)),
      labelKey_(std::move(labelKey)),
      count_(count),
      expanded_(expanded),
      onTap_(std::move(onTap)),
      note_(std::move(note)),
      emphasised_(emphasised),
      turn_(new AnimationController(kSectionFoldTurn, this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // A cubic ease-out: the arrow starts fast and slows into its final position.
  turn_->setCurve([](double t) { return cubicBezier(0.215, 0.61, 0.355, 1.0, t); });
  // Set before the signal is connected, so a fold created open shows its arrow already turned,
  // with no animation and no repaint request.
  turn_->setValue(expanded ? 1.0 : 0.0);
  connect(turn_, &AnimationController::valueChanged, this, [this] { update(); });
  // A fold that takes the keyboard says what it holds, as it reads on screen.
  setAccessibleName(text());
}

WorkFoldedSummary::~WorkFoldedSummary() = default;

// The accessible name is a stored copy of text(), unlike the painted label, which is built anew at
// each paint. It has to be written again whenever the language or the count changes.
void WorkFoldedSummary::textsChanged() {
  setAccessibleName(text());
  WorkListWidget::textsChanged();
}

QString WorkFoldedSummary::text() const {
  return localised(label_, labelKey_) + QString::fromUtf8(kSectionDot) + QString::number(count_);
}

// Called by the owner, since a tap does not change the state by itself. Repeating the current
// state returns early and leaves a running turn undisturbed.
void WorkFoldedSummary::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  if (WindowMetrics::instance().reducedMotion()) {
    turn_->setValue(expanded ? 1.0 : 0.0);
  } else {
    (void)turn_->animateTo(expanded ? 1.0 : 0.0);
  }
  update();
}

void WorkFoldedSummary::setCount(int count) {
  if (count == count_) return;
  count_ = count;
  setAccessibleName(text());
  update();
}

QSize WorkFoldedSummary::sizeHint() const {
  TextStyle style = theme().text.bodySmall;
  style.weight = 700;
  // The line is as high as the larger of text and icon, plus 8 above and below. A 15 high font
  // gives 18 + 16 = 34, raised to the minimum of 38; a 24 high font gives 40.
  const double h = std::max(sectionLineHeight(style, this), kSectionFoldIcon) + 16;
  return {int(16 + kSectionFoldIcon + 8 + sectionTextWidth(text(), style, this) + 16 + 1), std::max(kSectionFoldMinHeight, int(h))};
}

QSize WorkFoldedSummary::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkFoldedSummary::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  if (emphasised_) p.fillRect(rect(), withOpacity(WorkListTokens::surfaceContainerHighest(t), 0.18));
  const QRectF line = QRectF(rect()).adjusted(16, 8, -16, -8);
  const QRectF icon(line.left(), line.center().y() - kSectionFoldIcon / 2, kSectionFoldIcon, kSectionFoldIcon);
  p.save();
  // Moving the origin to the icon's centre makes the arrow turn in place, which is why it is drawn
  // from -9 to 9. The angle follows the animation: 0 is folded, 0.5 a quarter turn, 1 upside down.
  // Restoring the painter afterwards keeps the texts upright.
  p.translate(icon.center());
  p.rotate(180.0 * turn_->value());
  paintGlyph(p, Glyph::expandMore, WorkListTokens::dim(t, 0.6),
             QRectF(-kSectionFoldIcon / 2, -kSectionFoldIcon / 2, kSectionFoldIcon, kSectionFoldIcon));
  p.restore();
  double right = line.right();
  if (note_) {
    const TextStyle noteStyle = t.text.labelSmall.withColor(WorkListTokens::dim(t, 0.42));
    const double w = std::min(sectionTextWidth(*note_, noteStyle, this) + 1, line.width() / 2);
    sectionDrawElided(p, QRectF(right - w, line.top(), w, line.height()), *note_, noteStyle, this,
               Qt::AlignRight | Qt::AlignVCenter);
    right -= w + 8;
  }
  TextStyle style = t.text.bodySmall.withColor(WorkListTokens::dim(t, 0.6));
  style.weight = 700;
  const double x = icon.right() + 8;
  sectionDrawElided(p, QRectF(x, line.top(), right - x, line.height()), text(), style, this);
}

void WorkFoldedSummary::mouseReleaseEvent(QMouseEvent* event) { releaseAsTap(event, onTap_); }

// Return, Enter and Space act as a tap. Other keys, and these too when there is no callback, go on
// to the base class.
void WorkFoldedSummary::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
    // Calls a copy, because the tap may lead the owner to rebuild the list and delete this fold;
    // the callable then outlives the member it came from. Nothing after the call touches the
    // widget.
    auto tap = onTap_;
    tap();
    return;
  }
  WorkListWidget::keyPressEvent(event);
}

// ---- WorkColonyFlag ----

WorkColonyFlag::WorkColonyFlag(QString label, int count, QColor colour, QWidget* extra, QWidget* trailing,
                               QWidget* parent)
    : WorkListWidget(parent),
      label_(std::move(label)),
      count_(count),
      colour_(std::move(colour)),
      extra_(extra),
      trailing_(trailing) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Parenting hands both widgets to the flag, which deletes them with itself. Either may be null,
  // and the layout code then gives it no room.
  if (extra_) extra_->setParent(this);
  if (trailing_) trailing_->setParent(this);
}

QString WorkColonyFlag::text() const {
  QString out = label_.toUpper();
  // A negative count is left out like 0, whereas the section header omits only 0.
  if (count_ > 0) out += QString::fromUtf8(kSectionDot) + QString::number(count_);
  return out;
}

// Size of the coloured flag alone, without the parts beside it: 13 padding, dot 8, gap 8, text, 1
// for rounding and 13 padding, so 43 plus the text. The 12 added to the height is the 6 above and
// below that paintEvent() takes off again.
QSizeF WorkColonyFlag::flagSize(double maxWidth) const {
  const TextStyle style = WorkListTokens::sectionLabel(theme());
  const double w = 13 + kSectionAccentDot + 8 + sectionTextWidth(text(), style, this) + 1 + 13;
  return {std::min(w, maxWidth), sectionLineHeight(style, this) + 12};
}

QSize WorkColonyFlag::sizeHint() const {
  // A limit no label reaches, so the hint reports the flag's full width.
  const QSizeF flag = flagSize(1e6);
  double w = flag.width();
  double h = flag.height();
  for (QWidget* part : {extra_, trailing_}) {
    if (!part) continue;
    w += 8 + part->sizeHint().width();
    h = std::max(h, double(part->sizeHint().height()));
  }
  return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize WorkColonyFlag::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Places the children by hand, as the row has no layout. The trailing part goes first, against the
// right edge at its full width; the extra part follows the flag and takes what is left. At width
// 300 with a trailing part of 50 and a flag of 200, the extra part starts at 208 and gets at most
// 242 - 208 = 34.
void WorkColonyFlag::resizeEvent(QResizeEvent*) {
  double right = width();
  if (trailing_) {
    const QSize s = trailing_->sizeHint();
    trailing_->setGeometry(int(right - s.width()), (height() - s.height()) / 2, s.width(), s.height());
    right -= s.width() + 8;
  }
  if (extra_) {
    const QSizeF flag = flagSize(right);
    const double x = flag.width() + 8;
    const QSize s = extra_->sizeHint();
    // Clamped at 0, since a long flag can leave no room before the trailing part and a negative
    // width is no valid size.
    const int w = int(std::max(0.0, std::min(double(s.width()), right - x)));
    extra_->setGeometry(int(x), (height() - s.height()) / 2, w, s.height());
  }
}

void WorkColonyFlag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  double room = width();
  if (trailing_) room -= trailing_->sizeHint().width() + 8;
  if (extra_) room -= 8 + 24;  // the extra part shrinks first, down to a sliver
  // In a very narrow row the reserved parts exceed the width; the clamp keeps the flag from
  // getting a negative width.
  const QSizeF size = flagSize(std::max(0.0, room));
  const QRectF flag(0, (height() - size.height()) / 2, size.width(), size.height());
  paintBoxDecoration(p, flag, identityFlagSkin(colour_));
  const QRectF inner = flag.adjusted(13, 6, -13, -6);
  paintDisc(p, QRectF(inner.left(), inner.center().y() - kSectionAccentDot / 2, kSectionAccentDot, kSectionAccentDot), colour_);
  const TextStyle style = WorkListTokens::sectionLabel(theme()).withColor(colour_);
  const double x = inner.left() + kSectionAccentDot + 8;
  sectionDrawElided(p, QRectF(x, inner.top(), inner.right() - x, inner.height()), text(), style, this);
}

// ---- WorkListEmptyState ----

WorkListEmptyState::WorkListEmptyState(QString message, QWidget* parent)
    : WorkListWidget(parent), message_(std::move(message)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Painted text: the accessible name is what a screen reader reads of it.
  setAccessibleName(message_);
}

// A preferred width of 240 leaves 240 - 48 = 192 for the message, and the height follows from how
// it wraps there.
QSize WorkListEmptyState::sizeHint() const { return {240, heightForWidth(240)}; }

// Wraps the message at the width paintEvent() will give it, then adds 48 padding, the icon's 40
// and a gap of 12: a text 34 high needs 134. The measuring box is practically unlimited in height,
// and its width stays at least 1 even when the widget is narrower than its padding.
int WorkListEmptyState::heightForWidth(int width) const {
  const TextStyle style = theme().text.bodyMedium;
  const QFontMetricsF fm(sectionFontOf(style, this));
  const QRectF text = fm.boundingRect(QRectF(0, 0, std::max(1, width - 2 * kSectionEmptyPadding), 1e6),
                                      Qt::AlignHCenter | Qt::TextWordWrap, message_);
  return int(std::ceil(2 * kSectionEmptyPadding + kSectionEmptyIcon + 12 + text.height()));
}

void WorkListEmptyState::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  const QRectF inner = QRectF(rect()).adjusted(kSectionEmptyPadding, kSectionEmptyPadding, -kSectionEmptyPadding, -kSectionEmptyPadding);
  paintGlyph(p, Glyph::checkCircle, withOpacity(t.colors.primary, 0.6),
             QRectF(inner.center().x() - kSectionEmptyIcon / 2, inner.top(), kSectionEmptyIcon, kSectionEmptyIcon));
  const TextStyle style = t.text.bodyMedium.withColor(WorkListTokens::dim(t, 0.7));
  p.setFont(sectionFontOf(style, this));
  // The colour is present because withColor() has just set it.
  p.setPen(*style.color);
  p.drawText(QRectF(inner.left(), inner.top() + kSectionEmptyIcon + 12, inner.width(), inner.height() - kSectionEmptyIcon - 12),
             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, message_);
}

// ---- WorkReadWindowControl ----

const std::vector<WorkReadWindowChoice>& workReadWindowChoices() {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // reference. The labels must stay distinct: restyle() recognises a chip by its text.
  static const std::vector<WorkReadWindowChoice> choices{
      {"24h", milliseconds(hours(24))},
      {"7d", milliseconds(hours(24 * 7))},
      {"30d", milliseconds(hours(24 * 30))},
      {"All", std::nullopt},
  };
  return choices;
}

WorkReadWindowControl::WorkReadWindowControl(Window current, std::function<void(Window)> onChange, QWidget* parent)
    : WorkListWidget(parent), current_(current), onChange_(std::move(onChange)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kSectionChipRowPadding, 0, kSectionChipRowPadding, 0);
  row->setSpacing(kSectionChipSpacing);
  for (const WorkReadWindowChoice& choice : workReadWindowChoices()) {
    auto* chip = new QToolButton(this);
    const QString label = QString::fromLatin1(choice.label);
    chip->setObjectName(QStringLiteral("read-window-") + label);
    chip->setText(label);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    const Window window = choice.window;
    // The window is captured by value, so each chip reports its own.
    connect(chip, &QToolButton::clicked, this, [this, window] {
      // A checkable button has already toggled itself when clicked arrives. Restyling first puts
      // the chips back to the current window, so the selection moves only once the owner calls
      // setCurrent(). The callback comes last, and nothing here uses the control after it.
      restyle();
      if (onChange_) onChange_(window);
    });
    row->addWidget(chip);
  }
  row->addStretch();
  restyle();
}

// Compares for exact equality, with no window matching "All". A window of 23 hours matches no
// choice, and restyle() then leaves every chip unchecked.
QString WorkReadWindowControl::selectedLabel() const {
  for (const WorkReadWindowChoice& choice : workReadWindowChoices())
    if (choice.window == current_) return QString::fromLatin1(choice.label);
  return QString();
}

void WorkReadWindowControl::setCurrent(Window current) {
  current_ = current;
  restyle();
}

// The chips hold fixed colour values in their style sheets, so a new theme reaches them only by
// writing those again.
void WorkReadWindowControl::themeChanged() { restyle(); }

void WorkReadWindowControl::restyle() {
  const ThemeData& t = theme();
  const QString selected = selectedLabel();
  // Finds the chips by type, so any other QToolButton placed inside this control would be restyled
  // too.
  for (auto* chip : findChildren<QToolButton*>()) {
    const bool on = chip->text() == selected;
    // Emits toggled at most, not clicked, so it does not run the click handler again.
    chip->setChecked(on);
    // The selected chip's border is made transparent rather than removed, so a chip keeps its size
    // when the selection moves. The colours are written with their alpha, which the transparent
    // border and background depend on.
    chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 5px 12px;"
                                       " color: %2; background: %3; }")
                            .arg(withOpacity(t.colors.outline, on ? 0.0 : 0.6).name(QColor::HexArgb),
                                 (on ? t.colors.onPrimaryContainer : t.textColor).name(QColor::HexArgb),
                                 (on ? t.colors.primaryContainer : QColor(Qt::transparent)).name(QColor::HexArgb)));
  }
}

}  // namespace wendrake
