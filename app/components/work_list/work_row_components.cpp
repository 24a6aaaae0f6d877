/*
 * Lays out and paints the rows of the work list and the small parts they hold. A row starts as a
 * WorkRowShellSpec filled by attentionSpec or historySpec; the shell's constructor adopts the
 * spec's widgets into a two-line layout, and its paintEvent draws background, accent and hover
 * beneath them. The parts defined here read the theme when they measure and paint rather than
 * storing colours. They let the mouse through, so hover and taps reach the shell, which runs
 * spec_.onTap on a left release, Return or Enter.
 */
#include "app/components/work_list/work_row_components.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/glyph.h"
#include "app/components/project_plugins/plugin_row_badges.h"
#include "app/components/work_list/work_list_tokens.h"
#include "app/components/work_status_glyph.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/theme/identity_skin.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kRowLeadingGap = 12;
constexpr int kRowAgeGap = 4;
constexpr int kRowTrailingIcon = 16;
constexpr int kRowChipGap = 6;
constexpr int kRowBadgeGap = 6;
constexpr double kRowLeftBorder = 3;
// Size of the small original line relative to the title; the emoji's font is scaled by it too.
constexpr double kRowOriginalScale = 0.78;
// Side of the emoji's square as a multiple of the title's pixel size: 16 px gives 24.8.
constexpr double kRowEmojiSide = 1.55;
constexpr double kRowHoverAlpha = 0.04;

QFont rowFontOf(const TextStyle& style, const QWidget* widget) { return style.font(widget->font()); }

}  // namespace

// ---- WorkLineText ----

WorkLineText::WorkLineText(QString text, Style style, QWidget* parent)
    : WorkListWidget(parent), text_(std::move(text)), style_(std::move(style)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize WorkLineText::sizeHint() const {
  const QFontMetricsF fm(rowFontOf(style_(theme()), this));
  // Rounding up plus one spare pixel keeps the text from being elided at its own hinted width: an
  // advance of 40.2 gives 42.
  return {int(std::ceil(fm.horizontalAdvance(text_))) + 1, int(std::ceil(fm.height()))};
}

// Zero width lets a layout squeeze the line as far as it must; paintEvent then elides what does
// not fit.
QSize WorkLineText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkLineText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TextStyle style = style_(theme());
  const QFont font = rowFontOf(style, this);
  p.setFont(font);
  p.setPen(style.color.value_or(theme().textColor));
  p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(font).elidedText(text_, Qt::ElideRight, width()));
}

// ---- WorkRowShell ----

WorkRowShellLook workRowShellLook(const WorkRowShellSpec& spec, const ThemeData& theme) {
  WorkRowShellLook look;
  look.background = Qt::transparent;
  // The first match wins: a selected row shows the tint even when it is muted or has an identity,
  // and a muted one drops its identity wash.
  if (spec.selected) {
    look.background = WorkListTokens::selectedTint(theme);
  } else if (spec.muted) {
    look.background = withOpacity(WorkListTokens::surfaceContainerHighest(theme), 0.14);
  } else if (spec.identity) {
    look.background = WorkListTokens::identityWash(theme, *spec.identity);
  }
  // A card carries the identity in its own skin, so the left stripe is kept for rows that have an
  // identity but are not skinned. paintEvent relies on card implying a set identity when it
  // dereferences it.
  look.card = spec.skinned && spec.identity.has_value();
  look.leftBorder = spec.identity && !look.card ? *spec.identity : QColor(Qt::transparent);
  return look;
}

// The widgets in the spec come in as raw pointers, possibly parentless or under another parent;
// setParent makes the row their owner, so a spec's widgets must not be used for a second row.
WorkRowShell::WorkRowShell(WorkRowShellSpec spec, QWidget* parent) : WorkListWidget(parent), spec_(std::move(spec)) {
  setMinimumHeight(kWorkRowMinHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Tab reaches the row so that keyPressEvent can run the tap; a mouse click does not take the
  // focus.
  setFocusPolicy(Qt::TabFocus);
  if (spec_.onTap) setCursor(Qt::PointingHandCursor);
  const WorkListDensity density = spec_.density;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(WorkListTokens::rowPadding(density));
  row->setSpacing(kRowLeadingGap);
  if (spec_.leading) {
    spec_.leading->setParent(this);
    row->addWidget(spec_.leading, 0, Qt::AlignVCenter);
  }
  auto* lines = edgeColumn(nullptr, titleGap());
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(kRowAgeGap);
  QWidget* title = spec_.titleComponent;
  if (title) {
    title->setParent(this);
  } else {
    title = new WorkLineText(spec_.title, [density](const ThemeData& t) { return WorkListTokens::title(t, density); },
                             this);
    title->setObjectName(QStringLiteral("work-row-title"));
  }
  // Ignored drops the title's width hint: with stretch 1 it takes what age and icon leave, so a
  // long title is shortened instead of widening the row.
  title->setSizePolicy(QSizePolicy::Ignored, title->sizePolicy().verticalPolicy());
  titleLine->addWidget(title, 1);
  if (spec_.age && !spec_.age->isEmpty()) {
    age_ = new WorkLineText(*spec_.age, [](const ThemeData& t) { return WorkListTokens::age(t); }, this);
    age_->setObjectName(QStringLiteral("work-row-age"));
    titleLine->addWidget(age_, 0, Qt::AlignVCenter);
  }
  if (spec_.trailingIcon) {
    // An empty placeholder that reserves the square in the layout; the glyph itself is drawn by
    // the shell's paintEvent at this widget's geometry.
    auto* icon = new QWidget(this);
    icon->setObjectName(QStringLiteral("work-row-trailing"));
    icon->setFixedSize(kRowTrailingIcon, kRowTrailingIcon);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->installEventFilter(this);
    titleLine->addWidget(icon, 0, Qt::AlignVCenter);
  }
  lines->addLayout(titleLine);
  auto* second = new QHBoxLayout;
  second->setSpacing(kRowBadgeGap);
  if (spec_.context) {
    spec_.context->setParent(this);
    spec_.context->setSizePolicy(QSizePolicy::Ignored, spec_.context->sizePolicy().verticalPolicy());
    second->addWidget(spec_.context, 1);
  } else {
    // Without a context line the stretch takes its place and keeps the badges at the right edge.
    second->addStretch(1);
  }
  if (spec_.pluginBadges) {
    spec_.pluginBadges->setParent(this);
    second->addWidget(spec_.pluginBadges, 0);
  }
  lines->addLayout(second);
  row->addLayout(lines, 1);
}

int WorkRowShell::titleGap() const { return spec_.density == WorkListDensity::compact ? 1 : 2; }

void WorkRowShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  const WorkRowShellLook look = this->look();
  const QRectF box(rect());
  if (look.card) {
    const BoxDecoration skin =
        identityCardSkin(identityCardSurface(t), *spec_.identity, spec_.selected, spec_.strength);
    paintBoxDecoration(p, box, skin);
    // A row without a tap gets no hover wash, here and in the plain branch below. The clip path
    // repeats the card's radius, as a plain rectangle would stick out past the corners.
    if (hovered_ && spec_.onTap) {
      QPainterPath clip;
      clip.addRoundedRect(box, skin.radius, skin.radius);
      p.fillPath(clip, WorkListTokens::dim(t, kRowHoverAlpha));
    }
  } else {
    p.fillRect(box, look.background);
    if (look.leftBorder.alpha() > 0) p.fillRect(QRectF(0, 0, kRowLeftBorder, box.height()), look.leftBorder);
    if (hovered_ && spec_.onTap) p.fillRect(box, WorkListTokens::dim(t, kRowHoverAlpha));
  }
  if (spec_.trailingIcon) {
    // Looked up by object name, so this string must match the one set in the constructor.
    if (auto* icon = findChild<QWidget*>(QStringLiteral("work-row-trailing"))) {
      paintGlyph(p, *spec_.trailingIcon, WorkListTokens::dim(t, 0.6), QRectF(icon->geometry()));
    }
  }
}

void WorkRowShell::mouseReleaseEvent(QMouseEvent* event) { releaseAsTap(event, spec_.onTap); }

void WorkRowShell::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && spec_.onTap) {
    // The copy keeps the function alive if the tap deletes this row and spec_ with it; nothing of
    // the row is touched afterwards.
    auto tap = spec_.onTap;
    tap();
    return;
  }
  WorkListWidget::keyPressEvent(event);
}

void WorkRowShell::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  WorkListWidget::enterEvent(event);
}

void WorkRowShell::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  WorkListWidget::leaveEvent(event);
}

// ---- WorkRowTitle ----

WorkRowTitle::WorkRowTitle(QString title, std::optional<QString> titleOriginal, std::optional<QString> titleEmoji,
                           QWidget* parent)
    : ScopedView(parent),
      title_(std::move(title)),
      original_(std::move(titleOriginal)),
      emoji_(titleEmoji.value_or(QString()).trimmed()),
      shown_(title_),
      under_(originalUnder(title_, original_)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Its colours come from the row's theme, not from the scope's.
  keepOwnLook();
  // Until render() runs, shown_ and under_ hold what the initialisers made of the untranslated
  // texts.
  bindScope();
}

void WorkRowTitle::render(Consumer& c) {
  const LocaleTargets& targets = c.watch(localeTargetsProvider);
  const QString source = original_.value_or(title_);
  QString shown = dlDynamic(c, targets.primary, source, source);
  // A lookup that returns its source unchanged brought no translation, so the given title is
  // preferred to the original: with title "Fix login" and original "Login reparieren" coming back
  // as it is, "Fix login" is shown.
  if (shown == source) shown = title_;
  shown_ = shown;
  under_ = originalUnder(shown_, source);
  // The new text may be longer or gain a second line, so the layout has to ask for the size again.
  updateGeometry();
  update();
}

QSize WorkRowTitle::sizeHint() const {
  // Measures what paintEvent draws, so fonts, scales and gaps have to change in both places
  // together.
  const TextStyle style = WorkListTokens::title(theme(), WorkListDensity::comfortable);
  const QFont font = rowFontOf(style, this);
  const QFontMetricsF fm(font);
  double h = fm.height();
  double w = fm.horizontalAdvance(shown_);
  if (under_) {
    QFont small = font;
    // pixelSize() is -1 for a font sized in points, so a fixed base stands in. A 15 px title gives
    // 11.7, rounded to 12; the floor of 1 is there because QFont refuses pixel sizes of zero or
    // less.
    small.setPixelSize(std::max(1, int(std::lround(font.pixelSize() > 0 ? font.pixelSize() * kRowOriginalScale
                                                                           : 15 * kRowOriginalScale))));
    small.setWeight(QFont::Normal);
    const QFontMetricsF sm(small);
    h += sm.height();
    w = std::max(w, sm.horizontalAdvance(*under_));
  }
  if (!emoji_.isEmpty()) {
    const double side = kRowEmojiSide * (font.pixelSize() > 0 ? font.pixelSize() : 16);
    // Six pixels separate emoji and text: a 16 px font adds 24.8 + 6 = 30.8, the same x at which
    // paintEvent starts the text.
    w += side + 6;
    h = std::max(h, side);
  }
  return {int(std::ceil(w)) + 1, int(std::ceil(h))};
}

QSize WorkRowTitle::minimumSizeHint() const { return {0, sizeHint().height()}; }

void WorkRowTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  TextStyle style = WorkListTokens::title(t, WorkListDensity::comfortable);
  const QFont font = rowFontOf(style, this);
  const double size = font.pixelSize() > 0 ? font.pixelSize() : 16;
  double x = 0;
  if (!emoji_.isEmpty()) {
    const double side = kRowEmojiSide * size;
    QFont emojiFont = font;
    // The emoji is set smaller than its square: a 16 px title has a side of 24.8, and 24.8 * 0.78
    // / 1.15 = 16.8 gives a 17 px font.
    emojiFont.setPixelSize(std::max(1, int(std::lround(side * kRowOriginalScale / 1.15))));
    p.setFont(emojiFont);
    p.setPen(t.textColor);
    p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, emoji_);
    x = side + 6;
  }
  const QFontMetricsF fm(font);
  p.setFont(font);
  p.setPen(style.color.value_or(t.textColor));
  // Clamped because a widget narrower than the emoji and its gap would give a negative width.
  const double w = std::max(0.0, width() - x);
  p.drawText(QRectF(x, 0, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(shown_, Qt::ElideRight, w));
  if (under_) {
    QFont small = font;
    small.setPixelSize(std::max(1, int(std::lround(size * kRowOriginalScale))));
    small.setWeight(QFont::Normal);
    const QFontMetricsF sm(small);
    p.setFont(small);
    p.setPen(WorkListTokens::dim(t, 0.55));
    p.drawText(QRectF(x, fm.height(), w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(*under_, Qt::ElideRight, w));
  }
}

// ---- WorkDestinationGlyph ----

WorkDestinationGlyph::WorkDestinationGlyph(Glyph icon, bool current, QWidget* parent)
    : WorkListWidget(parent), icon_(icon), current_(current) {
  setFixedSize(24, 24);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WorkDestinationGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  BoxDecoration box;
  box.radius = 8;
  box.borderWidth = 1;
  // The current destination shows a check in place of its own icon, on a primary tint.
  if (current_) {
    box.fill = withOpacity(t.colors.primary, 0.16);
    box.borderColor = withOpacity(t.colors.primary, 0.52);
  } else {
    box.fill = t.colors.surface;
    box.borderColor = withOpacity(t.colors.outline, 0.45);
  }
  paintBoxDecoration(p, QRectF(rect()), box);
  const QRectF icon(5.5, 5.5, 13, 13);
  if (current_) {
    paintGlyph(p, Glyph::check, t.colors.primary, icon);
  } else {
    paintGlyph(p, icon_, WorkListTokens::dim(t, 0.72), icon);
  }
}

// ---- WorkMachineChip ----

WorkMachineChip::WorkMachineChip(QString machine, bool reachable, std::optional<QColor> colour, QWidget* parent)
    : WorkListWidget(parent), machine_(std::move(machine)), reachable_(reachable), colour_(std::move(colour)) {
  // Maximum stops the chip at its hint but lets it shrink, down to the 24 px of minimumSizeHint,
  // with the text elided.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString WorkMachineChip::text() const { return (reachable_ ? QStringLiteral("\u25CF ") : QStringLiteral("\u25CB ")) + machine_; }

QSize WorkMachineChip::sizeHint() const {
  const QFontMetricsF fm(rowFontOf(identityChipTextStyle(theme(), colour_), this));
  // Text plus the 5 px side and 2 px top and bottom insets used in paintEvent, and one spare pixel
  // of width against eliding.
  return {int(std::ceil(fm.horizontalAdvance(text()))) + 11, int(std::ceil(fm.height())) + 4};
}

QSize WorkMachineChip::minimumSizeHint() const { return {24, sizeHint().height()}; }

void WorkMachineChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBoxDecoration(p, QRectF(rect()), identityChipSkin(theme(), colour_));
  const TextStyle style = identityChipTextStyle(theme(), colour_);
  const QFont font = rowFontOf(style, this);
  p.setFont(font);
  p.setPen(style.color.value_or(theme().textColor));
  const QRectF inner = QRectF(rect()).adjusted(5, 2, -5, -2);
  p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(font).elidedText(text(), Qt::ElideRight, inner.width()));
}

// ---- WorkAgentBadge ----

WorkAgentBadge::WorkAgentBadge(QString agent, std::optional<QColor> colour, QWidget* parent)
    : WorkListWidget(parent), agent_(std::move(agent)), colour_(std::move(colour)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The colour is set on every call, which is why paintEvent may dereference it without a fallback.
TextStyle WorkAgentBadge::style() const {
  TextStyle s = theme().text.labelSmall;
  s.size = 9;
  s.letterSpacing = 0.5;
  s.weight = 800;
  s.color = withOpacity(colour_.value_or(theme().colors.primary), 0.9);
  return s;
}

QSize WorkAgentBadge::sizeHint() const {
  const QFontMetricsF fm(rowFontOf(style(), this));
  return {int(std::ceil(fm.horizontalAdvance(text()))) + 9, int(std::ceil(fm.height())) + 4};
}

void WorkAgentBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = colour_.value_or(theme().colors.primary);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  p.fillPath(path, withOpacity(colour, 0.1));
  const TextStyle s = style();
  p.setFont(rowFontOf(s, this));
  p.setPen(*s.color);
  p.drawText(QRectF(rect()).adjusted(4, 2, -4, -2), Qt::AlignCenter, text());
}

// ---- AttentionRow ----

QString attentionRowAge(const WorkListItem& item, bool useReadTime, std::optional<qint64> nowMillis) {
  const qint64 now = nowMillis.value_or(Clock::current().wallMillis());
  // An item without a read time falls back to its last activity even when read time is asked for.
  const qint64 at = useReadTime && item.lastReadAt ? *item.lastReadAt : item.lastActivity;
  return formatWorkAge(QDateTime::fromMSecsSinceEpoch(at), QDateTime::fromMSecsSinceEpoch(now));
}

namespace {

// Runs before the shell exists, as an argument to its constructor, so the accent and the provider
// scope are looked up from the future parent, and the parts are created under it or without a
// parent until the shell adopts them.
WorkRowShellSpec attentionSpec(const WorkListItem& item, bool useReadTime, std::function<void()> onTap, bool skinned,
                               QWidget* parent) {
  const std::optional<QColor> accent = ProjectAccentScope::accentOf(parent, item.projectKey());
  WorkRowShellSpec spec;
  spec.leading = WorkStatusGlyph::forItem(item, WorkListDensity::comfortable, accent.value_or(QColor()));
  spec.title = item.title;
  spec.titleComponent = new WorkRowTitle(item.title, item.titleOriginal, item.titleEmoji, parent);
  spec.titleComponent->setObjectName(QStringLiteral("work-row-title"));
  const auto contextStyle = [](const ThemeData& t) { return WorkListTokens::context(t); };
  // The chip names the machine itself, so the text beside it is the bare snippet; without the chip
  // the context line includes the machine. For machine "box", repo "core" and no summary that is a
  // chip and "core", or else "box · core".
  if (skinned && item.machine) {
    auto* line = new QWidget;
    auto* row = edgeRow(line, kRowChipGap);
    auto* chip = new WorkMachineChip(*item.machine, item.machineReachable, accent, line);
    chip->setObjectName(QStringLiteral("work-row-machine"));
    row->addWidget(chip, 0);
    auto* snippet = new WorkLineText(workRowSnippet(item), contextStyle, line);
    snippet->setObjectName(QStringLiteral("work-row-context"));
    snippet->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(snippet, 1);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    spec.context = line;
  } else {
    spec.context = new WorkLineText(workRowContextLine(item), contextStyle);
    spec.context->setObjectName(QStringLiteral("work-row-context"));
  }
  if (ProviderContainer* container = ProviderScope::of(parent)) {
    spec.pluginBadges = new PluginRowBadges(*container, item.machine, item.cwd, item.paneId, parent);
  }
  spec.age = attentionRowAge(item, useReadTime);
  spec.identity = accent;
  spec.skinned = skinned;
  spec.strength = workRowStatusStrength(workRowStatusOf(item));
  spec.onTap = std::move(onTap);
  return spec;
}

}  // namespace

AttentionRow::AttentionRow(const WorkListItem& item, bool useReadTime, std::function<void()> onTap, bool skinned,
                           QWidget* parent)
    : WorkRowShell(attentionSpec(item, useReadTime, std::move(onTap), skinned, parent), parent), item_(item) {
  setAccessibleName(item.title);
}

// ---- HistoryRow ----

namespace {

// liveTitle may be null, in which case the shell makes a text line from title; otherwise the shell
// takes it over. No identity is set, so a history row has neither card nor left stripe, and
// current wins over muted in the background. An empty age adds no age label.
WorkRowShellSpec historySpec(Glyph icon, QString title, QWidget* liveTitle, QString subtitle, QString age,
                             bool current, bool muted, std::function<void()> onTap) {
  WorkRowShellSpec spec;
  spec.leading = new WorkDestinationGlyph(icon, current);
  spec.title = std::move(title);
  spec.titleComponent = liveTitle;
  spec.context = new WorkLineText(std::move(subtitle), [](const ThemeData& t) { return WorkListTokens::context(t); });
  spec.age = std::move(age);
  spec.strength = 1.0;
  spec.selected = current;
  spec.muted = muted;
  spec.density = WorkListDensity::compact;
  spec.onTap = std::move(onTap);
  return spec;
}

}  // namespace

HistoryRow::HistoryRow(Glyph icon, QString title, QWidget* liveTitle, QString subtitle, QString age, bool current,
                       bool muted, std::function<void()> onTap, QWidget* parent)
    : WorkRowShell(historySpec(icon, std::move(title), liveTitle, std::move(subtitle), std::move(age), current, muted,
                               std::move(onTap)),
                   parent) {}

}  // namespace wendrake
