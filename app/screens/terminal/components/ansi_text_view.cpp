#include "app/screens/terminal/components/ansi_text_view.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "app/providers/settings_provider.h"
#include "app/services/terminal/box_drawing_lines.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_line_background.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {

const QString kAnsiViewStandInFamily = QStringLiteral("JetBrains Mono");
constexpr double kAnsiViewStandInSize = 14.0;
constexpr double kAnsiViewInitialRowHeight = 20.0;
constexpr double kAnsiViewCursorWidth = 2.0;
constexpr Millis kAnsiViewParseErrorLogGap{1000};

// Equal texts, cheaply when both are the same shared string.
bool ansiViewSameText(const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; }

struct AnsiViewSpanEntry {
  std::size_t renderSignature = 0;
  QString linkSignature;
  double fontSize = 0;
  QString fontFamily;
  bool omitBackgrounds = false;
  double letterSpacing = 0;
  TerminalTextSpan span;
  // The row's box drawing, made from the same inputs as the span.
  QList<BoxDrawingLine> boxLines;
  QList<BoxDrawingFill> boxFills;
};

}  // namespace

QList<ParsedLine> liveScreenRegion(const QList<ParsedLine>& rows, int start, int count) {
  if (count <= 0 || rows.isEmpty() || start >= rows.size()) return {};
  const int from = std::max(0, start);
  const int to = std::min<int>(rows.size(), from + count);
  return rows.mid(from, to - from);
}

namespace {

// Counts box-drawing and block code points (up to 3) from row `from`; true as soon
// as the document looks like a TUI.
bool ansiViewTuiScan(const QList<ParsedLine>& lines, qsizetype from, int& boxCount) {
  for (qsizetype r = from; r < lines.size(); ++r) {
    const QString& text = lines.at(r).plainText();
    for (qsizetype i = 0; i < text.size(); ++i) {
      char32_t cp = text.at(i).unicode();
      if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        ++i;
      }
      if (cp >= 0x2500 && cp <= 0x259F && ++boxCount >= 3) return true;
    }
    if (TerminalScrollPolicy::_containsIgnoreCase(text)) return true;
  }
  return false;
}

}  // namespace

bool computeContentLooksLikeTui(const QList<ParsedLine>& lines) {
  int boxCount = 0;
  return ansiViewTuiScan(lines, 0, boxCount);
}

struct AnsiTextView::State {
  explicit State(AnsiTextView* view) : owner(view), parser(view->inputs_.foregroundColor, view->inputs_.backgroundColor) {}

  AnsiTextView* owner;
  AnsiParser parser;
  BackgroundParse backgroundParse = [](const QString& text, const QColor& fg, const QColor& bg) {
    return AnsiParser::parseLinesAsync(text, fg, bg);
  };

  // Settings as read at the last build.
  double fontSize = kAnsiViewStandInSize;
  QString fontFamily = kAnsiViewStandInFamily;
  bool showCursor = true;
  bool settingsPinned = false;
  Consumer* consumer = nullptr;

  // Parse cache: the lines with the two inputs they came from.
  std::optional<QList<ParsedLine>> lines;
  QString linesHistory;
  QString linesText;
  double linesFontSize = 0;
  QString linesFontFamily;
  // The history parsed once per history object, so a new screen under the same
  // history only parses the screen, from the history's last style.
  QString historyKey;
  QList<ParsedLine> historyLines;
  bool historyValid = false;
  // The TUI test over the history rows, continued over the screen rows.
  int historyBoxCount = 0;
  bool historyLooksLikeTui = false;
  // The TUI answer for the stored lines object.
  std::optional<bool> linesLookLikeTui;

  // Background parse.
  std::optional<std::pair<QString, QString>> pending;  // history, text
  Millis pendingStartedAt{0};
  Timer parseTimeout;
  int parseGeneration = 0;
  std::optional<Millis> lastParseErrorLog;

  double rowHeight = kAnsiViewInitialRowHeight;
  std::optional<TerminalCellMetrics> metrics;
  double viewportWidth = 0;
  double viewportHeight = 0;
  int contentGeneration = 0;

  TerminalKeyMapper keys;
  bool cursorLit = true;
  Timer blink;

  std::unique_ptr<ScrollModel> ownScroll;
  ScrollModel* scroll = nullptr;

  // Per-pane render state: replaced as a whole when the pane changes.
  struct PaneRenderState {
    QHash<int, AnsiViewSpanEntry> spanCache;
    std::deque<int> spanOrder;  // insertion order, for eviction
    std::optional<QStringList> previousPlainLines;
    std::optional<std::pair<QString, QString>> previousText;
    int previousHistoryRows = 0;
    int previousOffsetRows = 0;
    double previousRowHeight = 0;
    double topPadding = 0;
    int previousLineCount = 0;
  };
  PaneRenderState pane;

  bool dirty = true;
  bool firstLayoutDone = false;
  AnsiTextViewLayout layout;
  std::unique_ptr<TerminalBackgroundRegionNormalizer> normalizer;

  const TerminalCellMetrics& currentMetrics() const {
    static const TerminalCellMetrics standIn = TerminalCellMetrics::of(kAnsiViewStandInFamily, kAnsiViewStandInSize);
    return metrics ? *metrics : standIn;
  }
  double letterSpacing() const { return currentMetrics().cellWidth - currentMetrics().advance; }

  void publishRowHeight() {
    rowHeight = currentMetrics().rowHeight;
    if (owner->inputs_.rowHeightNotifier) owner->inputs_.rowHeightNotifier->replace(rowHeight);
  }

  void storeLines(QList<ParsedLine> parsed, const QString& history, const QString& text, double size,
                  const QString& family) {
    lines = std::move(parsed);
    linesLookLikeTui.reset();
    linesHistory = history;
    linesText = text;
    linesFontSize = size;
    linesFontFamily = family;
    // Keep the history's rows for the next screen under the same history.
    if (!history.isEmpty() && !text.isEmpty() && !(historyValid && ansiViewSameText(historyKey, history))) {
      const int historyRowCount = int(history.count(QLatin1Char('\n'))) + 1;
      if (lines->size() >= historyRowCount) {
        historyLines = lines->mid(0, historyRowCount);
        historyKey = history;
        historyValid = true;
        historyBoxCount = 0;
        historyLooksLikeTui = ansiViewTuiScan(historyLines, 0, historyBoxCount);
      }
    }
    publishRowHeight();
  }

  QString effectiveText() const {
    const QString history = owner->inputs_.scrollbackHistory.value_or(QString());
    const QString& text = owner->inputs_.text;
    if (history.isEmpty()) return text;
    if (text.isEmpty()) return history;
    return history + QLatin1Char('\n') + text;
  }

  const QList<ParsedLine>* getParsedLines() {
    const QString history = owner->inputs_.scrollbackHistory.value_or(QString());
    const QString& text = owner->inputs_.text;
    if (lines && ansiViewSameText(linesHistory, history) && ansiViewSameText(linesText, text) &&
        linesFontSize == fontSize && linesFontFamily == fontFamily) {
      return &*lines;
    }
    if (pending) {
      if (Clock::current().monotonic() - pendingStartedAt <= kParseStaleAfter) return lines ? &*lines : nullptr;
      pending.reset();
    }
    const bool joined = !history.isEmpty() && !text.isEmpty();
    const bool continueHistory = joined && historyValid && ansiViewSameText(historyKey, history);
    const qsizetype parsedPart = continueHistory ? text.size()
                                 : joined        ? history.size() + 1 + text.size()
                                                 : std::max(history.size(), text.size());
    if (parsedPart < kSyncParseLimit) {
      parseTimeout.stop();
      QList<ParsedLine> parsed;
      if (continueHistory) {
        parsed = historyLines;
        AnsiStyle style = historyLines.isEmpty() ? AnsiStyle() : historyLines.last().endStyle();
        int index = int(historyLines.size());
        for (QStringView row : QStringView(text).tokenize(QLatin1Char('\n'))) {
          parsed.append(parser.parseLineWithStyle(index++, row, style));
        }
      } else {
        parsed = parser.parseLines(effectiveText());
      }
      storeLines(std::move(parsed), history, text, fontSize, fontFamily);
      return &*lines;
    }
    startBackgroundParse(history, text);
    return lines ? &*lines : nullptr;
  }

  void startBackgroundParse(const QString& history, const QString& text) {
    pending = std::make_pair(history, text);
    pendingStartedAt = Clock::current().monotonic();
    const int generation = ++parseGeneration;
    parseTimeout.start(kParseTimeout, [this, history, text] {
      if (pending && ansiViewSameText(pending->first, history) && ansiViewSameText(pending->second, text)) {
        pending.reset();
        markDirty();
      }
    });
    const double size = fontSize;
    const QString family = fontFamily;
    Future<QList<ParsedLine>> future =
        backgroundParse(effectiveText(), owner->inputs_.foregroundColor, owner->inputs_.backgroundColor);
    QPointer<AnsiTextView> guard(owner);
    future.whenComplete([guard, future, generation, history, text, size, family] {
      if (!guard) return;
      State& s = *guard->d_;
      s.parseTimeout.stop();
      const bool samePending =
          s.pending && ansiViewSameText(s.pending->first, history) && ansiViewSameText(s.pending->second, text);
      QList<ParsedLine> parsed;
      try {
        parsed = future.await_resume();
      } catch (const std::exception& error) {
        if (samePending) s.pending.reset();
        // Throttled: a text that always fails must not flood the console.
        const Millis now = Clock::current().monotonic();
        if (!s.lastParseErrorLog || now - *s.lastParseErrorLog >= kAnsiViewParseErrorLogGap) {
          s.lastParseErrorLog = now;
          consoleLog(u"terminal", QStringLiteral("AnsiTextView parse error: ") + QString::fromUtf8(error.what()),
                     LogLevel::warn);
        }
        return;
      }
      if (samePending) s.pending.reset();
      if (generation != s.parseGeneration) return;
      const QString currentHistory = guard->inputs_.scrollbackHistory.value_or(QString());
      const bool current =
          ansiViewSameText(history, currentHistory) && ansiViewSameText(text, guard->inputs_.text);
      if (current || !s.lines) s.storeLines(std::move(parsed), history, text, size, family);
      s.markDirty();
    });
  }

  void invalidateCache() {
    lines.reset();
    linesHistory.clear();
    linesText.clear();
    historyValid = false;
    historyLines.clear();
    pending.reset();
    ++parseGeneration;
    pane.spanCache.clear();
    pane.spanOrder.clear();
    markDirty();
  }

  void markDirty() {
    dirty = true;
    owner->update();
  }

  void readSettings() {
    if (settingsPinned || !consumer) return;
    const AppSettings& settings = consumer->watch(settingsProvider);
    if (settings.fontSize != fontSize || settings.fontFamily != fontFamily || settings.showTerminalCursor != showCursor) {
      fontSize = settings.fontSize;
      fontFamily = settings.fontFamily;
      showCursor = settings.showTerminalCursor;
      markDirty();
    }
  }

  void build();
  void layoutDocument(const QList<ParsedLine>& parsed);
  const AnsiViewSpanEntry& spanForRow(int row);
  void paintRow(QPainter& painter, int row, double top);
};

void AnsiTextView::State::build() {
  dirty = false;
  const AnsiTextViewInputs& in = owner->inputs_;
  metrics = TerminalCellMetrics::of(fontFamily, fontSize);
  rowHeight = metrics->rowHeight > 0 ? metrics->rowHeight : kAnsiViewInitialRowHeight;
  viewportWidth = owner->width();
  viewportHeight = owner->height();

  const QList<ParsedLine>* parsed = getParsedLines();
  if (!parsed || parsed->isEmpty()) {
    layout = AnsiTextViewLayout();
    normalizer.reset();
    scroll->applyDimensions(0, 0, viewportHeight);
    return;
  }
  const std::pair<QString, QString> source{in.scrollbackHistory.value_or(QString()), in.text};
  if (!pane.previousText || !ansiViewSameText(pane.previousText->first, source.first) ||
      !ansiViewSameText(pane.previousText->second, source.second)) {
    ++contentGeneration;
  }
  layoutDocument(*parsed);

  pane.previousPlainLines = layout.plainLines;
  pane.previousText = source;
  pane.previousHistoryRows = layout.historyRows;
  pane.previousOffsetRows = layout.offsetRows;
  pane.previousRowHeight = rowHeight;
  pane.previousLineCount = layout.lineCount;
  pane.topPadding = layout.topPadding;

  normalizer = std::make_unique<TerminalBackgroundRegionNormalizer>(layout.rows, parser.defaultBackgroundArgb(),
                                                                    parser.defaultForegroundArgb(), currentMetrics());

  // The view opens at the live screen and stays there while the reader is there.
  const bool wasAtEnd = !firstLayoutDone || scroll->atEnd();
  const double total = layout.topPadding + layout.lineCount * rowHeight;
  scroll->applyDimensions(0, std::max(0.0, total - viewportHeight), viewportHeight);
  if (wasAtEnd && scroll->offset() != scroll->maxExtent()) scroll->setPixels(scroll->maxExtent());
  firstLayoutDone = true;
}

void AnsiTextView::State::layoutDocument(const QList<ParsedLine>& parsed) {
  const AnsiTextViewInputs& in = owner->inputs_;
  AnsiTextViewLayout out;
  const int n = parsed.size();
  const bool historyFlag = in.scrollbackHistory && !in.scrollbackHistory->isEmpty();
  if (!linesLookLikeTui) {
    const bool historyPrefix = historyValid && ansiViewSameText(linesHistory, historyKey) && !linesText.isEmpty();
    if (historyPrefix) {
      int count = historyBoxCount;
      linesLookLikeTui = historyLooksLikeTui || ansiViewTuiScan(parsed, historyLines.size(), count);
    } else {
      linesLookLikeTui = computeContentLooksLikeTui(parsed);
    }
  }
  out.looksLikeTui = *linesLookLikeTui;

  const bool virtualizedPaging = in.scrollbackMode != ScrollbackMode::automatic;
  out.offsetRows = (virtualizedPaging || !in.alternateOn || historyFlag || n <= in.rows) ? 0 : n - in.rows;
  if (!in.alternateOn || historyFlag) {
    out.cursorRow = n < in.rows ? in.cursorY : n + in.cursorY - out.offsetRows - in.rows;
  } else {
    out.cursorRow = in.cursorY;
  }
  out.plainLines.reserve(n);
  for (const ParsedLine& line : parsed) out.plainLines.append(line.plainText());
  if (in.virtualizedLocalSurfaceCanScroll && in.virtualizedFirstLine && in.virtualizedBottomLine) {
    out.historyRows = std::max(0, *in.virtualizedBottomLine - in.rows - *in.virtualizedFirstLine + 1);
  } else if (historyFlag && !in.text.isEmpty()) {
    out.historyRows = int(in.scrollbackHistory->count(QLatin1Char('\n'))) + 1;
  }
  out.lineCount = effectiveTerminalLineCount(out.cursorRow, out.offsetRows, out.historyRows, in.rows, out.plainLines);

  const int offset = std::clamp(out.offsetRows, 0, n);
  const int taken = std::max(0, std::min(n - offset, out.lineCount));
  out.rows = parsed.mid(offset, taken);
  const QList<AnsiSegment> noSegments;
  while (out.rows.size() < out.lineCount) {
    out.rows.append(ParsedLine(offset + int(out.rows.size()), QString(), noSegments, AnsiStyle()));
  }

  const TerminalCellMetrics& m = currentMetrics();
  out.contentWidth = in.cols * m.cellWidth;
  const QList<ParsedLine> live = liveScreenRegion(out.rows, out.historyRows - out.offsetRows, in.rows);
  if (live.isEmpty()) {
    out.wide = viewportWidth < out.contentWidth;
  } else {
    // Rows are drawn on the cell grid, so the widest rows' cells give their width.
    int widest = 0;
    for (const ParsedLine& row : live) widest = std::max(widest, FontCalculator::getTextDisplayWidth(row.plainText()));
    out.contentWidth = std::max(out.contentWidth, widest * m.cellWidth);
    out.wide = out.contentWidth > viewportWidth + 1;
  }
  out.topPadding = std::max(0.0, viewportHeight - out.lineCount * rowHeight);
  layout = std::move(out);
}

const AnsiViewSpanEntry& AnsiTextView::State::spanForRow(int row) {
  const ParsedLine& line = layout.rows.at(row);
  const int lineIndex = layout.offsetRows + row;
  const TerminalCellMetrics& m = currentMetrics();
  const bool omitBackgrounds = !normalizer->regionsForLine(row).isEmpty();
  const double spacing = letterSpacing();
  const QString linkSignature;  // links come with the pointer-hit work
  auto it = pane.spanCache.find(lineIndex);
  if (it != pane.spanCache.end() && it->renderSignature == line.renderSignature() &&
      it->linkSignature == linkSignature && it->fontSize == fontSize && it->fontFamily == fontFamily &&
      it->letterSpacing == spacing && it->omitBackgrounds == omitBackgrounds) {
    return *it;
  }
  const BoxDrawingResult box = computeBoxDrawingForLine(line, parser.defaultBackgroundArgb(),
                                                        parser.defaultForegroundArgb(), m.cellWidth, fontSize, rowHeight);
  AnsiViewSpanEntry entry{line.renderSignature(),
                          linkSignature,
                          fontSize,
                          fontFamily,
                          omitBackgrounds,
                          spacing,
                          parser.lineToTextSpan(box.strippedLine, fontFamily, omitBackgrounds, fontSize, spacing),
                          box.lines,
                          box.fills};
  if (!pane.spanCache.contains(lineIndex)) {
    if (pane.spanCache.size() >= kSpanCacheLimit) {
      for (int i = 0; i < kSpanCacheEviction && !pane.spanOrder.empty(); ++i) {
        pane.spanCache.remove(pane.spanOrder.front());
        pane.spanOrder.pop_front();
      }
    }
    pane.spanOrder.push_back(lineIndex);
  }
  return *pane.spanCache.insert(lineIndex, std::move(entry));
}

void AnsiTextView::State::paintRow(QPainter& painter, int row, double top) {
  const AnsiTextViewInputs& in = owner->inputs_;
  const TerminalCellMetrics& m = currentMetrics();
  const AnsiViewSpanEntry& entry = spanForRow(row);
  QList<TerminalBgRegion> regions = normalizer->regionsForLine(row);

  painter.save();
  painter.translate(0, top);
  if (!regions.isEmpty() || !entry.boxLines.isEmpty() || !entry.boxFills.isEmpty()) {
    TerminalLineBackgroundPainter background(std::move(regions), entry.boxLines, entry.boxFills, rowHeight);
    background.paint(painter, QSizeF(in.cols * m.cellWidth, rowHeight));
  }

  const double baseline = m.baseline > 0 ? m.baseline : rowHeight * 0.8;
  const QColor defaultForeground = in.foregroundColor;
  int column = 0;
  for (const TerminalTextRun& run : entry.span.runs) {
    QFont font = run.style.font;
    font.setUnderline(run.style.hasDecoration(TerminalTextDecoration::underline));
    font.setStrikeOut(run.style.hasDecoration(TerminalTextDecoration::lineThrough));
    font.setLetterSpacing(QFont::AbsoluteSpacing, run.style.letterSpacing);
    painter.setFont(font);
    const int runStart = column;
    int runCells = 0;
    {
      DisplayCellWalker walker(run.text);
      int offset = 0, units = 0, cells = 0;
      while (walker.next(offset, units, cells)) runCells += cells;
    }
    if (run.style.backgroundColor && run.style.backgroundColor->alpha() > 0) {
      painter.fillRect(QRectF(runStart * m.cellWidth, 0, runCells * m.cellWidth, rowHeight), *run.style.backgroundColor);
    }
    painter.setPen(run.style.color.value_or(defaultForeground));
    // Plain ASCII goes out in batches (the font's advance plus the letter spacing
    // is the cell width); anything else is placed on its own cell.
    DisplayCellWalker walker(run.text);
    int offset = 0, units = 0, cells = 0;
    int batchStart = -1, batchColumn = 0;
    auto flush = [&](int end) {
      if (batchStart < 0) return;
      painter.drawText(QPointF(batchColumn * m.cellWidth, baseline),
                       QStringView(run.text).sliced(batchStart, end - batchStart).toString());
      batchStart = -1;
    };
    while (walker.next(offset, units, cells)) {
      const char16_t c = run.text.at(offset).unicode();
      if (units == 1 && cells == 1 && c >= 0x20 && c < 0x7F) {
        if (batchStart < 0) {
          batchStart = offset;
          batchColumn = column;
        }
      } else {
        flush(offset);
        if (cells > 0 && !(units == 1 && c == u' ')) {
          painter.drawText(QPointF(column * m.cellWidth, baseline), run.text.mid(offset, units));
        }
      }
      column += cells;
    }
    flush(int(run.text.size()));
  }

  const bool cursorHere = row == layout.cursorRow && in.mode == TerminalMode::normal && showCursor && in.cursorVisible;
  if (cursorHere && cursorLit) {
    const double ratio = TerminalCellMetrics::sanitizedRatio(m.devicePixelRatio);
    const double h = std::round(fontSize * ratio) / ratio;
    const double x = std::round(in.cursorX * m.cellWidth * ratio) / ratio;
    const double y = std::round((rowHeight - h) / 2 * ratio) / ratio;
    painter.fillRect(QRectF(x, y, kAnsiViewCursorWidth, h), DesignColors::primary());
  }
  painter.restore();
}

AnsiTextView::AnsiTextView(QWidget* parent) : QWidget(parent), d_(std::make_unique<State>(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  d_->ownScroll = std::make_unique<ScrollModel>();
  d_->scroll = d_->ownScroll.get();
  d_->blink.startPeriodic(kBlinkInterval, [this] {
    d_->cursorLit = inputs_.cursorBlink ? !d_->cursorLit : true;
    update();
  });
  setFocusPolicy(Qt::StrongFocus);
}

AnsiTextView::~AnsiTextView() {
  d_->parseTimeout.stop();
  d_->blink.stop();
}

void AnsiTextView::setInputs(AnsiTextViewInputs next) {
  AnsiTextViewInputs old = std::move(inputs_);
  inputs_ = std::move(next);
  State& s = *d_;
  if (old.cursorBlink && !inputs_.cursorBlink) s.cursorLit = true;
  if (old.foregroundColor != inputs_.foregroundColor || old.backgroundColor != inputs_.backgroundColor) {
    s.parser = AnsiParser(inputs_.foregroundColor, inputs_.backgroundColor);
    s.invalidateCache();
  }
  if (old.connectionId != inputs_.connectionId || old.paneKey != inputs_.paneKey) {
    s.pane = State::PaneRenderState();
    ++s.contentGeneration;
    s.firstLayoutDone = false;
    if (inputs_.visibleImages) inputs_.visibleImages->replace({});
  }
  ScrollModel* wanted = inputs_.scrollController ? inputs_.scrollController : s.ownScroll.get();
  if (wanted != s.scroll) {
    s.scroll = wanted;
    s.firstLayoutDone = false;
  }
  setFocusPolicy(inputs_.mode == TerminalMode::normal && inputs_.onKeyInput ? Qt::StrongFocus : Qt::NoFocus);
  s.markDirty();
}

void AnsiTextView::clearCache() {
  d_->parseTimeout.stop();
  d_->invalidateCache();
}

void AnsiTextView::requestFocus() {
  if (inputs_.mode == TerminalMode::scroll || !inputs_.onKeyInput) return;
  setFocus(Qt::OtherFocusReason);
}

void AnsiTextView::setBackgroundParse(BackgroundParse parse) { d_->backgroundParse = std::move(parse); }

void AnsiTextView::setDisplaySettings(double fontSize, const QString& fontFamily, bool showCursor) {
  d_->settingsPinned = true;
  d_->fontSize = fontSize;
  d_->fontFamily = fontFamily;
  d_->showCursor = showCursor;
  d_->markDirty();
}

std::pair<int, int> AnsiTextView::visibleRowRange() const {
  const State& s = *d_;
  if (s.layout.lineCount == 0 || s.rowHeight <= 0) return {0, 0};
  const double offset = s.scroll->offset() - s.layout.topPadding;
  const int first = std::clamp(int(std::floor(offset / s.rowHeight)), 0, s.layout.lineCount);
  const int last = std::clamp(int(std::ceil((offset + height()) / s.rowHeight)), first, s.layout.lineCount);
  return {first, last};
}

void AnsiTextView::prepareVisibleRows() {
  if (d_->dirty) d_->build();
  const auto [first, last] = visibleRowRange();
  for (int row = first; row < last; ++row) d_->spanForRow(row);
}

const AnsiTextViewLayout& AnsiTextView::layout() const { return d_->layout; }
double AnsiTextView::rowHeight() const { return d_->rowHeight; }
const TerminalCellMetrics& AnsiTextView::cellMetrics() const { return d_->currentMetrics(); }
ScrollModel& AnsiTextView::scrollModel() { return *d_->scroll; }
int AnsiTextView::parseGeneration() const { return d_->parseGeneration; }
bool AnsiTextView::backgroundParsePending() const { return d_->pending.has_value(); }
int AnsiTextView::contentGeneration() const { return d_->contentGeneration; }
bool AnsiTextView::cursorLit() const { return d_->cursorLit; }
int AnsiTextView::spanCacheSize() const { return int(d_->pane.spanCache.size()); }
const TerminalKeyMapper& AnsiTextView::keyMapper() const { return d_->keys; }

void AnsiTextView::paintEvent(QPaintEvent*) {
  if (d_->dirty) d_->build();
  QPainter painter(this);
  painter.fillRect(rect(), inputs_.backgroundColor);
  State& s = *d_;
  if (s.layout.lineCount == 0 || !s.normalizer) return;
  painter.setRenderHint(QPainter::TextAntialiasing);
  const auto [first, last] = visibleRowRange();
  for (int row = first; row < last; ++row) {
    s.paintRow(painter, row, s.layout.topPadding + row * s.rowHeight - s.scroll->offset());
  }
}

void AnsiTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  d_->markDirty();
}

void AnsiTextView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!d_->consumer && !d_->settingsPinned) {
    if (ProviderContainer* container = ProviderScope::of(this)) {
      d_->consumer = new Consumer(this, *container, [this] { d_->readSettings(); });
      d_->readSettings();
    }
  }
}

void AnsiTextView::keyPressEvent(QKeyEvent* event) {
  if (inputs_.mode != TerminalMode::normal || !d_->keys.handleKeyEvent(*event, inputs_.onKeyInput)) {
    event->ignore();
    return;
  }
  event->accept();
}

void AnsiTextView::keyReleaseEvent(QKeyEvent* event) {
  if (inputs_.mode == TerminalMode::normal) d_->keys.handleKeyEvent(*event, inputs_.onKeyInput);
  event->ignore();
}

bool AnsiTextView::event(QEvent* event) {
  // Tab belongs to the terminal, not to the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && inputs_.onKeyInput &&
        inputs_.mode == TerminalMode::normal) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void AnsiTextView::focusOutEvent(QFocusEvent* event) {
  d_->keys.clearModifiers();
  QWidget::focusOutEvent(event);
}

void AnsiTextView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) d_->keys.clearModifiers();
  QWidget::changeEvent(event);
}

}  // namespace wendrake
