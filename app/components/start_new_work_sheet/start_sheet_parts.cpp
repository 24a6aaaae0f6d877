/*
 * Builds and paints the small widgets of the sheet, either by laying out child labels and glyphs
 * over a painted box or by drawing everything in a paint handler. The selected flag, chosen flag
 * and step arrive in the constructors and have no setters, so a change of state is shown by
 * building a new widget. The boxed pieces share one hairline helper and differ in the border and
 * fill colours they pass to it. Taps leave through a callback on the card and the pane row, and
 * through the button base class on the chip.
 */
#include "app/components/start_new_work_sheet/start_sheet_parts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_status_glyph.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kPartsCardPadding = 12;
constexpr int kPartsRadioSize = 20;
constexpr int kPartsChipHeight = 30;
constexpr int kPartsChipPadding = 12;
// The icon is followed by a gap of 6 that both the chip's size hint and its painting add, so the
// two must change together.
constexpr int kPartsChipIcon = 16;
constexpr int kPartsProgressHeight = 4;
constexpr int kPartsProgressGap = 4;


}  // namespace

// The flag is used twice: here it picks the radio mark and its colour, and later the paint handler
// reads it for the box. The two agree because neither changes after construction.
StartChoiceCard::StartChoiceCard(bool selected, Glyph icon, ColorRole iconRole, QString title,
                                 std::optional<QString> subtitle, QWidget* body, QWidget* parent)
    : WorkListWidget(parent), selected_(selected) {
  setObjectName(QStringLiteral("startChoiceCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPartsCardPadding, kPartsCardPadding, kPartsCardPadding, kPartsCardPadding);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new GlyphView(selected ? Glyph::checkCircle : Glyph::radioOff,
                                  selected ? ColorRole::primary : ColorRole::muted, kPartsRadioSize, this));
  header->addWidget(new GlyphView(icon, iconRole, 20, this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* titleLabel = new ThemedLabel(title, AppTheme::dark().text.bodyMedium, ColorRole::text, this);
  // Eliding lets a long title shorten instead of forcing the card wider.
  titleLabel->setElided(true);
  texts->addWidget(titleLabel);
  if (subtitle) {
    auto* sub = new ThemedLabel(*subtitle, AppTheme::dark().text.bodySmall, ColorRole::muted, this);
    sub->setElided(true);
    texts->addWidget(sub);
  }
  // The stretch gives the texts all the width left over by the two glyphs.
  header->addLayout(texts, 1);
  column->addLayout(header);
  // Without a body the extra spacing is left out too, so the card ends right under its header. A
  // given body becomes a child of the card and is destroyed with it.
  if (body) {
    column->addSpacing(8);
    body->setParent(this);
    column->addWidget(body);
  }
  setCursor(Qt::PointingHandCursor);
}

void StartChoiceCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  paintHairlineBox(p, rect(), selected_ ? withAlpha(t.colors.primary, 0.7) : withAlpha(t.textColor, 0.15),
                   selected_ ? withAlpha(t.colors.primary, 0.06) : QColor(Qt::transparent), kStartSheetCorner);
}

// The tap counts on release, so dragging off the card before letting go cancels it.
void StartChoiceCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (onTap && isEnabled()) onTap();
}

// The chosen flag is separate from the button's own checked state, which is not set here. Strong
// focus lets both Tab and a click focus the chip.
StartChip::StartChip(QString label, bool chosen, std::optional<Glyph> icon, QWidget* parent)
    : QAbstractButton(parent), chosen_(chosen), icon_(icon) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

// Text 50 wide gives 50 + 2 * 12 = 74, and an icon adds 16 + 6 for 96.
QSize StartChip::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  return {textWidth + 2 * kPartsChipPadding + (icon_ ? kPartsChipIcon + 6 : 0), kPartsChipHeight};
}

void StartChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = stockThemeFor(this);
  const QPalette& pal = palette();
  // The palette's highlight comes first, so a palette set on the chip or an ancestor recolours it;
  // the theme's primary is the fallback.
  const QColor primary = pal.color(QPalette::Highlight).isValid() ? pal.color(QPalette::Highlight) : t.colors.primary;
  QColor ink = pal.color(QPalette::WindowText);
  if (!isEnabled()) ink = withAlpha(ink, 0.35);
  paintHairlineBox(p, rect(), chosen_ ? primary : withAlpha(pal.color(QPalette::WindowText), isEnabled() ? 0.3 : 0.12),
                   chosen_ ? withAlpha(primary, isEnabled() ? 0.18 : 0.08) : QColor(Qt::transparent), 8);
  // The label starts at 12, or at 12 + 16 + 6 = 34 after an icon, matching the width reserved by
  // the size hint.
  int x = kPartsChipPadding;
  if (icon_) {
    paintGlyph(p, *icon_, chosen_ ? primary : ink, QRectF(x, (height() - kPartsChipIcon) / 2.0, kPartsChipIcon, kPartsChipIcon));
    x += kPartsChipIcon + 6;
  }
  p.setPen(chosen_ && isEnabled() ? primary : ink);
  p.drawText(QRect(x, 0, width() - x - kPartsChipPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The layout is installed on the card at once and starts empty; callers fill the card through
// body().
StartTintedCard::StartTintedCard(ColorRole role, double fillAlpha, double borderAlpha, QWidget* parent)
    : WorkListWidget(parent), role_(role), fillAlpha_(fillAlpha), borderAlpha_(borderAlpha) {
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(kPartsCardPadding, kPartsCardPadding, kPartsCardPadding, kPartsCardPadding);
  body_->setSpacing(4);
}

void StartTintedCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The role is resolved at each paint rather than stored as a colour, so a repaint picks up the
  // current theme.
  const QColor colour = roleColor(theme(), role_);
  paintHairlineBox(p, rect(), withAlpha(colour, borderAlpha_), withAlpha(colour, fillAlpha_), kStartSheetCorner);
}

// Only the height is fixed; the width comes from the surrounding layout and is divided up when
// painting.
StartWizardProgress::StartWizardProgress(int step, QWidget* parent) : WorkListWidget(parent), step_(step) {
  setObjectName(QStringLiteral("startWizardProgress"));
  setFixedHeight(kPartsProgressHeight);
}

void StartWizardProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Two gaps separate three equal segments: a width of 308 gives (308 - 8) / 3 = 100, with
  // segments starting at 0, 104 and 208.
  const double w = (width() - 2.0 * kPartsProgressGap) / 3.0;
  for (int i = 0; i < 3; ++i) {
    // The step counts from zero, so step 1 fills the first two segments and anything from 2 up
    // fills all three.
    p.setBrush(i <= step_ ? theme().colors.primary : withAlpha(theme().textColor, 0.15));
    p.drawRoundedRect(QRectF(i * (w + kPartsProgressGap), 0, w, kPartsProgressHeight), 2, 2);
  }
}

// Collects the item's parts in a spec and hands it to one row shell, which fills this widget
// inside the given padding.
ContextPaneRow::ContextPaneRow(const WorkListItem& item, bool selected, std::function<void()> onTap, QMargins padding,
                               QWidget* parent)
    : QWidget(parent), selected_(selected) {
  setObjectName(QStringLiteral("contextPaneRow"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(padding);
  WorkRowShellSpec spec;
  spec.leading = WorkStatusGlyph::forItem(item);
  spec.title = item.title;
  spec.titleComponent = new WorkRowTitle(item.title, item.titleOriginal, std::nullopt);
  auto* context = new QWidget;
  auto* line = edgeRow(context, 6);
  if (item.machine) line->addWidget(new WorkMachineChip(*item.machine, item.machineReachable, std::nullopt, context));
  // A missing agent and one made only of spaces both end up empty and get no badge.
  const QString agent = item.agent.value_or(QString()).trimmed();
  if (!agent.isEmpty()) line->addWidget(new WorkAgentBadge(agent, std::nullopt, context));
  if (const auto key = item.projectKey()) {
    auto* keyLabel = new ThemedLabel(*key, AppTheme::dark().text.bodySmall, ColorRole::muted, context);
    keyLabel->setElided(true);
    line->addWidget(keyLabel, 1);
  } else {
    // With no key label to take the spare width, a stretch does so and keeps the chips at the
    // left.
    line->addStretch(1);
  }
  spec.context = context;
  if (selected) spec.trailingIcon = Glyph::check;
  spec.skinned = true;
  spec.strength = workRowStatusStrength(workRowStatusOf(item));
  spec.selected = selected;
  spec.onTap = std::move(onTap);
  // The spec is moved away here, so every field has to be set before this line.
  outer->addWidget(new WorkRowShell(std::move(spec), this));
}

}  // namespace wendrake
