/*
 * Shows a large remote text file without holding all of it in memory. One coroutine reads the file
 * once from front to back and feeds an index of line checkpoints, so the line count and the scroll
 * range grow while earlier rows can already be viewed. Painting asks for each visible line; the
 * line's checkpoint selects a window of text, and a window not in memory is read in the background
 * while its rows stay blank. Its arrival triggers a repaint. Loaded windows are kept in least
 * recently used order, and the oldest are dropped past a fixed number.
 */
#include "app/screens/files/large_text_file_viewer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include "app/services/files/daemon_file_service.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/popup_placement.h"

namespace wendrake {

// The background matches the colour that LargeTextLines paints behind its rows, and the zero-sized
// line buttons remove the arrows.
QString previewScrollBarSheet() {
  return QStringLiteral(
      "QScrollBar:vertical { background: #0D1117; width: 10px; margin: 0; border: none; }"
      "QScrollBar:horizontal { background: #0D1117; height: 10px; margin: 0; border: none; }"
      "QScrollBar::handle:vertical { background: #30363D; border-radius: 4px; min-height: 24px; margin: 1px; }"
      "QScrollBar::handle:horizontal { background: #30363D; border-radius: 4px; min-width: 24px; margin: 1px; }"
      "QScrollBar::handle:hover { background: #484F58; }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
      "QAbstractScrollArea::corner { background: #0D1117; }");
}

// The list of rows: painted on demand from the viewer's line texts, in a scroll area
// whose vertical unit is the 20 px row.
class LargeTextLines final : public QAbstractScrollArea {
 public:
  LargeTextLines(LargeTextFileViewer* owner, bool wrap, QWidget* parent)
      : QAbstractScrollArea(parent), owner_(owner), wrap_(wrap) {
    setObjectName(QStringLiteral("large-text-lines"));
    setFrameShape(QFrame::NoFrame);
    font_ = Fonts::terminal(9);
    font_.setPixelSize(12);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(kLargeTextRowHeight);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(previewScrollBarSheet());
  }
  // Must run whenever the line count, the viewport size or the widest line changes. With 1000
  // lines of 20 px and a 600 px viewport, the maximum is 19400.
  void updateRange() {
    const qint64 total = owner_->lineCount() * kLargeTextRowHeight;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // Scroll bars work in int, so the 64-bit height is capped before the cast.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(std::max<qint64>(0, total - page), INT_MAX)));
    const QFontMetrics fm(font_);
    // Estimates the width from the longest line painted so far; the 12 and 8 are the same text
    // margins that paintEvent() uses.
    const int text = maxChars_ * fm.horizontalAdvance(u'M') + largeTextGutterWidth(owner_->lineCount()) + 12 + 8;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, text - viewport()->width()));
    viewport()->update();
  }
  // Zero-based line that is highlighted and copied; empty when nothing is selected.
  std::optional<qint64> selected;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(0x0D, 0x11, 0x17));
    p.setFont(font_);
    const QFontMetrics fm(font_);
    const qint64 count = owner_->lineCount();
    const int gutter = largeTextGutterWidth(count);
    const int value = verticalScrollBar()->value();
    qint64 line = value / kLargeTextRowHeight;
    int y = wrap_ ? 0 : -(value % kLargeTextRowHeight);
    const int textX = gutter + 12;
    const int hshift = wrap_ ? 0 : horizontalScrollBar()->value();
    const int textWidth = std::max(40, viewport()->width() - textX - 8);
    int widest = maxChars_;
    for (; line < count && y < viewport()->height(); ++line) {
      // Asking for a line may start loading its window. Until then only the line number is drawn,
      // and the finished load repaints.
      const std::optional<QString> content = owner_->_lineContent(line);
      // A loaded but empty line becomes a space, which sets it apart from a line that is not
      // loaded yet.
      const QString text = content ? (content->isEmpty() ? QStringLiteral(" ") : *content) : QString();
      int h = kLargeTextRowHeight;
      if (wrap_ && !text.isEmpty()) {
        // The huge height leaves the measurement unbounded downwards, so only the width forces
        // breaks.
        const QRect need = fm.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWrapAnywhere, text);
        h = std::max(kLargeTextRowHeight, need.height() + 2);
      }
      if (selected && *selected == line) p.fillRect(QRect(0, y, viewport()->width(), h), QColor(255, 255, 255, 24));
      p.setPen(QColor(0x6E, 0x76, 0x81));
      p.drawText(QRect(0, y, gutter, kLargeTextRowHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
      p.setPen(QColor(0xE6, 0xED, 0xF3));
      p.save();
      // Keeps text that is scrolled sideways from running over the line numbers.
      p.setClipRect(QRect(textX, y, viewport()->width() - textX, h));
      if (wrap_) {
        p.drawText(QRect(textX, y + 1, textWidth, h), Qt::TextWrapAnywhere, text);
      } else {
        // This form of drawText() takes a baseline. With ascent 11 and descent 3 it lies 14 px
        // below the row's top, which centres the text.
        p.drawText(QPoint(textX - hshift, y + (kLargeTextRowHeight + fm.ascent() - fm.descent()) / 2), text);
        widest = std::max(widest, static_cast<int>(text.size()));
      }
      p.restore();
      y += h;
    }
    if (widest != maxChars_) {
      maxChars_ = widest;
      // Deferred to the event loop so that scroll ranges do not change in the middle of painting.
      // The width only grows, so this settles once no longer line appears.
      QTimer::singleShot(0, this, [this] { updateRange(); });
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    selected = lineAt(e->position().y());
    viewport()->update();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->matches(QKeySequence::Copy)) {
      copySelected();
      return;
    }
    QAbstractScrollArea::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    selected = lineAt(e->pos().y());
    viewport()->update();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy line"), this, [this] { copySelected(); });
    (void)execMenuInsideWindow(&menu, this, e->globalPos());
  }

 private:
  std::optional<qint64> lineAt(double y) const {
    // Wrapped rows differ in height, so a y position cannot be turned into a line by division.
    if (wrap_) return std::nullopt;
    const qint64 line = (verticalScrollBar()->value() + static_cast<qint64>(y)) / kLargeTextRowHeight;
    if (line < 0 || line >= owner_->lineCount()) return std::nullopt;
    return line;
  }
  void copySelected() {
    if (!selected) return;
    // Copies the line as the viewer shows it, without a closing carriage return and cut at the
    // same length. A line not in memory copies nothing.
    if (const std::optional<QString> text = owner_->_lineContent(*selected)) QApplication::clipboard()->setText(*text);
  }

  LargeTextFileViewer* owner_;
  bool wrap_;
  QFont font_;
  int maxChars_ = 0;
};

LargeTextFileViewer::LargeTextFileViewer(std::shared_ptr<DaemonFileService> files, QString remotePath, qint64 size,
                                         bool wordWrap, std::optional<int> initialLine, QWidget* parent)
    : QWidget(parent),
      files_(std::move(files)),
      remotePath_(std::move(remotePath)),
      wordWrap_(wordWrap),
      initialLine_(initialLine),
      fileSize_(size) {
  setObjectName(QStringLiteral("large-text-viewer"));
  stack_ = new QStackedLayout(this);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("large-text-message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: #EF4444;"));
  indexing_ = new QLabel(this);
  indexing_->setObjectName(QStringLiteral("large-text-indexing"));
  indexing_->setAlignment(Qt::AlignCenter);
  indexing_->setStyleSheet(QStringLiteral("color: #9AA4AE;"));
  auto* listPage = new QWidget(this);
  auto* column = edgeColumn(listPage, 0);
  bar_ = new QProgressBar(listPage);
  bar_->setObjectName(QStringLiteral("large-text-progress"));
  bar_->setFixedHeight(2);
  bar_->setTextVisible(false);
  bar_->setRange(0, 1000);
  column->addWidget(bar_);
  lines_ = new LargeTextLines(this, wordWrap_, listPage);
  column->addWidget(lines_, 1);
  // The order matters: render() and _maybeInitialJump() refer to the list page by its index 2.
  stack_->addWidget(message_);
  stack_->addWidget(indexing_);
  stack_->addWidget(listPage);
  // Comes after all widgets exist, since render() uses them, and before the scan, so the first
  // state is already visible.
  render();
  spawn(_buildIndex(), "large_text.index");
}

LargeTextFileViewer::~LargeTextFileViewer() { disposed_ = true; }

QString LargeTextFileViewer::statusText() const {
  if (error_) return *error_;
  // The percentage is cut, not rounded, so 0.999 reads as 99%.
  return QStringLiteral("Indexing ") + _fmtSize(fileSize_) + QStringLiteral("… ") +
         QString::number(static_cast<int>(progress_ * 100)) + u'%';
}

// Picks one of three pages: an error wins, then the indexing text until a first line is complete,
// then the list with its progress bar until the scan ends.
void LargeTextFileViewer::render() {
  if (error_) {
    message_->setText(*error_);
    stack_->setCurrentWidget(message_);
    return;
  }
  if (lineCount_ == 0 && !indexed_) {
    indexing_->setText(statusText());
    stack_->setCurrentWidget(indexing_);
    return;
  }
  stack_->setCurrentIndex(2);
  bar_->setVisible(!indexed_);
  if (progress_ > 0) {
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(progress_ * 1000));
  } else {
    // A range of 0 to 0 turns the bar into a busy indicator while no progress is known.
    bar_->setRange(0, 0);
  }
  lines_->updateRange();
}

QCoro::Task<void> LargeTextFileViewer::_buildIndex() {
  AliveToken alive = alive_.token();
  // Tested before any read, so an oversized file costs no transfer.
  if (fileSize_ > kLargeTextMaxBytes) {
    error_ = QStringLiteral("File is ") + _fmtSize(fileSize_) +
             QStringLiteral(" — too large to open here.\nDownload it instead.");
    render();
    co_return;
  }
  std::shared_ptr<DaemonFileService> files = files_;
  if (!files) co_return;
  qint64 offset = 0;
  for (;;) {
    // Reads run one after another because the index has to see the bytes in file order.
    auto reading = files->readRange(remotePath_, offset, kLargeTextScanRead, [alive] { return !alive; });
    const DaemonResult<DaemonFileReadResult> r = co_await std::move(reading);
    if (!alive) co_return;
    if (!r.ok()) {
      error_ = r.error().message;
      render();
      co_return;
    }
    const DaemonFileReadResult& read = r.value();
    // The size in the reply replaces the one passed in, so progress and the end of the last window
    // follow the file as the daemon sees it.
    if (read.size > 0) fileSize_ = read.size;
    index_.feed(read.bytes.constData(), read.bytes.size());
    // During the scan only lines closed by a newline count; the remainder is settled by
    // finalLineCount() after the loop.
    lineCount_ = index_.newlines();
    offset += read.bytes.size();
    // Clamped, as the offset can pass a stale size; a size of zero gives 0 instead of a division
    // by zero.
    progress_ = fileSize_ > 0 ? std::clamp(static_cast<double>(offset) / fileSize_, 0.0, 1.0) : 0.0;
    render();
    _maybeInitialJump();
    // An empty read must end the loop too, or the offset would stand still and the same read would
    // repeat without end.
    if (read.eof || read.bytes.isEmpty()) break;
  }
  lineCount_ = index_.finalLineCount();
  indexed_ = true;
  progress_ = 1;
  render();
  _maybeInitialJump();
}

// Returns nullopt while the line's window is not in memory, and starts the load if none is
// running. Called from painting, so it does not wait.
std::optional<QString> LargeTextFileViewer::_lineContent(qint64 line) {
  const std::vector<LineCheckpoint>& cps = index_.checkpoints();
  const int w = index_.checkpointForLine(line);
  auto it = windows_.find(w);
  if (it == windows_.end()) {
    if (!loadingWindows_.count(w)) spawn(_loadWindow(w), "large_text.window");
    return std::nullopt;
  }
  _touchLru(w);
  // Reads the following window ahead of time, so scrolling down is less likely to meet blank rows.
  if (static_cast<size_t>(w + 1) < cps.size() && !windows_.count(w + 1) && !loadingWindows_.count(w + 1)) {
    spawn(_loadWindow(w + 1), "large_text.read_ahead");
  }
  // Starting the read-ahead may already have changed windows_, so the entry is looked up again
  // instead of reusing the iterator.
  it = windows_.find(w);
  if (it == windows_.end()) return std::nullopt;
  const qint64 at = line - cps[static_cast<size_t>(w)].line;
  const Window& window = it->second;
  if (at < window.lines.size()) {
    QString text = window.lines[static_cast<qsizetype>(at)];
    // Windows are split at "\n" only, so files with CRLF endings leave a carriage return to remove
    // here.
    if (text.endsWith(u'\r')) text.chop(1);
    if (text.size() > kLargeTextLineCut) text = text.left(kLargeTextLineCut) + QStringLiteral(" … (line truncated)");
    return text;
  }
  // Past the loaded entries, "⋯" marks lines that fell beyond the window's read limit.
  return window.truncated ? QStringLiteral("⋯") : QString();
}

QCoro::Task<void> LargeTextFileViewer::_loadWindow(int index) {
  if (loadingWindows_.count(index) || windows_.count(index)) co_return;
  AliveToken alive = alive_.token();
  loadingWindows_.insert(index);
  // Used only before the co_await: the scan may add checkpoints meanwhile and reallocate the
  // vector, so both offsets are copied out first.
  const std::vector<LineCheckpoint>& cps = index_.checkpoints();
  const qint64 start = cps[static_cast<size_t>(index)].offset;
  // A window runs to the next checkpoint, and the last one to the end of the file.
  const qint64 end = static_cast<size_t>(index + 1) < cps.size() ? cps[static_cast<size_t>(index + 1)].offset : fileSize_;
  const qint64 span = std::max<qint64>(0, end - start);
  bool failed = false;
  QString why;
  ++windowReads_;
  // The two out-pointers refer to locals of this coroutine, which stay in place because it waits
  // for the read to finish.
  auto reading = _readExact(start, std::min(span, kLargeTextWindowLimit), &failed, &why);
  const QByteArray bytes = co_await std::move(reading);
  if (!alive) co_return;
  // Cleared before the failure test; otherwise a failed window would count as loading for good and
  // not be asked for again.
  loadingWindows_.erase(index);
  if (disposed_) co_return;
  if (failed) {
    // The rows stay blank; the next paint of one of them asks again.
    consoleLog(u"files", QStringLiteral("[large-text] window %1 of %2 not read: %3").arg(index).arg(remotePath_, why));
    co_return;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  Window window;
  window.lines = QString(decoder.decode(bytes)).split(u'\n');
  window.truncated = span > kLargeTextWindowLimit;
  windows_[index] = std::move(window);
  // Follows the insertion, so the new window is the most recent one when old ones are dropped.
  _touchLru(index);
  lines_->viewport()->update();
}

// Collects partial reads until length bytes are there. The result is shorter if the file ends
// early, and after an error it holds what had arrived, so the caller tests failed first.
QCoro::Task<QByteArray> LargeTextFileViewer::_readExact(qint64 offset, qint64 length, bool* failed, QString* why) {
  QByteArray out;
  if (length < 1) co_return out;
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = files_;
  if (!files) co_return out;
  out.reserve(length);
  while (out.size() < length) {
    auto reading = files->readRange(remotePath_, offset + out.size(), std::min(kLargeTextScanRead, length - out.size()),
                                    [alive] { return !alive; });
    const DaemonResult<DaemonFileReadResult> r = co_await std::move(reading);
    if (!alive) co_return out;
    if (!r.ok()) {
      *failed = true;
      *why = r.error().message;
      co_return out;
    }
    out += r.value().bytes;
    if (r.value().eof || r.value().bytes.isEmpty()) break;
  }
  co_return out;
}

void LargeTextFileViewer::_touchLru(int index) {
  // Painting calls this for each row, mostly for the same window, so the common case skips the
  // search.
  if (!lru_.empty() && lru_.back() == index) return;
  auto it = std::find(lru_.begin(), lru_.end(), index);
  if (it != lru_.end()) lru_.erase(it);
  lru_.push_back(index);
  // Drops text and order entry together to keep windows_ and lru_ in step. With a limit of three,
  // [1, 2, 3] touched at 1 becomes [2, 3, 1], and adding 4 drops window 2.
  while (lru_.size() > static_cast<size_t>(kLargeTextWindows)) {
    windows_.erase(lru_.front());
    lru_.pop_front();
  }
}

qint64 LargeTextFileViewer::firstVisibleLine() const {
  return lines_->verticalScrollBar()->value() / kLargeTextRowHeight;
}

void LargeTextFileViewer::scrollToLine(qint64 line) {
  // Refreshes the range first, because the target is clamped to the bar's maximum and an old one
  // would stop the jump short.
  lines_->updateRange();
  QScrollBar* bar = lines_->verticalScrollBar();
  bar->setValue(static_cast<int>(std::clamp<qint64>(line * kLargeTextRowHeight, 0, bar->maximum())));
}

void LargeTextFileViewer::_maybeInitialJump() {
  // The flag makes the jump happen once, so later scan steps do not pull the user back after
  // scrolling.
  if (!initialLine_ || *initialLine_ <= 0 || jumpScheduled_) return;
  // Waits until enough lines are indexed; when the scan has ended, it jumps anyway and lands as
  // far down as the range allows.
  if (!indexed_ && lineCount_ < *initialLine_) return;
  jumpScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    if (disposed_ || stack_->currentIndex() != 2) {
      // If another page is showing, the attempt is withdrawn so that a later call can schedule it
      // again.
      jumpScheduled_ = false;
      return;
    }
    // Leaves some context above the target: for 50 the top row is the one numbered 47, and values
    // up to 4 stay at the top of the file.
    scrollToLine(std::max(0, *initialLine_ - 4));
  });
}

}  // namespace wendrake
