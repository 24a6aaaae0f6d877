/*
 * Turns a pane's text and state projection into a primary line, an optional second line and an
 * emoji, then measures and paints them. paneTitleInputs gathers the data from a container,
 * resolvePaneTitleLines reduces it to plain strings, and the widget takes those through setLines.
 * From there layoutFor is the common source of geometry: heightForWidth and paintEvent both use
 * it, so the height a layout asks for and the painted wrapping agree at the same width.
 */
#include "app/components/pane_title_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/components/text_lines.h"
#include "app/models/pane_state_projection.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_state/pane_titles.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

constexpr double kTitleDefaultFontSize = 14;
constexpr double kTitleSecondaryAlpha = 0.6;

// Prefers the projection's "en" entry, then its own title, then the pane's text. Both slots
// receive the result as their original title.
QString paneUntranslatedTitle(const QString& text, const PaneStateProjection* projection) {
  if (!projection) return text;
  const auto en = projection->titles.constFind(QStringLiteral("en"));
  if (en != projection->titles.constEnd()) return *en;
  return projection->title.value_or(text);
}

QString paneTitleSlotFor(const PaneTitleInputs& in, const LocaleTarget& target, const QString& original,
                const QString& fallback) {
  const PaneStateProjection* projection = in.projection.get();
  TitleSlotInputs slot;
  slot.dialectLanguageOf = in.dialectLanguageOf;
  slot.originalTitle = original;
  slot.fallback = fallback;
  slot.translationApplies = projection != nullptr;
  if (projection) {
    // The raw pointers to the projection and the target are good only during this call: slot is
    // local, and `in` keeps the projection alive until resolveTitleSlot has returned.
    slot.titleForLanguage = [projection](const QString& language) {
      return projection->stableShortTitleForLanguage(language);
    };
  }
  slot.target = &target;
  slot.translate = in.translate;
  return resolveTitleSlot(slot);
}

}  // namespace

PaneTitleInputs paneTitleInputs(ProviderContainer& c, const QString& text, const PaneStateProjection& projection) {
  PaneTitleInputs in;
  in.text = text;
  // Copies the projection, so the inputs do not depend on the lifetime of the caller's object.
  in.projection = std::make_shared<const PaneStateProjection>(projection);
  in.targets = c.read(localeTargetsProvider);
  in.translate = [&c](const QString& text, const LocaleTarget& target) { return dlDynamic(c, target, text, text); };
  in.dialectLanguageOf = [&c](const LocaleTarget& target) -> std::optional<QString> {
    if (!target.contentTranslatable()) return std::nullopt;
    const std::optional<ResolvedDialect> dialect = c.read(dynamicL10nProvider).resolvedDialectFor(target);
    // A dialect with an empty language counts as none, so a caller that gets a value gets a usable
    // language name.
    if (!dialect || dialect->language.isEmpty()) return std::nullopt;
    return dialect->language;
  };
  return in;
}

QString withTitleDisambiguator(const QString& line, const std::optional<QString>& disambiguator) {
  const QString d = disambiguator.value_or(QString()).trimmed();
  if (d.isEmpty()) return line;
  const QString t = line.trimmed();
  if (t == d) return line;
  // The character after the prefix must be a blank: with "api", "api server" stays as it is while
  // "apiserver" becomes "api / apiserver". The size test comes first to keep at() in range. A line
  // that already got its "api / " also passes here, so a second call adds nothing.
  if (t.size() > d.size() && t.startsWith(d) && t.at(d.size()).isSpace()) return line;
  return d + QStringLiteral(" / ") + line;
}

PaneTitleLines resolvePaneTitleLines(const PaneTitleInputs& in) {
  PaneTitleLines out;
  const PaneStateProjection* projection = in.projection.get();
  const QString original = paneUntranslatedTitle(in.text, projection);
  const QString bare = paneTitleSlotFor(in, in.targets.primary, original, in.text);
  out.primary = withTitleDisambiguator(bare, in.disambiguator);
  // Set before the early return below, so a title without a second line still gets its emoji.
  if (projection) out.emoji = projection->titleEmoji.value_or(QString()).trimmed();
  if (!in.showSecondary || !in.targets.secondary || !projection) return out;
  const LocaleTarget& secondaryTarget = *in.targets.secondary;
  const QString secondary = paneTitleSlotFor(in, secondaryTarget, original, original);
  const bool shown = showsSecondaryTitle(secondary, original, out.primary, secondaryTarget.contentTranslatable());
  // Compares with the bare title, not with out.primary: if both slots give "Build" and the
  // disambiguator is "api", the primary reads "api / Build" and would look different from an
  // identical second line.
  if (shown && secondary.trimmed() != bare.trimmed()) out.secondary = secondary;
  return out;
}

struct PaneTitleText::Geometry {
  QStringList primary;
  QStringList secondary;
  qreal textLeft = 0;
  qreal square = 0;
  qreal height = 0;
};

PaneTitleText::PaneTitleText(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Clicks on the title go to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaneTitleText::setLines(const PaneTitleLines& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  // updateGeometry makes the parent layout ask for the size hints again; update repaints even if
  // the size stays the same.
  updateGeometry();
  update();
}

void PaneTitleText::setStyle(const TextStyle& style, const QColor& fallbackColor) {
  style_ = style;
  fallbackColor_ = fallbackColor;
  updateGeometry();
  update();
}

void PaneTitleText::setMaxLines(int maxLines) {
  // Zero or a negative count becomes 1, so the primary text is never wrapped with the 0 that
  // layoutFor passes for the second line.
  maxLines_ = std::max(1, maxLines);
  updateGeometry();
  update();
}

void PaneTitleText::setItalic(bool italic) {
  if (italic == italic_) return;
  italic_ = italic;
  update();
}

double PaneTitleText::fontSize() const { return style_.size.value_or(kTitleDefaultFontSize); }

QFont PaneTitleText::primaryFont() const {
  QFont base = font();
  base.setPointSizeF(kTitleDefaultFontSize);
  QFont f = style_.font(base);
  // The pixel size replaces any point size set before it. QFont refuses sizes below 1, hence the
  // lower bound.
  f.setPixelSize(std::max(1, qRound(fontSize())));
  f.setItalic(italic_);
  return f;
}

QFont PaneTitleText::secondaryFont() const {
  QFont f = primaryFont();
  // At the default 14 this gives 10.92, rounded to 11 pixels. Italics carry over from the primary
  // font, its weight does not.
  f.setPixelSize(std::max(1, qRound(fontSize() * kPaneTitleSecondaryScale)));
  f.setWeight(QFont::Normal);
  return f;
}

PaneTitleText::Geometry PaneTitleText::layoutFor(int width) const {
  Geometry g;
  if (!lines_.emoji.isEmpty()) {
    // At font size 14 the square is 21.7 and the text starts at 27.7.
    g.square = kPaneTitleEmojiSquare * fontSize();
    g.textLeft = g.square + kPaneTitleEmojiGap;
  }
  // A widget narrower than the emoji column still yields a positive wrapping width.
  const qreal textWidth = std::max<qreal>(1, width - g.textLeft);
  g.primary = wrapTextLines(lines_.primary, primaryFont(), textWidth, maxLines_);
  g.height = g.primary.size() * QFontMetricsF(primaryFont()).height();
  if (lines_.secondary) {
    g.secondary = wrapTextLines(*lines_.secondary, secondaryFont(), textWidth, 0);
    g.height += g.secondary.size() * QFontMetricsF(secondaryFont()).height();
  }
  g.height = std::max(g.height, g.square);
  return g;
}

QSize PaneTitleText::sizeHint() const {
  const QFontMetricsF metrics(primaryFont());
  // Both parts are rounded up (28 for the emoji column at size 14, against 27.7 in layoutFor), so
  // the unwrapped primary line fits at the hinted width. The second line does not widen the hint;
  // it wraps.
  const int width = qCeil(metrics.horizontalAdvance(lines_.primary)) +
                    (lines_.emoji.isEmpty() ? 0 : qCeil(kPaneTitleEmojiSquare * fontSize()) + kPaneTitleEmojiGap);
  return {width, heightForWidth(width)};
}

QSize PaneTitleText::minimumSizeHint() const { return {0, qCeil(QFontMetricsF(primaryFont()).height())}; }

int PaneTitleText::heightForWidth(int width) const { return qCeil(layoutFor(width).height); }

void PaneTitleText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Geometry g = layoutFor(width());
  const QColor colour = style_.color.value_or(fallbackColor_);
  if (g.square > 0) {
    QFont emojiFont = font();
    emojiFont.setPixelSize(std::max(1, qRound(kPaneTitleSecondaryScale * g.square)));
    painter.setFont(emojiFont);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, g.square, g.square), Qt::AlignCenter, lines_.emoji);
  }
  const QRectF textRect(g.textLeft, 0, width() - g.textLeft, height());
  painter.setFont(primaryFont());
  painter.setPen(colour);
  // The returned value becomes the top of the second block.
  const qreal used = paintTextLines(painter, g.primary, textRect, Qt::AlignLeft);
  if (!g.secondary.isEmpty()) {
    QColor faint = colour;
    // Scales the colour's own alpha, so a colour at 0.5 gives a second line at 0.3.
    faint.setAlphaF(faint.alphaF() * kTitleSecondaryAlpha);
    painter.setFont(secondaryFont());
    painter.setPen(faint);
    paintTextLines(painter, g.secondary, textRect.adjusted(0, used, 0, 0), Qt::AlignRight);
  }
}

}  // namespace wendrake
