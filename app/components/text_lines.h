#pragma once
// Text broken into lines at a width, for components that paint their own text:
// at most `maxLines` lines (0: no limit), the last one cut with an ellipsis when
// more text was left.

#include <QStringList>

class QFont;
class QPainter;
class QRectF;

namespace wendrake {

QStringList wrapTextLines(const QString& text, const QFont& font, qreal width, int maxLines);
// Paints `lines` from the top of `rect`, one font height apart, aligned by `align`
// (Qt::AlignLeft or Qt::AlignRight); returns the height used.
qreal paintTextLines(QPainter& painter, const QStringList& lines, const QRectF& rect, int align);

}  // namespace wendrake
