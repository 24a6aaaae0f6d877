#include "app/components/tessarch_panel/tessarch_markdown_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

bool markdownFenceLine(const QString& line) {
  const QString t = line.trimmed();
  return t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"));
}

// Rows of a table keep their line breaks as they are: a hard break would end the row.
bool markdownTableLine(const QString& line) { return line.trimmed().startsWith(QLatin1Char('|')); }

}  // namespace

QString normalizeTessarchMarkdownText(const QString& text) {
  QString out = text;
  out.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
  out.replace(QLatin1String("\\n"), QLatin1String("\n"));
  out.replace(QLatin1String("\\r"), QLatin1String("\n"));
  return out;
}

QString tessarchMarkdownHardBreaks(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  QStringList out;
  out.reserve(lines.size());
  bool inFence = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (markdownFenceLine(line)) {
      inFence = !inFence;
      out.push_back(line);
      continue;
    }
    const bool nextIsText = i + 1 < lines.size() && !lines[i + 1].trimmed().isEmpty() && !markdownFenceLine(lines[i + 1]);
    if (!inFence && nextIsText && !line.trimmed().isEmpty() && !markdownTableLine(line) && !line.endsWith(QLatin1String("  "))) {
      out.push_back(line + QLatin1String("  "));
    } else {
      out.push_back(line);
    }
  }
  return out.join(QLatin1Char('\n'));
}

QString tessarchMarkdownImagesAsText(const QString& text) {
  static const QRegularExpression image(QStringLiteral(R"(!\[([^\]\n]*)\]\(([^)\n]*)\))"));
  const auto replaceIn = [](const QString& part) {
    QString out;
    qsizetype from = 0;
    for (auto it = image.globalMatch(part); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      out += part.mid(from, m.capturedStart() - from);
      const QString alt = m.captured(1).trimmed();
      out += QLatin1Char('_') + (alt.isEmpty() ? QStringLiteral("Image unavailable") : alt) + QLatin1Char('_');
      from = m.capturedEnd();
    }
    return out + part.mid(from);
  };
  const QStringList lines = text.split(QLatin1Char('\n'));
  QStringList out;
  out.reserve(lines.size());
  bool inFence = false;
  for (const QString& line : lines) {
    if (markdownFenceLine(line)) {
      inFence = !inFence;
      out.push_back(line);
      continue;
    }
    if (inFence || !line.contains(QLatin1String("!["))) {
      out.push_back(line);
      continue;
    }
    // Inline code spans (odd parts between backticks) keep their text as it is.
    QStringList parts = line.split(QLatin1Char('`'));
    for (qsizetype i = 0; i < parts.size(); i += 2) parts[i] = replaceIn(parts[i]);
    out.push_back(parts.join(QLatin1Char('`')));
  }
  return out.join(QLatin1Char('\n'));
}

QVariant InertTextDocument::loadResource(int, const QUrl&) {
  ++requests_;
  return QVariant();
}

TessarchMarkdownText::TessarchMarkdownText(QWidget* parent)
    : QTextEdit(parent), doc_(new InertTextDocument(this)), throttle_(std::make_unique<Timer>()) {
  setDocument(doc_);
  setObjectName(QStringLiteral("tessarchMarkdown"));
  setReadOnly(true);
  // Selectable, and nothing more: without the link flags a press on a link opens
  // nothing and the pointer stays the text cursor over it.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit{background:transparent;}"));
  doc_->setDocumentMargin(0);
  QFont f = font();
  f.setPointSizeF(10.1);  // 13.5 logical pixels
  doc_->setDefaultFont(f);
}

TessarchMarkdownText::~TessarchMarkdownText() = default;

void TessarchMarkdownText::setLook(const TessarchLook& look) {
  QPalette pal = palette();
  pal.setColor(QPalette::Text, look.onSurface);
  pal.setColor(QPalette::Link, look.primary);
  setPalette(pal);
  linkColour_ = look.primary;
  if (renders_ > 0) styleLinks();
}

void TessarchMarkdownText::styleLinks() {
  QTextCharFormat link;
  link.setFontUnderline(true);
  if (linkColour_.isValid()) link.setForeground(linkColour_);
  // The spans first: a changed format may merge fragments under a running iterator.
  std::vector<std::pair<int, int>> spans;
  for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isAnchor()) spans.emplace_back(f.position(), f.position() + f.length());
    }
  }
  for (const auto& [from, to] : spans) {
    QTextCursor span(doc_);
    span.setPosition(from);
    span.setPosition(to, QTextCursor::KeepAnchor);
    span.mergeCharFormat(link);
  }
}

void TessarchMarkdownText::setMarkdownText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  const Millis now = Clock::current().monotonic();
  const Millis gap = std::max(kTessarchMarkdownThrottle, renderCost_ * kTessarchMarkdownRenderShare);
  if (!lastRender_ || now - *lastRender_ >= gap) {
    throttle_->stop();
    render();
    return;
  }
  if (!throttle_->isActive()) throttle_->start(gap - (now - *lastRender_), [this] { render(); });
}

void TessarchMarkdownText::flushPending() {
  throttle_->stop();
  if (rendered_ != text_) render();
}

void TessarchMarkdownText::render() {
  const Millis start = Clock::current().monotonic();
  lastRender_ = start;
  if (rendered_ == text_ && renders_ > 0) return;
  rendered_ = text_;
  ++renders_;
  {
    // One edit block around the import: the shown document has a layout, which would
    // otherwise lay out again after every span the importer inserts. Grouped, the
    // document is laid out once, when the block ends.
    QTextCursor group(doc_);
    group.beginEditBlock();
    doc_->setMarkdown(tessarchMarkdownImagesAsText(tessarchMarkdownHardBreaks(normalizeTessarchMarkdownText(text_))),
                      QTextDocument::MarkdownDialectGitHub);
    styleLinks();
    group.endEditBlock();
  }
  measures_ = Measures{};
  updateGeometry();
  lastRender_ = Clock::current().monotonic();
  renderCost_ = *lastRender_ - start;
}

int tessarchMarkdownNaturalWidth(QTextDocument& d) {
  const qreal before = d.textWidth();
  d.setTextWidth(-1);
  const int natural = int(std::ceil(d.idealWidth())) + 4;
  d.setTextWidth(before);
  return std::clamp(natural, 40, kTessarchMarkdownPreferredWidth);
}

int tessarchMarkdownHeightAt(QTextDocument& d, int width) {
  const qreal before = d.textWidth();
  const qreal at = std::max(1, width);
  // Setting a width lays the whole document out again, even the width it has.
  if (before != at) d.setTextWidth(at);
  const int h = int(std::ceil(d.size().height()));
  if (before != at) d.setTextWidth(before);
  return h + 2;
}

int TessarchMarkdownText::heightForWidth(int width) const {
  // A bubble aligned to one side is given its hint's width, not the width offered, so
  // the height must be the one at that narrower width or the last line is cut.
  return heightAt(std::min(width, naturalWidth()));
}

TessarchMarkdownText::Measures& TessarchMarkdownText::measures() const {
  // One layout pass asks for the same measures many times; each would lay the whole
  // reply out again. They hold until the next render or a change of font.
  if (measures_.render != renders_ || measures_.font != document()->defaultFont())
    measures_ = Measures{.render = renders_, .font = document()->defaultFont()};
  return measures_;
}

int TessarchMarkdownText::naturalWidth() const {
  Measures& m = measures();
  if (!m.natural) m.natural = tessarchMarkdownNaturalWidth(*document());
  return *m.natural;
}

int TessarchMarkdownText::heightAt(int width) const {
  Measures& m = measures();
  for (const auto& [w, h] : m.heights)
    if (w == width) return h;
  const int h = tessarchMarkdownHeightAt(*document(), width);
  if (m.heights.size() >= 8) m.heights.erase(m.heights.begin());
  m.heights.emplace_back(width, h);
  return h;
}

QSize TessarchMarkdownText::sizeHint() const {
  // As wide as the text wants up to the bubble's share of the panel, so short
  // replies get small bubbles and long ones wrap.
  const int w = naturalWidth();
  return QSize(w, heightAt(w));
}

QSize TessarchMarkdownText::minimumSizeHint() const { return QSize(40, heightForWidth(width() > 0 ? width() : 280)); }

void TessarchMarkdownText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) updateGeometry();
}

}  // namespace wendrake
