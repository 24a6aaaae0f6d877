#pragma once
// Plain-text drawing for the canvas pieces: wrapped at a width, cut at a number of
// lines with an ellipsis on the last, each line the style's size x line height x
// text scale high. Titles and machine names come from remote panes, so nothing here
// interprets markup.

#include <QColor>
#include <QRectF>
#include <QString>

#include "app/theme/app_theme.h"

class QPainter;

namespace wendrake {

class CardTextMeasure;

// Draws from the top of `rect`; answers the height drawn (lines x line height).
double paintCanvasText(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, int maxLines);
// One line, elided to the width, vertically centred in `rect`; answers the width drawn.
double paintCanvasLine(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect,
                       Qt::Alignment align = Qt::AlignLeft);
// The elided text of one line at `width`.
QString elideCanvasLine(const CardTextMeasure& measure, const QString& text, const TextStyle& style, double width);

}  // namespace wendrake
