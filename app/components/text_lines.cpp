/*
 * Breaks a text into lines that fit a width and paints such lines; the strings carry no font, so
 * the painter given to paintTextLines must hold the font used in wrapTextLines, or the lines won't
 * match the width.
 */
#include "app/components/text_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace wendrake {

QStringList wrapTextLines(const QString& text, const QFont& font, qreal width, int maxLines) {
  QStringList out;
  if (text.isEmpty()) return out;
  const QFontMetricsF metrics(font);
  if (width <= 0) {
    out << metrics.elidedText(text, Qt::ElideRight, 0);
    return out;
  }
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width comes before textLength is read, since it decides how much text the line takes.
    line.setLineWidth(width);
    // With maxLines 3 this holds once two lines are out; with 0 the test is off.
    if (maxLines > 0 && out.size() == maxLines - 1) {
      // The last allowed line takes the rest of the text, cut to fit.
      const QString rest = text.mid(line.textStart()).simplified();
      out << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

qreal paintTextLines(QPainter& painter, const QStringList& lines, const QRectF& rect, int align) {
  const qreal lineHeight = QFontMetricsF(painter.font()).height();
  qreal y = rect.top();
  for (const QString& line : lines) {
    painter.drawText(QRectF(rect.left(), y, rect.width(), lineHeight), align | Qt::AlignVCenter, line);
    y += lineHeight;
  }
  return y - rect.top();
}

}  // namespace wendrake
