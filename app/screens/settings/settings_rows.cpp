/*
 * Puts together the widgets that settings pages are stacked from: tappable rows, a slider row,
 * cards that group rows, and tiles tied to live state. The base row lays out its children in the
 * constructor, stores its hover colour in applyTheme and runs the caller's callback on a click or
 * key. The factory functions wrap a callback and a trailing widget into such a row, which owns
 * that widget from then on. The scoped tiles watch providers in render: the narration tiles swap
 * in a whole new row there, while the account card refills labels it keeps.
 */
#include "app/screens/settings/settings_rows.h"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_switch.h"
#include "app/components/narration_actions.h"
#include "app/components/open_link.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/current_viewport_provider.h"
#include "app/providers/terminal_polling_provider.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "app/providers/narration_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/l10n_source.h"
#include "app/services/narration/narration_notifier.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kRowPaddingH = 16;
constexpr int kRowPaddingV = 10;
constexpr int kRowIconSize = 22;
constexpr int kRowIconGap = 16;
// The x position where row titles start: 16 + 22 + 16 = 54. SettingsGroup indents its dividers by
// this much, so a change to the padding, icon size or gap moves text and dividers together.
constexpr int kTextColumnIndent = kRowPaddingH + kRowIconSize + kRowIconGap;
constexpr int kChevronSize = 18;
constexpr int kGroupRadius = 12;
constexpr int kLinkButtonSize = 30;
constexpr int kAvatarSize = 40;
constexpr double kHoverOpacity = 0.05;

// The roles are copied from the dark theme once, on the first call, and serve under any active
// theme. Colour is chosen separately through a ColorRole, so these styles matter here for the
// lettering. The static keeps the returned reference valid.
const TextTheme& rowRoles() {
  static const TextTheme roles = AppTheme::dark().text;
  return roles;
}

// The small outlined "This device" label.
class DeviceMarker : public QWidget, public Themed {
 public:
  DeviceMarker(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    // Looked up once the row is in a scope, so it follows the language.
    row->addWidget(new ThemedText(QStringLiteral("settingsThisDevice"), QStringLiteral("This device"),
                                  sizedRole(rowRoles().labelSmall, kLabelSmallSize), ColorRole::muted, this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("settingsThisDevice"));
  }
  // The fade is worked out from the theme's own outline each time, so repeated theme changes do
  // not fade it further.
  void applyTheme(const ThemeData& theme) override {
    outline_ = theme.colors.outline;
    outline_.setAlphaF(outline_.alphaF() * opacity_);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), outline_, Qt::NoBrush, 4);
  }

 private:
  double opacity_;
  QColor outline_;
};

// A null fallback is passed on as no fallback at all, which differs from an empty one. The
// fallback is decoded as UTF-8 because some texts hold an ellipsis character; keys have to stay
// within Latin-1.
QString rowText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), fallback ? std::optional<QString>(QString::fromUtf8(fallback)) : std::nullopt);
}

// False for null, and also for a widget whose own flag says shown but whose parent is hidden.
bool shownOnScreen(const QWidget* w) { return w && w->isVisible(); }

}  // namespace

FadedLabel::FadedLabel(const QString& text, TextStyle style, ColorRole role, double opacity, QWidget* parent)
    : ThemedLabel(text, std::move(style), role, parent), opacity_(opacity) {}

// The base call has to come first: the fade multiplies the alpha of the text colour found in the
// palette after it. An opaque colour at opacity 0.42 ends with alpha 0.42. From 1.0 upwards the
// palette is left as the base set it.
void FadedLabel::applyTheme(const ThemeData& theme) {
  ThemedLabel::applyTheme(theme);
  if (opacity_ >= 1.0) return;
  QPalette pal = palette();
  QColor c = pal.color(QPalette::WindowText);
  c.setAlphaF(c.alphaF() * opacity_);
  pal.setColor(QPalette::WindowText, c);
  setPalette(pal);
}

namespace {

// Gives only the inner SVG elements; FadedGlyph::paintEvent adds the surrounding element with the
// grid and stroke settings. A new symbol needs a case here, or it falls through to the empty
// string and draws nothing.
const char* settingsSymbolBody(SettingsSymbol symbol) {
  switch (symbol) {
    case SettingsSymbol::none: return "";
    case SettingsSymbol::search: return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5.5 5.5"/>)";
    case SettingsSymbol::back: return R"(<path d="M20 12H4.5M10.5 6L4.5 12l6 6"/>)";
    case SettingsSymbol::copy:
      return R"(<rect x="8.5" y="8.5" width="11" height="12" rx="1.5"/><path d="M15.5 8.5V5a1.5 1.5 0 0 0-1.5-1.5H6A1.5 1.5 0 0 0 4.5 5v10A1.5 1.5 0 0 0 6 16.5h2.5"/>)";
    case SettingsSymbol::openInNew:
      return R"(<path d="M19 13.5V19a1.5 1.5 0 0 1-1.5 1.5h-12A1.5 1.5 0 0 1 4 19V6.5A1.5 1.5 0 0 1 5.5 5H11"/><path d="M14.5 3.5h6v6M20.5 3.5L11 13"/>)";
  }
  return "";
}

}  // namespace

FadedGlyph::FadedGlyph(Glyph glyph, ColorRole role, int size, double opacity, QWidget* parent, SettingsSymbol symbol)
    : QWidget(parent), glyph_(glyph), role_(role), opacity_(opacity), symbol_(symbol) {
  setFixedSize(size, size);
}

// The colour is resolved here and kept, because paintEvent has no theme at hand.
void FadedGlyph::applyTheme(const ThemeData& theme) {
  color_ = roleColor(theme, role_);
  update();
}

void FadedGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  // A paint that comes before the first applyTheme finds color_ invalid and uses the palette's
  // text colour instead.
  const QColor color = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
  if (symbol_ == SettingsSymbol::none) {
    paintGlyph(p, glyph_, color, QRectF(rect()));
    return;
  }
  QByteArray svg = QByteArrayLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)");
  svg += settingsSymbolBody(symbol_);
  svg += "</svg>";
  // The stroke colour is written into the markup as plain RGB, which drops any alpha, so
  // transparency comes from the painter opacity set above. The markup is put together on each
  // paint and therefore follows theme changes without a cache to clear.
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  renderer.render(&p, QRectF(rect()));
}

// Rounds instead of truncating because the product can fall just short of a whole number: 0.29 *
// 100 gives 28.999999999999996 in binary floating point, which must read 29%.
QString settingsPercentText(double value) { return QString::number(std::lround(value * 100.0)) + QLatin1Char('%'); }

// Drops the message silently when the anchor is null or not on screen, so callers need no check of
// their own.
void showSettingsSnack(QWidget* anchor, const QString& text) {
  if (!shownOnScreen(anchor)) return;
  showAccountSnack(anchor, text);
}

// --- Base row ---

SettingsBaseRow::SettingsBaseRow(Spec spec, QWidget* parent)
    : QWidget(parent), enabled_(spec.enabled), onTap_(std::move(spec.onTap)) {
  // The enabled flag and the callback have no setters. A row that has to change either is replaced
  // by a new one, as the narration tiles do in render.
  setObjectName(QString::fromLatin1(kSettingsRowName));
  setAttribute(Qt::WA_Hover);
  const double dim = enabled_ ? 1.0 : kRowDisabledOpacity;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH - 4, kRowPaddingV);
  row->setSpacing(kRowIconGap);
  // Both fades multiply, so the icon of a disabled row ends at 0.72 * 0.42 = 0.3024.
  icon_ = new FadedGlyph(spec.icon, ColorRole::text, kRowIconSize, kRowIconOpacity * dim, this);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  title_ = new FadedLabel(spec.title, sizedRole(rowRoles().titleSmall, kBodyTextSize), ColorRole::text, dim, this);
  title_->setObjectName(QStringLiteral("settingsRowTitle"));
  // The stretch hands the spare width to the title, which keeps the marker at the far end of the
  // line.
  titleRow->addWidget(title_, 1);
  if (spec.deviceScoped) {
    marker_ = new DeviceMarker(dim, this);
    titleRow->addWidget(marker_, 0, Qt::AlignVCenter);
  }
  column->addLayout(titleRow);
  // The theme's muted text stands for the subtitle's lighter shade: it keeps 4.5:1
  // against the page, which a faded body colour would not.
  subtitle_ = new FadedLabel(spec.subtitle, sizedRole(rowRoles().bodySmall, kSmallTextSize), ColorRole::muted,
                             enabled_ ? 1.0 : kRowSubtitleDisabledOpacity, this);
  subtitle_->setObjectName(QStringLiteral("settingsRowSubtitle"));
  // An empty subtitle is hidden so that it takes no height. This is settled once: text set later
  // through subtitleLabel() stays hidden on a row built without a subtitle, unless the caller
  // shows the label too.
  subtitle_->setVisible(!spec.subtitle.isEmpty());
  // A long subtitle wraps in full: a cut-off line would read as a fault.
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  if (spec.trailing) {
    trailing_ = spec.trailing;
    // Makes the row the owner, so the trailing widget is destroyed with it and must not be shared
    // between rows.
    trailing_->setParent(this);
    row->addWidget(trailing_, 0, Qt::AlignVCenter);
  }
  // Cursor and focus policy follow tappable() at this moment. It reads enabled_ and onTap_, both
  // already set by the initialiser list. A row with nothing to run stays out of the tab order.
  if (tappable()) setCursor(Qt::PointingHandCursor);
  setFocusPolicy(tappable() ? Qt::StrongFocus : Qt::NoFocus);
}

void SettingsBaseRow::applyTheme(const ThemeData& theme) {
  hover_ = theme.textColor;
  hover_.setAlphaF(kHoverOpacity);
  update();
}

void SettingsBaseRow::mouseReleaseEvent(QMouseEvent* event) {
  // The tap counts on release and only inside the row, so dragging off before letting go cancels
  // it. Releases that do not qualify go on to the base class.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tappable()) {
    // The callback may lead to this row being deleted, for instance when a tile renders again and
    // replaces it. The local copy keeps the running closure alive even if onTap_ is destroyed, and
    // no member is touched after the call.
    auto tap = onTap_;
    tap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// Gives the keyboard the same effect as a click, with the same local copy of the callback. Other
// keys, and all keys on a row that cannot be tapped, go to the base class.
void SettingsBaseRow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && tappable()) {
    auto tap = onTap_;
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsBaseRow::paintEvent(QPaintEvent*) {
  // The tint tells the user that the row reacts, so a disabled row or one without a callback shows
  // none even under the pointer.
  if (!hovered_ || !tappable()) return;
  QPainter p(this);
  p.fillRect(rect(), hover_);
}

void SettingsBaseRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SettingsBaseRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Two paths lead to onChanged: a tap on the row and a click on the switch itself. The switch is
// made without a parent and handed over through the spec; the returned row has no parent either,
// so the caller has to place it.
SettingsBaseRow* makeSettingsSwitchRow(Glyph icon, const QString& title, const QString& subtitle, bool value,
                                       bool enabled, bool deviceScoped, std::function<void(bool)> onChanged) {
  auto* toggle = new AppSwitch;
  toggle->setObjectName(QStringLiteral("settingsRowSwitch"));
  toggle->setCheckable(true);
  toggle->setChecked(value);
  toggle->setEnabled(enabled);
  std::function<void()> tap;
  // The row path reports the opposite of the value given at construction and does not move the
  // switch. With value true each tap asks for false, so the caller has to build a new row once the
  // setting has changed.
  if (enabled && onChanged) tap = [onChanged, value] { onChanged(!value); };
  auto* row = new SettingsBaseRow({.icon = icon,
                                   .title = title,
                                   .subtitle = subtitle,
                                   .enabled = enabled,
                                   .onTap = tap,
                                   .trailing = toggle,
                                   .deviceScoped = deviceScoped});
  // The clicked signal, unlike toggled, is not sent by setChecked, so setting the state from code
  // does not come back as a user change. The switch has already flipped, hence the new state is
  // passed on as it is.
  QObject::connect(toggle, &QAbstractButton::clicked, row, [onChanged, enabled](bool checked) {
    if (enabled && onChanged) onChanged(checked);
  });
  return row;
}

// Also null when the row has no trailing widget or carries another kind, such as the chevron.
AppSwitch* settingsRowSwitch(const SettingsBaseRow* row) {
  return row ? dynamic_cast<AppSwitch*>(row->trailingWidget()) : nullptr;
}

SettingsBaseRow* makeSettingsActionRow(Glyph icon, const QString& title, const QString& subtitle, bool enabled,
                                       std::function<void()> onTap, QWidget* trailing) {
  // The default chevron fades with the enabled flag. A trailing widget given by the caller is used
  // as it is, so its look when disabled is the caller's concern.
  if (!trailing) {
    auto* chevron = new FadedGlyph(Glyph::chevronRight, ColorRole::text, kChevronSize,
                                   enabled ? kChevronOpacity : kChevronDisabledOpacity);
    chevron->setObjectName(QStringLiteral("settingsRowChevron"));
    trailing = chevron;
  }
  return new SettingsBaseRow(
      {.icon = icon, .title = title, .subtitle = subtitle, .enabled = enabled, .onTap = std::move(onTap), .trailing = trailing});
}

// --- Slider row ---

SettingsSliderRow::SettingsSliderRow(Glyph icon, const QString& title, double value, bool enabled,
                                     std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), enabled_(enabled) {
  setObjectName(QStringLiteral("settingsSliderRow"));
  const double dim = enabled ? 1.0 : kRowDisabledOpacity;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH, kRowPaddingV);
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->setSpacing(kRowIconGap);
  icon_ = new FadedGlyph(icon, ColorRole::text, kRowIconSize, kRowIconOpacity * dim, this);
  line->addWidget(icon_);
  title_ = new FadedLabel(title, sizedRole(rowRoles().titleSmall, kBodyTextSize), ColorRole::text, dim, this);
  line->addWidget(title_, 1);
  TextStyle mono = AppTheme::jetBrainsMono9();
  mono.size = kSmallTextSize;
  percent_ = new FadedLabel(settingsPercentText(value), mono, ColorRole::muted, dim, this);
  percent_->setObjectName(QStringLiteral("settingsSliderPercent"));
  percent_->setWordWrap(false);
  line->addWidget(percent_);
  column->addLayout(line);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("settingsSlider"));
  // The slider works in whole steps from 0 to 10, and callers deal in fractions from 0 to 1. The
  // page step of 1 makes a page key or a click in the groove move one division.
  slider_->setRange(0, kSliderDivisions);
  slider_->setPageStep(1);
  // Set before the signal is connected, so building the row does not report a change. A value
  // between divisions goes to the nearest one: 0.66 gives 6.6 and lands on step 7, while the label
  // shows 66% until the slider moves. QSlider clamps values outside the range.
  slider_->setValue(static_cast<int>(std::lround(value * kSliderDivisions)));
  // The callback alone decides whether the slider can be moved; the enabled flag only sets how
  // faded the icon and texts are.
  slider_->setEnabled(static_cast<bool>(onChanged));
  slider_->setContentsMargins(kTextColumnIndent - kRowPaddingH, 0, 0, 0);
  column->addWidget(slider_);
  if (onChanged) {
    // Step 7 becomes 0.7, and the label and tooltip read 70% before the callback runs. The signal
    // also fires for keyboard moves and for setValue called from code.
    connect(slider_, &QSlider::valueChanged, this, [this, onChanged](int step) {
      const double v = static_cast<double>(step) / kSliderDivisions;
      percent_->setText(settingsPercentText(v));
      slider_->setToolTip(settingsPercentText(v));
      onChanged(v);
    });
  }
  slider_->setToolTip(settingsPercentText(value));
}

QString SettingsSliderRow::percentText() const { return percent_->text(); }

// Only the slider is coloured here, since the icon and the labels each have an applyTheme of their
// own.
void SettingsSliderRow::applyTheme(const ThemeData& theme) {
  QPalette pal = slider_->palette();
  pal.setColor(QPalette::Highlight, theme.colors.primary);
  pal.setColor(QPalette::Button, theme.colors.primary);
  slider_->setPalette(pal);
}

// --- Group and header ---

SettingsGroup::SettingsGroup(std::vector<QWidget*> children, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsGroup"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  // A divider goes in front of each child but the first: three rows get two dividers, and one row
  // or an empty list gets none.
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) {
      auto* divider = new QWidget(this);
      divider->setObjectName(QStringLiteral("settingsGroupDivider"));
      divider->setFixedHeight(1);
      // The divider is a bare widget that shows by filling itself with its palette's window
      // colour, which applyTheme sets. Without the automatic fill the line would not be drawn.
      divider->setAutoFillBackground(true);
      auto* indent = new QHBoxLayout;
      indent->setContentsMargins(kTextColumnIndent, 0, 0, 0);
      indent->addWidget(divider);
      column->addLayout(indent);
      dividers_.push_back(divider);
    }
    // The group takes ownership of the rows here. Each pointer must be non-null, as it is used
    // without a check.
    children[i]->setParent(this);
    column->addWidget(children[i]);
  }
}

void SettingsGroup::applyTheme(const ThemeData& theme) {
  // A theme may leave the card colour unset; the surface colour then fills in. AccountCard follows
  // the same rule, so both kinds of card match.
  fill_ = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
  border_ = theme.divider.color;
  for (QWidget* d : dividers_) {
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, theme.divider.color);
    d->setPalette(pal);
  }
  update();
}

void SettingsGroup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHairlineBox(p, rect(), border_, fill_, kGroupRadius);
}

SettingsSectionHeader::SettingsSectionHeader(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsSectionHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowPaddingH, 16, kRowPaddingH, 6);
  TextStyle style = sizedRole(rowRoles().labelSmall, kLabelSmallSize, true);
  // The capitals are stored in the label, so text() returns "PRIVACY" for a header built with
  // "Privacy".
  label_ = new ThemedLabel(title.toUpper(), style, ColorRole::muted, this);
  // The spacing is added to a copy of the label's current font, which keeps the size and weight
  // already in it. The label therefore has to exist first.
  QFont f = label_->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  label_->setFont(f);
  row->addWidget(label_);
}

QString SettingsSectionHeader::text() const { return label_->text(); }

// --- Accent swatch ---

AccentSwatch::AccentSwatch(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setObjectName(QStringLiteral("settingsAccentSwatch"));
  setFixedSize(kAccentSwatchSize, kAccentSwatchSize);
}

void AccentSwatch::applyTheme(const ThemeData& theme) {
  outline_ = theme.divider.color;
  update();
}

void AccentSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Until a theme has been applied the outline is invalid, and the palette's mid tone takes its
  // place.
  p.setPen(QPen(outline_.isValid() ? outline_ : palette().color(QPalette::Mid), 1));
  p.setBrush(color_);
  // A one-pixel pen is centred on its path. Insetting by half a pixel runs the path from 0.5 to
  // 23.5 in the 24-pixel box, so the stroke fills 0 to 24 and is not clipped at the edges.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- Link row ---

namespace {

QToolButton* linkButton(SettingsSymbol symbol, const char* name, const QString& tip, bool enabled, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setFixedSize(kLinkButtonSize, kLinkButtonSize);
  b->setEnabled(enabled);
  // The symbol is a child widget and not a button icon, which lets it take its colour from the
  // theme like other glyphs. Its opacity is fixed here from the enabled flag.
  auto* glyphView = new FadedGlyph(Glyph::none, ColorRole::text, 18, enabled ? kRowIconOpacity : kRowSubtitleDisabledOpacity,
                                   b, symbol);
  // Lets the pointer reach the button beneath, which the symbol partly covers.
  glyphView->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the symbol: (30 - 18) / 2 leaves 6 pixels on each side.
  glyphView->move((kLinkButtonSize - 18) / 2, (kLinkButtonSize - 18) / 2);
  return b;
}

// Returns the box without a parent and hands back both buttons through the reference arguments.
// Both are created even when disabled, so code that looks for them later finds them.
QWidget* linkButtons(bool enabled, QToolButton*& open, QToolButton*& copy, const QString& openTip, const QString& copyTip) {
  auto* box = new QWidget;
  auto* row = edgeRow(box, 2);
  open = linkButton(SettingsSymbol::openInNew, kSettingsLinkOpenName, openTip, enabled, box);
  copy = linkButton(SettingsSymbol::copy, kSettingsLinkCopyName, copyTip, enabled, box);
  row->addWidget(open);
  row->addWidget(copy);
  return box;
}

// Uses the built-in English text when no provider scope is found for the widget, as can happen for
// a tile made without a parent.
QString scopedText(const QWidget* w, const char* key, const char* fallback) {
  ProviderContainer* c = ProviderScope::of(w);
  return c ? dlString(*c, QString::fromLatin1(key), QString::fromUtf8(fallback)) : QString::fromUtf8(fallback);
}

}  // namespace

ExternalLinkTile::ExternalLinkTile(Glyph icon, const QString& title, std::optional<QUrl> url,
                                   const QString& unavailableText, QWidget* parent)
    : SettingsBaseRow(
          [&] {
            // This lambda runs before the tile's own members exist. It therefore reads the url
            // parameter, which is moved into url_ only after the base is built, and keeps the
            // buttons in locals. Capturing this is fine because onTap is merely stored here and
            // runs later.
            QToolButton* open = nullptr;
            QToolButton* copy = nullptr;
            Spec spec{.icon = icon,
                      .title = title,
                      .subtitle = url ? url->toString() : unavailableText,
                      .enabled = true,
                      .onTap = url ? std::function<void()>([this] { _open(); }) : std::function<void()>(),
                      .trailing = linkButtons(url.has_value(), open, copy, QStringLiteral("Open link"),
                                              QStringLiteral("Copy link"))};
            return spec;
          }(),
          parent),
      url_(std::move(url)) {
  // The lambda's locals are gone, so the buttons are found again by object name. Renaming either
  // constant on one side only would leave a null pointer that the next lines use.
  open_ = trailingWidget()->findChild<QToolButton*>(QString::fromLatin1(kSettingsLinkOpenName));
  copy_ = trailingWidget()->findChild<QToolButton*>(QString::fromLatin1(kSettingsLinkCopyName));
  // The base row now exists and can be used to look for a scope, so the plain English tips passed
  // above give way to translated ones where a scope is found.
  open_->setToolTip(scopedText(this, "settingsOpenLink", "Open link"));
  copy_->setToolTip(scopedText(this, "settingsCopyLink", "Copy link"));
  if (url_) {
    TextStyle mono = AppTheme::jetBrainsMono9();
    mono.size = kSmallTextSize;
    subtitleLabel()->setTextStyle(mono);
    subtitleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(open_, &QAbstractButton::clicked, this, [this] { _open(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { _copy(); });
  } else {
    // Without a link: the title faded, the icon and the second line fainter still.
    titleLabel()->setOpacity(kRowDisabledOpacity);
    // setOpacity only stores the number: the glyph uses it at its next paint, the labels at their
    // next applyTheme.
    iconView()->setOpacity(kRowSubtitleDisabledOpacity);
    subtitleLabel()->setOpacity(kRowSubtitleDisabledOpacity);
  }
}

void ExternalLinkTile::_open() {
  // Covers direct calls; neither the row tap nor the button leads here when the tile has no link.
  if (!url_) return;
  ProviderContainer* c = ProviderScope::of(this);
  // Without a scope the launcher stays null, and the helper below is handed that null pointer.
  std::shared_ptr<UrlLauncher> launcher = c ? c->read(urlLauncherProvider) : nullptr;
  (void)openLinkOrOfferCopy(this, launcher.get(), url_->toString());
}

void ExternalLinkTile::_copy() {
  if (!url_) return;
  if (QClipboard* board = QGuiApplication::clipboard()) board->setText(url_->toString());
  showSettingsSnack(this, scopedText(this, "settingsLinkCopiedToClipboard", "Link copied to clipboard"));
}

// --- Narration tiles ---

NarrationVoiceTile::NarrationVoiceTile(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("settingsNarrationVoiceTile"));
  layout_ = edgeColumn(this);
  // Comes last because render adds the row to layout_, which has to be set before the tile is tied
  // to its providers.
  bindScope();
}

void NarrationVoiceTile::render(Consumer& c) {
  const std::optional<QString> pack = c.watch(narrationPackIdProvider).packId;
  // A missing pack id and an empty one both count as nothing selected.
  const QString subtitle = pack && !pack->isEmpty() ? *pack : rowText(c, "settingsNarrationVoiceNotSelected", "Not selected");
  // The tap happens later, so the tile is held through a QPointer that turns null if it is
  // destroyed. The raw container pointer is used only after that check.
  QPointer<NarrationVoiceTile> self(this);
  ProviderContainer* container = &c.container();
  auto* next = makeSettingsActionRow(Glyph::speaker, rowText(c, "settingsNarrationVoiceTitle", "Narration voice"), subtitle, true,
                                     [self, container] {
                                       if (self) spawn(pickNarrationVoice(self, *container), "settings voice picker");
                                     });
  // Deleting a widget also takes it out of its layout, so only the new row remains. On the first
  // render row_ is null and the delete does nothing.
  delete row_;
  row_ = next;
  layout_->addWidget(row_);
}

NarrationTestTile::NarrationTestTile(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("settingsNarrationTestTile"));
  layout_ = edgeColumn(this);
  bindScope();
}

void NarrationTestTile::render(Consumer& c) {
  // The pack id below is watched for its changes alone; its value is first used in _tap.
  const NarrationState& state = c.watch(narrationProvider);
  (void)c.watch(narrationPackIdProvider);
  // Kept so that _tap does what the row currently shows: stop when it reads as stop, speak
  // otherwise.
  active_ = state.activeTarget.has_value();
  const bool failed = state.lastError && !state.lastError->isEmpty();
  const QString subtitle =
      failed ? *state.lastError : rowText(c, "settingsNarrationTestSubtitle", "Speaks a sample on the focused machine");
  // Capturing plain this is enough here, because the row becomes a child of this tile and is
  // destroyed with it.
  auto* next = makeSettingsActionRow(active_ ? Glyph::stopSquare : Glyph::send,
                                     active_ ? rowText(c, "settingsNarrationStop", "Stop narration")
                                             : rowText(c, "settingsNarrationTest", "Test narration voice"),
                                     subtitle, true, [this] { _tap(); });
  // The role goes on the new row's subtitle after it is built, so an error turns only that line to
  // the error colour. The next render without an error starts from a fresh row in the usual
  // colour.
  if (failed) next->subtitleLabel()->setRole(ColorRole::error);
  delete row_;
  row_ = next;
  layout_->addWidget(row_);
}

void NarrationTestTile::_tap() {
  Consumer* consumer = this->consumer();
  if (!consumer) return;
  ProviderContainer& c = consumer->container();
  NarrationNotifier& narration = c.read(narrationProvider);
  // Stopping is handled before the checks below, so it works even when no voice is picked and no
  // machine is available.
  if (active_) {
    spawn(narration.stop(), "settings narration stop");
    return;
  }
  std::optional<QString> pack = c.state(narrationPackIdProvider).packId;
  // Only a missing id triggers the load. An empty id counts as known and goes straight to the
  // message.
  if (!pack) pack = c.read(narrationPackIdProvider).ensureLoaded();
  if (!pack || pack->isEmpty()) {
    showSettingsSnack(this, dlString(c, QStringLiteral("settingsNarrationPickFirst"), QStringLiteral("Pick a narration voice first")));
    return;
  }
  const ViewportFocus focus = c.state(currentViewportFocusProvider);
  // The pane's screen goes with its tab when Settings is shown, and with it the
  // viewport focus: the machine the session still follows is the open pane's.
  std::optional<QString> connection = focus.connectionId;
  if (!connection) connection = c.read(terminalPollingSessionPortProvider)->sessionState().connectionId;
  // The same machine the pane's own narration would speak from.
  const std::optional<QString> node = narrationNode(c, connection);
  // Without a machine there is nowhere to speak, so the tap ends with a hint.
  if (!node) {
    showSettingsSnack(this, dlString(c, QStringLiteral("settingsNarrationOpenTerminal"),
                                     QStringLiteral("Open a terminal first so I have a machine")));
    return;
  }
  // The arguments hold their own copies and are moved into the call, so the spawned work does not
  // lean on this function's locals.
  NarrationSpeakArgs args;
  args.connectionId = connection;
  args.node = *node;
  args.packId = *pack;
  args.target = QString::fromLatin1(kTarget);
  args.text = QString::fromLatin1(kSampleText);
  spawn(narration.speak(std::move(args)), "settings narration test");
}

// --- Account card ---

AccountCard::AccountCard(QWidget* parent) : ScopedView(parent) {
  setObjectName(QString::fromLatin1(kSettingsAccountCardName));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowPaddingH, 12, kRowPaddingH - 4, 12);
  row->setSpacing(kRowIconGap);
  avatar_ = new FadedGlyph(Glyph::person, ColorRole::primary, kAvatarSize, 1.0, this);
  row->addWidget(avatar_);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  first_ = new ThemedLabel(QString(), sizedRole(rowRoles().titleMedium, kTitleTextSize, true), ColorRole::text, this);
  first_->setObjectName(QStringLiteral("settingsAccountFirstLine"));
  first_->setElided(true);
  second_ = new ThemedLabel(QString(), sizedRole(rowRoles().bodySmall, kSmallTextSize), ColorRole::muted, this);
  second_->setObjectName(QStringLiteral("settingsAccountSecondLine"));
  second_->setElided(true);
  column->addWidget(first_);
  column->addWidget(second_);
  row->addLayout(column, 1);
  auto* chevron = new FadedGlyph(Glyph::chevronRight, ColorRole::text, kChevronSize, kChevronOpacity, this);
  row->addWidget(chevron);
  // render writes to the avatar and both labels, so they have to exist before this call.
  bindScope();
}

QString AccountCard::firstLine() const { return first_->text(); }
// isHidden tests the card's own choice to hide the line. isVisible would also be false while the
// whole card is off screen and would wrongly give an empty text then.
QString AccountCard::secondLine() const { return second_->isHidden() ? QString() : second_->text(); }

void AccountCard::render(Consumer& c) {
  const AuthState& state = c.watch(authProvider);
  const bool signedIn = state.status == AuthStatus::authenticated;
  // Only the authenticated status counts as signed in; a session still being restored shows the
  // signed-out symbol and the second line as well.
  avatar_->setGlyph(signedIn ? Glyph::person : Glyph::personOff);
  QString first;
  switch (state.status) {
    case AuthStatus::restoring: first = rowText(c, "accountStatusRestoringSession", "Restoring session…"); break;
    case AuthStatus::unauthenticated: first = rowText(c, "accountStatusSignInForHub", "Sign in"); break;
    case AuthStatus::signingIn: first = rowText(c, "accountStatusSigningIn", "Signing in…"); break;
    case AuthStatus::authenticated:
      // An account with a missing or empty name shows the general signed-in text, so the first
      // line is not left blank.
      first = state.username && !state.username->isEmpty() ? *state.username : rowText(c, "accountStatusSignedIn", "Signed in");
      break;
    case AuthStatus::revoked: first = rowText(c, "accountStatusSessionExpired", "Session expired"); break;
    case AuthStatus::accountRequired: first = rowText(c, "accountStatusAccountRequired", "Account required"); break;
  }
  first_->setText(first);
  second_->setText(signedIn ? QString() : rowText(c, "accountStatusSignInForHub", "Sign in for account-mode hub access"));
  second_->setHidden(signedIn);
  // Watching the theme brings render back when it changes. The card has no applyTheme, so this is
  // where the colours for paintEvent are refreshed.
  const ThemeData& theme = c.watch(appThemeProvider);
  fill_ = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
  border_ = theme.divider.color;
}

void AccountCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  Consumer* c = consumer();
  if (!c) return;
  // The page comes from the registry, and an entry that was not filled leaves the tap without
  // effect. The maker is called with no focus key, so no particular setting is singled out.
  const SettingsPageMaker make = c->read(settingsPagesProvider).account;
  if (make) _pushSettings(this, make(std::nullopt), QStringLiteral("account"));
}

void AccountCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintHairlineBox(p, rect(), border_, fill_, kGroupRadius);
}

}  // namespace wendrake
