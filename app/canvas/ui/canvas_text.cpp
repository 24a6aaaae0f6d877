/*
 * Turns plain text into lines of glyphs and paints them, wrapped from the top of a rectangle or as
 * one elided line centred in it. Both painters follow one path: replace control characters, wrap
 * or elide, then draw each line at a baseline worked out from ascent and descent. With a usable
 * cache, that preparation and the shaping run only on a miss, and a hit goes from key to glyph
 * runs; otherwise drawText shapes at each paint. Both routes must keep the same text, metrics and
 * baselines, or text would shift when a painter stops qualifying for the cache.
 */
#include "app/canvas/ui/canvas_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

#include "app/canvas/core/card_budget.h"

namespace wendrake {
namespace {

// Control characters of a remote title would draw as boxes; line breaks become spaces.
QString flattened(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    // Replaced one for one, so the length holds and a CR LF pair leaves two spaces.
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  }
  return out;
}

// Centres the glyph box in the line: ascent 12 and descent 4 in a 20 high line at top 100 give 100
// + 2 + 12 = 114. A line lower than the box makes the offset negative, and the glyphs overhang
// both sides equally.
double baselineIn(double ascent, double descent, double top, double lineHeight) {
  return top + (lineHeight - (ascent + descent)) / 2 + ascent;
}

// The lines of `flat` wrapped at `width`, at most `maxLines`, the last elided when
// the text goes on: each as it is drawn.
QStringList wrappedLines(const QFontMetricsF& fm, const QFont& font, const QString& flat, double width, int maxLines) {
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QList<QPair<int, int>> lines;
  bool more = false;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width decides how much text this line takes, and so where the next one starts; it must
    // be set before the next createLine.
    line.setLineWidth(width);
    // The line past the limit is made only to learn that text remains; it is not kept.
    if (lines.size() == maxLines) {
      more = true;
      break;
    }
    lines.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  QStringList out;
  for (int i = 0; i < lines.size(); ++i) {
    const bool last = i == lines.size() - 1;
    // A cut last line takes all the remaining text, since its own wrapped part already fits the
    // width and would get no ellipsis.
    QString piece = last && more ? flat.mid(lines[i].first) : flat.mid(lines[i].first, lines[i].second);
    if (last && more) piece = fm.elidedText(piece.simplified(), Qt::ElideRight, width);
    else piece = piece.trimmed();
    out.append(piece);
  }
  return out;
}

// One drawn line's glyphs as QPainter::drawText would place them, moved so that the
// baseline is at y 0. The line's runs come in the order drawText draws them; the
// layout's own list merges runs by font in hash order, and where two runs' glyph edges
// touch, blending them in another order moves a pixel by one step of colour.
CanvasTextCache::Line shapedLine(const QString& piece, const QFont& font, QPaintDevice* device,
                                 Qt::LayoutDirection direction) {
  QTextLayout layout(piece, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(direction);
  layout.setTextOption(option);
  layout.beginLayout();
  // Without wrapping, one line holds the whole piece, already cut to its width by the caller.
  const QTextLine line = layout.createLine();
  layout.endLayout();
  CanvasTextCache::Line out;
  if (!line.isValid()) return out;
  const double ascent = line.ascent();
  out.runs = line.glyphRuns();
  for (QGlyphRun& run : out.runs) {
    QList<QPointF> at = run.positions();
    // Layout positions count from the line's top, so with an ascent of 12 a glyph on the baseline
    // moves from y 12 to 0.
    for (QPointF& point : at) point.ry() -= ascent;
    run.setPositions(at);
  }
  return out;
}

QString cacheKey(char kind, const QFont& font, const QPainter& painter, const QString& text, double width,
                 int maxLines) {
  // Everything of the font that changes which glyphs go where, as bytes.
  struct Numbers {
    // Doubles come first and the 4-byte fields after them, 32 + 48 bytes with no padding between.
    // Padding bytes would be indeterminate and could make equal inputs miss each other in the
    // cache.
    double pointSize;
    double letterSpacing;
    double wordSpacing;
    double width;
    qint32 pixelSize;
    qint32 weight;
    qint32 style;
    qint32 stretch;
    qint32 letterSpacingType;
    qint32 capitalization;
    qint32 strategy;
    qint32 hinting;
    qint32 dpiX;
    qint32 dpiY;
    qint32 maxLines;
    // The kind fills the low 8 bits: 'T' (0x54), left to right, with kerning alone gives 0x1054.
    qint32 flags;  // kind, direction, kerning, decorations
  };
  static_assert(sizeof(Numbers) % sizeof(QChar) == 0);
  const QPaintDevice* device = painter.device();
  const Numbers n{font.pointSizeF(),
                  font.letterSpacing(),
                  font.wordSpacing(),
                  width,
                  font.pixelSize(),
                  font.weight(),
                  font.style(),
                  font.stretch(),
                  font.letterSpacingType(),
                  font.capitalization(),
                  font.styleStrategy(),
                  font.hintingPreference(),
                  device ? device->logicalDpiX() : 0,
                  device ? device->logicalDpiY() : 0,
                  maxLines,
                  kind | (painter.layoutDirection() << 8) | (font.kerning() << 12) | (font.underline() << 13) |
                      (font.overline() << 14) | (font.strikeOut() << 15)};
  constexpr qsizetype kNumberChars = sizeof(Numbers) / sizeof(QChar);
  const QString families = font.families().join(QChar(0x1e));
  QString k;
  k.reserve(kNumberChars + families.size() + 1 + text.size());
  // The raw bytes need not be valid text; the key serves only for hashing and comparison.
  k.append(reinterpret_cast<const QChar*>(&n), kNumberChars);
  k.append(families);
  // Ends the family list, so that family "A" with text "BC" differs from "AB" with "C".
  k.append(QChar(0x1f));
  k.append(text);
  return k;
}

// Under a scale or rotation, and on a device of more than one pixel per point, Qt
// places the glyphs of drawn text other than those of glyph runs, so shapes are kept
// and reused only for paints at whole size on a device of one pixel per point.
CanvasTextCache* usableCache(const QPainter& painter, CanvasTextCache* cache) {
  // Transform types are ordered by complexity, so this turns away scaling, rotation, shear and
  // projection alike.
  if (!cache || painter.transform().type() > QTransform::TxTranslate) return nullptr;
  const QPaintDevice* device = painter.device();
  return device && device->devicePixelRatioF() == 1.0 ? cache : nullptr;
}

void drawShaped(QPainter& painter, const CanvasTextCache::Line& line, const QPointF& baseline) {
  // Runs carry their own font; only the pen must be set beforehand.
  for (const QGlyphRun& run : line.runs) painter.drawGlyphRun(baseline, run);
}

}  // namespace

const CanvasTextCache::Shaped* CanvasTextCache::find(const QString& key) const {
  const auto hit = entries_.constFind(key);
  // Points into the hash, so it holds only until the next insert or clear.
  return hit == entries_.constEnd() ? nullptr : &*hit;
}

const CanvasTextCache::Shaped& CanvasTextCache::insert(const QString& key, Shaped shaped) {
  // Emptying the table ends every pointer and reference handed out earlier, so a caller must not
  // hold one shape across the insert of another.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  return *entries_.insert(key, std::move(shaped));
}

QString elideCanvasLine(const CardTextMeasure& measure, const QString& text, const TextStyle& style, double width) {
  return QFontMetricsF(measure.font(style)).elidedText(flattened(text), Qt::ElideRight, std::max(0.0, width));
}

double paintCanvasText(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, int maxLines,
                       CanvasTextCache* cache) {
  // The limit must be positive before wrapping: a negative one would never equal the line count,
  // and the text would wrap without end to its last line.
  if (maxLines <= 0 || rect.width() <= 0) return 0;
  const QFont font = measure.font(style);
  const double lineHeight = measure.lineHeight(style);
  cache = usableCache(painter, cache);
  if (cache) {
    // The text goes in as received, so a hit skips the flattening too. The kind keeps these
    // entries from the single-line ones, which also carry a width.
    const QString key = cacheKey('T', font, painter, text, rect.width(), maxLines);
    const CanvasTextCache::Shaped* shaped = cache->find(key);
    if (!shaped) {
      const QFontMetricsF fm(font);
      CanvasTextCache::Shaped fresh;
      fresh.ascent = fm.ascent();
      fresh.descent = fm.descent();
      for (const QString& piece : wrappedLines(fm, font, flattened(text), rect.width(), maxLines)) {
        fresh.lines.append(shapedLine(piece, font, painter.device(), painter.layoutDirection()));
      }
      shaped = &cache->insert(key, std::move(fresh));
    }
    painter.save();
    painter.setPen(colour);
    for (int i = 0; i < shaped->lines.size(); ++i) {
      // Lines step down by the style's line height, and the rectangle's height is not consulted:
      // lines past its bottom are still drawn.
      drawShaped(painter, shaped->lines[i],
                 QPointF(rect.left(), baselineIn(shaped->ascent, shaped->descent, rect.top() + i * lineHeight, lineHeight)));
    }
    painter.restore();
    return shaped->lines.size() * lineHeight;
  }
  const QFontMetricsF fm(font);
  const QStringList lines = wrappedLines(fm, font, flattened(text), rect.width(), maxLines);
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  for (int i = 0; i < lines.size(); ++i) {
    painter.drawText(QPointF(rect.left(), baselineIn(fm.ascent(), fm.descent(), rect.top() + i * lineHeight, lineHeight)),
                     lines[i]);
  }
  painter.restore();
  return lines.size() * lineHeight;
}

double paintCanvasLine(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, Qt::Alignment align,
                       CanvasTextCache* cache) {
  if (rect.width() <= 0) return 0;
  const QFont font = measure.font(style);
  const CanvasTextCache::Shaped* shaped = nullptr;
  QString shown;
  double ascent = 0, descent = 0, width = 0;
  cache = usableCache(painter, cache);
  if (cache) {
    const QString key = cacheKey('L', font, painter, text, rect.width(), 1);
    shaped = cache->find(key);
    if (!shaped) {
      const QFontMetricsF fm(font);
      CanvasTextCache::Shaped fresh;
      fresh.ascent = fm.ascent();
      fresh.descent = fm.descent();
      const QString elided = fm.elidedText(flattened(text), Qt::ElideRight, rect.width());
      // Measured after eliding, so alignment works from what is shown.
      fresh.width = fm.horizontalAdvance(elided);
      fresh.lines.append(shapedLine(elided, font, painter.device(), painter.layoutDirection()));
      shaped = &cache->insert(key, std::move(fresh));
    }
    ascent = shaped->ascent;
    descent = shaped->descent;
    width = shaped->width;
  } else {
    const QFontMetricsF fm(font);
    ascent = fm.ascent();
    descent = fm.descent();
    shown = fm.elidedText(flattened(text), Qt::ElideRight, rect.width());
    width = fm.horizontalAdvance(shown);
  }
  double x = rect.left();
  // For a rectangle from x 10 to 110 and text 40 wide, right alignment starts at 70 and centring
  // at 40. Other flags, vertical ones included, leave it at the left edge.
  if (align & Qt::AlignRight) x = rect.right() - width;
  else if (align & Qt::AlignHCenter) x = rect.center().x() - width / 2;
  // Centres the font's own box, not the style's line height: in a rectangle from y 0 to 30, ascent
  // 12 and descent 4 give top 7 and baseline 19.
  const double top = rect.center().y() - (ascent + descent) / 2;
  painter.save();
  painter.setPen(colour);
  if (shaped) {
    // The first line is there because each 'L' entry is stored with exactly one, even if it has no
    // runs.
    drawShaped(painter, shaped->lines.first(), QPointF(x, top + ascent));
  } else {
    painter.setFont(font);
    painter.drawText(QPointF(x, top + ascent), shown);
  }
  painter.restore();
  return width;
}

}  // namespace wendrake
