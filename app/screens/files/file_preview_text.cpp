// The text side of the preview sheet: loading, the plain, highlighted and
// line-numbered views, the large-file hand-over, the editor and the save.

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/dialog_box.h"
#include "app/providers/theme_provider.h"
#include "app/screens/files/file_preview_markdown.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/large_text_file_viewer.h"
#include "app/screens/files/source_highlighter.h"
#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/theme/design_colors.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

// Limits the retries of _scheduleInitialLineScroll. A view still hidden is asked again 49 times,
// and the 50th check scrolls it whether it is visible or not.
constexpr int kInitialScrollTries = 50;

QFont previewMono() {
  QFont f = Fonts::terminal(9);
  f.setPixelSize(12);
  return f;
}

// Keeps plain text and the editor off the sheet's edges.
constexpr qreal kPreviewTextMargin = 12;

QString previewCodeSheet() {
  return QStringLiteral("QPlainTextEdit { background: #0D1117; color: #E6EDF3; border: none; "
                        "selection-background-color: #264F78; }") +
         previewScrollBarSheet();
}

// Read-only text with a gutter of line numbers; one line is marked.
class LineNumberedView final : public QPlainTextEdit {
 public:
  LineNumberedView(const QString& text, int marked, bool wrap, QWidget* parent)
      : QPlainTextEdit(parent), marked_(marked), gutter_(new Gutter(this)) {
    setObjectName(QStringLiteral("preview-lines"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(previewMono());
    setStyleSheet(previewCodeSheet());
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // A carriage return before a line break is dropped, so "a\r\nb" gives the lines a and b. Text
    // ending in a line break has an empty last line: "a\n" counts as two lines, empty text as one.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
      if (line.endsWith(u'\r')) line.chop(1);
    setPlainText(lines.join(u'\n'));
    // Set before gutterWidth is asked on the next line, which would otherwise measure a count of 0
    // and reserve the narrowest gutter.
    lineCount_ = lines.size();
    setViewportMargins(gutterWidth(), 0, 0, 0);
    // Keeps the gutter in step with the text. A scroll moves its pixels by the same dy, and other
    // updates repaint the same strip. The y values match because the viewport has no top margin.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
      if (dy) {
        gutter_->scroll(0, dy);
      } else {
        gutter_->update(0, r.y(), gutter_->width(), r.height());
      }
    });
    QTextEdit::ExtraSelection mark;
    QColor tint = DesignColors::primary();
    tint.setAlphaF(0.16);
    mark.format.setBackground(tint);
    // The cursor below selects no characters, so this property is what spreads the tint over the
    // full width.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(document()->findBlockByNumber(std::max(0, marked_ - 1)));
    setExtraSelections({mark});
  }
  // Eight pixels a digit plus 24 of padding, with the digits held between 2 and 6. Seven lines
  // give 2 * 8 + 24 = 40 pixels, 1250 lines give 4 * 8 + 24 = 56, and the width never passes 72.
  int gutterWidth() const {
    const int digits = static_cast<int>(QString::number(lineCount_).size());
    return std::clamp(digits, 2, 6) * 8 + 24;
  }
  qsizetype lineCount() const { return lineCount_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QPlainTextEdit::resizeEvent(e);
    const QRect cr = contentsRect();
    gutter_->setGeometry(QRect(cr.left(), cr.top(), gutterWidth(), cr.height()));
  }

 private:
  class Gutter final : public QWidget {
   public:
    explicit Gutter(LineNumberedView* view) : QWidget(view), view_(view) {}

   protected:
    void paintEvent(QPaintEvent* e) override {
      QPainter p(this);
      p.fillRect(e->rect(), QColor(0x0D, 0x11, 0x17));
      QTextBlock block = view_->firstVisibleBlock();
      int top = static_cast<int>(view_->blockBoundingGeometry(block).translated(view_->contentOffset()).top());
      QFont font = view_->font();
      while (block.isValid() && top <= e->rect().bottom()) {
        // The height covers all rows of a wrapped line. Its number stands at the first row, and
        // three rows of 15 pixels move the next number down by 45.
        const int height = static_cast<int>(view_->blockBoundingRect(block).height());
        const int n = block.blockNumber() + 1;
        const bool marked = n == view_->marked_;
        font.setBold(marked);
        p.setFont(font);
        p.setPen(marked ? DesignColors::primary() : QColor(0x6E, 0x76, 0x81));
        p.drawText(QRect(0, top, width() - 12, view_->fontMetrics().height()), Qt::AlignRight, QString::number(n));
        block = block.next();
        top += height;
      }
    }

   private:
    LineNumberedView* view_;
  };
  int marked_;
  qsizetype lineCount_ = 0;
  Gutter* gutter_;
};

// Read-only source text coloured block by block as blocks come on screen, so a long
// file opens at the cost of its first screen.
class HighlightedTextView final : public QPlainTextEdit {
 public:
  explicit HighlightedTextView(QWidget* parent) : QPlainTextEdit(parent) {}
  void highlightAs(const QString& language) { highlighter_.emplace(language, document()); }

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The visible blocks are coloured before the base class paints, so this same pass draws them
    // in colour.
    if (highlighter_) {
      const QTextBlock first = firstVisibleBlock();
      const QPointF offset = contentOffset();
      QTextBlock last = first;
      for (QTextBlock block = first; block.isValid(); block = block.next()) {
        last = block;
        // The block that reaches the lower edge is included. With 18 pixel blocks from the top of
        // a viewport 100 high, the sixth ends at 108 and is the last. A shorter document ends the
        // loop at its final block.
        if (blockBoundingGeometry(block).translated(offset).bottom() >= viewport()->height()) break;
      }
      highlighter_->highlight(first, last);
    }
    QPlainTextEdit::paintEvent(e);
  }

 private:
  std::optional<VisibleBlockHighlighter> highlighter_;
};

QCoro::Task<bool> askOverwrite(QWidget* context) {
  OverlayHost* host = OverlayHost::of(context);
  if (!host) co_return false;
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("preview-overwrite-dialog"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 20, 24, 16);
  auto* label = new QLabel(QStringLiteral("The file changed on the machine since it was opened. Save anyway?"), box);
  label->setWordWrap(true);
  column->addWidget(label);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
  cancel->setObjectName(QStringLiteral("preview-overwrite-cancel"));
  auto* save = new QPushButton(QStringLiteral("Save"), box);
  save->setObjectName(QStringLiteral("preview-overwrite-save"));
  addAnswerRow(column, cancel, save, box);
  const QVariant answer = co_await host->showDialog(box);
  // An invalid answer counts as no, just as a missing overlay host does above.
  co_return answer.isValid() && answer.toBool();
}

}  // namespace

QPlainTextEdit* makePreviewTextView(const QString& text, const std::optional<QString>& language, bool wrap,
                                    QWidget* parent) {
  auto* view = new HighlightedTextView(parent);
  view->setObjectName(language ? QStringLiteral("preview-highlighted") : QStringLiteral("preview-plain"));
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setFont(previewMono());
  view->setStyleSheet(previewCodeSheet());
  view->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  view->document()->setDocumentMargin(kPreviewTextMargin);
  view->setPlainText(text);
  if (language) view->highlightAs(*language);
  return view;
}

QPlainTextEdit* FilePreviewSheet::editBuffer() const { return editBuffer_.data(); }

bool FilePreviewSheet::isDirty() const {
  return editing_ && editBuffer_ && editBuffer_->toPlainText() != text_.value_or(QString());
}

QCoro::Task<void> FilePreviewSheet::_fetchText() {
  // The sheet may be destroyed during the read. The token then tells the reader to stop through
  // gone, and the check after the wait ends the coroutine before a member is touched. The copied
  // shared pointer keeps the service alive meanwhile.
  AliveToken alive = alive_.token();
  textLoading_ = true;
  render();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto reading = files->readAll(params_.path, kPreviewTextLimit, {}, gone);
  const DaemonResult<QByteArray> r = co_await std::move(reading);
  if (!alive) co_return;
  if (!r.ok()) {
    textError_ = r.error().message;
    textLoading_ = false;
    render();
    co_return;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  text_ = decoder.decode(r.value());
  textLoading_ = false;
  render();
  _scheduleInitialLineScroll();
}

QWidget* FilePreviewSheet::_buildTextPreview(const QString& key) {
  // The large viewer reads through the service and does not need text_. The line view and the
  // plain view at the end dereference text_, so their keys may be used only once the text has
  // loaded.
  if (key.startsWith(QLatin1String("large"))) {
    return new LargeTextFileViewer(params_.fileService, params_.path, effectiveSize_, wordWrap_, params_.initialLine);
  }
  if (key == QLatin1String("text-loading")) return _centerLoading(QStringLiteral("Loading text…"), std::nullopt);
  if (key == QLatin1String("text-error")) return _centerMessage(textError_.value_or(QString()));
  if (key == QLatin1String("editor")) return _buildTextEditor();
  if (key.startsWith(QLatin1String("lines"))) return _buildLineNumberTextPreview();
  return makePreviewTextView(*text_, highlightLanguage(previewExtension(params_.name)), wordWrap_);
}

QWidget* FilePreviewSheet::_buildLineNumberTextPreview() {
  auto* view = new LineNumberedView(*text_, params_.initialLine.value_or(0), wordWrap_, nullptr);
  lineList_ = view;
  // A new line view has not been scrolled yet, so the flag left by an earlier one is cleared.
  // lineList_ is set first because the timer looks the view up there.
  initialScrollScheduled_ = false;
  _scheduleInitialLineScroll();
  return view;
}

void FilePreviewSheet::_scheduleInitialLineScroll() {
  // Needs a line of 1 or more, loaded text and no scroll already asked for. The flag stays set
  // after the scroll, so later calls do not move the reader away.
  if (!params_.initialLine || *params_.initialLine <= 0 || !text_ || initialScrollScheduled_) return;
  initialScrollScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    auto* view = qobject_cast<QPlainTextEdit*>(lineList_.data());
    if (!view) {
      initialScrollScheduled_ = false;
      return;
    }
    if (!view->isVisible() && ++initialScrollTries_ < kInitialScrollTries) {
      // Not on screen yet (the sheet is still opening): try again on a later turn.
      initialScrollScheduled_ = false;
      _scheduleInitialLineScroll();
      return;
    }
    QScrollBar* bar = view->verticalScrollBar();
    // The bar counts rows here: the line lands fourth from the top.
    bar->setValue(std::clamp(*params_.initialLine - 4, 0, bar->maximum()));
  });
}

QWidget* FilePreviewSheet::_buildTextEditor() {
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("preview-editor-holder"));
  auto* column = edgeColumn(holder);
  if (editBuffer_) {
    // setParent hides a widget, hence the show below. The same editor moves into the new holder,
    // so typed text and undo history come with it.
    editBuffer_->setParent(holder);
    column->addWidget(editBuffer_);
    editBuffer_->show();
    // The holder is not on screen yet, so focus asked now would be lost: asked again
    // once it is.
    QTimer::singleShot(0, editBuffer_.data(), [editor = editBuffer_] {
      if (editor && editor->isVisible()) editor->setFocus(Qt::OtherFocusReason);
    });
  }
  return holder;
}

QWidget* FilePreviewSheet::_buildMarkdownPreview() {
  return new MarkdownPreviewView(params_.fileService, params_.path, text_.value_or(QString()), DesignColors::primary());
}

void FilePreviewSheet::_enterEditMode() {
  if (!text_ || tooLarge_) return;
  if (!editBuffer_) {
    auto* editor = new QPlainTextEdit(this);
    editor->setObjectName(QStringLiteral("preview-editor"));
    editor->setFont(previewMono());
    editor->setStyleSheet(previewCodeSheet() + QStringLiteral(" QPlainTextEdit { border: none; }"));
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setPlainText(*text_);
    editor->document()->setDocumentMargin(kPreviewTextMargin);
    editor->hide();
    // Connected after setPlainText, so filling the editor does not set off a render.
    connect(editor, &QPlainTextEdit::textChanged, this, [this] { render(); });
    editBuffer_ = editor;
  }
  editing_ = true;
  saveError_.reset();
  if (isMarkdown() && mode_ == PreviewMode::review) mode_ = PreviewMode::source;
  render();
}

void FilePreviewSheet::_exitEditMode() {
  // Typed text goes with the editor, so a caller must have stored it or mean to drop it.
  if (editBuffer_) {
    editBuffer_->hide();
    editBuffer_->setParent(nullptr);
    delete editBuffer_.data();
  }
  editing_ = false;
  render();
}

void FilePreviewSheet::_revert() {
  // The editor stays open. Its textChanged signal may render too, but before saveError_ is
  // cleared, so the last render is still needed.
  if (editBuffer_) editBuffer_->setPlainText(text_.value_or(QString()));
  saveError_.reset();
  render();
}

QCoro::Task<void> FilePreviewSheet::_save() {
  // saving_ stays set through the waits below, so a second call meanwhile ends here. Success,
  // failure and a refused overwrite all clear it.
  if (!editBuffer_ || saving_) co_return;
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  saving_ = true;
  saveError_.reset();
  render();
  // Taken before the first wait: this text is written and later becomes text_.
  const QString saved = editBuffer_->toPlainText();
  const QByteArray bytes = saved.toUtf8();
  const auto failed = [this](const QString& why) {
    saveError_ = why;
    saving_ = false;
    render();
    showSnack(QStringLiteral("Save failed: ") + why, 3000, true);
  };
  // Whatever changed on the machine since the file was loaded is not overwritten
  // without asking.
  auto statting = files->stat(params_.path);
  const DaemonResult<DaemonFileStatResult> st = co_await std::move(statting);
  if (!alive) co_return;
  if (!st.ok()) {
    failed(st.error().message);
    co_return;
  }
  // Either a new size or a new time counts: 120 bytes at load and 120 now still ask if the time
  // differs. A file that no longer exists, or one with no loaded size, is written without asking.
  const bool changed = st.value().exists && loadedSize_ &&
                       (st.value().size != *loadedSize_ || st.value().modifiedAtMs != loadedModifiedMs_);
  if (changed) {
    auto asking = confirmOverwrite ? confirmOverwrite(this) : askOverwrite(this);
    const bool go = co_await std::move(asking);
    if (!alive) co_return;
    if (!go) {
      saving_ = false;
      render();
      co_return;
    }
  }
  // Written beside the file under a hidden name, then renamed over it: the file holds
  // exactly the saved bytes, and a failed write leaves the old one whole.
  const qsizetype slash = params_.path.lastIndexOf(u'/');
  // For /srv/app/notes.txt the folder is /srv/app/, the base notes.txt and the temporary file
  // /srv/app/.notes.txt.wendrake-save.tmp. A path without a slash gives an empty folder and is
  // itself the base.
  const QString folder = slash < 0 ? QString() : params_.path.left(slash + 1);
  const QString base = params_.path.mid(slash + 1);
  const QString temp = folder + u'.' + base + QStringLiteral(".wendrake-save.tmp");
  std::vector<QByteArray> chunks;
  // mid stops at the end of the bytes, so two and a half slices make three chunks, the last one
  // half full. Empty text makes none.
  for (qsizetype at = 0; at < bytes.size(); at += kFileWriteSlice) chunks.push_back(bytes.mid(at, kFileWriteSlice));
  auto writing = files->writeStreamAtomic(params_.path, ByteSource::fromChunks(std::move(chunks)), {}, temp, bytes.size());
  const DaemonResult<void> w = co_await std::move(writing);
  if (!alive) co_return;
  if (!w.ok()) {
    failed(w.error().message);
    co_return;
  }
  // The write itself changes the file's time and perhaps its size. Without the new values the next
  // save would ask about this one.
  auto restat = files->stat(params_.path);
  const DaemonResult<DaemonFileStatResult> after = co_await std::move(restat);
  if (!alive) co_return;
  if (after.ok()) {
    loadedSize_ = after.value().size;
    loadedModifiedMs_ = after.value().modifiedAtMs;
  }
  // Comes before _exitEditMode, which deletes the editor and renders the sheet from the stored
  // text.
  text_ = saved;
  saving_ = false;
  effectiveSize_ = bytes.size();
  _exitEditMode();
  if (params_.onMessage) params_.onMessage(QStringLiteral("Saved ") + params_.name);
}

}  // namespace wendrake
