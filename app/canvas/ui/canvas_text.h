#pragma once
// Plain-text drawing for the canvas pieces: wrapped at a width, cut at a number of
// lines with an ellipsis on the last, each line the style's size x line height x
// text scale high. Titles and machine names come from remote panes, so nothing here
// interprets markup.

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include "app/theme/app_theme.h"

class QPainter;

namespace wendrake {

class CardTextMeasure;

// Shaped lines kept between one piece's paints: a repaint draws them again instead
// of wrapping, eliding and shaping the same text. Each draw is keyed by its kind,
// text, font (families, size at the text scale, weight, spacing), the device's
// resolution, the layout direction, the width and the line limit, so a change of
// any of them shapes afresh; colours are applied at each paint, so a theme change
// reuses the shapes. Bounded: past kMaxEntries it starts again empty.
class CanvasTextCache {
 public:
  static constexpr qsizetype kMaxEntries = 256;

  // One wrapped or elided line: its glyphs with the baseline at y 0 and the line's
  // start at x 0.
  struct Line {
    QList<QGlyphRun> runs;
  };
  struct Shaped {
    QList<Line> lines;
    double ascent = 0;
    double descent = 0;
    double width = 0;  // a single line's advance
  };

  const Shaped* find(const QString& key) const;
  const Shaped& insert(const QString& key, Shaped shaped);
  void clear() { entries_.clear(); }
  qsizetype size() const { return entries_.size(); }

 private:
  QHash<QString, Shaped> entries_;
};

// Draws from the top of `rect`; answers the height drawn (lines x line height).
// With a cache, and a painter that only translates, the shaped lines are taken from
// it (or shaped once into it); the pixels are the same either way.
double paintCanvasText(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, int maxLines,
                       CanvasTextCache* cache = nullptr);
// One line, elided to the width, vertically centred in `rect`; answers the width drawn.
double paintCanvasLine(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect,
                       Qt::Alignment align = Qt::AlignLeft, CanvasTextCache* cache = nullptr);
// The elided text of one line at `width`.
QString elideCanvasLine(const CardTextMeasure& measure, const QString& text, const TextStyle& style, double width);

}  // namespace wendrake
