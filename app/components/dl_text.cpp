#include "app/components/dl_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/text_measure.h"

namespace wendrake {
namespace {

struct LaidOutLine {
  qsizetype start = 0;
  QString text;
  qreal width = 0;
};

// The lines of `text` wrapped at `width` (no wrapping below zero), cut at `maxLines`,
// the last one elided when asked for and the text does not fit.
std::vector<LaidOutLine> layoutLines(QString text, const QFont& font, qreal width, int maxLines,
                                     TextOverflow overflow) {
  text.replace(u'\n', QChar::LineSeparator);
  std::vector<LaidOutLine> out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  bool truncated = false;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    if (width >= 0) line.setLineWidth(width);
    if (maxLines > 0 && static_cast<int>(out.size()) == maxLines) {
      truncated = true;
      break;
    }
    out.push_back({line.textStart(), text.mid(line.textStart(), line.textLength()), line.naturalTextWidth()});
  }
  layout.endLayout();
  if (out.empty() || overflow != TextOverflow::ellipsis || width < 0) return out;
  const QFontMetricsF metrics(font);
  LaidOutLine& last = out.back();
  const QString rest = text.mid(last.start);
  if (truncated || metrics.horizontalAdvance(rest) > width) {
    last.text = metrics.elidedText(rest, Qt::ElideRight, width);
    last.width = metrics.horizontalAdvance(last.text);
  }
  return out;
}

}  // namespace

bool hasProviderScope(const QWidget* widget) { return ProviderScope::of(widget) != nullptr; }

DLText::DLText(QString key, Options options, QWidget* parent)
    : ScopedView(parent), key_(std::move(key)), options_(std::move(options)) {
  keepOwnLook();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  text_ = L10nSource::instance().englishFor(key_, options_.fallback);
  bindScope();
}

DLText::~DLText() = default;

void DLText::setKey(QString key, std::optional<QString> fallback) {
  if (key == key_ && fallback == options_.fallback) return;
  key_ = std::move(key);
  options_.fallback = std::move(fallback);
  refresh();
}

void DLText::setStyle(std::optional<TextStyle> style) {
  if (style == options_.style) return;
  options_.style = std::move(style);
  updateGeometry();
  update();
}

bool DLText::event(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  return ScopedView::event(event);
}

void DLText::refresh() {
  const QString next =
      consumer() ? dlString(*consumer(), key_, options_.fallback) : L10nSource::instance().englishFor(key_, options_.fallback);
  if (next == text_) return;
  text_ = next;
  updateGeometry();
  update();
}

QFont DLText::textFont() const { return options_.style ? options_.style->font(font()) : font(); }

QSize DLText::sizeHint() const {
  TextMeasureOptions measure;
  measure.maxLines = options_.maxLines.value_or(0);
  measure.lineHeightFactor = options_.style && options_.style->height ? *options_.style->height : 1.0;
  const TextMetrics metrics = measureText(text_, textFont(), measure);
  return metrics.size.toSize().expandedTo(QSize(0, QFontMetrics(textFont()).height()));
}

QSize DLText::minimumSizeHint() const {
  if (options_.overflow.value_or(TextOverflow::clip) == TextOverflow::visible) return sizeHint();
  return QSize(0, QFontMetrics(textFont()).height());
}

int DLText::heightForWidth(int width) const {
  TextMeasureOptions measure;
  measure.wrapWidth = width;
  measure.maxLines = options_.maxLines.value_or(0);
  measure.lineHeightFactor = options_.style && options_.style->height ? *options_.style->height : 1.0;
  return qCeil(measureText(text_, textFont(), measure).size.height());
}

void DLText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFont font = textFont();
  painter.setFont(font);
  const QColor color = options_.style && options_.style->color ? *options_.style->color
                                                                : palette().color(QPalette::WindowText);
  painter.setPen(color);
  const TextOverflow overflow = options_.overflow.value_or(TextOverflow::clip);
  if (overflow != TextOverflow::visible) painter.setClipRect(rect());
  const Qt::Alignment align = options_.alignment.value_or(Qt::AlignLeft | Qt::AlignVCenter);

  const QFontMetricsF metrics(font);
  const qreal factor = options_.style && options_.style->height ? *options_.style->height : 1.0;
  const qreal lineHeight = metrics.height() * factor;
  const auto lines = layoutLines(text_, font, width(), options_.maxLines.value_or(0), overflow);
  const qreal total = lineHeight * static_cast<qreal>(lines.size());
  qreal y = 0;
  if (align & Qt::AlignVCenter) y = (height() - total) / 2;
  if (align & Qt::AlignBottom) y = height() - total;
  for (const auto& line : lines) {
    qreal x = 0;
    if (align & Qt::AlignHCenter) x = (width() - line.width) / 2;
    if (align & Qt::AlignRight) x = width() - line.width;
    painter.drawText(QPointF(x, y + (lineHeight - metrics.height()) / 2 + metrics.ascent()), line.text);
    y += lineHeight;
  }
}

}  // namespace wendrake
