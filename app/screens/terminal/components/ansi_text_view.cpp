/*
 * Draws terminal output as rows of styled cells and keeps the view at its end while new output
 * arrives. Inputs, settings and resizes only mark the state dirty; the next paint, or
 * prepareVisibleRows, runs build, which gets the parsed lines, lays out the document, updates the
 * scroll extents and decides whether to follow the tail. Short texts are parsed at once, longer
 * ones in the background while the previous lines stay on screen. Rows are turned into glyph runs
 * only when visible, through a per-pane cache. Scrolling to a new end waits for a post-frame
 * callback, which checks again that the content and the user's scroll count are unchanged.
 */
#include "app/screens/terminal/components/ansi_text_view.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRawFont>

#include "app/providers/settings_provider.h"
#include "app/screens/terminal/components/tail_follow_scroll_activity.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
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
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {

// These stand in until settings have been read and the first build has measured the real font.
const QString kAnsiViewStandInFamily = QStringLiteral("JetBrains Mono");
constexpr double kAnsiViewStandInSize = 14.0;
constexpr double kAnsiViewInitialRowHeight = 20.0;
constexpr double kAnsiViewCursorWidth = 2.0;
constexpr Millis kAnsiViewParseErrorLogGap{1000};

// Equal texts, cheaply when both are the same shared string.
bool ansiViewSameText(const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; }

// One run of a row, ready to paint: the glyphs the terminal face has, each placed
// on its cell, and the code points it lacks, drawn as text so font fallback finds
// them (still at their own cell's x).
struct AnsiViewPaintRun {
  int face = 0;  // AnsiViewFaces index
  QColor color;
  std::optional<QColor> background;
  int firstColumn = 0;
  int cells = 0;
  QGlyphRun glyphs;
  QList<std::pair<int, QString>> fallback;  // column, text
};

// The four faces (bold, italic) with their decorations, made once per font
// setting: building a QFont per run and resolving its engine at every paint
// cost more than everything else in a frame.
struct AnsiViewFaces {
  // Packs a style into four bits: bold 1, italic 2, underline 4, strike-through 8. Bold with
  // underline is 1 + 4 = 5. reset builds its arrays with the same bits, and paintRow masks them
  // with 3 for the font and 12 for the decorations.
  static int indexOf(const TerminalTextStyle& style) {
    return (style.font.weight() >= QFont::Bold ? 1 : 0) | (style.font.italic() ? 2 : 0) |
           (style.hasDecoration(TerminalTextDecoration::underline) ? 4 : 0) |
           (style.hasDecoration(TerminalTextDecoration::lineThrough) ? 8 : 0);
  }
  // Called for each row that misses the span cache, so it returns at once unless family, size or
  // spacing changed. Otherwise all 16 combinations are rebuilt together.
  void reset(const QString& family, double size, double spacing) {
    if (ready && family == fontFamily && size == fontSize && spacing == letterSpacing) return;
    ready = true;
    fontFamily = family;
    fontSize = size;
    letterSpacing = spacing;
    for (int i = 0; i < 16; ++i) {
      TerminalTextStyleOptions options;
      options.fontWeight = (i & 1) ? 700 : 400;
      options.italic = (i & 2) != 0;
      if (i & 4) options.decoration |= unsigned(TerminalTextDecoration::underline);
      if (i & 8) options.decoration |= unsigned(TerminalTextDecoration::lineThrough);
      options.letterSpacing = spacing;
      fonts[i] = TerminalFontStyles::getTextStyle(family, size, options).font;
      raw[i] = QRawFont::fromFont(fonts[i]);
    }
    const QFontMetricsF metrics(fonts[0]);
    underlinePos = metrics.underlinePos();
    strikeOutPos = metrics.strikeOutPos();
    // Thin fonts can report less than one unit, which would make the decoration lines faint or
    // invisible.
    lineWidth = std::max(1.0, metrics.lineWidth());
  }
  bool ready = false;
  QString fontFamily;
  double fontSize = 0;
  double letterSpacing = 0;
  QFont fonts[16];
  QRawFont raw[16];
  double underlinePos = 1;
  double strikeOutPos = 4;
  double lineWidth = 1;
};

// The first six fields record what the entry was made from and are compared in spanForRow; the
// others are derived from those inputs and the row. spanForRow initialises this aggregate by
// position, so a new field must be added in both places.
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
  QList<AnsiViewPaintRun> paintRuns;
};

// Places each cell of the span's runs: glyphs the face has go into one glyph run
// per text run; the rest (and code points of several units) fall back to text.
QList<AnsiViewPaintRun> ansiViewPaintRuns(const TerminalTextSpan& span, const AnsiViewFaces& faces, double cellWidth) {
  QList<AnsiViewPaintRun> out;
  out.reserve(span.runs.size());
  int column = 0;
  QList<quint32> indexes;
  QList<QPointF> positions;
  for (const TerminalTextRun& run : span.runs) {
    AnsiViewPaintRun paint;
    paint.face = AnsiViewFaces::indexOf(run.style);
    paint.color = run.style.color.value_or(QColor());
    // A fully transparent background counts as none, which saves a fill in paintRow.
    if (run.style.backgroundColor && run.style.backgroundColor->alpha() > 0) paint.background = run.style.backgroundColor;
    paint.firstColumn = column;
    const QRawFont& raw = faces.raw[paint.face];
    // If the face has no usable raw font the list is empty, and every visible character goes to
    // the text fallback.
    const QList<quint32> glyphOf = raw.isValid() ? raw.glyphIndexesForString(run.text) : QList<quint32>();
    indexes.clear();
    positions.clear();
    DisplayCellWalker walker(run.text);
    int offset = 0, units = 0, cells = 0;
    while (walker.next(offset, units, cells)) {
      const char16_t c = run.text.at(offset).unicode();
      // Blanks get no glyph but still advance the column; backgrounds and decorations cover them
      // by cell count.
      if (cells > 0 && !(units == 1 && c == u' ')) {
        const quint32 glyph = units == 1 && offset < glyphOf.size() ? glyphOf.at(offset) : 0;
        if (glyph != 0) {
          indexes.append(glyph);
          // The position comes from the column and not from the font's advance, so rounding cannot
          // build up along a row. With cells 8 wide and characters taking 1, 2 and 1 cells, the
          // glyphs sit at x = 0, 8 and 24, and the run ends up 4 cells long.
          positions.append(QPointF(column * cellWidth, 0));
        } else {
          paint.fallback.append({column, run.text.mid(offset, units)});
        }
      }
      column += cells;
    }
    paint.cells = column - paint.firstColumn;
    if (!indexes.isEmpty()) {
      paint.glyphs.setRawFont(raw);
      paint.glyphs.setGlyphIndexes(indexes);
      paint.glyphs.setPositions(positions);
    }
    // Decorations span the whole run, spaces included, so they are drawn apart.
    out.append(std::move(paint));
  }
  return out;
}

}  // namespace

// Cuts `count` rows from `start`, limited to what exists. A negative start begins at row 0 but
// keeps the full count: start -3 with count 24 gives rows 0 to 23. With 30 rows and start 20, the
// ten rows left are returned.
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
      // Joins a surrogate pair into one code point and steps over its second half, so the halves
      // are not tested separately.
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

// Holds all that lies between the inputs and the pixels. What belongs to one pane sits in
// PaneRenderState and is dropped on a pane change; the parse cache is keyed by its texts and can
// outlive that.
struct AnsiTextView::State {
  explicit State(AnsiTextView* view) : owner(view), parser(view->inputs_.foregroundColor, view->inputs_.backgroundColor) {}

  AnsiTextView* owner;
  AnsiParser parser;
  // The parse is a replaceable function, so setBackgroundParse can control when and how a result
  // arrives.
  BackgroundParse backgroundParse = [](const QString& text, const QColor& fg, const QColor& bg) {
    return AnsiParser::parseLinesAsync(text, fg, bg);
  };

  // Settings as read at the last build.
  double fontSize = kAnsiViewStandInSize;
  QString fontFamily = kAnsiViewStandInFamily;
  bool showCursor = true;
  // Set by setDisplaySettings; from then on readSettings ignores the provider and the pinned
  // values stay.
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
  // Kept so that layoutDocument need not count line breaks through a long history at each build.
  int historyRowCount = 0;  // rows of historyKey, counted once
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
  // Raised for each background parse and each invalidation. A result that carries an older number
  // is discarded.
  int parseGeneration = 0;
  std::optional<Millis> lastParseErrorLog;

  double rowHeight = kAnsiViewInitialRowHeight;
  std::optional<TerminalCellMetrics> metrics;
  // Compared with the new metrics so that a font or pixel ratio change can pin the view to the
  // tail again.
  std::optional<TerminalCellMetrics> builtMetrics;  // of the previous build
  double viewportWidth = 0;
  double viewportHeight = 0;
  int contentGeneration = 0;

  TerminalKeyMapper keys;
  bool cursorLit = true;
  Timer blink;

  std::unique_ptr<ScrollModel> ownScroll;
  ScrollModel* scroll = nullptr;
  Subscription scrollSubscription;
  // Increases with each user scroll notification that has a direction. A post-frame callback
  // compares it with the value it captured, to see whether the user scrolled in between.
  int userScrollCount = 0;
  TailFollowSkip lastDecision = TailFollowSkip::firstDocument;

  // Per-pane render state: replaced as a whole when the pane changes.
  struct PaneRenderState {
    QHash<int, AnsiViewSpanEntry> spanCache;
    // Holds each cached line index once, oldest insertion first. It must stay in step with
    // spanCache, so both are cleared together.
    std::deque<int> spanOrder;  // insertion order, for eviction
    std::optional<QStringList> previousPlainLines;
    std::optional<std::pair<QString, QString>> previousText;
    int previousHistoryRows = 0;
    int previousOffsetRows = 0;
    double previousRowHeight = 0;
    double topPadding = 0;
    int previousLineCount = 0;
    // Tail follow.
    TailFollowScrollActivity* tailFollow = nullptr;  // owned by the scroll position
    bool userScrollingAtLastLayout = false;
    std::optional<Millis> lastUserScrollEnd;  // none: never scrolled by the user
    std::optional<double> previousViewportHeight;
    // Lets several builds within a frame share one pin callback.
    bool tailPinScheduled = false;
  };
  PaneRenderState pane;

  bool dirty = true;
  bool firstLayoutDone = false;
  AnsiTextViewLayout layout;
  std::unique_ptr<TerminalBackgroundRegionNormalizer> normalizer;
  AnsiViewFaces faces;

  const TerminalCellMetrics& currentMetrics() const {
    static const TerminalCellMetrics standIn = TerminalCellMetrics::of(kAnsiViewStandInFamily, kAnsiViewStandInSize);
    return metrics ? *metrics : standIn;
  }
  // The extra room per character that widens the font's own advance to the cell. With an advance
  // of 8.4 and a cell of 9 it is 0.6.
  double letterSpacing() const { return currentMetrics().cellWidth - currentMetrics().advance; }

  // build measures the font before it asks for lines, so the value published when lines are stored
  // already belongs to the current font.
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
      // Text joined by line breaks has one row more than it has breaks: "a\nb" has one break and
      // two rows. Those rows come first in the joined parse, so the history can be cut from the
      // front.
      const int rowsOfHistory = int(history.count(QLatin1Char('\n'))) + 1;
      if (lines->size() >= rowsOfHistory) {
        historyLines = lines->mid(0, rowsOfHistory);
        historyKey = history;
        historyRowCount = rowsOfHistory;
        historyValid = true;
        historyBoxCount = 0;
        // The box count is kept with the answer, so later screens under this history only need
        // their own rows scanned.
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

  // Returns the lines to show now, which may lag behind the inputs, or null when nothing has been
  // parsed yet. An exact match on both texts and the font settings comes from the cache; otherwise
  // the size of the part still to be parsed decides between parsing here and in the background.
  const QList<ParsedLine>* getParsedLines() {
    const QString history = owner->inputs_.scrollbackHistory.value_or(QString());
    const QString& text = owner->inputs_.text;
    if (lines && ansiViewSameText(linesHistory, history) && ansiViewSameText(linesText, text) &&
        linesFontSize == fontSize && linesFontFamily == fontFamily) {
      return &*lines;
    }
    if (pending) {
      // One background parse runs at a time. Until it finishes or goes stale the old lines stay
      // up, so fast output does not start a parse for each update.
      if (Clock::current().monotonic() - pendingStartedAt <= kParseStaleAfter) return lines ? &*lines : nullptr;
      pending.reset();
    }
    const bool joined = !history.isEmpty() && !text.isEmpty();
    const bool continueHistory = joined && historyValid && ansiViewSameText(historyKey, history);
    // Counts only the characters that need work. A history of 100000 with a screen of 2000 counts
    // 102001 the first time, the extra one being the joining break; once the history rows are
    // kept, the next screen counts 2000. With one part empty, the larger size is simply the other
    // part.
    const qsizetype parsedPart = continueHistory ? text.size()
                                 : joined        ? history.size() + 1 + text.size()
                                                 : std::max(history.size(), text.size());
    if (parsedPart < kSyncParseLimit) {
      parseTimeout.stop();
      QList<ParsedLine> parsed;
      if (continueHistory) {
        parsed = historyLines;
        // The screen continues from the style in force at the end of the history, so a colour
        // opened there and not closed still applies.
        AnsiStyle style = historyLines.isEmpty() ? AnsiStyle() : historyLines.last().endStyle();
        // Row numbers go on after the history: with 500 rows kept, the first screen row gets index
        // 500.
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

  // Starts a parse whose result is matched against what was asked for when it arrives. Texts, font
  // size and family are copied because all of them may change meanwhile.
  void startBackgroundParse(const QString& history, const QString& text) {
    pending = std::make_pair(history, text);
    pendingStartedAt = Clock::current().monotonic();
    const int generation = ++parseGeneration;
    parseTimeout.start(kParseTimeout, [this, history, text] {
      // Gives up only on the request this timer was started for. Clearing it and marking the view
      // dirty lets the next build try again.
      if (pending && ansiViewSameText(pending->first, history) && ansiViewSameText(pending->second, text)) {
        pending.reset();
        markDirty();
      }
    });
    const double size = fontSize;
    const QString family = fontFamily;
    Future<QList<ParsedLine>> future =
        backgroundParse(effectiveText(), owner->inputs_.foregroundColor, owner->inputs_.backgroundColor);
    // The future can complete after the widget is destroyed, so the callback goes through this
    // guard and not through `this`.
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
      // The waiting mark is cleared before the result is judged, so even a discarded result frees
      // the next build to start a new parse.
      if (samePending) s.pending.reset();
      if (generation != s.parseGeneration) return;
      const QString currentHistory = guard->inputs_.scrollbackHistory.value_or(QString());
      const bool current =
          ansiViewSameText(history, currentHistory) && ansiViewSameText(text, guard->inputs_.text);
      // A result for superseded inputs is still stored when there is nothing else to show, since
      // old lines are better than an empty view. They are stored under their own texts and font,
      // so the next lookup misses the cache and parses the current inputs.
      if (current || !s.lines) s.storeLines(std::move(parsed), history, text, size, family);
      s.markDirty();
    });
  }

  // Forgets the parsed lines, the kept history and the cached spans. The raised generation makes a
  // parse that is still running deliver into nothing.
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

  // Marks the view dirty only when one of the three values it uses differs, so changes to other
  // settings cause no rebuild.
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

  void watchScroll() {
    scrollSubscription = scroll->listen([this](const ScrollNotification& n) {
      if (n.kind == ScrollNotification::Kind::userScroll && n.direction != ScrollDirection::idle) ++userScrollCount;
    });
  }

  void build();
  TailFollowSkip tailFollowDecision(bool attached, bool userScrolling, int count, int previous) const;
  bool documentAppendOnly() const;
  int previousStableRows() const;
  bool followTail();
  void cancelTailFollow();
  void handleTailFollowEnded(TailFollowScrollActivity& activity);
  void scheduleTailPin();
  void layoutDocument(const QList<ParsedLine>& parsed);
  const AnsiViewSpanEntry& spanForRow(int row);
  void paintRow(QPainter& painter, int row, double top);
};

// Runs in a fixed order: measure the font, observe the scroll position, get the lines, lay them
// out, decide on following, then store the new document as the previous one. Scroll state must be
// read before the extents change, or growth of the document would look like the user having left
// the tail.
void AnsiTextView::State::build() {
  dirty = false;
  const AnsiTextViewInputs& in = owner->inputs_;
  metrics = TerminalCellMetrics::of(fontFamily, fontSize);
  rowHeight = metrics->rowHeight > 0 ? metrics->rowHeight : kAnsiViewInitialRowHeight;
  viewportWidth = owner->width();
  viewportHeight = owner->height();

  // Scroll observations, before the document changes.
  const Millis now = Clock::current().monotonic();
  const bool tailRunning = pane.tailFollow != nullptr;
  // The follow animation also counts as scrolling for the model, so it is excluded here; otherwise
  // the view would take its own motion for the user's.
  const bool userScrolling = scroll->isScrolling() && !tailRunning;
  // The end of a user scroll is noticed at the first build that finds it over, and the quiet
  // period counts from then.
  if (!userScrolling && pane.userScrollingAtLastLayout) pane.lastUserScrollEnd = now;
  pane.userScrollingAtLastLayout = userScrolling;
  // The view counts as attached within 2 pixels of the end, before its first layout, and during
  // the follow animation, which is on its way to the end.
  const bool attached = !firstLayoutDone || scroll->offset() >= scroll->maxExtent() - 2 || tailRunning;
  // When a resize of more than half a pixel moves the end, for instance when a keyboard opens, an
  // attached view is pinned again even if no row was added.
  const bool viewportPin = pane.previousViewportHeight && std::abs(viewportHeight - *pane.previousViewportHeight) > 0.5 &&
                           attached && !userScrolling && in.autoFollow;
  pane.previousViewportHeight = viewportHeight;
  const bool metricsChanged = builtMetrics && (builtMetrics->fontFamily != metrics->fontFamily ||
                                               builtMetrics->fontSize != metrics->fontSize ||
                                               builtMetrics->devicePixelRatio != metrics->devicePixelRatio);
  builtMetrics = metrics;

  const QList<ParsedLine>* parsed = getParsedLines();
  if (!parsed || parsed->isEmpty()) {
    layout = AnsiTextViewLayout();
    normalizer.reset();
    // With no rows there is nothing to scroll. firstLayoutDone is left alone, so the first real
    // document still opens at its end.
    scroll->applyDimensions(0, 0, viewportHeight);
    return;
  }
  const std::pair<QString, QString> source{in.scrollbackHistory.value_or(QString()), in.text};
  // The generation rises only when a source text changed, so a repaint for a resize or the cursor
  // does not cancel a follow that is already scheduled.
  if (!pane.previousText || !ansiViewSameText(pane.previousText->first, source.first) ||
      !ansiViewSameText(pane.previousText->second, source.second)) {
    ++contentGeneration;
  }
  layoutDocument(*parsed);

  // Follow flag and decision, against the document shown so far.
  const int count = layout.lineCount;
  const int previous = pane.previousLineCount;
  // Following needs an attached view, no user scroll now or within the quiet period, and a changed
  // row count. For the first document it also needs content that looks like a TUI. This flag
  // allows some move to the end; whether it is animated or a jump depends on the decision below.
  bool follow = in.autoFollow && (attached || (previous == 0 && layout.looksLikeTui)) && !userScrolling &&
                !(pane.lastUserScrollEnd && now - *pane.lastUserScrollEnd < kTailFollowQuietAfterUserScroll) &&
                count != previous && (previous > 0 || layout.looksLikeTui);
  const TailFollowSkip decision = tailFollowDecision(attached, userScrolling, count, previous);
  const bool eligibleFollow = follow && decision == TailFollowSkip::eligible;
  lastDecision = decision;

  // Stored only after the decision, which compares the old rows with the new layout. Moving these
  // assignments up would compare the document with itself.
  pane.previousPlainLines = layout.plainLines;
  pane.previousText = source;
  pane.previousHistoryRows = layout.historyRows;
  pane.previousOffsetRows = layout.offsetRows;
  pane.previousRowHeight = rowHeight;
  pane.previousLineCount = layout.lineCount;
  pane.topPadding = layout.topPadding;

  normalizer = std::make_unique<TerminalBackgroundRegionNormalizer>(layout.rows, parser.defaultBackgroundArgb(),
                                                                    parser.defaultForegroundArgb(), currentMetrics());

  // The view opens at the live screen; later growth is followed after the frame.
  const bool firstLayout = !firstLayoutDone;
  const double total = layout.topPadding + layout.lineCount * rowHeight;
  // With 100 rows of 20 and a viewport of 600 the furthest offset is 2000 - 600 = 1400. A short
  // document is padded to the viewport height, which gives 0.
  scroll->applyDimensions(0, std::max(0.0, total - viewportHeight), viewportHeight);
  if (firstLayout && scroll->offset() != scroll->maxExtent()) scroll->setPixels(scroll->maxExtent());
  firstLayoutDone = true;

  if (follow) {
    const int generation = contentGeneration;
    const int scrolls = userScrollCount;
    QPointer<AnsiTextView> guard(owner);
    // The move waits until the frame is done and then checks everything again, as the widget may
    // be gone or hidden by then.
    FrameScheduler::instance().addPostFrameCallback([guard, generation, scrolls, eligibleFollow] {
      if (!guard || !guard->isVisible()) return;
      State& s = *guard->d_;
      // Newer content has arrived, and the build for it makes its own decision.
      if (s.contentGeneration != generation) return;
      if (s.userScrollCount == scrolls && (!s.scroll->isScrolling() || s.pane.tailFollow) &&
          guard->inputs_.autoFollow) {
        // An eligible document glides to the end. If it is not eligible, or is practically there
        // already, the view jumps.
        if (eligibleFollow && s.followTail()) return;
        s.cancelTailFollow();
        s.scroll->jumpTo(s.scroll->maxExtent());
      }
    });
  }
  if (viewportPin || metricsChanged) scheduleTailPin();
}

// Returns the first reason that rules out an animated follow, so the order of the tests decides
// what lastTailFollowDecision reports when several apply. The row comparison comes last because it
// is the costliest.
TailFollowSkip AnsiTextView::State::tailFollowDecision(bool attached, bool userScrolling, int count,
                                                       int previous) const {
  const AnsiTextViewInputs& in = owner->inputs_;
  if (!in.autoFollow) return TailFollowSkip::autoFollowDisabled;
  if (!attached) return TailFollowSkip::notAttached;
  if (userScrolling) return TailFollowSkip::userScrolling;
  if (in.alternateOn) return TailFollowSkip::alternateScreen;
  if (in.mouseReportingOn) return TailFollowSkip::agentTui;
  if (in.virtualizedLocalSurfaceCanScroll && in.scrollbackMode == ScrollbackMode::virtualized &&
      in.virtualizedFirstLine && in.virtualizedBottomLine) {
    return TailFollowSkip::virtualizedSurface;
  }
  if (layout.offsetRows != 0) return TailFollowSkip::offsetRows;
  if (previous == 0) return TailFollowSkip::firstDocument;
  if (count <= previous) return TailFollowSkip::documentNotGrown;
  if (previousStableRows() == 0) return TailFollowSkip::noStableRegion;
  if (!documentAppendOnly()) return TailFollowSkip::documentRewritten;
  return TailFollowSkip::eligible;
}

// Rows of the previous document above its live screen (the part that can only grow).
int AnsiTextView::State::previousStableRows() const {
  if (!pane.previousPlainLines) return 0;
  // With 100 previous rows and a screen of 24, the upper 76 count as stable. A document no taller
  // than the screen has none.
  const int stable = int(pane.previousPlainLines->size()) - owner->inputs_.rows;
  return stable < 1 ? 0 : stable;
}

// Tells output added at the end from a redraw. Only the last 32 stable rows are compared, to keep
// the cost flat: with 76 stable rows these are rows 44 to 75. The live screen is left out because
// it may be rewritten while the output still only grows.
bool AnsiTextView::State::documentAppendOnly() const {
  if (!pane.previousPlainLines || pane.previousPlainLines->isEmpty()) return false;
  const QStringList& before = *pane.previousPlainLines;
  const QStringList& now = layout.plainLines;
  const int stable = previousStableRows();
  if (now.size() < before.size() || stable == 0) return false;
  for (int i = std::max(0, stable - 32); i < stable; ++i) {
    if (before.at(i) != now.at(i)) return false;
  }
  return true;
}

// Starts the animation to the end or extends the running one. False means the end is within half a
// pixel and no animation is left running.
bool AnsiTextView::State::followTail() {
  const double distance = scroll->maxExtent() - scroll->offset();
  if (distance <= 0.5) {
    cancelTailFollow();
    return false;
  }
  const Millis duration = tailFollowDuration(distance, rowHeight);
  if (pane.tailFollow) {
    // Giving the running animation a new target avoids a stop and restart for each batch of lines.
    pane.tailFollow->retarget(duration, scroll->maxExtent());
    return true;
  }
  QPointer<AnsiTextView> guard(owner);
  auto activity = std::make_unique<TailFollowScrollActivity>(
      *scroll, duration,
      [guard](TailFollowScrollActivity& ended) {
        if (guard) guard->d_->handleTailFollowEnded(ended);
      },
      nullptr, scroll->offset(), scroll->maxExtent());
  // The scroll model takes ownership below, so the plain pointer is taken first. It stays valid
  // only until the activity ends, which is why the end handler and cancelTailFollow both clear it.
  pane.tailFollow = activity.get();
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(true);
  scroll->beginActivity(std::move(activity));
  return true;
}

void AnsiTextView::State::handleTailFollowEnded(TailFollowScrollActivity& activity) {
  // Only the render state that holds this animation clears it and reports.
  if (pane.tailFollow != &activity) return;
  pane.tailFollow = nullptr;
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(false);
}

// The pointer is cleared before the jump. Should the jump make the activity report its end,
// handleTailFollowEnded no longer recognises it, and the listener hears of the stop once.
void AnsiTextView::State::cancelTailFollow() {
  TailFollowScrollActivity* running = pane.tailFollow;
  if (!running) return;
  pane.tailFollow = nullptr;
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(false);
  // Jumping to where it stands replaces, and so disposes, the activity.
  if (scroll->activity() == running) scroll->jumpTo(scroll->offset());
}

// Pins the view to the end after the frame, when the extents of the new size or font are in place.
// A user scroll in progress wins over the pin.
void AnsiTextView::State::scheduleTailPin() {
  if (pane.tailPinScheduled) return;
  pane.tailPinScheduled = true;
  QPointer<AnsiTextView> guard(owner);
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard) return;
    State& s = *guard->d_;
    s.pane.tailPinScheduled = false;
    if (s.scroll->isScrolling() && !s.pane.tailFollow) return;
    s.cancelTailFollow();
    if (guard->inputs_.autoFollow) s.scroll->jumpTo(s.scroll->maxExtent());
  });
}

// Works out which parsed rows form the document, where the cursor and the live screen lie in it,
// and how wide it is. The result is built in a local and moved into `layout` at the end, so the
// stored layout is never half filled.
void AnsiTextView::State::layoutDocument(const QList<ParsedLine>& parsed) {
  const AnsiTextViewInputs& in = owner->inputs_;
  AnsiTextViewLayout out;
  const int n = parsed.size();
  const bool historyFlag = in.scrollbackHistory && !in.scrollbackHistory->isEmpty();
  if (!linesLookLikeTui) {
    // Checks the history the lines were parsed from, not the current input, because the lines may
    // lag behind. Only if that is the kept history are the first rows known to be already scanned.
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
  // On the alternate screen without history, rows above the screen are left out: 50 parsed rows
  // with a screen of 24 skip 26. In the other cases the whole document stays reachable.
  out.offsetRows = (virtualizedPaging || !in.alternateOn || historyFlag || n <= in.rows) ? 0 : n - in.rows;
  if (!in.alternateOn || historyFlag) {
    // cursorY counts from the top of the live screen, which is the last in.rows rows. With 100
    // rows, a screen of 24 and cursorY 5 the cursor is in row 100 + 5 - 24 = 81. A document
    // shorter than the screen starts at its top, so cursorY is already the row.
    out.cursorRow = n < in.rows ? in.cursorY : n + in.cursorY - out.offsetRows - in.rows;
  } else {
    out.cursorRow = in.cursorY;
  }
  out.plainLines.reserve(n);
  for (const ParsedLine& line : parsed) out.plainLines.append(line.plainText());
  if (in.virtualizedLocalSurfaceCanScroll && in.virtualizedFirstLine && in.virtualizedBottomLine) {
    out.historyRows = std::max(0, *in.virtualizedBottomLine - in.rows - *in.virtualizedFirstLine + 1);
  } else if (historyFlag && !in.text.isEmpty()) {
    // Counting the newlines of a long history at every build costs more than the rest of it.
    out.historyRows = historyValid && ansiViewSameText(historyKey, *in.scrollbackHistory)
                          ? historyRowCount
                          : int(in.scrollbackHistory->count(QLatin1Char('\n'))) + 1;
  }
  out.lineCount = effectiveTerminalLineCount(out.cursorRow, out.offsetRows, out.historyRows, in.rows, out.plainLines);

  const int offset = std::clamp(out.offsetRows, 0, n);
  const int taken = std::max(0, std::min(n - offset, out.lineCount));
  out.rows = parsed.mid(offset, taken);
  const QList<AnsiSegment> noSegments;
  // The line count can exceed the parsed rows. Empty rows make up the difference, so each row
  // below lineCount can be looked up.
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
    // Rows wider than the nominal columns extend the content, while narrower ones never shrink it.
    // Only the live screen is measured, so a long line in old history does not widen the view.
    out.contentWidth = std::max(out.contentWidth, widest * m.cellWidth);
    out.wide = out.contentWidth > viewportWidth + 1;
  }
  // A short document sits at the bottom: five rows of 20 in a viewport of 400 get 300 of padding
  // above them.
  out.topPadding = std::max(0.0, viewportHeight - out.lineCount * rowHeight);
  layout = std::move(out);
}

// Returns the drawable form of a row, reusing the cached one if the row and its drawing settings
// are unchanged. The reference points into the hash and may become invalid at the next call, so
// finish with it first.
const AnsiViewSpanEntry& AnsiTextView::State::spanForRow(int row) {
  const ParsedLine& line = layout.rows.at(row);
  // The cache is keyed by the position in the parsed document, offset included, so a row keeps its
  // key when the offset changes.
  const int lineIndex = layout.offsetRows + row;
  const TerminalCellMetrics& m = currentMetrics();
  // Where the normalizer supplies background regions, the span leaves its own backgrounds out, so
  // they are not painted twice.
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
                          box.fills,
                          {}};
  faces.reset(fontFamily, fontSize, spacing);
  entry.paintRuns = ansiViewPaintRuns(entry.span, faces, m.cellWidth);
  // A changed row replaces its entry and keeps its place in the eviction order. Only a new key can
  // push out the oldest ones, and they go in batches so that a full cache is not trimmed at every
  // insertion.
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

// Paints in layers from back to front: background regions and box drawing, run backgrounds, text
// with its decorations, then the cursor. The painter is moved to the row's top, so all y values
// are relative to it.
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
  // All backgrounds are filled before any text, so a glyph reaching past its cell is not cut off
  // by the next run's fill.
  for (const AnsiViewPaintRun& run : entry.paintRuns) {
    if (run.background) {
      painter.fillRect(QRectF(run.firstColumn * m.cellWidth, 0, run.cells * m.cellWidth, rowHeight), *run.background);
    }
  }
  for (const AnsiViewPaintRun& run : entry.paintRuns) {
    const QColor color = run.color.isValid() ? run.color : defaultForeground;
    painter.setPen(color);
    if (!run.glyphs.isEmpty()) painter.drawGlyphRun(QPointF(0, baseline), run.glyphs);
    if (!run.fallback.isEmpty()) {
      // The font is taken without its decoration bits because the lines are drawn separately
      // below.
      painter.setFont(faces.fonts[run.face & 3]);
      for (const auto& [column, text] : run.fallback) painter.drawText(QPointF(column * m.cellWidth, baseline), text);
    }
    if ((run.face & 12) && run.cells > 0) {
      // Underline and strike-through cross the run's cells, spaces included.
      const double thickness = faces.lineWidth;
      const double left = run.firstColumn * m.cellWidth;
      const double width = run.cells * m.cellWidth;
      if (run.face & 4) painter.fillRect(QRectF(left, baseline + faces.underlinePos, width, thickness), color);
      if (run.face & 8) painter.fillRect(QRectF(left, baseline - faces.strikeOutPos, width, thickness), color);
    }
  }

  const bool cursorHere = row == layout.cursorRow && in.mode == TerminalMode::normal && showCursor && in.cursorVisible;
  if (cursorHere && cursorLit) {
    // Size and position are rounded to whole device pixels to keep the cursor's edges sharp. At a
    // ratio of 1.25 a height of 14 is 17.5 device pixels, rounded to 18, which is 14.4 in widget
    // units.
    const double ratio = TerminalCellMetrics::sanitizedRatio(m.devicePixelRatio);
    const double h = std::round(fontSize * ratio) / ratio;
    const double x = std::round(in.cursorX * m.cellWidth * ratio) / ratio;
    const double y = std::round((rowHeight - h) / 2 * ratio) / ratio;
    painter.fillRect(QRectF(x, y, kAnsiViewCursorWidth, h), DesignColors::primary());
  }
  painter.restore();
}

AnsiTextView::AnsiTextView(QWidget* parent) : QWidget(parent), d_(std::make_unique<State>(this)) {
  // Qt does not clear the background for such a widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  d_->ownScroll = std::make_unique<ScrollModel>();
  d_->scroll = d_->ownScroll.get();
  d_->watchScroll();
  d_->blink.startPeriodic(kBlinkInterval, [this] {
    // With blinking off the cursor is set lit at each tick, so it cannot remain stuck in its dark
    // phase.
    d_->cursorLit = inputs_.cursorBlink ? !d_->cursorLit : true;
    update();
  });
  setFocusPolicy(Qt::StrongFocus);
}

AnsiTextView::~AnsiTextView() {
  // The animation may live on a position the owner keeps; end it while the state is whole.
  if (TailFollowScrollActivity* running = d_->pane.tailFollow) {
    // Cleared first, so an end callback from goIdle finds no match and does not report to a view
    // being destroyed.
    d_->pane.tailFollow = nullptr;
    if (d_->scroll->activity() == running) d_->scroll->goIdle();
  }
  d_->parseTimeout.stop();
  d_->blink.stop();
}

// Takes over a new set of inputs and resets only what they affect: new colours drop all parsed and
// cached rows, a new pane drops the render state, and a new scroll model starts again at the end.
void AnsiTextView::setInputs(AnsiTextViewInputs next) {
  State& s = *d_;
  const bool paneChanges = inputs_.connectionId != next.connectionId || inputs_.paneKey != next.paneKey;
  ScrollModel* wanted = next.scrollController ? next.scrollController : s.ownScroll.get();
  // The animation belongs to the old pane and the old position: stop it first.
  if (paneChanges || wanted != s.scroll) s.cancelTailFollow();
  AnsiTextViewInputs old = std::move(inputs_);
  inputs_ = std::move(next);
  if (old.cursorBlink && !inputs_.cursorBlink) s.cursorLit = true;
  if (old.foregroundColor != inputs_.foregroundColor || old.backgroundColor != inputs_.backgroundColor) {
    // The parser is built with the default colours, so rows parsed with the old ones cannot be
    // reused.
    s.parser = AnsiParser(inputs_.foregroundColor, inputs_.backgroundColor);
    s.invalidateCache();
  }
  if (old.connectionId != inputs_.connectionId || old.paneKey != inputs_.paneKey) {
    s.pane = State::PaneRenderState();
    ++s.contentGeneration;
    // Makes the next layout open at its end instead of keeping the offset of the previous pane.
    s.firstLayoutDone = false;
    if (inputs_.visibleImages) inputs_.visibleImages->replace({});
  }
  if (wanted != s.scroll) {
    s.scroll = wanted;
    s.watchScroll();
    s.firstLayoutDone = false;
  }
  setFocusPolicy(inputs_.mode == TerminalMode::normal && inputs_.onKeyInput ? Qt::StrongFocus : Qt::NoFocus);
  s.markDirty();
}

// The target is read inside the callback, after the frame, so it includes rows that were laid out
// in that frame.
void AnsiTextView::scrollToBottom() {
  State& s = *d_;
  QPointer<AnsiTextView> guard(this);
  const bool virtualized = inputs_.virtualizedLocalSurfaceCanScroll &&
                           inputs_.scrollbackMode == ScrollbackMode::virtualized && inputs_.virtualizedFirstLine &&
                           inputs_.virtualizedBottomLine;
  if (virtualized) {
    // At once, and again once the next frame has measured the slice.
    s.scroll->jumpTo(s.scroll->maxExtent());
    FrameScheduler::instance().addPostFrameCallback([guard] {
      if (guard && guard->isVisible()) guard->d_->scroll->jumpTo(guard->d_->scroll->maxExtent());
    });
    return;
  }
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard) return;
    ScrollModel& scroll = *guard->d_->scroll;
    scroll.animateTo(scroll.maxExtent(), kScrollToDuration, curves::easeOut);
  });
}

// Scrolls so that the caret's row is in the middle. Row 81 at height 20 in a viewport of 600 gives
// 1620 - 300 + 10 = 1330, which is then limited to the scrollable range.
void AnsiTextView::scrollToCaret() {
  QPointer<AnsiTextView> guard(this);
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard || !guard->isVisible()) return;
    State& s = *guard->d_;
    if (!s.lines || s.lines->isEmpty()) return;
    const int n = int(s.lines->size());
    const AnsiTextViewInputs& in = guard->inputs_;
    const int caretRow = n < in.rows ? in.cursorY : n + in.cursorY - in.rows;
    const double target = std::clamp(caretRow * s.rowHeight - s.scroll->viewportExtent() / 2 + s.rowHeight / 2, 0.0,
                                     s.scroll->maxExtent());
    s.scroll->animateTo(target, kScrollToDuration, curves::easeOut);
  });
}

int AnsiTextView::userScrollCount() const { return d_->userScrollCount; }
TailFollowSkip AnsiTextView::lastTailFollowDecision() const { return d_->lastDecision; }
bool AnsiTextView::tailFollowRunning() const { return d_->pane.tailFollow != nullptr; }

void AnsiTextView::clearCache() {
  d_->parseTimeout.stop();
  d_->invalidateCache();
}

// Takes no focus in scroll mode or when nobody receives the keys.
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

// Returns a range that excludes its second value. Rows cut by an edge are included, through
// rounding down at the top and up at the bottom. With padding 300, height 400, offset 0 and five
// rows of 20 the bounds are -15 and 5, limited to 0 and 5.
std::pair<int, int> AnsiTextView::visibleRowRange() const {
  const State& s = *d_;
  if (s.layout.lineCount == 0 || s.rowHeight <= 0) return {0, 0};
  const double offset = s.scroll->offset() - s.layout.topPadding;
  const int first = std::clamp(int(std::floor(offset / s.rowHeight)), 0, s.layout.lineCount);
  const int last = std::clamp(int(std::ceil((offset + height()) / s.rowHeight)), first, s.layout.lineCount);
  return {first, last};
}

// Does the work of a paint without painting: it builds if needed and fills the span cache for the
// visible rows.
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
  // The build is put off until here, so any number of changes between two frames costs one layout.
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
  // The scope is looked up through the widget tree, which is in place when the view is shown but
  // not in the constructor. If none is found, the next show tries again.
  if (!d_->consumer && !d_->settingsPinned) {
    if (ProviderContainer* container = ProviderScope::of(this)) {
      d_->consumer = new Consumer(this, *container, [this] { d_->readSettings(); });
      d_->readSettings();
    }
  }
}

void AnsiTextView::keyPressEvent(QKeyEvent* event) {
  // A key the mapper does not handle is ignored, so a parent widget can still use it.
  if (inputs_.mode != TerminalMode::normal || !d_->keys.handleKeyEvent(*event, inputs_.onKeyInput)) {
    event->ignore();
    return;
  }
  event->accept();
}

void AnsiTextView::keyReleaseEvent(QKeyEvent* event) {
  // The mapper sees releases too, so that it can keep track of held keys. The event is passed on
  // either way.
  if (inputs_.mode == TerminalMode::normal) d_->keys.handleKeyEvent(*event, inputs_.onKeyInput);
  event->ignore();
}

bool AnsiTextView::event(QEvent* event) {
  // Tab belongs to the terminal, not to the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && inputs_.onKeyInput &&
        inputs_.mode == TerminalMode::normal) {
      // Handled here because QWidget::event would use Tab and Backtab to move the focus; returning
      // true ends the processing.
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::event(event);
}

void AnsiTextView::focusOutEvent(QFocusEvent* event) {
  // A modifier released while another widget has the focus is never reported here, so it would
  // otherwise seem to be held down still.
  d_->keys.clearModifiers();
  QWidget::focusOutEvent(event);
}

void AnsiTextView::changeEvent(QEvent* event) {
  // The same applies when the whole window goes inactive, for example on switching to another
  // window with a modifier held.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) d_->keys.clearModifiers();
  QWidget::changeEvent(event);
}

}  // namespace wendrake
