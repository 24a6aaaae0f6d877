/*
 * Lays a text out line by line without drawing it, and reports the widest line, the line count and
 * whether a line limit cut it.
 */
#include "runtime/ui/text_measure.h"

#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

namespace wendrake {

TextMetrics measureText(const QString& text, const QFont& font, const TextMeasureOptions& options) {
  TextMetrics out;
  const QFontMetricsF fm(font);
  out.lineHeight = std::ceil(fm.height() * (options.lineHeightFactor > 0 ? options.lineHeightFactor : 1.0));
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, font);
  QTextOption textOption;
  textOption.setWrapMode(options.wrapWidth >= 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout.setTextOption(textOption);
  layout.beginLayout();
  qreal width = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(options.wrapWidth >= 0 ? options.wrapWidth : 1e7);
    // Checked once a further line exists, so text that fits exactly is not marked: with maxLines
    // 2, the third line sets `truncated` and adds nothing to width or count.
    if (options.maxLines > 0 && out.lineCount == options.maxLines) {
      out.truncated = true;
      break;
    }
    width = std::max(width, line.naturalTextWidth());
    ++out.lineCount;
  }
  layout.endLayout();
  if (text.isEmpty()) out.lineCount = 1;
  // Height comes from the rounded-up line height, not from the layout: 17.2 becomes 18, so three
  // lines take 54.
  out.size = QSizeF(std::ceil(width), out.lineHeight * out.lineCount);
  return out;
}

}  // namespace wendrake
