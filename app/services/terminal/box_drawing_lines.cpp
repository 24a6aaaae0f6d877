/*
 * Turns the characters from U+2500 to U+259F in a row into lines and filled rectangles to be
 * painted, with a space left in the text for each one drawn. A table built at compile time holds
 * the shapes as fractions of a cell. The row function walks the segments with a running column,
 * and the segment function scales each shape by the cell size at its column. The row is then put
 * together again from the stripped pieces with fresh offsets and the same styles, index and end
 * style. A row with no character in the range comes back as it was.
 */
#include "app/services/terminal/box_drawing_lines.h"

#include <algorithm>
#include <array>

#include "app/services/terminal/font_calculator.h"

namespace wendrake {

namespace box_drawing_impl {

constexpr char32_t kFirstGlyph = 0x2500;
constexpr char32_t kLastGlyph = 0x259F;
// Added to the bottom of fills that reach the cell's lower edge, so that blocks stacked in
// adjoining rows overlap a little instead of showing a seam.
constexpr double kSeamOverlap = 0.75;

enum Unit : std::uint8_t { H, V, R, L, D, U, Rising, Falling };

// Coordinates are fractions of the cell with y growing downwards, so D runs from the centre (0.5,
// 0.5) to the bottom edge (0.5, 1). The half strokes all end at the centre, which lets two of them
// make a corner, or one with a full stroke make a tee.
constexpr BoxDrawingSegment unitSegment(Unit u, bool dbl) {
  switch (u) {
    case H: return {0, 0.5, 1, 0.5, dbl};
    case V: return {0.5, 0, 0.5, 1, dbl};
    case R: return {0.5, 0.5, 1, 0.5, dbl};
    case L: return {0, 0.5, 0.5, 0.5, dbl};
    case D: return {0.5, 0.5, 0.5, 1, dbl};
    case U: return {0.5, 0, 0.5, 0.5, dbl};
    case Rising: return {1, 0, 0, 1, dbl};
    case Falling: return {0, 0, 1, 1, dbl};
  }
  return {};
}

constexpr BoxDrawingGlyph strokes(bool dbl, Unit a) {
  BoxDrawingGlyph g;
  g.segmentCount = 1;
  g.segments[0] = unitSegment(a, dbl);
  return g;
}

constexpr BoxDrawingGlyph strokes(bool dbl, Unit a, Unit b) {
  BoxDrawingGlyph g;
  g.segmentCount = 2;
  g.segments[0] = unitSegment(a, dbl);
  g.segments[1] = unitSegment(b, dbl);
  return g;
}

constexpr BoxDrawingGlyph block(BoxDrawingCellFill a) {
  BoxDrawingGlyph g;
  g.fillCount = 1;
  g.fills[0] = a;
  return g;
}

constexpr BoxDrawingGlyph block(BoxDrawingCellFill a, BoxDrawingCellFill b) {
  BoxDrawingGlyph g;
  g.fillCount = 2;
  g.fills[0] = a;
  g.fills[1] = b;
  return g;
}

// Variants within one range share a glyph: 0x250C to 0x250F all become the same corner. Code
// points that no call names, such as 0x2504 to 0x250B, keep the empty value that kNoGeometry also
// has.
constexpr auto buildGlyphTable() {
  std::array<BoxDrawingGlyph, kLastGlyph - kFirstGlyph + 1> t{};
  auto set = [&t](char32_t first, char32_t last, BoxDrawingGlyph g) {
    // Both ends are included, so a single character is given as first and last alike.
    for (char32_t c = first; c <= last; ++c) t[c - kFirstGlyph] = g;
  };
  set(0x2500, 0x2501, strokes(false, H));
  set(0x2502, 0x2503, strokes(false, V));
  set(0x250C, 0x250F, strokes(false, R, D));
  set(0x2510, 0x2513, strokes(false, L, D));
  set(0x2514, 0x2517, strokes(false, R, U));
  set(0x2518, 0x251B, strokes(false, L, U));
  set(0x251C, 0x2523, strokes(false, V, R));
  set(0x2524, 0x252B, strokes(false, V, L));
  set(0x252C, 0x2533, strokes(false, H, D));
  set(0x2534, 0x253B, strokes(false, H, U));
  set(0x253C, 0x254B, strokes(false, H, V));
  set(0x2550, 0x2550, strokes(true, H));
  set(0x2551, 0x2551, strokes(true, V));
  set(0x2552, 0x2554, strokes(true, R, D));
  set(0x2555, 0x2557, strokes(true, L, D));
  set(0x2558, 0x255A, strokes(true, R, U));
  set(0x255B, 0x255D, strokes(true, L, U));
  set(0x255E, 0x2560, strokes(true, V, R));
  set(0x2561, 0x2563, strokes(true, V, L));
  set(0x2564, 0x2566, strokes(true, H, D));
  set(0x2567, 0x2569, strokes(true, H, U));
  set(0x256A, 0x256C, strokes(true, H, V));
  set(0x256D, 0x256D, strokes(false, R, D));
  set(0x256E, 0x256E, strokes(false, L, D));
  set(0x256F, 0x256F, strokes(false, L, U));
  set(0x2570, 0x2570, strokes(false, R, U));
  set(0x2571, 0x2571, strokes(false, Rising));
  set(0x2572, 0x2572, strokes(false, Falling));
  set(0x2573, 0x2573, strokes(false, Falling, Rising));

  set(0x2580, 0x2580, block({0, 0, 1, 0.5, 1}));
  // Blocks that grow from the bottom in eighths: k = 3 starts at 1 - 3/8 = 0.625 and fills down to
  // 1.
  for (int k = 1; k <= 7; ++k) set(0x2580 + k, 0x2580 + k, block({0, 1 - k / 8.0, 1, 1, 1}));
  set(0x2588, 0x2588, block({0, 0, 1, 1, 1}));
  // Blocks that shrink towards the left edge: k = 1 is 7/8 of the cell wide, k = 7 is 1/8.
  for (int k = 1; k <= 7; ++k) set(0x2588 + k, 0x2588 + k, block({0, 0, (8 - k) / 8.0, 1, 1}));
  set(0x2590, 0x2590, block({0.5, 0, 1, 1, 1}));
  set(0x2591, 0x2591, block({0, 0, 1, 1, 0.25}));
  set(0x2592, 0x2592, block({0, 0, 1, 1, 0.5}));
  set(0x2593, 0x2593, block({0, 0, 1, 1, 0.75}));
  set(0x2594, 0x2594, block({0, 0, 1, 0.125, 1}));
  set(0x2595, 0x2595, block({0.875, 0, 1, 1, 1}));
  set(0x2596, 0x2596, block({0, 0.5, 0.5, 1, 1}));
  set(0x2597, 0x2597, block({0.5, 0.5, 1, 1, 1}));
  set(0x2598, 0x2598, block({0, 0, 0.5, 0.5, 1}));
  set(0x2599, 0x2599, block({0, 0, 0.5, 1, 1}, {0.5, 0.5, 1, 1, 1}));
  set(0x259A, 0x259A, block({0, 0, 0.5, 0.5, 1}, {0.5, 0.5, 1, 1, 1}));
  set(0x259B, 0x259B, block({0, 0, 1, 0.5, 1}, {0, 0.5, 0.5, 1, 1}));
  set(0x259C, 0x259C, block({0, 0, 1, 0.5, 1}, {0.5, 0.5, 1, 1, 1}));
  set(0x259D, 0x259D, block({0.5, 0, 1, 0.5, 1}));
  set(0x259E, 0x259E, block({0.5, 0, 1, 0.5, 1}, {0, 0.5, 0.5, 1, 1}));
  set(0x259F, 0x259F, block({0.5, 0, 1, 1, 1}, {0, 0.5, 0.5, 1, 1}));
  return t;
}

// The compiler evaluates the table, so a range outside the array fails the build rather than
// writing past its end.
constexpr auto kGlyphTable = buildGlyphTable();
constexpr BoxDrawingGlyph kNoGeometry{};

// Looking at single UTF-16 units is enough, as the range lies below the surrogates. True means
// only that the range occurs; the character may still have no shape.
bool holdsBoxDrawing(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= kFirstGlyph && c.unicode() <= kLastGlyph; });
}

// An inverse segment draws its glyphs in the background colour, since the two colours trade
// places. Dim replaces the colour's alpha with one half.
QColor glyphColorOf(const AnsiStyle& style, std::uint32_t defaultBackground, std::uint32_t defaultForeground) {
  const std::uint32_t argb = style.inverse() ? style.background().value_or(defaultBackground)
                                             : style.foreground().value_or(defaultForeground);
  QColor color = QColor::fromRgba(argb);
  if (style.dim()) color.setAlphaF(0.5f);
  return color;
}

}  // namespace box_drawing_impl

const BoxDrawingGlyph& boxDrawingGlyph(char32_t c) {
  using namespace box_drawing_impl;
  return (c >= kFirstGlyph && c <= kLastGlyph) ? kGlyphTable[c - kFirstGlyph] : kNoGeometry;
}

// Size 20 gives 1.6; sizes under 12.5 stay at 1 and those over 37.5 at 3.
double boxDrawingStrokeWidth(double fontSize) { return std::clamp(fontSize * 0.08, 1.0, 3.0); }

// startColumn is the number of cells before this segment in its row; x positions are measured from
// the start of the row, not of the segment.
BoxDrawingSegmentResult _stripSegmentBoxDrawing(QStringView text, int startColumn, const QColor& color,
                                                double cellWidth, double rowHeight, double strokeWidth) {
  BoxDrawingSegmentResult out;
  out.strippedText.reserve(text.size());
  int column = startColumn;
  // The walker counts cells with what came before: a joined emoji adds none.
  DisplayCellWalker walker(text);
  int i = 0, units = 0, cells = 0;
  while (walker.next(i, units, cells)) {
    const char32_t c = units == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    const BoxDrawingGlyph& glyph = boxDrawingGlyph(c);
    if (!glyph.hasGeometry()) {
      out.strippedText.append(text.sliced(i, units));
      column += cells;
      continue;
    }
    out.strippedText.append(u' ');
    const double x0 = column * cellWidth;
    for (int f = 0; f < glyph.fillCount; ++f) {
      const auto& r = glyph.fills[f];
      QColor fillColor = color;
      // The shade multiplies the alpha already there: a dim 0.25 shade ends near 0.125.
      if (r.alpha < 1) fillColor.setAlphaF(float(color.alphaF() * r.alpha));
      // In a row 20 high a full block ends at 20.75, while an upper half block still ends at 10.
      const double bottom = r.y2 * rowHeight + (r.y2 >= 1 ? box_drawing_impl::kSeamOverlap : 0.0);
      out.fills.append({r.x1 * cellWidth + x0, r.y1 * rowHeight, r.x2 * cellWidth + x0, bottom, fillColor});
    }
    for (int s = 0; s < glyph.segmentCount; ++s) {
      const auto& seg = glyph.segments[s];
      const BoxDrawingLine base{seg.x1 * cellWidth + x0, seg.y1 * rowHeight, seg.x2 * cellWidth + x0,
                                seg.y2 * rowHeight,      color,              strokeWidth};
      if (!seg.doubleLine) {
        out.lines.append(base);
      } else if (seg.y1 == seg.y2) {
        // A double stroke is two lines, each one stroke width off the centre, which leaves a gap
        // one stroke wide between them.
        out.lines.append({base.x1, base.y1 - strokeWidth, base.x2, base.y2 - strokeWidth, color, strokeWidth});
        out.lines.append({base.x1, base.y1 + strokeWidth, base.x2, base.y2 + strokeWidth, color, strokeWidth});
      } else {
        // Only vertical strokes get here, as the table never doubles a diagonal.
        out.lines.append({base.x1 - strokeWidth, base.y1, base.x2 - strokeWidth, base.y2, color, strokeWidth});
        out.lines.append({base.x1 + strokeWidth, base.y1, base.x2 + strokeWidth, base.y2, color, strokeWidth});
      }
    }
    // A drawn glyph takes one column, like its space, whatever the walker counted for it.
    column += 1;
  }
  return out;
}

BoxDrawingResult computeBoxDrawingForLine(const ParsedLine& line, std::uint32_t defaultBackground,
                                          std::uint32_t defaultForeground, double cellWidth, double fontSize,
                                          double rowHeight) {
  using namespace box_drawing_impl;
  BoxDrawingResult result{line, {}, {}};
  if (!holdsBoxDrawing(line.plainText())) return result;
  const double stroke = boxDrawingStrokeWidth(fontSize);
  QString text;
  text.reserve(line.plainText().size());
  QList<AnsiSegment> segments;
  segments.reserve(line.segments().size());
  int column = 0;
  for (const AnsiSegment& s : line.segments()) {
    const QStringView original = line.segmentText(s);
    QString stripped;
    if (holdsBoxDrawing(original)) {
      auto part = _stripSegmentBoxDrawing(original, column, glyphColorOf(s.style, defaultBackground, defaultForeground),
                                          cellWidth, rowHeight, stroke);
      result.lines += part.lines;
      result.fills += part.fills;
      stripped = std::move(part.strippedText);
    } else {
      stripped = original.toString();
    }
    // Measured on the stripped text, so that drawn glyphs count as their spaces and the next
    // segment starts at the column where the walk above ended.
    column += FontCalculator::getTextDisplayWidth(stripped);
    // The offset is the length of the text so far, so this must come before the append: after a
    // first piece of 3 units, the second starts at 3.
    segments.append(AnsiSegment{int(text.size()), int(stripped.size()), s.style});
    text += stripped;
  }
  result.strippedLine = ParsedLine(line.index(), std::move(text), std::move(segments), line.endStyle());
  return result;
}

}  // namespace wendrake
