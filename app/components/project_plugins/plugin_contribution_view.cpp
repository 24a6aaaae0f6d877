/*
 * Turns plugin contributions into Qt widgets, mostly in two steps: a look function works out text,
 * colours, icon and state as plain values, then a widget draws them. pluginChipLook feeds
 * PluginDecorationChip, and pluginActionButtonLook feeds the button that makePluginActionButton
 * returns, while the inline badge derives its values in its own constructor. Stale decorations are
 * set in italics and tinted with kPluginStaleOpacity. Action buttons and inline badges keep the
 * colours they were built with, so a new phase or theme needs a new widget.
 */
#include "app/components/project_plugins/plugin_contribution_view.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/chip_flow.h"
#include "app/components/paint_helpers.h"
#include "app/components/project_plugins/plugin_decoration_style.h"
#include "app/theme/app_theme.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"

namespace wendrake {
namespace {

constexpr int kStackedLineGap = 2;
constexpr int kStackedIndent = 20;
constexpr int kInlineIconGap = 2;
constexpr int kInlineDefaultFontSize = 12;
constexpr int kActionMarkSize = 16;
constexpr int kActionSpinnerSize = 14;
constexpr int kActionButtonPadding = 8;
constexpr int kActionButtonHeight = 32;
constexpr int kActionMarkGap = 6;

QFont pluginChipFont(bool italic) {
  QFont f = Fonts::terminal(kPluginChipFontSize);
  f.setPixelSize(kPluginChipFontSize);
  f.setWeight(static_cast<QFont::Weight>(kPluginChipFontWeight));
  f.setItalic(italic);
  return f;
}

// The numbers are printed as given, without clamping: 3 of 8 reads "3/8". The bar's fill comes
// separately from fraction().
QString progressText(const PluginProgress& p) { return QString::number(p.current) + u'/' + QString::number(p.total); }

// The icon, gap, content and progress of a chip as a column of one or two lines.
class PluginChipContent : public QWidget {
 public:
  PluginChipContent(const PluginChipLook& look, QWidget* parent) : QWidget(parent) {
    // Mouse events go to the chip underneath as if this widget and its children were not there, so
    // the content never stands between a tap and the chip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = edgeColumn(this, kStackedLineGap);
    // Made without a parent because addLayout below hands it to the column; the icon and runs
    // belong to this widget.
    auto* first = edgeRow(nullptr, kPluginChipGap);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("plugin-chip-icon"));
    icon->setPixmap(pluginIconPixmap(look.icon, look.toneColor, kPluginChipIconSize, devicePixelRatioF()));
    icon->setFixedSize(kPluginChipIconSize, kPluginChipIconSize);
    first->addWidget(icon, 0, Qt::AlignVCenter);
    auto* runs = new ChipRunRow(look.firstLine, kPluginChipGap, this);
    runs->setObjectName(QStringLiteral("plugin-chip-runs"));
    // The stretch gives an elastic chip's text the width left over; otherwise the runs get no
    // share of it.
    first->addWidget(runs, look.elastic ? 1 : 0, Qt::AlignVCenter);
    if (!look.progressText.isEmpty()) {
      auto* count = new ChipRunRow({ChipRun{look.progressText, pluginChipFont(look.italic), look.toneColor}},
                                   kPluginChipGap, this);
      count->setObjectName(QStringLiteral("plugin-chip-progress"));
      first->addWidget(count, 0, Qt::AlignVCenter);
    }
    column->addLayout(first);
    if (!look.secondLine.empty()) {
      auto* second = new QHBoxLayout;
      second->setContentsMargins(kStackedIndent, 0, 0, 0);
      auto* rest = new ChipRunRow(look.secondLine, kPluginChipGap, this);
      rest->setObjectName(QStringLiteral("plugin-chip-second-line"));
      second->addWidget(rest);
      column->addLayout(second);
    }
  }
};

}  // namespace

// Resolves a decoration into values ready to draw. Order matters: opacity is set before the first
// tinted() call, which reads it by reference, and elastic and stacked are settled before the runs
// are built from them.
std::optional<PluginChipLook> pluginChipLook(const ResolvedContribution& contribution, bool singleLine,
                                             const ThemeData& theme) {
  if (!contribution.decoration) return std::nullopt;
  const PluginDecoration& d = *contribution.decoration;
  PluginChipLook look;
  look.opacity = contribution.isStale() ? kPluginStaleOpacity : 1.0;
  look.italic = contribution.isStale();
  auto tinted = [&](const QString& tone) { return withOpacity(pluginToneColor(tone, theme), look.opacity); };
  look.toneColor = tinted(d.tone);
  look.icon = pluginIconFor(d.icon);
  look.elastic = yieldsWidth(contribution);
  // Stacking needs two segments and a host that allows two lines. Three stacked segments split as
  // one above and two below; with singleLine all three stay on the first line, and a lone segment
  // never stacks.
  look.stacked = d.stacked && d.segments.size() >= 2 && !singleLine;
  const QFont font = pluginChipFont(look.italic);
  if (d.segments.empty()) {
    // Without segments the label is the only run. Its own fit counts only when the chip can yield
    // width; otherwise the run is fixed.
    look.firstLine.push_back(ChipRun{d.label, font, look.toneColor, look.elastic ? d.fit : QStringLiteral("fixed")});
  } else {
    for (std::size_t i = 0; i < d.segments.size(); ++i) {
      const PluginSegment& s = d.segments[i];
      ChipRun run{s.text, font, tinted(s.tone), look.elastic ? s.fit : QStringLiteral("fixed")};
      if (i == 0 || !look.stacked) {
        look.firstLine.push_back(std::move(run));
      } else {
        // Runs on the second line are fixed whatever fit their segment asks for, so only the first
        // line gives way when space is short.
        run.overflow = QStringLiteral("fixed");
        look.secondLine.push_back(std::move(run));
      }
    }
  }
  if (d.progress) {
    look.progressText = progressText(*d.progress);
    look.fill = d.progress->fraction();
  }
  // An empty or "neutral" tone leaves the accent unset, which keeps the plain chip; the runs and
  // icon are still tinted with toneColor.
  if (!pluginToneIsPlain(d.tone)) look.accent = look.toneColor;
  // The plugin's own tooltip is used as it stands; the stale suffix is added only to the plugin id
  // that stands in for a missing one.
  look.tooltip = d.tooltip ? *d.tooltip
                           : contribution.pluginId + (contribution.isStale() ? QStringLiteral(" · stale") : QString());
  return look;
}

// The base starts with an empty spec because the look has to be computed first; setSpec then
// supplies the real one. A contribution without a decoration falls back to a default look with the
// extension icon and no text.
PluginDecorationChip::PluginDecorationChip(const ResolvedContribution& contribution, std::function<void()> onTap,
                                           bool singleLine, const ThemeData& theme, QWidget* parent)
    : TerminalChromeChip({}, parent), pluginId_(contribution.pluginId) {
  look_ = pluginChipLook(contribution, singleLine, theme).value_or(PluginChipLook{});
  TerminalChromeChipSpec spec;
  spec.mode = QStringLiteral("fixed");
  // Only an elastic chip gets a width cap, since its runs are the ones that can shorten to fit it.
  if (look_.elastic) spec.contentMaxWidth = kPluginChipMaxContentWidth;
  spec.progress = look_.fill;
  spec.tone = ChipTone::neutral;
  spec.color = look_.accent;
  spec.tooltip = look_.tooltip;
  setSpec(spec);
  setContent(new PluginChipContent(look_, this));
  applyTheme(theme);
  if (onTap) setOnTap(std::move(onTap));
  setToolTip(look_.tooltip);
}

PluginInlineDecoration::PluginInlineDecoration(const ResolvedContribution& contribution, const ThemeData& theme,
                                               QFont font, QWidget* parent)
    : QWidget(parent), font_(std::move(font)) {
  const PluginDecoration d = contribution.decoration.value_or(PluginDecoration{});
  icon_ = pluginIconFor(d.icon);
  label_ = d.label;
  color_ = withOpacity(pluginToneColor(d.tone, theme), contribution.isStale() ? kPluginStaleOpacity : 1.0);
  font_.setItalic(contribution.isStale());
  // QFont reports -1 for whichever of pixel or point size was not used to set it, so both are
  // tried before the default of 12. A 13 px font gives a 14 px icon; 10.5 pt gives 11.5, rounded
  // to 12.
  const double size = font_.pixelSize() > 0 ? font_.pixelSize() : (font_.pointSizeF() > 0 ? font_.pointSizeF() : kInlineDefaultFontSize);
  iconSize_ = static_cast<int>(std::lround(size + 1));
  setToolTip(d.tooltip.value_or(contribution.pluginId));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Text measures are rounded up so that a fractional width does not elide the label at its
// preferred size: an advance of 50.2 beside a 14 px icon asks for 14 + 2 + 51 = 67 px.
QSize PluginInlineDecoration::sizeHint() const {
  const QFontMetricsF fm(font_);
  return QSize(iconSize_ + kInlineIconGap + static_cast<int>(std::ceil(fm.horizontalAdvance(label_))),
               std::max(iconSize_, static_cast<int>(std::ceil(fm.height()))));
}

// A layout may squeeze the badge down to its icon; the label is elided on the way.
QSize PluginInlineDecoration::minimumSizeHint() const { return QSize(iconSize_, sizeHint().height()); }

void PluginInlineDecoration::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintPluginIcon(p, icon_, color_, QRectF(0, (height() - iconSize_) / 2.0, iconSize_, iconSize_));
  p.setFont(font_);
  p.setPen(color_);
  const int x = iconSize_ + kInlineIconGap;
  // At minimum width the text start lies beyond the right edge, 14 - 16 = -2 for a 14 px icon, so
  // the room is clamped to zero.
  const QString shown = QFontMetricsF(font_).elidedText(label_, Qt::ElideRight, std::max(0, width() - x));
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// The row is created only after a chip exists, so the null result leaves nothing behind. The
// returned row has no parent, and the caller must place or delete it.
QWidget* makePluginDecorationRow(const std::vector<ResolvedContribution>& contributions, const ThemeData& theme) {
  QList<QWidget*> chips;
  for (const ResolvedContribution& c : contributions)
    if (c.decoration) chips << new PluginDecorationChip(c, {}, false, theme);
  if (chips.isEmpty()) return nullptr;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("plugin-decoration-row"));
  auto* flow = new ChipFlow(row);
  flow->setChips(chips);
  return row;
}

// Maps action and phase to what the button shows. A running action is disabled so a second press
// cannot start it again, and a missing handler disables it too. The reason for being unavailable
// appears only as the tooltip.
PluginActionButtonLook pluginActionButtonLook(const PluginAction& action, PluginActionPhase phase, bool hasHandler,
                                              const ThemeData& theme) {
  PluginActionButtonLook look;
  look.label = action.label;
  look.enabled = phase != PluginActionPhase::running && action.available && hasHandler;
  look.danger = action.isMutating();
  if (!action.available && action.unavailableReason) look.tooltip = *action.unavailableReason;
  switch (phase) {
    case PluginActionPhase::idle: look.mark = pluginIconFor(action.icon.value_or(QStringLiteral("play"))); break;
    case PluginActionPhase::running:
      look.spinner = true;
      break;
    case PluginActionPhase::success:
      look.mark = PluginIcon::checkCircle;
      look.markColor = QColor::fromRgba(kPluginActionSuccessColor);
      break;
    // Timeout and failure share the mark and colour; the label tells them apart, as "Build · timed
    // out" against plain "Build".
    case PluginActionPhase::timeout:
    case PluginActionPhase::failure:
      look.mark = PluginIcon::errorOutline;
      look.markColor = theme.colors.error;
      break;
    case PluginActionPhase::truncated:
      look.mark = PluginIcon::moreHoriz;
      look.markColor = theme.mutedText;
      break;
  }
  if (phase == PluginActionPhase::timeout) look.label += QStringLiteral(" · timed out");
  if (phase == PluginActionPhase::truncated) look.label += QStringLiteral(" · output truncated");
  return look;
}

namespace {

// Draws itself entirely from the look and the foreground chosen at construction. The look is moved
// into the member first, so the constructor body must read look_, not the emptied parameter.
class PluginActionButtonView : public QAbstractButton {
 public:
  PluginActionButtonView(PluginActionButtonLook look, const ThemeData& theme, QWidget* parent)
      : QAbstractButton(parent), look_(std::move(look)) {
    setText(look_.label);
    setFont(Fonts::interface(13, QFont::Medium));
    foreground_ = look_.danger ? theme.colors.error : theme.colors.primary;
    setEnabled(look_.enabled);
    setToolTip(look_.tooltip);
    setCursor(Qt::PointingHandCursor);
  }
  const PluginActionButtonLook& look() const { return look_; }
  // The width is the label's plus 38 px: 8 of padding on each side, 16 for the mark and 6 for the
  // gap. The mark's box is reserved in every phase, so swapping icon for spinner does not shift
  // the text.
  QSize sizeHint() const override {
    return {kActionButtonPadding * 2 + kActionMarkSize + kActionMarkGap + fontMetrics().horizontalAdvance(text()),
            kActionButtonHeight};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything painted afterwards, including the busy ring, because a running button
    // is disabled.
    if (!isEnabled()) p.setOpacity(0.5);
    if (underMouse() && isEnabled()) {
      paintHairlineBox(p, rect(), kNoLine, withOpacity(foreground_, 0.08), 4);
    }
    const QRectF mark(kActionButtonPadding, (height() - kActionMarkSize) / 2.0, kActionMarkSize, kActionMarkSize);
    if (look_.spinner) {
      // The ring's rectangle is inset by (16 - 14) / 2 + 1 = 2 px on each side, leaving 12 by 12
      // px centred in the mark's box.
      const double inset = (kActionMarkSize - kActionSpinnerSize) / 2.0;
      paintBusyRing(p, mark.adjusted(inset + 1, inset + 1, -inset - 1, -inset - 1), foreground_, 2);
    } else {
      paintPluginIcon(p, look_.mark, look_.markColor.isValid() ? look_.markColor : foreground_, mark);
    }
    p.setPen(foreground_);
    p.setFont(font());
    const int x = kActionButtonPadding + kActionMarkSize + kActionMarkGap;
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  PluginActionButtonLook look_;
  QColor foreground_;
};

}  // namespace

QAbstractButton* makePluginActionButton(const ResolvedContribution& contribution, PluginActionPhase phase,
                                        std::function<void()> onPressed, const ThemeData& theme, QWidget* parent) {
  if (!contribution.action) return nullptr;
  auto* button = new PluginActionButtonView(
      pluginActionButtonLook(*contribution.action, phase, static_cast<bool>(onPressed), theme), theme, parent);
  button->setObjectName(QStringLiteral("plugin-action-") + contribution.contributionId);
  // The button's class is local to this file, so the phase is also published as a property, stored
  // as the enum's integer value.
  button->setProperty("pluginActionPhase", static_cast<int>(phase));
  // The button is the connection's context, so the copied callback goes away with it. An empty
  // callback is never connected, and the look has already disabled the button.
  if (onPressed) QObject::connect(button, &QAbstractButton::clicked, button, [onPressed] { onPressed(); });
  return button;
}

}  // namespace wendrake
