#pragma once
// Box-drawing characters and block elements taken out of a row's text and drawn as
// pixel-exact lines and rectangles, so that strokes meet across cells and rows.
// Coordinates are logical pixels from the row's top-left corner.

#include <cstdint>

#include <QColor>
#include <QList>
#include <QString>

#include "app/services/terminal/ansi_parser.h"

namespace wendrake {

struct BoxDrawingLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  QColor color;
  double strokeWidth = 1;
  bool operator==(const BoxDrawingLine&) const = default;
};

struct BoxDrawingFill {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  QColor color;
  bool operator==(const BoxDrawingFill&) const = default;
};

// The unit-cell geometry of the glyph tables (x and y from 0 to 1).
struct BoxDrawingSegment {
  double x1, y1, x2, y2;
  bool doubleLine;
};

struct BoxDrawingCellFill {
  double x1, y1, x2, y2;
  double alpha;
};

struct BoxDrawingGlyph {
  std::uint8_t segmentCount = 0;
  BoxDrawingSegment segments[2] = {};
  std::uint8_t fillCount = 0;
  BoxDrawingCellFill fills[2] = {};
  bool hasGeometry() const { return segmentCount > 0 || fillCount > 0; }
};

// The table entry of a code point; an entry without geometry for anything else.
const BoxDrawingGlyph& boxDrawingGlyph(char32_t codePoint);

struct BoxDrawingResult {
  ParsedLine strippedLine;
  QList<BoxDrawingLine> lines;
  QList<BoxDrawingFill> fills;
};

struct BoxDrawingSegmentResult {
  QString strippedText;
  QList<BoxDrawingLine> lines;
  QList<BoxDrawingFill> fills;
};

// Font size x 0.08, clamped to 1..3.
double boxDrawingStrokeWidth(double fontSize);

// Each glyph with geometry becomes one space; a row without any comes back as it was.
BoxDrawingResult computeBoxDrawingForLine(const ParsedLine& line, std::uint32_t defaultBackground,
                                          std::uint32_t defaultForeground, double cellWidth, double fontSize,
                                          double rowHeight);

BoxDrawingSegmentResult _stripSegmentBoxDrawing(QStringView text, int startColumn, const QColor& color,
                                                double cellWidth, double rowHeight, double strokeWidth);

}  // namespace wendrake
