#include "app/canvas/ui/canvas_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "app/canvas/core/card_budget.h"

namespace wendrake {
namespace {

// Control characters of a remote title would draw as boxes; line breaks become spaces.
QString flattened(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  }
  return out;
}

double baselineIn(const QFontMetricsF& fm, double top, double lineHeight) {
  return top + (lineHeight - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
}

}  // namespace

QString elideCanvasLine(const CardTextMeasure& measure, const QString& text, const TextStyle& style, double width) {
  return QFontMetricsF(measure.font(style)).elidedText(flattened(text), Qt::ElideRight, std::max(0.0, width));
}

double paintCanvasText(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, int maxLines) {
  if (maxLines <= 0 || rect.width() <= 0) return 0;
  const QFont font = measure.font(style);
  const QFontMetricsF fm(font);
  const double lineHeight = measure.lineHeight(style);
  const QString flat = flattened(text);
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
    line.setLineWidth(rect.width());
    if (lines.size() == maxLines) {
      more = true;
      break;
    }
    lines.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  for (int i = 0; i < lines.size(); ++i) {
    const bool last = i == lines.size() - 1;
    QString piece = last && more ? flat.mid(lines[i].first) : flat.mid(lines[i].first, lines[i].second);
    if (last && more) piece = fm.elidedText(piece.simplified(), Qt::ElideRight, rect.width());
    else piece = piece.trimmed();
    painter.drawText(QPointF(rect.left(), baselineIn(fm, rect.top() + i * lineHeight, lineHeight)), piece);
  }
  painter.restore();
  return lines.size() * lineHeight;
}

double paintCanvasLine(QPainter& painter, const CardTextMeasure& measure, const QString& text,
                       const TextStyle& style, const QColor& colour, const QRectF& rect, Qt::Alignment align) {
  if (rect.width() <= 0) return 0;
  const QFont font = measure.font(style);
  const QFontMetricsF fm(font);
  const QString shown = fm.elidedText(flattened(text), Qt::ElideRight, rect.width());
  const double width = fm.horizontalAdvance(shown);
  double x = rect.left();
  if (align & Qt::AlignRight) x = rect.right() - width;
  else if (align & Qt::AlignHCenter) x = rect.center().x() - width / 2;
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  const double top = rect.center().y() - (fm.ascent() + fm.descent()) / 2;
  painter.drawText(QPointF(x, top + fm.ascent()), shown);
  painter.restore();
  return width;
}

}  // namespace wendrake
