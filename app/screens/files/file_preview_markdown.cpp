/*
 * Turns markdown text into a read-only rich text document and supplies its pictures as they
 * arrive. The constructor calls render, which prepares the text, hands it to Qt's markdown import,
 * restyles the result and starts the pictures. Pictures live in images_, keyed by the address as
 * written in the text: startImage opens an entry, finish settles it and framed paints whatever
 * state it is in. The document gets those paintings through loadResource, or through addResource
 * when a picture or the width changes. Loading is a coroutine that checks the alive token after
 * each wait, before it touches the view.
 */
#include "app/screens/files/file_preview_markdown.h"
#include "app/screens/files/large_text_file_viewer.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "app/components/image_decode_target.h"
#include "app/screens/files/markdown_paths.h"
#include "app/services/files/daemon_file_service.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/fonts.h"

namespace wendrake {

namespace {

// Surrounding blanks are ignored, so an indented fence counts too. Opening and closing lines are
// not told apart here; the callers flip a flag on each hit.
bool isFenceLine(const QString& line) {
  const QString t = line.trimmed();
  return t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"));
}

// The renderer drops a picture whose alternative text is empty; an invisible
// character keeps it (and is taken out of the alternative text again).
constexpr char16_t kEmptyAltMark = u'\u200B';

// For example "![](a.png)" gets the mark between its square brackets. Lines inside a fence stay
// untouched, so a code sample that shows image syntax is displayed as typed.
QString withEmptyAltsKept(const QString& markdown) {
  QStringList lines = markdown.split(u'\n');
  bool fenced = false;
  for (QString& line : lines) {
    if (isFenceLine(line)) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) line.replace(QLatin1String("![]("), QStringLiteral("![") + QChar(kEmptyAltMark) + QStringLiteral("]("));
  }
  return lines.join(u'\n');
}

}  // namespace

// For "a", "b", an empty line and "c", only "a" gets two blanks: "b" is followed by an empty line
// and "c" is the last line, so neither has a break to keep.
QString markdownWithHardBreaks(const QString& markdown) {
  QStringList lines = markdown.split(u'\n');
  bool fenced = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (isFenceLine(lines[i])) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    const bool last = i + 1 == lines.size();
    // The test for the last line must come first, because the later ones read lines[i + 1].
    if (last || lines[i].trimmed().isEmpty() || lines[i + 1].trimmed().isEmpty() || isFenceLine(lines[i + 1])) continue;
    QString& line = lines[i];
    // With Windows line ends the carriage return would be the last character, hiding blanks or a
    // backslash from the next test and ending up in front of the added blanks.
    if (line.endsWith(u'\r')) line.chop(1);
    // Two blanks or a backslash at the end already make a hard break in markdown, so such a line
    // is left alone.
    if (!line.endsWith(QLatin1String("  ")) && !line.endsWith(u'\\')) line += QStringLiteral("  ");
  }
  return lines.join(u'\n');
}

MarkdownPreviewView::MarkdownPreviewView(std::shared_ptr<DaemonFileService> files, QString markdownPath,
                                         QString markdown, QColor accent, QWidget* parent)
    : QTextEdit(parent),
      files_(std::move(files)),
      markdownPath_(std::move(markdownPath)),
      markdown_(std::move(markdown)),
      accent_(std::move(accent)) {
  setObjectName(QStringLiteral("preview-markdown"));
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font = Fonts::interface(10);
  font.setPixelSize(14);
  document()->setDefaultFont(font);
  document()->setDocumentMargin(16);
  setStyleSheet(QStringLiteral("QTextEdit { background: #0D1117; color: #E6EDF3; border: none; }") +
                previewScrollBarSheet());
  QPalette pal = palette();
  pal.setColor(QPalette::Link, accent_);
  pal.setColor(QPalette::Text, QColor(0xE6, 0xED, 0xF3));
  setPalette(pal);
  // A first value, since the view has not been laid out yet; resizeEvent replaces it once the real
  // width differs by more than 8 px.
  frameWidth_ = std::max(120, width() - 40);
  render();
}

MarkdownPreviewView::~MarkdownPreviewView() = default;

// Counts entries by state alone. A new entry begins as loading, so a picture that collectImages
// has found but startImage has not reached is counted too.
int MarkdownPreviewView::pendingImages() const {
  int n = 0;
  for (const auto& [k, v] : images_) n += v.state == ImageState::loading ? 1 : 0;
  return n;
}

void MarkdownPreviewView::render() {
  // Replacing the text resets the scroll position, so it is read before and put back as the last
  // step.
  const int scrolled = verticalScrollBar()->value();
  document()->setMarkdown(withEmptyAltsKept(markdownWithHardBreaks(markdown_)), QTextDocument::MarkdownDialectGitHub);
  styleDocument();
  // Pictures load as soon as the text is known, not when the text is first laid out.
  QStringList sources;
  // The keys are copied first, so the map may be written to while the second loop runs.
  for (const auto& [source, image] : images_) sources << source;
  for (const QString& source : sources) startImage(source);
  verticalScrollBar()->setValue(scrolled);
}

// Adds the colours and fonts that the import does not set. The order of the rules decides who
// wins: a link inside a quote first gets the accent colour, then the quote's grey, and keeps its
// underline.
void MarkdownPreviewView::styleDocument() {
  QTextDocument* doc = document();
  collectImages();
  QTextCursor cursor(doc);
  const QColor secondary(0x9A, 0xA4, 0xAE);
  QFont mono = Fonts::terminal(9);
  mono.setPixelSize(13);
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextBlockFormat bf = block.blockFormat();
    const int heading = bf.headingLevel();
    const bool quote = bf.property(QTextFormat::BlockQuoteLevel).toInt() > 0;
    const bool code = bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines();
    if (code) {
      QTextCursor c(block);
      bf.setBackground(QColor(0x16, 0x1B, 0x22));
      c.setBlockFormat(bf);
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.isValid()) continue;
      QTextCharFormat cf = f.charFormat();
      // An image fragment carries its address and alternative text in its format, so it is left as
      // it is.
      if (cf.isImageFormat()) continue;
      bool changed = false;
      if (cf.isAnchor()) {
        cf.setForeground(accent_);
        cf.setFontUnderline(true);
        changed = true;
      }
      if (cf.fontFixedPitch() || code) {
        // Copies just the properties that mono sets itself, so the fragment keeps the rest of its
        // own font.
        cf.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
        cf.setFontFamilies({mono.family()});
        // A code block already has this background from its block format; inline code has to carry
        // it on the fragment.
        if (!code) cf.setBackground(QColor(0x16, 0x1B, 0x22));
        changed = true;
      }
      if (quote) {
        cf.setFontItalic(true);
        cf.setForeground(secondary);
        changed = true;
      }
      if (heading == 6) {
        cf.setForeground(secondary);
        changed = true;
      }
      // setCharFormat replaces the whole format of the selection, which is why cf started as a
      // copy of the fragment's own format.
      if (changed) {
        QTextCursor c(doc);
        c.setPosition(f.position());
        c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
        c.setCharFormat(cf);
      }
    }
    if (quote) {
      QTextCursor c(block);
      bf.setLeftMargin(16);
      // Nested quotes are flattened: a quote three levels deep ends up at level 1 with the same 16
      // px margin.
      bf.setProperty(QTextFormat::BlockQuoteLevel, 1);
      c.setBlockFormat(bf);
    }
  }
}

// Qt asks here for a picture that the document has not cached. The answer is the frame for the
// current state, so a picture under way first shows as a ring, and finish replaces it later.
QVariant MarkdownPreviewView::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return QTextEdit::loadResource(type, name);
  // The document hands over a parsed address; the image's own text is the key.
  const auto find = [&]() -> QString {
    for (const auto& [k, v] : images_) {
      if (QUrl(k) == name || k == name.toString()) return k;
    }
    return {};
  };
  QString source = find();
  // A miss can mean that the text was laid out before its pictures were collected. Collecting now
  // also gives the entry its alternative text before a frame is painted.
  if (source.isEmpty()) {
    collectImages();
    source = find();
  }
  if (source.isEmpty()) source = name.toString(QUrl::FullyEncoded);
  startImage(source);
  return framed(images_[source]);
}

void MarkdownPreviewView::startImage(const QString& source) {
  Image& entry = images_[source];
  if (entry.started) return;
  // Set before any work, because render and loadResource both come here for the same address and a
  // second call must not load again.
  entry.started = true;
  const QString scheme = markdownImageScheme(source);
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // A file from someone else's repository must not make the client call out: a web
    // picture could track the reader or probe the local network. It shows its alt text.
    entry.state = ImageState::failed;
  } else if (scheme == QLatin1String("data")) {
    const std::optional<QByteArray> bytes = decodeDataUri(source);
    const QImage image = bytes ? previewImageProvider(*bytes, this) : QImage();
    entry.state = image.isNull() ? ImageState::failed : ImageState::ready;
    entry.image = image;
  } else {
    // The entry stays in the loading state until loadRemote calls finish.
    spawn(loadRemote(source), "markdown.remote_image");
  }
}

// Adds missing entries and refreshes the alternative text of known ones, leaving state and picture
// alone. Two pictures with the same address share one entry, and the later alternative text wins.
void MarkdownPreviewView::collectImages() {
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat cf = it.fragment().charFormat();
      if (!cf.isImageFormat()) continue;
      const QTextImageFormat image = cf.toImageFormat();
      images_[image.name()].alt = image.property(QTextFormat::ImageAltText).toString().remove(QChar(kEmptyAltMark));
    }
  }
}

// The address is taken by value because the coroutine goes on after its caller's string may be
// gone.
QCoro::Task<void> MarkdownPreviewView::loadRemote(QString source) {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = files_;
  if (!files) {
    finish(source, QImage());
    co_return;
  }
  const QString path = resolveRemotePath(source, markdownPath_);
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto statting = files->stat(path, gone);
  const DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
  if (!alive) co_return;
  // Checked before the read, so an oversized picture is not transferred. A file of exactly
  // 20971520 bytes still passes.
  if (!st.ok() || st.value().size > kMarkdownImageLimit) {
    finish(source, QImage());
    co_return;
  }
  auto reading = files->readAll(path, kMarkdownImageLimit, {}, gone);
  const DaemonResult<QByteArray> r = co_await std::move(reading);
  if (!alive) co_return;
  // A failed read, an empty file and undecodable bytes all end as a null image, which finish turns
  // into the failed state.
  finish(source, r.ok() && !r.value().isEmpty() ? previewImageProvider(r.value(), this) : QImage());
}

void MarkdownPreviewView::finish(const QString& source, QImage image) {
  Image& entry = images_[source];
  entry.state = image.isNull() ? ImageState::failed : ImageState::ready;
  entry.image = std::move(image);
  // Replaces what the document cached for the address, then lays it out again.
  document()->addResource(QTextDocument::ImageResource, QUrl(source), framed(entry));
  // The new frame usually differs in height from the 24 px ring, so the text after it has to move.
  document()->markContentsDirty(0, document()->characterCount());
  viewport()->update();
}

// The ring keeps its own small size; the other two frames are as wide as the text column, which is
// why a change of width calls for new ones.
QImage MarkdownPreviewView::framed(const Image& image) const {
  const int width = std::max(120, frameWidth_);
  if (image.state == ImageState::loading) {
    QImage ring(24, 24, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    QPainter p(&ring);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(accent_, 2.5));
    // Qt counts angles in sixteenths of a degree: the arc starts at the top (90 * 16) and runs
    // three quarters of a turn clockwise, as the span is negative.
    p.drawArc(QRectF(3, 3, 18, 18), 90 * 16, -270 * 16);
    return ring;
  }
  if (image.state == ImageState::failed) {
    QImage box(width, 48, QImage::Format_RGB32);
    box.fill(Qt::black);
    QPainter p(&box);
    QFont f = Fonts::interface(9);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(0x9E, 0x9E, 0x9E));
    p.drawText(box.rect(), Qt::AlignCenter, image.alt.isEmpty() ? QStringLiteral("Image unavailable") : image.alt);
    return box;
  }
  QSize size = image.image.size();
  // Pictures are only shrunk, not enlarged. With a width of 600, a 1200 x 900 picture becomes 480
  // x 360 and is drawn at x = 60; one of 100 x 50 keeps its size.
  if (size.width() > width || size.height() > kMarkdownImageFrameHeight)
    size.scale(width, kMarkdownImageFrameHeight, Qt::KeepAspectRatio);
  QImage box(width, size.height(), QImage::Format_RGB32);
  box.fill(Qt::black);
  QPainter p(&box);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect((width - size.width()) / 2, 0, size.width(), size.height()), image.image);
  return box;
}

void MarkdownPreviewView::resizeEvent(QResizeEvent* e) {
  QTextEdit::resizeEvent(e);
  const int next = std::max(120, e->size().width() - 48);
  // Small changes keep the old frames. From 600, a new value of 607 is ignored, while 609 repaints
  // the started pictures.
  if (std::abs(next - frameWidth_) > 8) {
    frameWidth_ = next;
    for (const auto& [source, image] : images_) {
      if (image.started) document()->addResource(QTextDocument::ImageResource, QUrl(source), framed(image));
    }
    document()->markContentsDirty(0, document()->characterCount());
  }
}

}  // namespace wendrake
