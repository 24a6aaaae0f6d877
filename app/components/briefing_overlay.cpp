/*
 * Sizes and paints a briefing as a bubble with a tail and passes a tap on to a callback.
 * heightForWidth and paintEvent walk the same vertical stack (tail, padding, status row, headline,
 * optional body) and wrap with the same fonts, widths and line limit. A gap, font or limit changed
 * in one must therefore change in the other, or text is cut off or space is left over. Both take
 * their strings from the static text functions, and setView swaps the view and asks for a new
 * layout and a repaint.
 */
#include "app/components/briefing_overlay.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include "app/components/glyph.h"
#include "app/models/agent_registry.h"

namespace wendrake {

namespace {

constexpr double kBubbleTailWidth = 18;
constexpr double kBubbleTailHeight = 9;
constexpr double kBubbleTailInset = 26;
constexpr double kBubbleCardRadius = 6;
constexpr double kBubblePadding = 12;
constexpr double kBubbleIconSize = 13;
constexpr double kBubbleCloseSize = 14;
constexpr double kBubbleStatusSize = 10.5;
constexpr double kBubbleHeadlineSize = 18;
constexpr double kBubbleBodySize = 13;
constexpr double kBubbleShadow = 6;

// Pixel sizes are whole numbers in Qt, so the size is rounded: 10.5 becomes 11. The floor of 1 is
// there because setPixelSize needs a value above zero.
QFont bubbleSized(const QFont& base, double px, int weight) {
  QFont f = base;
  f.setPixelSize(std::max(1, int(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Greedy word wrap into at most `maxLines` lines; the last one cut with an ellipsis.
QStringList bubbleWrapLines(const QString& text, const QFontMetricsF& fm, double width, int maxLines) {
  QStringList lines;
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString current;
  int i = 0;
  for (; i < words.size(); ++i) {
    const QString candidate = current.isEmpty() ? words[i] : current + QLatin1Char(' ') + words[i];
    // A word that opens a line is taken even when it is wider than the line. Otherwise an empty
    // line would be pushed in front of it.
    if (current.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
      current = candidate;
      continue;
    }
    lines << current;
    current = words[i];
    // With one line left, all remaining words are joined into it and the ellipsis cut below trims
    // them. With two lines and room for two words in each, "a b c d e" gives "a b" and then "c d
    // e", which is elided to fit.
    if (lines.size() == maxLines - 1) {
      current = words.mid(i).join(QLatin1Char(' '));
      i = int(words.size());
      break;
    }
  }
  if (!current.isEmpty()) lines << current;
  if (!lines.isEmpty()) lines.back() = fm.elidedText(lines.back(), Qt::ElideRight, width);
  return lines;
}

// Separators turn into blanks first, so that the second pass can fold them together with the
// blanks around them: "core / main_view.ts" becomes "core main view ts". Line breaks and tabs
// become single blanks too.
QString bubbleCleaned(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[_./]+"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QString out = text;
  out.replace(separators, QStringLiteral(" "));
  out.replace(blanks, QStringLiteral(" "));
  return out.trimmed();
}

}  // namespace

// The match is exact and in lower case, so "idle" and any other word get the grey.
QColor briefingStatusColour(const QString& status) {
  if (status == QLatin1String("running")) return QColor::fromRgba(0xFF3B82F6);
  if (status == QLatin1String("success")) return QColor::fromRgba(0xFF22C55E);
  if (status == QLatin1String("error")) return QColor::fromRgba(0xFFEF4444);
  if (status == QLatin1String("waiting")) return QColor::fromRgba(kBriefingAmber);
  return QColor::fromRgba(0xFF77807F);
}

// Being outdated outweighs the status: an old "error" shows amber, not red.
QColor briefingAccent(const BriefingView& view) {
  return view.freshness == BriefingFreshness::outdated ? QColor::fromRgba(kBriefingAmber)
                                                       : briefingStatusColour(view.status);
}

Glyph briefingAdapterGlyph(const QString& adapter) {
  // The iterator and the name reference below point into these tables, so the handle is held until
  // the function returns.
  const auto tables = AgentRegistry::tables();
  auto it = tables->briefingIcons.constFind(adapter);
  // The "bash" special case applies only when the registry has no entry for it. A listed adapter
  // goes by its icon name, and a name not matched below ends at the computer glyph.
  if (it == tables->briefingIcons.cend()) return adapter == QLatin1String("bash") ? Glyph::terminal : Glyph::computer;
  const QString& name = it.value();
  if (name == QLatin1String("auto_awesome")) return Glyph::autoAwesome;
  if (name == QLatin1String("code")) return Glyph::code;
  if (name == QLatin1String("smart_toy")) return Glyph::smartToy;
  if (name == QLatin1String("terminal")) return Glyph::terminal;
  return Glyph::computer;
}

BriefingOverlay::BriefingOverlay(BriefingView view, std::function<void()> onTap, QWidget* parent)
    : WorkListWidget(parent), view_(std::move(view)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("briefing-overlay"));
  setCursor(Qt::PointingHandCursor);
  setMaximumWidth(kBriefingOverlayMaxWidth);
}

// Null gives false before anything is resolved. An outdated or empty briefing does not qualify
// either, whatever its status.
bool BriefingOverlay::shouldAutoShowBriefing(const PaneStateProjection* projection) {
  if (!projection) return false;
  const BriefingView view = BriefingView::resolve(projection);
  return view.freshness == BriefingFreshness::fresh && view.status != QLatin1String("idle");
}

QString BriefingOverlay::_headlineTitle(const BriefingView& view) {
  // The adapter stands in only when there is no title at all; a title that is present but blank
  // ends as "Briefing". "fix_login/flow for.mobile" is cleaned to five words and cut to "fix login
  // flow for".
  const QString text = bubbleCleaned(view.title.value_or(view.adapter));
  if (text.isEmpty()) return QStringLiteral("Briefing");
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 4).join(QLatin1Char(' '));
}

// For an outdated view the word OUTDATED replaces the status, so the last known status does not
// appear in the line.
QString BriefingOverlay::statusLine(const BriefingView& view) {
  const QString age = briefingTimeAgo(view.updatedAt);
  if (view.freshness == BriefingFreshness::outdated) return QStringLiteral("OUTDATED \u00B7 ") + age;
  return view.status.toUpper() + QStringLiteral(" \u00B7 ") + age;
}

QString BriefingOverlay::bodyText(const BriefingView& view) {
  // The headline is used only when no summary is present. An empty result is allowed:
  // heightForWidth and paintEvent then both leave out the body and its gap.
  return oneSentenceSummary(view.summary ? view.summary : view.headline);
}

void BriefingOverlay::setView(BriefingView view) {
  // An equal view costs neither a layout pass nor a repaint. For a different one updateGeometry is
  // needed as well as update, because the height follows from the wrapped text.
  if (view == view_) return;
  view_ = std::move(view);
  updateGeometry();
  update();
}

QSize BriefingOverlay::sizeHint() const { return {kBriefingOverlayMaxWidth, heightForWidth(kBriefingOverlayMaxWidth)}; }

int BriefingOverlay::heightForWidth(int width) const {
  // This is the width of the inner rectangle in paintEvent: 460 less 24 of padding and 12 of
  // shadow margin leaves 424. The floor of 1 keeps the wrapping width positive in a very narrow
  // widget.
  const double inner = std::max(1.0, width - 2 * kBubblePadding - 2 * kBubbleShadow);
  const QFontMetricsF status(bubbleSized(font(), kBubbleStatusSize, 800));
  const QFontMetricsF headline(bubbleSized(font(), kBubbleHeadlineSize, 800));
  const QFontMetricsF body(bubbleSized(font(), kBubbleBodySize, 600));
  double h = kBubbleTailHeight + kBubblePadding + std::max(kBubbleCloseSize, status.height()) + 6;
  h += headline.height() * bubbleWrapLines(_headlineTitle(view_), headline, inner, 2).size();
  const QString text = bodyText(view_);
  if (!text.isEmpty()) h += 4 + body.height() * bubbleWrapLines(text, body, inner, 2).size();
  // Rounded up, so that fractional font heights do not cost the last line its bottom pixel row.
  return int(std::ceil(h + kBubblePadding + kBubbleShadow));
}

void BriefingOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData& t = theme();
  const QColor accent = briefingAccent(view_);
  const QColor edge = withOpacity(accent, 0.55);
  const QColor fill = withOpacity(t.isDark() ? QColor(0x1C, 0x1D, 0x22) : QColor(0xFB, 0xFB, 0xF8), 0.94);
  // The card leaves the tail's height free above it and the shadow margin free at the sides and
  // below, since a widget cannot paint outside its own rectangle.
  const QRectF card(kBubbleShadow, kBubbleTailHeight, width() - 2 * kBubbleShadow, height() - kBubbleTailHeight - kBubbleShadow);
  // A soft shadow under the card.
  for (int i = 3; i >= 1; --i) {
    // Three faint layers overlap and so darken towards the card. The shift of 2 moves them down:
    // the widest reaches 1 above the card and 5 below it, which stays within the margin of 6.
    QPainterPath shade;
    shade.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), kBubbleCardRadius + i, kBubbleCardRadius + i);
    p.fillPath(shade, QColor(0, 0, 0, 14));
  }
  QPainterPath body;
  // The half pixel inset puts the one pixel outline on pixel centres, so that antialiasing does
  // not smear it over two rows.
  body.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kBubbleCardRadius, kBubbleCardRadius);
  p.fillPath(body, fill);
  p.setPen(QPen(edge, 1));
  p.drawPath(body);
  // The tail: filled in the card's colour, its two slanted edges stroked, the base open.
  const double left = card.left() + kBubbleTailInset;
  QPolygonF tail;
  // The feet reach one pixel into the card, and the tail is filled after the outline is drawn, so
  // the fill covers the card's top edge between them. The feet stand at x 32 and 50, with the tip
  // at 41.
  tail << QPointF(left, kBubbleTailHeight + 1) << QPointF(left + kBubbleTailWidth / 2, 0) << QPointF(left + kBubbleTailWidth, kBubbleTailHeight + 1);
  QPainterPath tailPath;
  tailPath.addPolygon(tail);
  p.fillPath(tailPath, fill);
  QPen edgePen(edge, 1);
  edgePen.setCapStyle(Qt::RoundCap);
  p.setPen(edgePen);
  p.drawLine(tail[0], tail[1]);
  p.drawLine(tail[1], tail[2]);

  const QRectF inner = card.adjusted(kBubblePadding, kBubblePadding, -kBubblePadding, -kBubblePadding);
  const QFont statusFont = bubbleSized(font(), kBubbleStatusSize, 800);
  const QFontMetricsF statusFm(statusFont);
  const double rowH = std::max(kBubbleCloseSize, statusFm.height());
  paintGlyph(p, briefingAdapterGlyph(view_.adapter), accent,
             QRectF(inner.left(), inner.top() + (rowH - kBubbleIconSize) / 2, kBubbleIconSize, kBubbleIconSize));
  paintGlyph(p, Glyph::close, withOpacity(t.colors.onSurface, 0.6),
             QRectF(inner.right() - kBubbleCloseSize, inner.top() + (rowH - kBubbleCloseSize) / 2, kBubbleCloseSize, kBubbleCloseSize));
  p.setFont(statusFont);
  p.setPen(accent);
  // The width gives up the icon, the close glyph and a gap of 6 beside each: 424 less 13, 12 and
  // 14 leaves 385.
  const QRectF statusBox(inner.left() + kBubbleIconSize + 6, inner.top(), inner.width() - kBubbleIconSize - 12 - kBubbleCloseSize, rowH);
  p.drawText(statusBox, Qt::AlignLeft | Qt::AlignVCenter,
             statusFm.elidedText(statusLine(view_), Qt::ElideRight, statusBox.width()));
  // From here y runs down the text exactly as heightForWidth adds it up.
  double y = inner.top() + rowH + 6;
  const QFont headFont = bubbleSized(font(), kBubbleHeadlineSize, 800);
  const QFontMetricsF headFm(headFont);
  p.setFont(headFont);
  p.setPen(t.textColor);
  for (const QString& line : bubbleWrapLines(_headlineTitle(view_), headFm, inner.width(), 2)) {
    p.drawText(QRectF(inner.left(), y, inner.width(), headFm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += headFm.height();
  }
  const QString text = bodyText(view_);
  if (text.isEmpty()) return;
  y += 4;
  const QFont bodyFont = bubbleSized(font(), kBubbleBodySize, 600);
  const QFontMetricsF bodyFm(bodyFont);
  p.setFont(bodyFont);
  p.setPen(t.mutedText);
  for (const QString& line : bubbleWrapLines(text, bodyFm, inner.width(), 2)) {
    p.drawText(QRectF(inner.left(), y, inner.width(), bodyFm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += bodyFm.height();
  }
}

// The close glyph has no hit area of its own: a release is handed on with the same callback
// wherever it lands.
void BriefingOverlay::mouseReleaseEvent(QMouseEvent* event) { releaseAsTap(event, onTap_); }

}  // namespace wendrake
