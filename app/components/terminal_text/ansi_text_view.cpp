/*
 * Draws terminal text on a cell grid and lets the reader scroll, select, zoom and tap links in it.
 * New inputs mark the view dirty; the next paint runs build(), which gets the parsed rows, lays
 * them out, finds links, sets the scroll extents and may start a glide to the tail. The visible
 * rows are then painted from cached spans. Long texts are parsed on a worker while the older rows
 * stay on screen. Steps that need the finished frame run in post-frame callbacks, which first
 * check that the view still exists.
 */
#include "app/components/terminal_text/ansi_text_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <deque>

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>

#include <QClipboard>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "app/components/terminal_text/ansi_scroll_input.h"
#include "app/components/terminal_text/ansi_text_selection.h"
#include "app/components/terminal_text/ansi_text_view_links.h"
#include "app/components/terminal_text/tail_follow_scroll_activity.h"
#include "app/components/terminal_text/throttle_gauge_painter.h"
#include "app/providers/settings_provider.h"
#include "app/services/diagnostics/frame_stats.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/providers/l10n_source.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
#include "app/services/terminal/parsed_row_cache.h"
#include "app/services/terminal/box_drawing_lines.h"
#include "app/services/terminal/font_calculator.h"
#include "app/services/terminal/terminal_cell_metrics.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_line_background.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/theme/design_colors.h"
#include "runtime/clock/timer.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/popup_placement.h"
#include "runtime/ui/scroll_model.h"

namespace wendrake {

namespace {

const QString kAnsiViewStandInFamily = QStringLiteral("JetBrains Mono");
constexpr double kAnsiViewStandInSize = 14.0;
constexpr double kAnsiViewInitialRowHeight = 20.0;
constexpr double kAnsiViewCursorWidth = 2.0;
constexpr Millis kAnsiViewParseErrorLogGap{1000};
constexpr double kAnsiViewSelectionAlpha = 0.35;
// Both slops are compared with the Manhattan length of the way from the press: a mouse moved 3
// pixels across and 2 down has gone 5, which is over 4, so its release is no tap.
constexpr int kAnsiViewMouseTapSlop = 4;
constexpr int kAnsiViewTouchTapSlop = 8;
// Frames of build and raster times kept before they are summarised (and, with
// WENDRAKE_FRAME_STATS=1, written to the console) and started again.
constexpr int kAnsiViewFrameStatsWindow = 600;
// Stable rows of the last document that must be unchanged for the new one to count
// as grown at its end.
constexpr int kAnsiViewAppendOnlyRows = 32;

// Runs once at the end of a paint event. The counter and the flag are statics, so several views
// fill one common window, and the environment variable is read at the first call only: setting it
// later changes nothing.
void ansiViewRecordFrame(double buildMs, double rasterMs) {
  static int frames = 0;
  static const bool printed = qEnvironmentVariable("WENDRAKE_FRAME_STATS") == QLatin1String("1");
  FrameStats& stats = FrameStats::instance();
  if (frames == 0) stats.setLabel(QStringLiteral("terminal.text_view"));
  stats.addSample(buildMs, rasterMs);
  // Calls 1 to 599 leave here. The 600th takes the summary and puts the counter back to 0, so the
  // next call sets the label again.
  if (++frames < kAnsiViewFrameStatsWindow) return;
  frames = 0;
  const Json summary = stats.snapshot(true);
  if (printed) consoleLog(u"terminal", QStringLiteral("frame stats ") + QString::fromStdString(summary.dump()));
}

// Equal texts, cheaply when both are the same shared string.
bool ansiViewSameText(const QString& a, const QString& b) { return a.isSharedWith(b) || a == b; }

// Text of a cell drawn by font fallback at its column; an emoji is drawn with the
// colour emoji family first.
struct AnsiViewFallbackText {
  // Counted from the start of the row, not of the run, so a piece is placed without knowing where
  // its run begins.
  int column = 0;
  QString text;
  bool emoji = false;
};

// One run of a row, ready to paint: the glyphs the terminal face has, each placed
// on its cell, and the code points it lacks (and emoji), drawn as text so font
// fallback finds them (still at their own cell's x).
struct AnsiViewPaintRun {
  int face = 0;  // AnsiViewFaces index
  QColor color;
  // Empty when the run has no background or a fully transparent one; nothing is filled then, and
  // what was painted below stays visible.
  std::optional<QColor> background;
  TerminalUnderline underlineShape = TerminalUnderline::none;
  std::optional<QColor> underlineColor;
  int firstColumn = 0;
  int cells = 0;
  QGlyphRun glyphs;
  QList<AnsiViewFallbackText> fallback;
};

// The four faces (bold, italic) with their decorations, made once per font
// setting: building a QFont per run and resolving its engine at every paint
// cost more than everything else in a frame.
struct AnsiViewFaces {
  // Builds a bit set: 1 bold, 2 italic, 4 underline, 8 strike-through. A bold underlined run gives
  // 1 | 4 = 5. paintRow() takes these bits apart again (& 3 for the face, & 12 for the lines), so
  // the numbering must stay the same in both places.
  static int indexOf(const TerminalTextStyle& style) {
    return (style.font.weight() >= QFont::Bold ? 1 : 0) | (style.font.italic() ? 2 : 0) |
           (style.hasDecoration(TerminalTextDecoration::underline) ? 4 : 0) |
           (style.hasDecoration(TerminalTextDecoration::lineThrough) ? 8 : 0);
  }
  void reset(const QString& family, double size, double spacing) {
    // Runs at each miss of the span cache, so the usual call has to leave here. The first call, or
    // a changed family, size or spacing, makes all sixteen fonts again.
    if (ready && family == fontFamily && size == fontSize && spacing == letterSpacing) return;
    ready = true;
    fontFamily = family;
    fontSize = size;
    letterSpacing = spacing;
    // Here i is the number indexOf() returns, so the bits must mean the same: i = 5 makes a font
    // of weight 700 with an underline.
    for (int i = 0; i < 16; ++i) {
      TerminalTextStyleOptions options;
      options.fontWeight = (i & 1) ? 700 : 400;
      options.italic = (i & 2) != 0;
      if (i & 4) options.decoration |= unsigned(TerminalTextDecoration::underline);
      if (i & 8) options.decoration |= unsigned(TerminalTextDecoration::lineThrough);
      options.letterSpacing = spacing;
      fonts[i] = TerminalFontStyles::getTextStyle(family, size, options).font;
      raw[i] = QRawFont::fromFont(fonts[i]);
      if (i < 4) emoji[i] = TerminalFontStyles::emojiFont(fonts[i]);
    }
    // The regular face gives the line positions for all sixteen, so an underline stays at one
    // height where a row changes from regular to bold or italic.
    const QFontMetricsF metrics(fonts[0]);
    underlinePos = metrics.underlinePos();
    strikeOutPos = metrics.strikeOutPos();
    // At least one unit thick, as a thinner line could fade out or vanish in drawing.
    lineWidth = std::max(1.0, metrics.lineWidth());
  }
  bool ready = false;
  QString fontFamily;
  double fontSize = 0;
  double letterSpacing = 0;
  QFont fonts[16];
  QRawFont raw[16];
  // Fallback text is drawn without decorations (they are drawn apart): one per
  // weight and slant.
  QFont emoji[4];
  double underlinePos = 1;
  double strikeOutPos = 4;
  double lineWidth = 1;
};

// The cached drawing of one row. The fields before `span` are its key: spanForRow() compares them
// with the row's present values and builds the entry again when one differs. The parser's default
// colours are not part of the key, so a change of colours has to empty the cache, as
// invalidateCache() does.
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

constexpr char16_t kEmojiSelector = 0xFE0F;
constexpr char16_t kTextSelector = 0xFE0E;

// Places each cell of the span's runs: glyphs the face has go into one glyph run
// per text run; the rest (and code points of several units) fall back to text.
QList<AnsiViewPaintRun> ansiViewPaintRuns(const TerminalTextSpan& span, const AnsiViewFaces& faces, double cellWidth) {
  QList<AnsiViewPaintRun> out;
  out.reserve(span.runs.size());
  // Counts cells over the whole row and is not set back between runs. Every x below is derived
  // from it, so text stays on the grid even where a fallback font has glyphs of another width.
  int column = 0;
  QList<quint32> indexes;
  QList<QPointF> positions;
  for (const TerminalTextRun& run : span.runs) {
    AnsiViewPaintRun paint;
    paint.face = AnsiViewFaces::indexOf(run.style);
    // A run without a colour keeps an invalid QColor, which paintRow() replaces with the view's
    // foreground when it draws.
    paint.color = run.style.color.value_or(QColor());
    paint.underlineShape = run.style.underlineShape;
    paint.underlineColor = run.style.underlineColor;
    if (run.style.backgroundColor && run.style.backgroundColor->alpha() > 0) paint.background = run.style.backgroundColor;
    paint.firstColumn = column;
    const QRawFont& raw = faces.raw[paint.face];
    // An invalid face gives no indexes at all; each character that takes a cell, spaces aside,
    // then goes the way of fallback text.
    const QList<quint32> glyphOf = raw.isValid() ? raw.glyphIndexesForString(run.text) : QList<quint32>();
    // The two lists serve one run after another. A finished run has its own implicitly shared
    // copies, so clearing them here leaves it untouched.
    indexes.clear();
    positions.clear();
    // The font gives one glyph per code point, so after a character outside the
    // basic plane the UTF-16 offset no longer indexes the glyphs.
    const bool perUnit = glyphOf.size() == run.text.size();
    DisplayCellWalker walker(run.text);
    int offset = 0, units = 0, cells = 0, codePoint = 0;
    // The last character drawn: where its units start and end, its column, and
    // whether it went into the glyph run.
    int drawnStart = -1, drawnEnd = -1, drawnColumn = 0;
    bool drawnAsGlyph = false;
    while (walker.next(offset, units, cells)) {
      const char16_t c = run.text.at(offset).unicode();
      const char32_t codePoint32 = units == 2 ? QChar::surrogateToUcs4(c, run.text.at(offset + 1).unicode()) : c;
      // Take "x", an emoji of two units, then "y": four units but three glyph indexes. The "y"
      // sits at offset 3, yet its glyph is number 2, which is what the code point count gives.
      const int glyphIndex = perUnit ? offset : codePoint;
      // Counted before the branch for marks can leave the loop, since a mark of no width has a
      // glyph index of its own too. Counting later would shift the glyph of each character after
      // it.
      codePoint += 1;
      if (cells == 0) {
        // A mark of no width (an accent, a variation selector) is drawn with the
        // character right before it, as text, so the font places it on that cell.
        // Control units (a stray ESC) stay undrawn.
        // U+FE0F asks for the emoji picture of the character, U+FE0E for its text.
        if (drawnEnd == offset && c >= 0x0300) {
          // The base character was already placed as a glyph, so its glyph is taken back and base
          // and mark become one text. An "e" at column 4 followed by U+0301 ends up as a two-unit
          // fallback piece at column 4.
          if (drawnAsGlyph) {
            indexes.removeLast();
            positions.removeLast();
            paint.fallback.append({drawnColumn, run.text.mid(drawnStart, offset + units - drawnStart), c == kEmojiSelector});
            drawnAsGlyph = false;
          } else {
            // The base went to the fallback list and nothing was drawn after it, so last() is that
            // piece. The list cannot be empty here: drawnEnd starts at -1 and meets an offset only
            // once something has been drawn.
            AnsiViewFallbackText& last = paint.fallback.last();
            last.text += run.text.mid(offset, units);
            if (c == kEmojiSelector) last.emoji = true;
            if (c == kTextSelector) last.emoji = false;
          }
          // Moving the end past the mark lets a second mark right behind it join the same
          // character.
          drawnEnd = offset + units;
        }
        continue;
      }
      // A space draws nothing but still moves the column on. It leaves drawnEnd where it was, so a
      // mark that follows a space finds no character to join and stays undrawn.
      if (!(units == 1 && c == u' ')) {
        // An emoji never takes the terminal face's glyph, which would be monochrome.
        const bool emoji = codePoint32 >= 0x2190 && FontCalculator::hasEmojiPresentation(codePoint32);
        // Index 0 is a font's missing glyph, so it doubles as the sign for fallback: a surrogate
        // pair, an emoji and a character the face lacks all end up with 0.
        const quint32 glyph = units == 1 && !emoji && glyphIndex < glyphOf.size() ? glyphOf.at(glyphIndex) : 0;
        if (glyph != 0) {
          indexes.append(glyph);
          // Only x is set; paintRow() adds the baseline. With cells 8.5 wide, column 10 lands at
          // 85 whatever the advances of the glyphs before it.
          positions.append(QPointF(column * cellWidth, 0));
        } else {
          paint.fallback.append({column, run.text.mid(offset, units), emoji});
        }
        drawnStart = offset;
        drawnEnd = offset + units;
        drawnColumn = column;
        drawnAsGlyph = glyph != 0;
      }
      column += cells;
    }
    paint.cells = column - paint.firstColumn;
    // A run of blanks or of fallback text alone keeps an empty glyph run, which paintRow() skips.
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

QList<ParsedLine> liveScreenRegion(const QList<ParsedLine>& rows, int start, int count) {
  // A start past the last row gives an empty list. A negative start is moved to 0 before the count
  // is applied: start -2 with count 5 gives rows 0 to 4, and start 8 with count 5 in ten rows
  // gives the last two.
  if (count <= 0 || rows.isEmpty() || start >= rows.size()) return {};
  const int from = std::max(0, start);
  const int to = std::min<int>(rows.size(), from + count);
  return rows.mid(from, to - from);
}

namespace {

// Counts box-drawing and block code points (up to 3) from row `from`; true as soon
// as the document looks like a TUI.
bool ansiViewTuiScan(const QList<ParsedLine>& lines, qsizetype from, int& boxCount) {
  // The caller may start below rows whose characters it has already counted and hand that count
  // in, so a long history need not be read again for each new screen.
  for (qsizetype r = from; r < lines.size(); ++r) {
    const QString& text = lines.at(r).plainText();
    for (qsizetype i = 0; i < text.size(); ++i) {
      char32_t cp = text.at(i).unicode();
      // A surrogate without its partner is kept as a single unit, which lies outside the range
      // tested below.
      if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        ++i;
      }
      // The count runs on from row to row, so three rows with one such character each are enough.
      if (cp >= 0x2500 && cp <= 0x259F && ++boxCount >= 3) return true;
    }
    if (TerminalScrollPolicy::_containsIgnoreCase(text)) return true;
  }
  return false;
}

}  // namespace

namespace {

// The worker of the view's long parses: a throw completes the future with the error.
Future<void> ansiViewParseOnWorker(std::function<void()> parse) {
  Completer<void> completer;
  Future<void> future = completer.future();
  // The error travels as a returned value and not as an exception of the QFuture, because a
  // continuation that takes the value is skipped when the future holds an exception, and the
  // completer would then stay open.
  QtConcurrent::run([parse = std::move(parse)]() -> std::exception_ptr {
    try {
      parse();
    } catch (...) {
      return std::current_exception();
    }
    // Null means success. The continuation runs in the thread of the application object, so the
    // completer is completed there and not on the worker.
    return nullptr;
  }).then(QCoreApplication::instance(), [completer](std::exception_ptr error) mutable {
    if (error) {
      completer.completeError(error);
    } else {
      completer.complete();
    }
  });
  return future;
}

}  // namespace

bool computeContentLooksLikeTui(const QList<ParsedLine>& lines) {
  int boxCount = 0;
  return ansiViewTuiScan(lines, 0, boxCount);
}

// The view's mutable state apart from its inputs, which stay on the owner and are read through the
// back pointer. Steps put off to a later frame hold a QPointer to the view and reach the state
// through it, because the view may be gone by then.
struct AnsiTextView::State {
  // Reads the owner's inputs while the owner itself is still being constructed, so inputs_ has to
  // be initialised before the state is made.
  explicit State(AnsiTextView* view) : owner(view), parser(view->inputs_.foregroundColor, view->inputs_.backgroundColor) {}

  AnsiTextView* owner;
  AnsiParser parser;
  // Can be replaced through setBackgroundParse(). The first argument is the whole text; the worker
  // used by default does not need it, as the job already carries what it parses.
  BackgroundParse backgroundParse = [](const QString&, std::function<void()> parse) {
    return ansiViewParseOnWorker(std::move(parse));
  };

  // Settings as read at the last build.
  double fontSize = kAnsiViewStandInSize;
  QString fontFamily = kAnsiViewStandInFamily;
  bool showCursor = true;
  // Set by setDisplaySettings(). From then on the settings provider is not read, and a zoom
  // changes fontSize here instead of the stored setting.
  bool settingsPinned = false;

  // Parse cache: the lines with the two inputs they came from.
  std::optional<QList<ParsedLine>> lines;
  QString linesHistory;
  QString linesText;
  double linesFontSize = 0;
  QString linesFontFamily;
  // The history's rows and the screen's under them, kept from one history to the
  // next (a new history mostly holds the rows of the last one), so a frame parses
  // only the rows scrolled in and the screen. With a history, `lines` shares the
  // cache's list; every copy of it is let go before the cache changes the rows, so
  // they change in place (see releaseDocumentShares).
  ParsedRowCache historyRows;
  // Storage of the rows let go of, for the next full parse; `retired` is the
  // document replaced since the last build, recycled once that build has let go of
  // its copies.
  ParsedRowStore rowStore;
  std::optional<QList<ParsedLine>> retired;
  // Names the stored lines for the link memo: a new number for every new document.
  quint64 documentSerial = 0;
  // Whether this build corrects a scrolled-up reader's offset (captured before the
  // previous document is let go).
  bool anchorWanted = false;
  // The TUI answer for the stored lines object.
  std::optional<bool> linesLookLikeTui;

  // Background parse.
  std::optional<std::pair<QString, QString>> pending;  // history, text
  Millis pendingStartedAt{0};
  Timer parseTimeout;
  // Raised by each start of a background parse and by invalidateCache(). A result that comes back
  // with another number is outdated and gets dropped.
  int parseGeneration = 0;
  std::optional<Millis> lastParseErrorLog;

  double rowHeight = kAnsiViewInitialRowHeight;
  std::optional<TerminalCellMetrics> metrics;
  std::optional<TerminalCellMetrics> builtMetrics;  // of the previous build
  double viewportWidth = 0;
  double viewportHeight = 0;
  // Raised when a build shows a changed text and when the pane changes, so that a follow step left
  // over from an earlier build can tell that it is out of date.
  int contentGeneration = 0;

  TerminalKeyMapper keys;
  bool cursorLit = true;
  Timer blink;
  AnsiTextViewPaints paints;

  std::unique_ptr<ScrollModel> ownScroll;
  // Points at ownScroll or at a controller handed in with the inputs. The second is not owned here
  // and can outlive the view, which is why the destructor ends a running glide on it.
  ScrollModel* scroll = nullptr;
  Subscription scrollSubscription;
  // Grows with each user scroll notification that has a direction. Two equal readings mean that
  // the reader has not scrolled between them.
  int userScrollCount = 0;
  TailFollowSkip lastDecision = TailFollowSkip::firstDocument;

  // What decorated a frame; a frame shown again under another key is decorated afresh.
  struct DecorationKey {
    bool linksEnabled = false;
    bool imagePreviewsEnabled = false;
    bool hasDaemonLinks = false;
    bool operator==(const DecorationKey&) const = default;
  };
  // One presented build: what the reader saw, kept so that it can be shown again
  // while the list has not yet moved toward new output.
  struct PresentationFrame {
    QList<ParsedLine> lines;
    int cursorRow = 0;
    int cursorCol = 0;
    bool cursorVisible = false;
    // May be shorter than `lines`: the list ends at the last row that has links.
    QList<QList<TerminalLineLinkMatch>> rowLinkMatches;
    QMap<int, QList<TerminalImageRef>> imageRefsByRow;
    DecorationKey decorationKey;
    quint64 serial = 0;  // names its rows for the link memo
  };

  // Per-pane render state: replaced as a whole when the pane changes.
  struct PaneRenderState {
    // Keyed by the row's index in the document (the layout's offset plus the row shown), which
    // stays the same while the list scrolls.
    QHash<int, AnsiViewSpanEntry> spanCache;
    std::deque<int> spanOrder;  // insertion order, for eviction
    // The document of the last build: shared until the rows change in place, then
    // only what the next build reads of it (its row count, its last stable rows and
    // the reader's anchor in it).
    std::optional<AnsiTextViewTexts> previousDocument;
    int previousDocumentRows = 0;
    bool hasPreviousDocument = false;
    QStringList previousStableTail;
    int previousStableTailFrom = 0;
    std::optional<TerminalScrollAnchor> previousAnchor;
    std::optional<std::pair<QString, QString>> previousText;
    int previousHistoryRows = 0;
    int previousOffsetRows = 0;
    double previousRowHeight = 0;
    double topPadding = 0;
    // Zero until this pane has had its first layout; the follow rules treat that case apart from
    // growth.
    int previousLineCount = 0;
    // Tail follow.
    TailFollowScrollActivity* tailFollow = nullptr;  // owned by the scroll position
    bool userScrollingAtLastLayout = false;
    std::optional<Millis> lastUserScrollEnd;  // none: never scrolled by the user
    std::optional<double> previousViewportHeight;
    bool tailPinScheduled = false;
    // The frame of the last build that presented live content, and the one held
    // back in place of new rows until the tail follow first moves.
    std::optional<PresentationFrame> lastFrame;
    std::optional<PresentationFrame> stagedFrame;
    // Where the list stood after the last laid-out frame, and the user scrolls then.
    std::optional<double> settledPixels;
    int settledUserScrollCount = -1;
    bool settleRecordScheduled = false;
  };
  // Raised with every new render state, so after-frame steps of an old pane do nothing.
  int paneSerial = 0;
  PaneRenderState pane;
  // Per-pane collaborators, made again when the pane changes.
  std::unique_ptr<AnsiScrollInput> scrollInput;
  std::unique_ptr<AnsiTextViewLinks> links;
  // Decorations of the last build.
  TerminalLinkRows rawMatches;
  QList<QList<TerminalLineLinkMatch>> rowMatches;
  QMap<int, QList<TerminalImageRef>> imageRefsByRow;
  QStringList publishedImagePaths;
  bool imagesPublishScheduled = false;
  bool linksEnabled = false;
  bool imagePreviewsEnabled = false;
  int candidateOffset = 0;
  // Where the list stood when scroll mode was entered. The next build takes it out and, after its
  // frame, puts the list back there.
  std::optional<double> selectionEntryOffset;
  std::optional<Millis> lastAnchorReport;
  // Pointer press, for taps and drags.
  std::optional<QPointF> pressPosition;
  // True once the pointer has left the tap slop. A Shift extension and a double click set it as
  // well, so that their release does not count as a tap.
  bool pressMoved = false;
  double lastDragY = 0;
  AnsiTextSelection selection;
  // Touch: the finger that scrolls (pointer ids are touch ids + 1; the mouse is 0),
  // and the two-finger pinch.
  std::optional<int> touchFollowed;
  std::optional<QPointF> touchPress;
  bool touchMoved = false;
  double touchLastY = 0;
  QMap<int, QPointF> touchPoints;  // active touch points, local positions
  bool touchPinching = false;
  double touchPinchStartDistance = 0;
  // Pinch zoom.
  double nativePinchScale = 1;
  std::optional<double> pinchStartOffset;
  // The scale at which the last zoom step was taken; the next step is measured against it and not
  // against the start of the pinch.
  double pinchBaseScale = 1;
  // The column count at the time of the last zoom step. While it is set, a pinch takes no further
  // step until the inputs bring another count or the timer clears it.
  std::optional<int> zoomGateCols;
  Timer zoomGateTimer;

  bool dirty = true;
  bool firstLayoutDone = false;
  AnsiTextViewLayout layout;
  std::unique_ptr<TerminalBackgroundRegionNormalizer> normalizer;
  AnsiViewFaces faces;

  const TerminalCellMetrics& currentMetrics() const {
    static const TerminalCellMetrics standIn = TerminalCellMetrics::of(kAnsiViewStandInFamily, kAnsiViewStandInSize);
    return metrics ? *metrics : standIn;
  }
  // What has to be added to each advance to fill a cell: a cell of 9 and an advance of 8.4 give
  // 0.6. It goes into the span key too, as changed spacing moves the text.
  double letterSpacing() const { return currentMetrics().cellWidth - currentMetrics().advance; }

  void publishRowHeight() {
    rowHeight = currentMetrics().rowHeight;
    if (owner->inputs_.rowHeightNotifier) owner->inputs_.rowHeightNotifier->replace(rowHeight);
  }

  void storeLines(QList<ParsedLine> parsed, const QString& history, const QString& text, double size,
                  const QString& family) {
    if (lines) retired = std::move(*lines);
    lines = std::move(parsed);
    // Rows parsed elsewhere (the background worker) seed the history's rows.
    if (!history.isEmpty() && !historyRows.holds(parser, history)) historyRows.adopt(parser, history, *lines);
    storedLines(history, text, size, family);
  }

  // The common last step of both ways to replace `lines`. It must follow each replacement: the TUI
  // answer belongs to the old rows, and without a new serial the link memo would take the new rows
  // for the old ones.
  void storedLines(const QString& history, const QString& text, double size, const QString& family) {
    ++documentSerial;
    linesLookLikeTui.reset();
    linesHistory = history;
    linesText = text;
    linesFontSize = size;
    linesFontFamily = family;
    publishRowHeight();
  }

  bool historyHeld(const QString& history) const { return !history.isEmpty() && historyRows.holds(parser, history); }

  // Rows of the history the layout counts (a virtualised slice says its own).
  int layoutHistoryRows(int historyRowCount) const {
    const AnsiTextViewInputs& in = owner->inputs_;
    if (in.virtualizedLocalSurfaceCanScroll && in.virtualizedFirstLine && in.virtualizedBottomLine) {
      return std::max(0, *in.virtualizedBottomLine - in.rows - *in.virtualizedFirstLine + 1);
    }
    const bool historyFlag = in.scrollbackHistory && !in.scrollbackHistory->isEmpty();
    // History counts as such only with a screen under it. If the screen text is empty, the history
    // is the whole document and the answer is 0.
    return historyFlag && !in.text.isEmpty() ? historyRowCount : 0;
  }

  void releaseDocumentShares(qsizetype historyRowCount, qsizetype rowCount);

  QString effectiveText() const {
    const QString history = owner->inputs_.scrollbackHistory.value_or(QString());
    const QString& text = owner->inputs_.text;
    // The newline keeps the last history row and the first screen row apart. With one part empty
    // none is added, as it would make an extra blank row.
    if (history.isEmpty()) return text;
    if (text.isEmpty()) return history;
    return history + QLatin1Char('\n') + text;
  }

  // Returns the rows for the present inputs if they are stored or can be parsed within the budget.
  // Otherwise a background parse is started or awaited and the older rows are returned, or null if
  // there are none. Callers must therefore not take the result to match the inputs.
  const QList<ParsedLine>* getParsedLines() {
    const QString history = owner->inputs_.scrollbackHistory.value_or(QString());
    const QString& text = owner->inputs_.text;
    if (lines && ansiViewSameText(linesHistory, history) && ansiViewSameText(linesText, text) &&
        linesFontSize == fontSize && linesFontFamily == fontFamily) {
      return &*lines;
    }
    if (pending) {
      // One background parse at a time: newer text waits for the running one, and its completion
      // triggers the build that looks at the text again. Past the stale limit the wait is given
      // up, and the code below may start another.
      if (Clock::current().monotonic() - pendingStartedAt <= kParseStaleAfter) return lines ? &*lines : nullptr;
      pending.reset();
    }
    // The part parsed here: with a history, its rows the last history did not hold
    // (the row cache gives up past the budget) and the screen.
    const qsizetype screenPart = history.isEmpty() || text.isEmpty() ? 0 : text.size() + 1;
    if (history.isEmpty() && text.size() < kSyncParseLimit) {
      parseTimeout.stop();
      storeLines(parser.parseLines(text, rowStore.home()), history, text, fontSize, fontFamily);
      return &*lines;
    }
    const auto release = [this](qsizetype historyCount, qsizetype rowCount) {
      releaseDocumentShares(historyCount, rowCount);
    };
    // The budget keeps the newly parsed history and the screen together under the limit. With a
    // limit of 1000 and a screen part of 300, newline included, 699 remain for the history, 999 in
    // all.
    if (!history.isEmpty() && screenPart < kSyncParseLimit &&
        historyRows.update(parser, history, text, kSyncParseLimit - 1 - screenPart, release)) {
      parseTimeout.stop();
      lines = historyRows.rows();
      storedLines(history, text, fontSize, fontFamily);
      return &*lines;
    }
    startBackgroundParse(history, text);
    return lines ? &*lines : nullptr;
  }

  // The strings are captured by value, which only shares their data, so that the completion can
  // compare what it parsed with what the view wants by then.
  void startBackgroundParse(const QString& history, const QString& text) {
    pending = std::make_pair(history, text);
    pendingStartedAt = Clock::current().monotonic();
    const int generation = ++parseGeneration;
    // Ends the waiting, not the work. The worker goes on, and its result is still taken if neither
    // a newer parse nor a cleared cache has raised the generation.
    parseTimeout.start(kParseTimeout, [this, history, text] {
      if (pending && ansiViewSameText(pending->first, history) && ansiViewSameText(pending->second, text)) {
        pending.reset();
        markDirty();
      }
    });
    // Taken now because the settings may change during the parse. They are stored with the rows,
    // so a later lookup sees that the font no longer matches.
    const double size = fontSize;
    const QString family = fontFamily;
    const QString whole = effectiveText();
    // The future carries no value; the rows come back through job.made, which the completion below
    // collects from.
    ParsedRowStore::Job job = rowStore.parseJob(parser, whole);
    Future<void> future = backgroundParse(whole, std::move(job.run));
    QPointer<AnsiTextView> guard(owner);
    future.whenComplete([guard, future, generation, history, text, size, family, made = job.made] {
      if (!guard) return;
      State& s = *guard->d_;
      QList<ParsedLine> parsed = s.rowStore.collect(*made);
      s.parseTimeout.stop();
      const bool samePending =
          s.pending && ansiViewSameText(s.pending->first, history) && ansiViewSameText(s.pending->second, text);
      try {
        // The future is complete, so this does not wait; it throws the error of a failed parse and
        // is called for that alone.
        future.await_resume();
      } catch (const std::exception& error) {
        // No repaint is asked for on this path. A text that fails is tried again at the next build
        // that comes for another reason, not in a loop of its own.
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
      // With nothing stored yet, even rows of an outdated text are taken, so that something can be
      // shown. Otherwise they are handed to the row store for reuse.
      if (current || !s.lines) {
        s.storeLines(std::move(parsed), history, text, size, family);
      } else {
        s.rowStore.recycle(std::move(parsed), s.lines->size());
      }
      // Needed for an outdated result too: the build it causes finds that the stored text differs
      // from the inputs and has the present text parsed.
      s.markDirty();
    });
  }

  // Drops what was derived from the parser and its colours. Raising the generation matters as much
  // as clearing, since a worker still running would otherwise bring back rows parsed with the old
  // colours.
  void invalidateCache() {
    lines.reset();
    linesHistory.clear();
    linesText.clear();
    historyRows.clear();
    pending.reset();
    ++parseGeneration;
    pane.spanCache.clear();
    pane.spanOrder.clear();
    markDirty();
  }

  // Sets a flag and asks for a paint; the layout itself is done later. Many changes before the
  // next paint thus cost a single build.
  void markDirty() {
    dirty = true;
    owner->update();
  }

  void readSettings(Consumer& consumer) {
    if (settingsPinned) return;
    const AppSettings& settings = consumer.watch(settingsProvider);
    // Compares the three values used here, so that a change to another setting causes no new
    // layout.
    if (settings.fontSize != fontSize || settings.fontFamily != fontFamily || settings.showTerminalCursor != showCursor) {
      fontSize = settings.fontSize;
      fontFamily = settings.fontFamily;
      showCursor = settings.showTerminalCursor;
      markDirty();
    }
  }

  void watchScroll() {
    // Assigning the subscription replaces the one before, so after a change of position the old
    // one no longer counts scrolls here.
    scrollSubscription = scroll->listen([this](const ScrollNotification& n) {
      if (n.kind == ScrollNotification::Kind::userScroll && n.direction != ScrollDirection::idle) ++userScrollCount;
      if (scrollInput) scrollInput->onScrollNotification(n);
      // Moving the list changes which image rows are in view even though the rows themselves stay
      // the same.
      if (n.kind == ScrollNotification::Kind::update && imagePreviewsEnabled) scheduleVisibleImagesPublish();
    });
  }

  void build();
  DecorationKey decorationKey() const;
  void presentFrame(const PresentationFrame& frame);
  void promoteStagedPresentation(int serial);
  void scheduleScrollSettleRecord();
  std::optional<double> detachedAnchorCorrection();
  void reportScrollAnchor(const QString& event, Json context, bool force = false);
  void makePaneCollaborators();
  void decorate(quint64 documentKey, RowTexts plainLines, int offsetRows);
  int linkCandidateLineOffset();
  void scheduleVisibleImagesPublish();
  void publishVisibleImages();
  std::optional<TerminalCellHit> pointerCellHit(QPointF position) const;
  AnsiScrollGestureTarget resolveGestureTarget() const;
  void stepFontSize(bool up);
  void writeFontSize(double size);
  void armZoomGate(int cols);
  TailFollowSkip tailFollowDecision(bool attached, bool userScrolling, int count, int previous) const;
  bool documentAppendOnly() const;
  int previousStableRows() const;
  bool followTail();
  double tailExtent() const;
  void cancelTailFollow();
  void handleTailFollowEnded(TailFollowScrollActivity& activity, int serial);
  void scheduleTailPin();
  void layoutDocument(const QList<ParsedLine>& parsed);
  const AnsiViewSpanEntry& spanForRow(int row);
  void paintRow(QPainter& painter, int row, double top);
  // The cell the cursor bar is drawn in, in view coordinates; empty when no bar shows.
  QRect cursorBarRect() const;
  AnsiTextSelectionPoint selectionPoint(QPointF position) const;
  int selectionColumns() const;
  void handleTouch(QTouchEvent& event);
  void beginTouchPinch();
};

// One layout pass, with an order that matters. The scroll position is judged against the old
// document first; then the rows are fetched and laid out, and the live or held-back frame is
// chosen. The anchor correction needs the previous document, so it comes before the pane's
// previous values are overwritten. The scroll model gets its new extents after that, and jumps and
// glides wait until the frame is done.
void AnsiTextView::State::build() {
  // Cleared at the start, so that a markDirty() made during the build asks for another one instead
  // of being wiped out at the end.
  dirty = false;
  ++paints.builds;
  const AnsiTextViewInputs& in = owner->inputs_;
  metrics = TerminalCellMetrics::of(fontFamily, fontSize);
  // A metric height of zero would break the divisions by the row height, so the initial height
  // takes its place.
  rowHeight = metrics->rowHeight > 0 ? metrics->rowHeight : kAnsiViewInitialRowHeight;
  viewportWidth = owner->width();
  viewportHeight = owner->height();

  // Scroll observations, before the document changes.
  const Millis now = Clock::current().monotonic();
  const bool tailRunning = pane.tailFollow != nullptr;
  // The view's own glide makes the model scroll as well; only other movement is put down to the
  // reader.
  const bool userScrolling = scroll->isScrolling() && !tailRunning;
  // The end of a user scroll is noticed by comparing with the layout before. This is why
  // setInputs() keeps asking for builds while the last layout saw the reader scrolling.
  if (!userScrolling && pane.userScrollingAtLastLayout) pane.lastUserScrollEnd = now;
  pane.userScrollingAtLastLayout = userScrolling;
  // Within 2 pixels of the tail counts as being there: with the tail at 1000, an offset of 998 is
  // attached and 997 is not. The scroll model still has the extents of the last layout here, so
  // growth in this build does not detach the reader.
  const bool attached = !firstLayoutDone || scroll->offset() >= tailExtent() - 2 || tailRunning;
  // A changed view height moves the tail although no row has changed, so a reader who stood at the
  // tail has to be put back there after the frame.
  const bool viewportPin = pane.previousViewportHeight && std::abs(viewportHeight - *pane.previousViewportHeight) > 0.5 &&
                           attached && !userScrolling && in.autoFollow;
  pane.previousViewportHeight = viewportHeight;
  const bool metricsChanged = builtMetrics && (builtMetrics->fontFamily != metrics->fontFamily ||
                                               builtMetrics->fontSize != metrics->fontSize ||
                                               builtMetrics->devicePixelRatio != metrics->devicePixelRatio);
  builtMetrics = metrics;

  const std::pair<QString, QString> source{in.scrollbackHistory.value_or(QString()), in.text};
  if (pane.previousText && !pane.previousText->first.isSharedWith(source.first) &&
      pane.previousText->first == source.first) {
    // The same history as a new object: compared once here, then held as the new
    // object everywhere the old one was, so the parse cache needs no second pass.
    if (linesHistory.isSharedWith(pane.previousText->first)) linesHistory = source.first;
    historyRows.takeEqualText(pane.previousText->first, source.first);
    pane.previousText->first = source.first;
  }
  const bool textChanged = !pane.previousText || !ansiViewSameText(pane.previousText->first, source.first) ||
                           !ansiViewSameText(pane.previousText->second, source.second);
  // Has to be known before getParsedLines(): that call can change rows in place, and its release
  // step saves the reader's anchor only when this is set.
  anchorWanted = textChanged && firstLayoutDone && !(in.autoFollow && attached);
  pane.previousAnchor.reset();
  const QList<ParsedLine>* parsed = getParsedLines();
  // Nothing to show yet. The previous text is left as it was, so the build that does get rows
  // still sees a changed text.
  if (!parsed || parsed->isEmpty()) {
    layout = AnsiTextViewLayout();
    normalizer.reset();
    scroll->applyDimensions(0, 0, viewportHeight);
    return;
  }
  if (textChanged) ++contentGeneration;
  layoutDocument(*parsed);
  scrollInput->setScroll(scroll);
  // The target depends on the line count, so it is worked out after the layout.
  scrollInput->setGestureTarget(resolveGestureTarget());

  // Follow flag and decision, against the document shown so far.
  const int count = layout.lineCount;
  const int previous = pane.previousLineCount;
  // Following asks for a reader at the tail who is not scrolling and has not done so within the
  // quiet time, and for a changed line count. A document that shrank qualifies too, but it is
  // followed with a jump. A first document counts only if it looks like a TUI.
  bool follow = in.autoFollow && (attached || (previous == 0 && layout.looksLikeTui)) && !userScrolling &&
                !(pane.lastUserScrollEnd && now - *pane.lastUserScrollEnd < kTailFollowQuietAfterUserScroll) &&
                count != previous && (previous > 0 || layout.looksLikeTui);
  const TailFollowSkip decision = tailFollowDecision(attached, userScrolling, count, previous);
  // `follow` says whether the list goes to the tail, the decision whether it may glide there. Any
  // other answer turns the move into a jump.
  const bool eligibleFollow = follow && decision == TailFollowSkip::eligible;
  lastDecision = decision;

  // New rows must not appear before the list moves toward them: the previous frame
  // stays on screen until the glide's first step.
  if (!pane.stagedFrame) {
    // Once a glide is running the list is already on its way, so further rows may show at once and
    // nothing is held back.
    if (textChanged && eligibleFollow && !pane.tailFollow && pane.lastFrame) pane.stagedFrame = pane.lastFrame;
  } else if ((textChanged && !eligibleFollow) || viewportPin) {
    // Text that will not be glided to, or a new view height, ends the holding back: the live rows
    // show in this very build.
    pane.stagedFrame.reset();
  }
  const DecorationKey key = decorationKey();
  if (pane.stagedFrame) {
    presentFrame(*pane.stagedFrame);
    // The frame was decorated under the same conditions, so its matches are used as they are. They
    // are cut to the layout, which may have fewer rows than the frame had.
    if (pane.stagedFrame->decorationKey == key) {
      linksEnabled = key.linksEnabled;
      imagePreviewsEnabled = key.imagePreviewsEnabled;
      rowMatches = pane.stagedFrame->rowLinkMatches;
      if (rowMatches.size() > layout.rows.size()) rowMatches.resize(layout.rows.size());
      imageRefsByRow = pane.stagedFrame->imageRefsByRow;
      scheduleVisibleImagesPublish();
    } else {
      // The frame's rows begin at its own row 0, so no offset applies, and its serial keeps the
      // link memo from mixing them up with the rows of the document.
      decorate(pane.stagedFrame->serial, plainTextsOf(pane.stagedFrame->lines), 0);
    }
  } else {
    decorate(documentSerial, layout.plainLines, layout.offsetRows);
  }

  // Rows under a scrolled-up reader stay in place while the text changes.
  std::optional<double> anchorCorrection;
  // Reads the previous document and its row counts, which are overwritten just below.
  if (textChanged && firstLayoutDone && !(in.autoFollow && attached)) anchorCorrection = detachedAnchorCorrection();
  scheduleScrollSettleRecord();

  pane.previousDocument = layout.plainLines;
  pane.previousDocumentRows = int(layout.plainLines.size());
  pane.hasPreviousDocument = true;
  pane.previousAnchor.reset();
  pane.previousText = source;
  pane.previousHistoryRows = layout.historyRows;
  pane.previousOffsetRows = layout.offsetRows;
  pane.previousRowHeight = rowHeight;
  pane.previousLineCount = layout.lineCount;
  pane.topPadding = layout.topPadding;
  // Only live content becomes the last frame. Recording a held-back frame here would put padded
  // old rows in the place of what was really shown.
  if (!pane.stagedFrame) {
    pane.lastFrame = PresentationFrame{layout.rows, layout.cursorRow,    layout.cursorCol, layout.cursorVisible,
                                       rowMatches,  imageRefsByRow,      key,              ++documentSerial};
  }

  // Built from the rows shown, held-back ones included, so it has to come after presentFrame(). It
  // is made anew in each build that has rows.
  normalizer = std::make_unique<TerminalBackgroundRegionNormalizer>(layout.rows, parser.defaultBackgroundArgb(),
                                                                    parser.defaultForegroundArgb(), currentMetrics());

  // The view opens at the live screen; later growth is followed after the frame.
  const bool firstLayout = !firstLayoutDone;
  const double total = layout.topPadding + layout.lineCount * rowHeight;
  // Sixty rows of 20 in a view of 500 are 1200 high and scroll up to 700. A shorter document has
  // top padding that fills the view, which leaves a largest offset of 0.
  scroll->applyDimensions(0, std::max(0.0, total - viewportHeight), viewportHeight);
  if (firstLayout && scroll->offset() != tailExtent()) scroll->setPixels(tailExtent());
  // The correction is a distance in the new document, so it is applied once that document's
  // extents are in place.
  if (!firstLayout && anchorCorrection && *anchorCorrection != 0) scroll->correctOffset(scroll->offset() + *anchorCorrection);
  firstLayoutDone = true;
  // The replaced document's rows are now held only where a frame still shows them.
  if (retired) {
    rowStore.recycle(std::move(*retired), parsed->size());
    retired.reset();
  }
  if (scrollInput->usesVirtualizedLocalScroll()) {
    scrollInput->scheduleAnchorRestore(viewportWidth, viewportHeight, layout.lineCount);
  }
  if (in.mode == TerminalMode::scroll && selectionEntryOffset) {
    const double entry = *selectionEntryOffset;
    selectionEntryOffset.reset();
    QPointer<AnsiTextView> guard(owner);
    FrameScheduler::instance().addPostFrameCallback([guard, entry] {
      if (!guard || !guard->isVisible() || guard->inputs_.mode != TerminalMode::scroll) return;
      ScrollModel& model = *guard->d_->scroll;
      // The remembered offset is clamped when it is used, as the extents may have changed between
      // entering scroll mode and this moment.
      const double target = std::clamp(entry, model.minExtent(), model.maxExtent());
      if (std::abs(model.offset() - target) > 0.5) model.jumpTo(target);
    });
  }

  if (follow) {
    // These values freeze what the decision rested on. The step runs after the frame, when newer
    // text, a scroll by the reader or another pane may have overtaken it.
    const int generation = contentGeneration;
    const int scrolls = userScrollCount;
    const int serial = paneSerial;
    QPointer<AnsiTextView> guard(owner);
    FrameScheduler::instance().addPostFrameCallback([guard, generation, scrolls, eligibleFollow, serial] {
      if (!guard || !guard->isVisible()) return;
      State& s = *guard->d_;
      // A later build with newer text schedules its own step, so this one leaves the list and the
      // held-back frame to it.
      if (s.contentGeneration != generation) return;
      if (s.userScrollCount == scrolls && (!s.scroll->isScrolling() || s.pane.tailFollow) &&
          guard->inputs_.autoFollow) {
        // A glide is tried first. If it is not allowed, or the tail is already within half a
        // pixel, the list is put there directly.
        if (eligibleFollow && s.followTail()) return;
        s.cancelTailFollow();
        s.scroll->jumpTo(s.tailExtent());
        return;
      }
      // The reader scrolled in the meantime, so the list stays where it is. The held-back rows
      // must be let through all the same, or the new output would not appear.
      s.promoteStagedPresentation(serial);
    });
  }
  // A cursor that moves within a grid of unchanged height moves the rows followed too.
  const bool cursorPin = in.keepCursorRowInView && attached && !userScrolling && in.autoFollow && !follow &&
                         std::abs(scroll->offset() - tailExtent()) > 0.5;
  // In these three cases the tail has moved without growth to follow, so one jump after the frame
  // is enough.
  if (viewportPin || metricsChanged || cursorPin) scheduleTailPin();
}

TailFollowSkip AnsiTextView::State::tailFollowDecision(bool attached, bool userScrolling, int count,
                                                       int previous) const {
  const AnsiTextViewInputs& in = owner->inputs_;
  // The first test that applies names the reason, and lastTailFollowDecision() reports it, so the
  // order shows in the answer. The comparison of texts comes last, after the cheap tests have
  // passed.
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
  if (!pane.hasPreviousDocument) return 0;
  // The last rows are the screen, which a program may rewrite at will. A document of 500 rows over
  // a screen of 24 has 476 stable ones; a document no taller than the screen has none.
  const int stable = pane.previousDocumentRows - owner->inputs_.rows;
  return stable < 1 ? 0 : stable;
}

bool AnsiTextView::State::documentAppendOnly() const {
  if (!pane.hasPreviousDocument || pane.previousDocumentRows == 0) return false;
  const AnsiTextViewTexts& now = layout.plainLines;
  const int stable = previousStableRows();
  // With 476 stable rows the loop compares rows 444 to 475. A document that became shorter, or
  // that had no stable rows, does not count as appended to.
  if (now.size() < pane.previousDocumentRows || stable == 0) return false;
  for (int i = std::max(0, stable - kAnsiViewAppendOnlyRows); i < stable; ++i) {
    // If the old rows were let go during this build, the same stretch is read from the copy kept
    // by releaseDocumentShares(). Its first element is row previousStableTailFrom, hence the
    // subtraction.
    const QString& before = pane.previousDocument
                                ? pane.previousDocument->at(i)
                                : pane.previousStableTail.at(i - pane.previousStableTailFrom);
    if (before != now.at(i)) return false;
  }
  return true;
}

// Before the rows change in place: what this build still reads of the last
// document is kept apart, and every copy of the rows is let go. The frame held for
// a tail follow keeps its rows only while this build can still hold it back (its
// line count can grow past the last one's).
void AnsiTextView::State::releaseDocumentShares(qsizetype historyRowCount, qsizetype rowCount) {
  const AnsiTextViewInputs& in = owner->inputs_;
  if (pane.previousDocument) {
    const AnsiTextViewTexts& before = *pane.previousDocument;
    const int stable = std::max(0, int(before.size()) - in.rows);
    pane.previousStableTailFrom = std::max(0, stable - kAnsiViewAppendOnlyRows);
    pane.previousStableTail.clear();
    for (int i = pane.previousStableTailFrom; i < stable; ++i) pane.previousStableTail.append(before.at(i));
    // The anchor has to be captured while the old texts are still there;
    // detachedAnchorCorrection() uses it in place of the document.
    if (anchorWanted && !before.isEmpty()) {
      pane.previousAnchor = TerminalScrollAnchor::capture(pane.previousHistoryRows, before, rowHeight, scroll->offset());
    }
    pane.previousDocument.reset();
  }
  // Assigned empty, not cleared: clearing a shared list allocates one as large.
  lines.reset();
  layout.rows = QList<ParsedLine>();
  layout.plainLines = AnsiTextViewTexts();
  normalizer.reset();
  if (pane.lastFrame && !pane.stagedFrame) {
    // With a history the layout's offset is 0: its line count is at most the largest of
    // the rows, the history and the screen, and the cursor's row.
    const int n = int(rowCount);
    const int history = layoutHistoryRows(int(historyRowCount));
    const int cursorRow = n < in.rows ? in.cursorY : n + in.cursorY - in.rows;
    const int mostRows = std::max({n, history + in.rows, in.rows, cursorRow + 1});
    // With 300 rows, of which 276 are history over a screen of 24, and the cursor in the last row,
    // the bound is 300. If the last layout already had 300 lines, this build cannot count as
    // grown, so the frame will not be held back and its rows can go.
    if (mostRows <= pane.previousLineCount) pane.lastFrame->lines = QList<ParsedLine>();
  }
}

double AnsiTextView::State::tailExtent() const {
  const double max = scroll->maxExtent();
  // The tail is normally the largest offset. When the cursor row is to stay in view, it is where
  // that row touches the lower edge: cursor row 9, rows of 20 and a view of 100 give 200 - 100 =
  // 100, capped at the largest offset.
  if (!owner->inputs_.keepCursorRowInView) return max;
  const double cursorBottom = layout.topPadding + (layout.cursorRow + 1) * rowHeight;
  return std::clamp(cursorBottom - viewportHeight, 0.0, std::max(0.0, max));
}

// True means that a glide is now under way to the tail. False means that the rest is at most half
// a pixel; the caller then jumps.
bool AnsiTextView::State::followTail() {
  const double distance = tailExtent() - scroll->offset();
  if (distance <= 0.5) {
    cancelTailFollow();
    return false;
  }
  const Millis duration = tailFollowDuration(distance, rowHeight);
  // A glide that is already running gets a new goal instead of being replaced, so the owner is not
  // told of an end and a new start.
  if (pane.tailFollow) {
    pane.tailFollow->retarget(duration, tailExtent());
    return true;
  }
  QPointer<AnsiTextView> guard(owner);
  const int serial = paneSerial;
  auto activity = std::make_unique<TailFollowScrollActivity>(
      *scroll, duration,
      [guard, serial](TailFollowScrollActivity& ended) {
        if (guard) guard->d_->handleTailFollowEnded(ended, serial);
      },
      [guard, serial](TailFollowScrollActivity&) {
        if (guard) guard->d_->promoteStagedPresentation(serial);
      },
      scroll->offset(), tailExtent());
  // The scroll model takes ownership two lines below, and this plain pointer stays as a mark of
  // the running glide. It must be cleared before the activity is destroyed, which the end handler,
  // cancelTailFollow() and the destructor see to.
  pane.tailFollow = activity.get();
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(true);
  scroll->beginActivity(std::move(activity));
  return true;
}

void AnsiTextView::State::handleTailFollowEnded(TailFollowScrollActivity& activity, int serial) {
  // Done even when the glide ended before its first step, as the rows held back for it would
  // otherwise stay hidden.
  promoteStagedPresentation(serial);
  // Only the render state that holds this animation clears it and reports.
  if (serial != paneSerial || pane.tailFollow != &activity) return;
  pane.tailFollow = nullptr;
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(false);
}

void AnsiTextView::State::cancelTailFollow() {
  promoteStagedPresentation(paneSerial);
  TailFollowScrollActivity* running = pane.tailFollow;
  if (!running) return;
  // Cleared before the jump below. That jump disposes of the activity, and should its end be
  // reported, handleTailFollowEnded() finds another pointer and does not tell the owner a second
  // time.
  pane.tailFollow = nullptr;
  if (owner->inputs_.onTailFollowAnimatingChanged) owner->inputs_.onTailFollowAnimatingChanged(false);
  // Jumping to where it stands replaces, and so disposes, the activity.
  if (scroll->activity() == running) scroll->jumpTo(scroll->offset());
}

void AnsiTextView::State::promoteStagedPresentation(int serial) {
  // A call with an old serial comes from a pane that is no longer shown and must not touch the
  // frame of the present one.
  if (serial != paneSerial || !pane.stagedFrame) return;
  pane.stagedFrame.reset();
  markDirty();
}

AnsiTextView::State::DecorationKey AnsiTextView::State::decorationKey() const {
  const AnsiTextViewInputs& in = owner->inputs_;
  DecorationKey key;
  // Each decoration needs someone to act on it: links a handler for URLs or paths, previews a
  // place to publish to, an available file service and a path handler. Deferring switches both
  // off.
  key.linksEnabled = !in.deferInteractiveDecorations && (in.onOpenUrl || in.onOpenPath);
  key.imagePreviewsEnabled = !in.deferInteractiveDecorations && in.visibleImages && in.fileService &&
                             in.fileService->isAvailable() && in.onOpenPath;
  key.hasDaemonLinks = in.linkCandidates.has_value();
  return key;
}

// Shows a held-back frame's rows, padded with empty rows to the new line count.
void AnsiTextView::State::presentFrame(const PresentationFrame& frame) {
  // Cut or padded to exactly the line count, since painting and hit tests index the rows by it.
  // The scroll extents already belong to the new document, which gives the glide room to move. The
  // cursor comes from the frame too, as its new row may not be visible yet; plainLines stay those
  // of the new document.
  const int count = layout.lineCount;
  layout.rows = frame.lines.mid(0, std::min<qsizetype>(frame.lines.size(), count));
  const QList<AnsiSegment> noSegments;
  while (layout.rows.size() < count) {
    layout.rows.append(ParsedLine(int(layout.rows.size()), QString(), noSegments, AnsiStyle()));
  }
  layout.cursorRow = frame.cursorRow;
  layout.cursorCol = frame.cursorCol;
  layout.cursorVisible = frame.cursorVisible;
  layout.presentingStagedFrame = true;
}

void AnsiTextView::State::scheduleScrollSettleRecord() {
  // One record per frame is enough, however many builds come before it.
  if (pane.settleRecordScheduled) return;
  pane.settleRecordScheduled = true;
  QPointer<AnsiTextView> guard(owner);
  const int serial = paneSerial;
  FrameScheduler::instance().addPostFrameCallback([guard, serial] {
    if (!guard) return;
    State& s = *guard->d_;
    // Tested before the flag is cleared: the flag is part of the pane's state, and a step left
    // from an old pane would otherwise clear the mark of the new pane's own pending step.
    if (s.paneSerial != serial) return;
    s.pane.settleRecordScheduled = false;
    if (!guard->isVisible() || !s.firstLayoutDone) return;
    // The offset and the scroll count are stored as a pair. detachedAnchorCorrection() reads an
    // offset that changed under an equal count as a move the reader did not make.
    s.pane.settledPixels = s.scroll->offset();
    s.pane.settledUserScrollCount = s.userScrollCount;
  });
}

void AnsiTextView::State::scheduleTailPin() {
  if (pane.tailPinScheduled) return;
  pane.tailPinScheduled = true;
  QPointer<AnsiTextView> guard(owner);
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard) return;
    State& s = *guard->d_;
    s.pane.tailPinScheduled = false;
    // A scroll by the reader wins over the pin; only the view's own glide is stopped for it.
    if (s.scroll->isScrolling() && !s.pane.tailFollow) return;
    s.cancelTailFollow();
    if (guard->inputs_.autoFollow) s.scroll->jumpTo(s.tailExtent());
  });
}

// Fills a fresh layout and puts it in place at the end. From the parsed rows it works out which
// are shown, where the cursor is, how many lines the list has and how much empty space goes above
// them.
void AnsiTextView::State::layoutDocument(const QList<ParsedLine>& parsed) {
  const AnsiTextViewInputs& in = owner->inputs_;
  AnsiTextViewLayout out;
  const int n = parsed.size();
  const bool historyFlag = in.scrollbackHistory && !in.scrollbackHistory->isEmpty();
  if (!linesLookLikeTui) {
    if (historyHeld(linesHistory)) {
      // The scan of the screen goes on from the history's count: two box characters in the history
      // and one on the screen make the three that are needed.
      int count = historyRows.historyBoxCount();
      linesLookLikeTui =
          historyRows.historyLooksLikeTui() || ansiViewTuiScan(parsed, historyRows.historyRowCount(), count);
    } else {
      linesLookLikeTui = computeContentLooksLikeTui(parsed);
    }
  }
  out.looksLikeTui = *linesLookLikeTui;

  const bool virtualizedPaging = in.scrollbackMode != ScrollbackMode::automatic;
  // On the alternate screen without history only the last screenful is shown: 30 rows for a screen
  // of 24 skip the first 6. Otherwise the layout begins at row 0.
  out.offsetRows = (virtualizedPaging || !in.alternateOn || historyFlag || n <= in.rows) ? 0 : n - in.rows;
  if (!in.alternateOn || historyFlag) {
    // The cursor's y counts within the screen, and the screen is the last in.rows rows: with 100
    // rows, a screen of 24 and y 23 the cursor is in row 99. If the text is shorter than the
    // screen, both start at the top and y is the row itself.
    out.cursorRow = n < in.rows ? in.cursorY : n + in.cursorY - out.offsetRows - in.rows;
  } else {
    out.cursorRow = in.cursorY;
  }
  out.cursorCol = in.cursorX;
  out.cursorVisible = in.cursorVisible;
  out.plainLines = AnsiTextViewTexts(parsed);
  if (historyFlag && !in.text.isEmpty()) {
    // Counting the newlines of a long history at every build costs more than the rest of it.
    out.historyRows = layoutHistoryRows(historyHeld(*in.scrollbackHistory)
                                            ? int(historyRows.historyRowCount())
                                            : int(in.scrollbackHistory->count(QLatin1Char('\n'))) + 1);
  } else {
    out.historyRows = layoutHistoryRows(0);
  }
  out.lineCount = effectiveTerminalLineCount(out.cursorRow, out.offsetRows, out.historyRows, in.rows, out.plainLines);

  const int offset = std::clamp(out.offsetRows, 0, n);
  const int taken = std::max(0, std::min(n - offset, out.lineCount));
  out.rows = parsed.mid(offset, taken);
  const QList<AnsiSegment> noSegments;
  // The line count can exceed the parsed rows, for one when the cursor stands below the last text.
  // Blank rows fill the gap so that each counted line has a row.
  while (out.rows.size() < out.lineCount) {
    out.rows.append(ParsedLine(offset + int(out.rows.size()), QString(), noSegments, AnsiStyle()));
  }

  const TerminalCellMetrics& m = currentMetrics();
  out.contentWidth = in.cols * m.cellWidth;
  // Only the live screen is measured. One very wide row far up in the history does not widen the
  // content, and the cost does not grow with the history.
  const QList<ParsedLine> live = liveScreenRegion(out.rows, out.historyRows - out.offsetRows, in.rows);
  if (live.isEmpty()) {
    out.wide = viewportWidth < out.contentWidth;
  } else {
    // Rows are drawn on the cell grid, so the widest rows' cells give their width.
    int widest = 0;
    for (const ParsedLine& row : live) widest = std::max(widest, FontCalculator::getTextDisplayWidth(row.plainText()));
    out.contentWidth = std::max(out.contentWidth, widest * m.cellWidth);
    // A pixel of slack keeps a fractional cell width from marking content that just fits as wide.
    out.wide = out.contentWidth > viewportWidth + 1;
  }
  // A short document sits at the bottom of the view: ten rows of 20 in a view of 500 get 300 of
  // padding above.
  out.topPadding = std::max(0.0, viewportHeight - out.lineCount * rowHeight);
  layout = std::move(out);
}

namespace {

constexpr QRgb kAnsiViewUrlColor = 0xFF40C4FF;
constexpr QRgb kAnsiViewPathColor = 0xFFCE93D8;
constexpr double kAnsiViewMinFontSize = 6;
constexpr double kAnsiViewMaxFontSize = 40;
constexpr double kAnsiViewPinchStep = 1.25;
constexpr Millis kAnsiViewZoomGate{900};

// Part of the span cache key, so that a row whose links change is drawn anew even if its text
// stays the same. A URL over units 4 to 20 adds "4:20:u:" and its text.
QString ansiViewLinkSignature(const QList<TerminalLineLinkMatch>& matches) {
  QString out;
  for (const TerminalLineLinkMatch& m : matches) {
    out += QStringLiteral("%1:%2:%3:%4|").arg(m.start).arg(m.end).arg(m.isUrl ? u'u' : u'p').arg(m.text);
  }
  return out;
}

// Splits the span's runs at link boundaries and gives link runs the link colour
// and an underline (dim and strike-through play no part in a link).
TerminalTextSpan ansiViewLinkAwareSpan(const TerminalTextSpan& span, const QList<TerminalLineLinkMatch>& matches) {
  TerminalTextSpan out;
  int offset = 0;
  auto kindAt = [&matches](int unit) {
    int kind = 0;
    // There is no early exit, so where matches overlap the later one decides. 0 means no link, 1 a
    // URL and 2 a path.
    for (const TerminalLineLinkMatch& m : matches) {
      if (unit >= m.start && unit < m.end) kind = m.isUrl ? 1 : 2;
    }
    return kind;
  };
  for (const TerminalTextRun& run : span.runs) {
    int from = 0;
    // Cuts the run wherever the kind changes. Match positions count from the start of the row's
    // text, hence the added offset: a run of 20 units at the row's start, with a link over 4 to
    // 12, becomes the parts 0 to 4, 4 to 12 and 12 to 20.
    while (from < run.text.size()) {
      const int kind = kindAt(offset + from);
      int to = from + 1;
      while (to < run.text.size() && kindAt(offset + to) == kind) ++to;
      TerminalTextRun part{run.text.mid(from, to - from), run.style};
      if (kind != 0) {
        part.style.color = QColor::fromRgba(kind == 1 ? kAnsiViewUrlColor : kAnsiViewPathColor);
        part.style.decoration = unsigned(TerminalTextDecoration::underline);
      }
      out.runs.append(std::move(part));
      from = to;
    }
    offset += int(run.text.size());
  }
  return out;
}

}  // namespace

// Called from the constructor and at each change of pane, so scroll input, links and pinch state
// of one pane do not leak into the next. The closures hold plain pointers to the state and the
// view, since the state owns both objects made here.
void AnsiTextView::State::makePaneCollaborators() {
  AnsiTextView* view = owner;
  AnsiScrollInput::Host host;
  host.rowHeight = [this] { return rowHeight; };
  host.pointerCell = [this]() -> std::optional<TerminalCellHit> {
    return pointerCellHit(scrollInput->lastPointerPosition());
  };
  host.isShown = [view] { return view->isVisible(); };
  host.gaugeChanged = [view](const std::optional<ThrottleGauge>&) { view->update(); };
  scrollInput = std::make_unique<AnsiScrollInput>(owner->inputs_, std::move(host));
  scrollInput->setScroll(scroll);
  links = std::make_unique<AnsiTextViewLinks>(owner->inputs_, [this] { markDirty(); });
  rawMatches.clear();
  rowMatches.clear();
  imageRefsByRow.clear();
  publishedImagePaths.clear();
  pinchStartOffset.reset();
  pinchBaseScale = 1;
  zoomGateCols.reset();
  zoomGateTimer.stop();
  selectionEntryOffset.reset();
  lastAnchorReport.reset();
}

int AnsiTextView::State::linkCandidateLineOffset() {
  const AnsiTextViewInputs& in = owner->inputs_;
  if (!in.scrollbackHistory || in.scrollbackHistory->isEmpty()) return 0;
  if (historyHeld(*in.scrollbackHistory)) return int(historyRows.historyRowCount());
  // Newlines plus one: "a\nb\nc" has two newlines and three rows. The row cache already knows the
  // number for a history it holds, which saves reading a long text.
  return int(in.scrollbackHistory->count(QLatin1Char('\n'))) + 1;
}

void AnsiTextView::State::decorate(quint64 documentKey, RowTexts plainLines, int offsetRows) {
  const AnsiTextViewInputs& in = owner->inputs_;
  const DecorationKey key = decorationKey();
  linksEnabled = key.linksEnabled;
  imagePreviewsEnabled = key.imagePreviewsEnabled;
  candidateOffset = linkCandidateLineOffset();
  const bool trusted = in.linkCandidates.has_value();
  rawMatches = links->rawMatchesByLine(linksEnabled || imagePreviewsEnabled, documentKey, plainLines, candidateOffset);
  // Rows up to the last with links only: a row past the end has none.
  rowMatches = QList<QList<TerminalLineLinkMatch>>();
  imageRefsByRow.clear();
  if (rawMatches.isEmpty()) {
    // Also published when there are no links, so that images announced for the earlier rows are
    // withdrawn.
    scheduleVisibleImagesPublish();
    return;
  }
  for (auto it = rawMatches.lowerBound(offsetRows); it != rawMatches.cend(); ++it) {
    // Raw matches are keyed by document row, the lists filled here by the row shown: key 40 with
    // an offset of 6 goes to row 34. The search starts at the offset, as the rows before it are
    // not displayed.
    const int j = it.key() - offsetRows;
    if (j >= layout.rows.size()) break;
    if (it->isEmpty()) continue;
    const QList<TerminalLineLinkMatch> matches = links->findLinkMatches(*it, trusted);
    if (matches.isEmpty()) continue;
    if (linksEnabled) {
      if (rowMatches.size() <= j) rowMatches.resize(j + 1);
      rowMatches[j] = matches;
    }
    if (imagePreviewsEnabled) {
      QList<TerminalImageRef> refs = links->imageRefsForMatches(matches, j, *in.fileService);
      if (!refs.isEmpty()) imageRefsByRow.insert(j, std::move(refs));
    }
  }
  scheduleVisibleImagesPublish();
}

void AnsiTextView::State::scheduleVisibleImagesPublish() {
  // Several requests before the next frame end become one, and by then the scroll offset of that
  // frame is settled.
  if (!owner->inputs_.visibleImages || imagesPublishScheduled) return;
  imagesPublishScheduled = true;
  QPointer<AnsiTextView> guard(owner);
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard) return;
    guard->d_->imagesPublishScheduled = false;
    guard->d_->publishVisibleImages();
  });
}

void AnsiTextView::State::publishVisibleImages() {
  const AnsiTextViewInputs& in = owner->inputs_;
  if (!in.visibleImages) return;
  QList<TerminalImageRef> out;
  QStringList paths;
  if (!imageRefsByRow.isEmpty() && imagePreviewsEnabled && rowHeight > 0 && firstLayoutDone) {
    const double p = scroll->offset();
    const double v = scroll->viewportExtent();
    const int last = int(std::ceil((p + v) / rowHeight));
    // An offset of 50, a view of 100 and rows of 20 give floor(2.5) = 2 to ceil(7.5) = 8, so rows
    // that show only in part are included.
    for (int row = std::max(0, int(std::floor(p / rowHeight))); row <= last && out.size() < AnsiTextViewLinks::kMaxPublishedImages; ++row) {
      for (const TerminalImageRef& ref : imageRefsByRow.value(row)) {
        // A path shown several times is published once, for the topmost of its rows in view.
        if (paths.contains(ref.path)) continue;
        paths.append(ref.path);
        out.append(ref);
        if (out.size() >= AnsiTextViewLinks::kMaxPublishedImages) break;
      }
    }
  }
  // Scrolling calls this for each frame that moved, so the listeners hear of it only when the list
  // of paths differs.
  if (paths == publishedImagePaths) return;
  publishedImagePaths = paths;
  in.visibleImages->replace(out);
}

std::optional<TerminalCellHit> AnsiTextView::State::pointerCellHit(QPointF position) const {
  if (!firstLayoutDone) return std::nullopt;
  const AnsiTextViewInputs& in = owner->inputs_;
  const QList<ParsedLine>& rows = layout.rows;
  return terminalCellHitTest(layout.lineCount, layout.offsetRows, layout.historyRows, currentMetrics(), in.rows,
                             in.cols, scroll->offset(), layout.topPadding, position,
                             [&rows](int index) -> std::optional<QString> {
                               if (index < 0 || index >= rows.size()) return std::nullopt;
                               return rows.at(index).plainText();
                             });
}

AnsiScrollGestureTarget AnsiTextView::State::resolveGestureTarget() const {
  const AnsiTextViewInputs& in = owner->inputs_;
  AnsiScrollGestureFacts facts;
  facts.alternateOn = in.alternateOn;
  facts.hasScrollbackHistory = in.scrollbackHistory && !in.scrollbackHistory->isEmpty();
  facts.hasRemoteScroll = bool(in.onRemoteScroll);
  facts.hasVirtualizedScroll = bool(in.onVirtualizedScroll);
  facts.mouseReportingOn = in.mouseReportingOn;
  facts.virtualizedLocalScroll = scrollInput->usesVirtualizedLocalScroll();
  facts.preferRemotePaneScroll = in.preferRemotePaneScroll;
  facts.preferLocalScrollbackScroll = in.preferLocalScrollbackScroll;
  facts.hasLocalScrollableContent = in.rows < layout.lineCount;
  return resolveAnsiTextScrollGestureTarget(facts, in.scrollbackMode);
}

// With pinned settings, or without a consumer, the size is set right here. Otherwise the setting
// is written, and this view changes only when the new value comes back through readSettings().
void AnsiTextView::State::writeFontSize(double size) {
  if (settingsPinned || !owner->consumer()) {
    fontSize = size;
    markDirty();
    return;
  }
  if (ProviderContainer* container = ProviderScope::of(owner)) {
    spawn(container->read(settingsProvider).setFontSize(size), "terminal zoom");
  }
}

void AnsiTextView::State::stepFontSize(bool up) {
  // One point per step, between 6 and 40. At either limit the clamped value equals the present one
  // and nothing is written.
  const double next = std::clamp(fontSize + (up ? 1.0 : -1.0), kAnsiViewMinFontSize, kAnsiViewMaxFontSize);
  // Haptics do nothing on the desktop.
  if (next != fontSize) writeFontSize(next);
}

void AnsiTextView::State::armZoomGate(int cols) {
  zoomGateCols = cols;
  QPointer<AnsiTextView> guard(owner);
  // The timer is the way out if the column count stays the same after a step; without it the pinch
  // would be stuck until it ends.
  zoomGateTimer.start(kAnsiViewZoomGate, [guard] {
    if (guard && guard->isVisible()) guard->d_->zoomGateCols.reset();
  });
}

void AnsiTextView::State::reportScrollAnchor(const QString& event, Json context, bool force) {
  const Millis now = Clock::current().monotonic();
  // At most one report in 400 ms, as each new piece of output can lead here. A forced report
  // passes, but it starts the interval again as well.
  if (!force && lastAnchorReport && now - *lastAnchorReport < Millis(400)) return;
  lastAnchorReport = now;
  const AnsiTextViewInputs& in = owner->inputs_;
  Json ctx = Json::object();
  ctx["conn_id"] = in.connectionId.value_or(QString()).toStdString();
  ctx["pane_id"] = in.paneKey.value_or(QString()).toStdString();
  ctx["generation"] = contentGeneration;
  ctx["scrollback_mode"] = scrollbackModeName(in.scrollbackMode).toStdString();
  ctx["alternate_on"] = in.alternateOn;
  ctx["auto_follow"] = in.autoFollow;
  // Copied last, so an entry of the caller replaces a common one of the same name.
  for (auto it = context.begin(); it != context.end(); ++it) ctx[it.key()] = it.value();
  const QString source = QStringLiteral("terminal.scroll_anchor");
  Telemetry::instance().info(source, event, ctx);
}

// Returns how far the offset must move to keep the row under the reader in place, or nothing if
// the two documents cannot be compared. A result of 0 means that the row was found where it was.
std::optional<double> AnsiTextView::State::detachedAnchorCorrection() {
  // The list moved since the last frame although the reader did not scroll: something
  // else moved it, which is what makes rows jump under a reader.
  if (pane.settledPixels && userScrollCount == pane.settledUserScrollCount) {
    const double drift = scroll->offset() - *pane.settledPixels;
    if (std::abs(drift) > 1) {
      Json ctx = Json::object();
      ctx["expected_pixels"] = std::lround(*pane.settledPixels);
      ctx["actual_pixels"] = std::lround(scroll->offset());
      ctx["drift_px"] = std::lround(drift);
      ctx["drift_rows"] = rowHeight > 0 ? Json(std::lround(drift / rowHeight)) : Json();
      reportScrollAnchor(QStringLiteral("unexplained_move"), std::move(ctx), true);
    }
  }
  // Moving by rows makes sense only if both documents start at row 0, share one row height and are
  // scrolled by this view itself. The first condition that fails is reported as the blocker.
  QString blocker;
  if (scrollInput->usesVirtualizedLocalScroll()) {
    blocker = QStringLiteral("virtualized_local");
  } else if (scrollInput->usesVirtualizedViewportScroll()) {
    blocker = QStringLiteral("virtualized_viewport");
  } else if (layout.offsetRows != 0 || pane.previousOffsetRows != 0) {
    blocker = QStringLiteral("line_offset");
  } else if (rowHeight <= 0) {
    blocker = QStringLiteral("no_line_height");
  } else if (pane.previousRowHeight != rowHeight) {
    blocker = QStringLiteral("line_height_changed");
  } else if (!pane.hasPreviousDocument || pane.previousDocumentRows == 0) {
    blocker = QStringLiteral("no_prior_document");
  }
  if (!blocker.isEmpty()) {
    reportScrollAnchor(QStringLiteral("skip"), Json{{"blocker", blocker.toStdString()}});
    return std::nullopt;
  }
  const double offset = scroll->offset();
  const TerminalScrollAnchor anchor =
      pane.previousAnchor ? *pane.previousAnchor
                          : TerminalScrollAnchor::capture(pane.previousHistoryRows,
                                                          pane.previousDocument ? RowTexts(*pane.previousDocument)
                                                                                : RowTexts(),
                                                          rowHeight, offset);
  const TerminalAnchorResolution resolution =
      resolveTerminalAnchorRow(anchor, layout.historyRows, layout.plainLines);
  const int delta = resolution.row - anchor.row;
  // If the anchored row moves from 40 to 46 and rows are 20 high, the offset grows by 120. The
  // lower bound keeps the result from going below 0: ten rows up at an offset of 150 gives -150
  // and not -200.
  const double correction = delta == 0 ? 0.0 : std::max(delta * rowHeight, -offset);
  // Indexed by the strategy's numeric value, so the names must stay in the order of that enum.
  static const char* const kStrategyNames[] = {"unchanged", "prepend", "fingerprint", "fallback"};
  Json ctx = Json::object();
  ctx["strategy"] = kStrategyNames[int(resolution.strategy)];
  ctx["row"] = anchor.row;
  ctx["resolved_row"] = resolution.row;
  ctx["row_delta"] = delta;
  ctx["correction"] = std::lround(correction);
  ctx["pixels"] = std::lround(offset + correction);
  ctx["hist_rows"] = QStringLiteral("%1->%2").arg(anchor.historyRows).arg(layout.historyRows).toStdString();
  ctx["doc_rows"] = QStringLiteral("%1->%2").arg(anchor.totalRows).arg(layout.plainLines.size()).toStdString();
  ctx["line_height"] = std::lround(rowHeight);
  reportScrollAnchor(correction != 0 ? QStringLiteral("correct") : QStringLiteral("hold"), std::move(ctx));
  return correction;
}

// The reference points into the hash and holds only until the next entry is added or removed, so a
// caller has to finish with one row before it asks for another.
const AnsiViewSpanEntry& AnsiTextView::State::spanForRow(int row) {
  const ParsedLine& line = layout.rows.at(row);
  const int lineIndex = layout.offsetRows + row;
  const TerminalCellMetrics& m = currentMetrics();
  // Where the normalizer has regions for the row, they paint its backgrounds, and the span leaves
  // its own out so that none is painted twice.
  const bool omitBackgrounds = !normalizer->regionsForLine(row).isEmpty();
  const double spacing = letterSpacing();
  static const QList<TerminalLineLinkMatch> kNoMatches;
  const QList<TerminalLineLinkMatch>& matches = row < rowMatches.size() ? rowMatches.at(row) : kNoMatches;
  const QString linkSignature = ansiViewLinkSignature(matches);
  auto it = pane.spanCache.find(lineIndex);
  if (it != pane.spanCache.end() && it->renderSignature == line.renderSignature() &&
      it->linkSignature == linkSignature && it->fontSize == fontSize && it->fontFamily == fontFamily &&
      it->letterSpacing == spacing && it->omitBackgrounds == omitBackgrounds) {
    return *it;
  }
  // Box drawing is taken out of the text and becomes lines and fills; the span is made from what
  // is left of the row.
  const BoxDrawingResult box = computeBoxDrawingForLine(line, parser.defaultBackgroundArgb(),
                                                        parser.defaultForegroundArgb(), m.cellWidth, fontSize, rowHeight);
  AnsiViewSpanEntry entry{line.renderSignature(),
                          linkSignature,
                          fontSize,
                          fontFamily,
                          omitBackgrounds,
                          spacing,
                          matches.isEmpty()
                              ? parser.lineToTextSpan(box.strippedLine, fontFamily, omitBackgrounds, fontSize, spacing)
                              : ansiViewLinkAwareSpan(parser.lineToTextSpan(box.strippedLine, fontFamily,
                                                                            omitBackgrounds, fontSize, spacing),
                                                      matches),
                          box.lines,
                          box.fills,
                          {}};
  // Has to come before the paint runs, which take their glyph indexes from these faces.
  faces.reset(fontFamily, fontSize, spacing);
  entry.paintRuns = ansiViewPaintRuns(entry.span, faces, m.cellWidth);
  if (!pane.spanCache.contains(lineIndex)) {
    // Makes room before the insertion by dropping a batch of the oldest entries. Only an index new
    // to the cache is queued, so a row that is built again keeps its place and appears in the
    // queue once.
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

namespace {

// An underline in its shape along `line` (its top edge at the underline position,
// one stroke thick): curly as a wave about it, doubled as a second stroke below.
void ansiViewPaintUnderline(QPainter& painter, TerminalUnderline shape, const QRectF& line, const QColor& color) {
  const double t = line.height();
  switch (shape) {
    case TerminalUnderline::doubled:
      painter.fillRect(line, color);
      // Two thicknesses down leaves a gap of one: with a stroke of 1 at y 10, the second one is at
      // y 12.
      painter.fillRect(line.translated(0, 2 * t), color);
      return;
    case TerminalUnderline::curly: {
      const double amplitude = std::max(1.0, t);
      const double half = std::max(2.0, 2 * amplitude);
      const double y = line.center().y();
      QPainterPath wave(QPointF(line.left(), y));
      double sign = -1;
      for (double x = line.left(); x < line.right(); x += half, sign = -sign) {
        // A quadratic curve reaches half the height of its control point, so a point at twice the
        // amplitude gives a wave of the amplitude itself.
        wave.quadTo(QPointF(x + half / 2, y + sign * 2 * amplitude), QPointF(x + half, y));
      }
      painter.save();
      // Half waves have a fixed length, so the last may run past the end of the line; the clip
      // cuts it off there.
      painter.setClipRect(QRectF(line.left(), y - 3 * amplitude, line.width(), 6 * amplitude), Qt::IntersectClip);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.strokePath(wave, QPen(color, t));
      painter.restore();
      return;
    }
    case TerminalUnderline::dotted:
    case TerminalUnderline::dashed: {
      QPen pen(color, t, shape == TerminalUnderline::dotted ? Qt::DotLine : Qt::DashLine, Qt::FlatCap);
      painter.save();
      painter.setPen(pen);
      const double y = line.center().y();
      painter.drawLine(QPointF(line.left(), y), QPointF(line.right(), y));
      painter.restore();
      return;
    }
    default:
      // Other shapes, none included, give a plain line. A link needs this: it gets the underline
      // decoration while its shape stays as the run had it.
      painter.fillRect(line, color);
      return;
  }
}

}  // namespace

QRect AnsiTextView::State::cursorBarRect() const {
  const AnsiTextViewInputs& in = owner->inputs_;
  // While a build is due the layout may no longer match the screen, so no bar is reported; that
  // build comes with a paint of its own.
  if (dirty || !showCursor || in.mode != TerminalMode::normal || !layout.cursorVisible || layout.lineCount == 0) {
    return {};
  }
  // The bar as paintRow places it, with a pixel of margin for its rounding to device
  // pixels; it stays inside its row, so no neighbouring row is drawn again.
  const TerminalCellMetrics& m = currentMetrics();
  const double ratio = TerminalCellMetrics::sanitizedRatio(m.devicePixelRatio);
  const double h = std::round(fontSize * ratio) / ratio;
  const double y = std::round((rowHeight - h) / 2 * ratio) / ratio;
  const double top = layout.topPadding + layout.cursorRow * rowHeight - scroll->offset() + y;
  const double left = std::round(layout.cursorCol * m.cellWidth * ratio) / ratio;
  return QRectF(left - 1, top - 1, kAnsiViewCursorWidth + 2, h + 2).toAlignedRect().intersected(owner->rect());
}

// Paints one row with its top moved to y 0, from back to front: background regions and box
// drawing, run backgrounds, the selection, the text with its lines, and the cursor bar last.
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
  // All backgrounds go first. In a single pass the background of one run would cover whatever part
  // of a glyph reaches over from the run before it.
  for (const AnsiViewPaintRun& run : entry.paintRuns) {
    if (run.background) {
      painter.fillRect(QRectF(run.firstColumn * m.cellWidth, 0, run.cells * m.cellWidth, rowHeight), *run.background);
    }
  }
  if (in.mode == TerminalMode::scroll) {
    // Painted after the backgrounds and before the text, and partly transparent, so cell colours
    // shine through and the glyphs stay at full strength.
    if (const auto cells = selection.columnsOnRow(row, selectionColumns())) {
      QColor highlight = DesignColors::primary();
      highlight.setAlphaF(float(kAnsiViewSelectionAlpha));
      painter.fillRect(QRectF(cells->first * m.cellWidth, 0, (cells->second - cells->first) * m.cellWidth, rowHeight),
                       highlight);
    }
  }
  for (const AnsiViewPaintRun& run : entry.paintRuns) {
    const QColor color = run.color.isValid() ? run.color : defaultForeground;
    painter.setPen(color);
    if (!run.glyphs.isEmpty()) painter.drawGlyphRun(QPointF(0, baseline), run.glyphs);
    for (const AnsiViewFallbackText& piece : run.fallback) {
      // Masking with 3 drops the decoration bits: face 5, bold and underlined, draws with font 1.
      // The underline is painted below over the whole run and would otherwise appear twice.
      painter.setFont(piece.emoji ? faces.emoji[run.face & 3] : faces.fonts[run.face & 3]);
      painter.drawText(QPointF(piece.column * m.cellWidth, baseline), piece.text);
    }
    if ((run.face & 12) && run.cells > 0) {
      // Underline and strike-through cross the run's cells, spaces included.
      const double thickness = faces.lineWidth;
      const double left = run.firstColumn * m.cellWidth;
      const double width = run.cells * m.cellWidth;
      if (run.face & 4) {
        ansiViewPaintUnderline(painter, run.underlineShape, QRectF(left, baseline + faces.underlinePos, width, thickness),
                               run.underlineColor.value_or(color));
      }
      if (run.face & 8) painter.fillRect(QRectF(left, baseline - faces.strikeOutPos, width, thickness), color);
    }
  }

  const bool cursorHere =
      row == layout.cursorRow && in.mode == TerminalMode::normal && showCursor && layout.cursorVisible;
  if (cursorHere && cursorLit) {
    const double ratio = TerminalCellMetrics::sanitizedRatio(m.devicePixelRatio);
    const double h = std::round(fontSize * ratio) / ratio;
    // Rounded in device pixels and turned back: at a ratio of 1.5, x 10.4 is 15.6 device pixels,
    // becomes 16 and ends as 10.67. The bar's left edge then falls on a pixel edge.
    const double x = std::round(layout.cursorCol * m.cellWidth * ratio) / ratio;
    const double y = std::round((rowHeight - h) / 2 * ratio) / ratio;
    painter.fillRect(QRectF(x, y, kAnsiViewCursorWidth, h), DesignColors::primary());
  }
  painter.restore();
}

AnsiTextView::AnsiTextView(QWidget* parent) : ScopedView(parent), d_(std::make_unique<State>(this)) {
  // Tells Qt not to clear the area before a paint, so paintEvent() has to cover it itself; the
  // fill with the background colour does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The screen hands it its colours; only the display settings are watched.
  keepOwnLook();
  // The scroll position comes first, as the collaborators are given it and the subscription
  // listens to it.
  d_->ownScroll = std::make_unique<ScrollModel>();
  d_->scroll = d_->ownScroll.get();
  d_->makePaneCollaborators();
  d_->watchScroll();
  d_->blink.startPeriodic(kBlinkInterval, [this] {
    // With blinking off this settles on lit, and the comparison below then leaves without asking
    // for a paint.
    const bool lit = inputs_.cursorBlink ? !d_->cursorLit : true;
    if (lit == d_->cursorLit) return;
    d_->cursorLit = lit;
    // Only the bar changes: the rest of the picture is not drawn again.
    const QRect bar = d_->cursorBarRect();
    if (!bar.isEmpty()) update(bar);
  });
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
}

AnsiTextView::~AnsiTextView() {
  // Dropped first, so that the end of the glide finds no held-back frame and does not ask a view
  // in destruction for another paint.
  d_->pane.stagedFrame.reset();
  // The animation may live on a position the owner keeps; end it while the state is whole.
  if (TailFollowScrollActivity* running = d_->pane.tailFollow) {
    // Cleared before the position goes idle, so the end of the glide is not reported to the owner.
    d_->pane.tailFollow = nullptr;
    if (d_->scroll->activity() == running) d_->scroll->goIdle();
  }
  d_->parseTimeout.stop();
  d_->blink.stop();
}

void AnsiTextView::setInputs(AnsiTextViewInputs next) {
  State& s = *d_;
  const bool paneChanges = inputs_.connectionId != next.connectionId || inputs_.paneKey != next.paneKey;
  ScrollModel* wanted = next.scrollController ? next.scrollController : s.ownScroll.get();
  ScrollModel* const previousScroll = s.scroll;
  // The animation belongs to the old pane and the old position: stop it first.
  if (paneChanges || wanted != s.scroll) s.cancelTailFollow();
  // The old inputs are kept, since nearly each step below depends on what changed between the two.
  AnsiTextViewInputs old = std::move(inputs_);
  inputs_ = std::move(next);
  if (old.cursorBlink && !inputs_.cursorBlink) s.cursorLit = true;
  if (old.mode != TerminalMode::scroll && inputs_.mode == TerminalMode::scroll && s.firstLayoutDone) {
    s.selectionEntryOffset = s.scroll->offset();
  }
  if (old.foregroundColor != inputs_.foregroundColor || old.backgroundColor != inputs_.backgroundColor) {
    // The parser carries the default colours and the stored rows came from it, so new colours mean
    // parsing again.
    s.parser = AnsiParser(inputs_.foregroundColor, inputs_.backgroundColor);
    s.invalidateCache();
  }
  if (old.connectionId != inputs_.connectionId || old.paneKey != inputs_.paneKey) {
    // Replacing the state as a whole also loses its pointer to a glide, which is why the glide was
    // cancelled above. The raised serial then disarms callbacks that still belong to the old pane.
    s.pane = State::PaneRenderState();
    ++s.paneSerial;
    s.makePaneCollaborators();
    ++s.contentGeneration;
    // The next build is treated as a first layout and opens at the tail.
    s.firstLayoutDone = false;
    if (inputs_.visibleImages) inputs_.visibleImages->replace({});
  }
  else if (old.linkCandidates.has_value() != inputs_.linkCandidates.has_value()) {
    // Matches remembered with candidates from the inputs do not hold for rows searched here, nor
    // the other way round.
    s.links->clearMemos();
  }
  if (wanted != s.scroll) {
    s.scroll = wanted;
    s.scrollInput->setScroll(wanted);
    s.watchScroll();
    s.firstLayoutDone = false;
  }
  s.scrollInput->inputsChanged(old);
  // A selection is made of row and column numbers, which mean nothing in another pane.
  if (inputs_.mode != TerminalMode::scroll || paneChanges) s.selection.clear();
  if (paneChanges) {
    s.touchFollowed.reset();
    s.touchPress.reset();
    s.touchPoints.clear();
    s.touchPinching = false;
  }
  // In scroll mode focus serves only the selection's copy keys.
  setFocusPolicy(inputs_.mode == TerminalMode::scroll ? Qt::ClickFocus
                 : inputs_.onKeyInput                 ? Qt::StrongFocus
                                                      : Qt::NoFocus);
  // A screen passes its inputs on every rebuild; the same picture is not built again.
  // A parse still running in the background is looked at again (it may be stale), and
  // layouts go on while the reader scrolls or the output is followed: they watch both.
  const bool watching = s.pending || s.pane.tailFollow || s.scroll->isScrolling() || s.pane.userScrollingAtLastLayout;
  // Reached after the inputs have been stored, so new callbacks take effect even when no build
  // follows.
  if (wanted == previousScroll && !watching && ansiTextViewInputsDrawSame(old, inputs_)) return;
  s.markDirty();
}

void AnsiTextView::scrollToBottom() {
  State& s = *d_;
  QPointer<AnsiTextView> guard(this);
  const bool virtualized = inputs_.virtualizedLocalSurfaceCanScroll &&
                           inputs_.scrollbackMode == ScrollbackMode::virtualized && inputs_.virtualizedFirstLine &&
                           inputs_.virtualizedBottomLine;
  // A fling still running would carry the list away from the bottom again.
  s.scrollInput->cancelMomentum(true);
  if (virtualized) {
    // At once, and again once the next frame has measured the slice; the view's own
    // jumps are not the reader's position.
    s.scrollInput->setAttachedToBottom(true);
    s.scrollInput->suppressReports(Millis(380));
    s.scroll->jumpTo(s.scroll->maxExtent());
    FrameScheduler::instance().addPostFrameCallback([guard] {
      if (!guard || !guard->isVisible()) return;
      guard->d_->scroll->jumpTo(guard->d_->scroll->maxExtent());
      guard->d_->scrollInput->suppressReports(Millis(80));
    });
    return;
  }
  // Waits for the end of the frame so that the goal includes rows laid out in it.
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard) return;
    ScrollModel& scroll = *guard->d_->scroll;
    scroll.animateTo(scroll.maxExtent(), kScrollToDuration, curves::easeOut);
  });
}

void AnsiTextView::scrollToCaret() {
  QPointer<AnsiTextView> guard(this);
  FrameScheduler::instance().addPostFrameCallback([guard] {
    if (!guard || !guard->isVisible()) return;
    State& s = *guard->d_;
    if (!s.lines || s.lines->isEmpty()) return;
    const int n = int(s.lines->size());
    const AnsiTextViewInputs& in = guard->inputs_;
    const int caretRow = n < in.rows ? in.cursorY : n + in.cursorY - in.rows;
    // Puts the middle of the caret's row in the middle of the view: row 50 with rows of 20 and a
    // view of 400 gives 1000 - 200 + 10 = 810, kept within the scroll range.
    const double target = std::clamp(caretRow * s.rowHeight - s.scroll->viewportExtent() / 2 + s.rowHeight / 2, 0.0,
                                     s.scroll->maxExtent());
    s.scroll->animateTo(target, kScrollToDuration, curves::easeOut);
  });
}

int AnsiTextView::userScrollCount() const { return d_->userScrollCount; }
TailFollowSkip AnsiTextView::lastTailFollowDecision() const { return d_->lastDecision; }
bool AnsiTextView::tailFollowRunning() const { return d_->pane.tailFollow != nullptr; }

void AnsiTextView::clearCache() {
  // The clearing below drops the pending parse, so there is nothing left to time out.
  d_->parseTimeout.stop();
  d_->invalidateCache();
}

void AnsiTextView::requestFocus() {
  // Without a key handler, or in scroll mode, the terminal takes no keys, so focus is left where
  // it is.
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

// Tells setInputs() whether a build can be skipped. Callbacks cannot be compared, so only their
// presence is: a new closure for the same purpose counts as equal. An input added later that
// affects the picture has to be listed here, or a change to it will not show.
bool ansiTextViewInputsDrawSame(const AnsiTextViewInputs& a, const AnsiTextViewInputs& b) {
  const auto present = [](const AnsiTextViewInputs& in) {
    return std::array<bool, 12>{bool(in.onKeyInput),
                                bool(in.onTap),
                                bool(in.onCopied),
                                bool(in.onLeaveScrollMode),
                                bool(in.onOpenUrl),
                                bool(in.onOpenPath),
                                bool(in.resolvePath),
                                bool(in.onRemoteScroll),
                                bool(in.onPaneClick),
                                bool(in.onVirtualizedScroll),
                                bool(in.onVirtualizedLocalRowsFromBottomChanged),
                                bool(in.onTailFollowAnimatingChanged)};
  };
  return a.text == b.text && a.cols == b.cols && a.rows == b.rows && a.backgroundColor == b.backgroundColor &&
         a.foregroundColor == b.foregroundColor && a.mode == b.mode && a.pinchZoomEnabled == b.pinchZoomEnabled &&
         a.scrollController == b.scrollController && a.rowHeightNotifier == b.rowHeightNotifier &&
         a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.cursorVisible == b.cursorVisible &&
         a.cursorBlink == b.cursorBlink && a.linkCandidates == b.linkCandidates && a.connectionId == b.connectionId &&
         a.fileService == b.fileService && a.paneKey == b.paneKey && a.visibleImages == b.visibleImages &&
         a.alternateOn == b.alternateOn && a.mouseReportingOn == b.mouseReportingOn &&
         a.virtualizedLocalSurfaceCanScroll == b.virtualizedLocalSurfaceCanScroll &&
         a.virtualizedFirstLine == b.virtualizedFirstLine && a.virtualizedBottomLine == b.virtualizedBottomLine &&
         a.virtualizedRowsFromBottom == b.virtualizedRowsFromBottom && a.scrollbackHistory == b.scrollbackHistory &&
         a.autoFollow == b.autoFollow && a.keepCursorRowInView == b.keepCursorRowInView &&
         a.daemonIoMode == b.daemonIoMode && a.scrollbackMode == b.scrollbackMode &&
         a.preferLocalScrollbackScroll == b.preferLocalScrollbackScroll &&
         a.preferRemotePaneScroll == b.preferRemotePaneScroll &&
         a.deferInteractiveDecorations == b.deferInteractiveDecorations && present(a) == present(b);
}

std::pair<int, int> AnsiTextView::visibleRowRange() const {
  const State& s = *d_;
  if (s.layout.lineCount == 0 || s.rowHeight <= 0) return {0, 0};
  const double offset = s.scroll->offset() - s.layout.topPadding;
  // The range is half open and includes rows seen in part: offset 50, rows of 20 and a height of
  // 100 give 2 to 8, that is rows 2 to 7. With top padding the offset can be negative, and the
  // clamp brings it to 0.
  const int first = std::clamp(int(std::floor(offset / s.rowHeight)), 0, s.layout.lineCount);
  const int last = std::clamp(int(std::ceil((offset + height()) / s.rowHeight)), first, s.layout.lineCount);
  return {first, last};
}

void AnsiTextView::prepareVisibleRows() {
  // Does the work of a paint without painting: a due build is run and the spans of the visible
  // rows are put in the cache.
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
const AnsiTextViewPaints& AnsiTextView::paintCounts() const { return d_->paints; }
int AnsiTextView::spanCacheSize() const { return int(d_->pane.spanCache.size()); }
std::size_t AnsiTextView::spareRowStorage() const { return d_->rowStore.spareRows(); }
const TerminalKeyMapper& AnsiTextView::keyMapper() const { return d_->keys; }

void AnsiTextView::paintEvent(QPaintEvent* event) {
  using FrameClock = std::chrono::steady_clock;
  const FrameClock::time_point began = FrameClock::now();
  const bool rebuilt = d_->dirty;
  // The usual place where a due build runs, so that it works with the size and inputs that are
  // current at the paint.
  if (d_->dirty) d_->build();
  const FrameClock::time_point built = FrameClock::now();
  const QRect area = event ? event->rect() : rect();
  d_->paints.paints += 1;
  // A paint that lies within the cursor bar and follows no build is a mere blink and does not
  // count as drawn content.
  if (rebuilt || !d_->cursorBarRect().contains(area)) d_->paints.contentPaints += 1;
  // The painter lives inside this lambda, so it has ended before the time is taken, and the early
  // return for an empty view still reaches the frame statistics.
  [&] {
    QPainter painter(this);
    painter.fillRect(area, inputs_.backgroundColor);
    State& s = *d_;
    if (s.layout.lineCount == 0 || !s.normalizer) return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto [first, last] = visibleRowRange();
    for (int row = first; row < last; ++row) {
      // In the test below, QRect's bottom() is the last line of pixels inside the area, hence the
      // + 1.
      const double top = s.layout.topPadding + row * s.rowHeight - s.scroll->offset();
      // Rows outside the area asked for are not drawn (a blink asks for one cell).
      if (top + s.rowHeight <= area.top() || top >= area.bottom() + 1) continue;
      s.paintRow(painter, row, top);
      d_->paints.rowsPainted += 1;
    }
    // Drawn after the rows, so it lies on top of them.
    if (const std::optional<ThrottleGauge>& gauge = s.scrollInput->gauge()) ThrottleGaugePainter(*gauge).paint(painter);
  }();
  const FrameClock::time_point painted = FrameClock::now();
  ansiViewRecordFrame(std::chrono::duration<double, std::milli>(built - began).count(),
                      std::chrono::duration<double, std::milli>(painted - built).count());
}

void AnsiTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  d_->markDirty();
}

void AnsiTextView::render(Consumer& c) { d_->readSettings(c); }

void AnsiTextView::keyPressEvent(QKeyEvent* event) {
  if (inputs_.mode == TerminalMode::scroll) {
    // The selection's own keys; the terminal takes none in this mode.
    const bool shiftCopy = event->key() == Qt::Key_C &&
                           (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
                               (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->matches(QKeySequence::Copy) || shiftCopy) {
      copySelection();
      event->accept();
      return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
      selectAll();
      event->accept();
      return;
    }
    if (event->key() == Qt::Key_Escape && inputs_.onLeaveScrollMode) {
      inputs_.onLeaveScrollMode();
      event->accept();
      return;
    }
    // An ignored key goes on to the parent widget, which may have a use for it.
    event->ignore();
    return;
  }
  if (!d_->keys.handleKeyEvent(*event, inputs_.onKeyInput)) {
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
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      d_->handleTouch(*static_cast<QTouchEvent*>(event));
      event->accept();
      return true;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (inputs_.mode != TerminalMode::scroll || mouse->button() != Qt::LeftButton) break;
      // A double click selects the word under the pointer; its release is no tap.
      State& s = *d_;
      if (s.firstLayoutDone && s.rowHeight > 0 && s.currentMetrics().cellWidth > 0) {
        // View position to row: add the scroll offset, take off the padding and divide by the row
        // height. Flooring keeps a point above the first row negative, and the range test then
        // rejects it.
        const int row = int(std::floor((s.scroll->offset() + mouse->position().y() - s.layout.topPadding) / s.rowHeight));
        if (row >= 0 && row < s.layout.rows.size()) {
          const int column = int(std::floor(mouse->position().x() / s.currentMetrics().cellWidth));
          s.selection.selectWordAt(row, column, s.layout.rows.at(row).plainText());
        }
      }
      s.pressPosition = mouse->position();
      // As the press counts as moved, the release also puts the word in the primary selection, as
      // it does after a drag.
      s.pressMoved = true;
      update();
      event->accept();
      return true;
    }
    default: break;
  }
  // The trackpad pinch; its value is the change of scale since the last event.
  if (event->type() == QEvent::NativeGesture && inputs_.pinchZoomEnabled && inputs_.mode == TerminalMode::normal) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
      case Qt::BeginNativeGesture:
        d_->nativePinchScale = 1;
        onScaleStart();
        return true;
      case Qt::ZoomNativeGesture:
        // Each event brings a change, so the changes are multiplied up: two events of 0.1 make
        // 1.21. The 2 passed on stands for the fingers, as onScaleUpdate() ignores fewer.
        d_->nativePinchScale *= 1 + gesture->value();
        onScaleUpdate(d_->nativePinchScale, 2);
        return true;
      case Qt::EndNativeGesture:
        onScaleEnd();
        return true;
      default: break;
    }
  }
  // Tab belongs to the terminal, not to the focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && inputs_.onKeyInput &&
        inputs_.mode == TerminalMode::normal) {
      keyPressEvent(key);
      return true;
    }
  }
  return ScopedView::event(event);
}

void AnsiTextView::focusOutEvent(QFocusEvent* event) {
  // A modifier released while another widget has the focus is not reported here, so one still
  // marked as held would apply to the next key typed.
  d_->keys.clearModifiers();
  QWidget::focusOutEvent(event);
}

void AnsiTextView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) d_->keys.clearModifiers();
  QWidget::changeEvent(event);
}

void AnsiTextView::cancelScrollMomentum() { d_->scrollInput->cancelMomentum(false); }

void AnsiTextView::zoomIn() { d_->stepFontSize(true); }
void AnsiTextView::zoomOut() { d_->stepFontSize(false); }

void AnsiTextView::resetZoom() {
  State& s = *d_;
  s.zoomGateCols.reset();
  s.zoomGateTimer.stop();
  s.pinchBaseScale = 1;
  s.writeFontSize(FontCalculator::systemDefaultFontSize());
}

void AnsiTextView::onScaleStart() {
  State& s = *d_;
  s.pinchBaseScale = 1;
  // Before the first layout there is no position worth keeping, and the pinch then leaves the
  // scroll offset alone.
  s.pinchStartOffset = s.firstLayoutDone ? std::optional<double>(s.scroll->offset()) : std::nullopt;
}

void AnsiTextView::onScaleUpdate(double scale, int pointerCount) {
  State& s = *d_;
  if (pointerCount <= 1) return;
  // A pinch never scrolls the rows.
  if (s.pinchStartOffset && s.firstLayoutDone && s.scroll->offset() != *s.pinchStartOffset) {
    s.scroll->jumpTo(*s.pinchStartOffset);
  }
  if (s.viewportWidth <= 0) return;
  if (s.zoomGateCols) {
    // The step taken before has not reached the grid yet: the column count is still the one it
    // started from. Waiting keeps one quick pinch from taking many steps before the first shows.
    if (inputs_.cols == *s.zoomGateCols) return;
    s.zoomGateCols.reset();
    s.zoomGateTimer.stop();
  }
  // Steps are spaced by factors of 1.25: the first comes at 1.25, the next at 1.5625. One update
  // takes at most one step, and pinching inwards divides the base in the same way.
  if (scale >= s.pinchBaseScale * kAnsiViewPinchStep) {
    s.pinchBaseScale *= kAnsiViewPinchStep;
    s.armZoomGate(inputs_.cols);
    s.stepFontSize(true);
  } else if (scale <= s.pinchBaseScale / kAnsiViewPinchStep) {
    s.pinchBaseScale /= kAnsiViewPinchStep;
    s.armZoomGate(inputs_.cols);
    s.stepFontSize(false);
  }
}

void AnsiTextView::onScaleEnd() {
  d_->pinchStartOffset.reset();
  d_->zoomGateCols.reset();
}

bool AnsiTextView::zoomGateArmed() const { return d_->zoomGateCols.has_value(); }
double AnsiTextView::fontSize() const { return d_->fontSize; }
AnsiScrollInput& AnsiTextView::scrollInput() { return *d_->scrollInput; }
AnsiTextViewLinks& AnsiTextView::links() { return *d_->links; }
const QList<QList<TerminalLineLinkMatch>>& AnsiTextView::rowLinkMatches() const { return d_->rowMatches; }
const QMap<int, QList<TerminalImageRef>>& AnsiTextView::imageRefsByRow() const { return d_->imageRefsByRow; }
void AnsiTextView::publishVisibleImages() { d_->publishVisibleImages(); }
const std::optional<ThrottleGauge>& AnsiTextView::throttleGauge() const { return d_->scrollInput->gauge(); }

bool AnsiTextView::handleTerminalLinkTap(QPointF p) {
  State& s = *d_;
  if ((!inputs_.onOpenUrl && !inputs_.onOpenPath) || !s.firstLayoutDone || s.rowHeight <= 0 || !s.lines) return false;
  const int row = int(std::floor((s.scroll->offset() + p.y() - s.layout.topPadding) / s.rowHeight));
  if (row < 0 || row >= s.layout.lineCount) return false;
  const int documentRow = row + s.layout.offsetRows;
  // Rows that only pad the view have no text in the document and so no links.
  if (documentRow < 0 || documentRow >= s.layout.plainLines.size()) return false;
  QList<TerminalLineLinkMatch> raw = s.rawMatches.value(documentRow);
  bool fromMap = !raw.isEmpty();
  if (raw.isEmpty()) {
    // With candidates in the inputs, a row without any is settled. Without them the row is
    // searched on the spot, which also serves rows that were not decorated.
    if (inputs_.linkCandidates) return false;
    raw = TerminalLinkExtractor::matchesForLine(s.layout.plainLines.toList(), documentRow);
  }
  const bool trusted = fromMap && inputs_.linkCandidates.has_value();
  QList<TerminalLineLinkMatch> matches = s.links->findLinkMatches(raw, trusted);
  if (trusted) {
    // A daemon URL must be the text on screen; otherwise the row's own text decides.
    bool unsafe = false;
    for (const TerminalLineLinkMatch& m : matches) {
      if (m.isUrl && !s.links->daemonUrlMatchesText(m, documentRow, s.layout.plainLines, s.candidateOffset)) unsafe = true;
    }
    if (unsafe) {
      matches = s.links->findLinkMatches(
          TerminalLinkExtractor::matchesForLine(s.layout.plainLines.toList(), documentRow), false);
    }
  }
  if (matches.isEmpty()) return false;
  return s.links->openLinkNearOffset(s.layout.plainLines.at(documentRow), matches, p.x(), s.currentMetrics().cellWidth);
}

// The order decides who gets the tap: a link, then a row that has links, then a program that asked
// for mouse reports, and at last the view's own focus and tap handler.
void AnsiTextView::handleTap(QPointF p) {
  State& s = *d_;
  if (handleTerminalLinkTap(p)) return;
  // A row with links takes its taps, even away from them.
  if (s.firstLayoutDone && s.rowHeight > 0) {
    const int row = int(std::floor((s.scroll->offset() + p.y() - s.layout.topPadding) / s.rowHeight));
    if (row >= 0 && row < s.rowMatches.size() && !s.rowMatches.at(row).isEmpty()) return;
  }
  if (inputs_.mode != TerminalMode::normal) return;
  if (inputs_.mouseReportingOn && inputs_.onPaneClick) {
    if (const std::optional<TerminalCellHit> hit = s.pointerCellHit(p)) {
      requestFocus();
      inputs_.onPaneClick(hit->column, hit->row);
      return;
    }
  }
  requestFocus();
  if (inputs_.onTap) inputs_.onTap();
}

void AnsiTextView::wheelEvent(QWheelEvent* event) {
  State& s = *d_;
  const bool control = event->modifiers() & Qt::ControlModifier;
  // Pixel deltas from a trackpad, else the wheel's angle (120 per notch) as 3 rows... in pixels.
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * 3 * s.rowHeight;
  event->accept();
  if (control) {
    // With Control held the wheel zooms or does nothing; it does not scroll.
    if (inputs_.pinchZoomEnabled && inputs_.mode == TerminalMode::normal && delta != 0) s.stepFontSize(delta > 0);
    return;
  }
  if (s.scrollInput->gestureTarget() == AnsiScrollGestureTarget::local && !s.scrollInput->usesVirtualizedLocalScroll()) {
    // The reader's own scroll, as a drag would be: it counts as a user scroll.
    if (delta != 0) {
      // A positive delta moves towards earlier rows, which means a smaller offset, hence the sign.
      // The drag is ended at once so that the position is not left waiting for a finger to lift.
      s.scroll->dragBy(-delta);
      s.scroll->dragEnd();
    }
    return;
  }
  s.scrollInput->wheel(delta, event->position(), false);
}

void AnsiTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  State& s = *d_;
  s.pressPosition = event->position();
  s.pressMoved = false;
  s.lastDragY = event->globalPosition().y();
  if (inputs_.mode == TerminalMode::scroll) {
    const AnsiTextSelectionPoint at = s.selectionPoint(event->position());
    // Shift needs a selection to extend; without one the press starts a new selection like any
    // other.
    if ((event->modifiers() & Qt::ShiftModifier) && s.selection.active()) {
      s.selection.extend(at);
      s.pressMoved = true;  // an extension is not a tap
    } else {
      s.selection.begin(at);
    }
    setFocus(Qt::MouseFocusReason);
    update();
  } else {
    s.scrollInput->pointerDown(0, event->globalPosition().y(), event->position());
  }
  event->accept();
}

void AnsiTextView::mouseMoveEvent(QMouseEvent* event) {
  State& s = *d_;
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const double y = event->globalPosition().y();
  const double dy = y - s.lastDragY;
  s.lastDragY = y;
  if (s.pressPosition && (event->position() - *s.pressPosition).manhattanLength() > kAnsiViewMouseTapSlop) {
    // Set once and kept: coming back to the place of the press does not make it a tap again.
    s.pressMoved = true;
  }
  if (inputs_.mode == TerminalMode::scroll) {
    // Dragging past the top or bottom edge brings more rows in, by the overshoot.
    const double over = event->position().y() < 0 ? event->position().y()
                        : event->position().y() > height() ? event->position().y() - height()
                                                            : 0.0;
    if (over != 0 && s.firstLayoutDone) {
      const double target = std::clamp(s.scroll->offset() + over, s.scroll->minExtent(), s.scroll->maxExtent());
      if (target != s.scroll->offset()) s.scroll->jumpTo(target);
    }
    // Comes after the scrolling above, so the point under the pointer is taken at the new offset
    // and the selection grows into the rows just brought in.
    if (s.selection.active()) s.selection.extend(s.selectionPoint(event->position()));
    update();
  } else {
    s.scrollInput->pointerMove(0, y, event->position(), dy);
  }
  event->accept();
}

void AnsiTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  State& s = *d_;
  if (inputs_.mode != TerminalMode::scroll) s.scrollInput->pointerUp(0);
  // Read before the press position is cleared. A release without a press seen here is no tap
  // either.
  const bool tap = s.pressPosition && !s.pressMoved;
  s.pressPosition.reset();
  // A selection made by dragging is the primary selection, as in any X11 terminal.
  if (!tap && inputs_.mode == TerminalMode::scroll && s.selection.hasSelection()) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
  }
  if (tap) {
    if (inputs_.mode == TerminalMode::scroll) {
      // A plain click in scroll mode drops the selection, but it can still open a link.
      s.selection.clear();
      update();
      handleTerminalLinkTap(event->position());
    } else {
      handleTap(event->position());
    }
  }
  event->accept();
}

void AnsiTextView::contextMenuEvent(QContextMenuEvent* event) {
  if (inputs_.mode != TerminalMode::scroll) return QWidget::contextMenuEvent(event);
  QMenu menu(this);
  ProviderContainer* container = ProviderScope::of(this);
  auto label = [container](const char* key, const char* fallback) {
    // The English text serves when the view stands in no provider scope.
    const QString english = QString::fromUtf8(fallback);
    return container ? dlString(*container, QString::fromLatin1(key), english) : english;
  };
  QAction* copy = menu.addAction(label("terminalSelectionCopy", "Copy"));
  copy->setEnabled(d_->selection.hasSelection());
  QAction* all = menu.addAction(label("terminalSelectionSelectAll", "Select all"));
  QAction* chosen = execMenuInsideWindow(&menu, this, event->globalPos());
  if (chosen == copy) copySelection();
  if (chosen == all) selectAll();
  event->accept();
}

AnsiTextSelectionPoint AnsiTextView::State::selectionPoint(QPointF position) const {
  const int count = layout.lineCount;
  if (!firstLayoutDone || count == 0 || rowHeight <= 0) return {};
  const double y = scroll->offset() + position.y() - layout.topPadding;
  // Above the first row is its start, below the last row its end.
  if (y < 0) return {0, 0};
  const int row = int(std::floor(y / rowHeight));
  if (row >= count) return {count - 1, selectionColumns()};
  const double cellWidth = currentMetrics().cellWidth;
  // Rounds to the nearest boundary between cells: with cells 10 wide, x 14 gives boundary 1 and x
  // 16 gives 2. A cell is thus taken in once the pointer is past its middle.
  const int column = cellWidth > 0 ? int(std::lround(position.x() / cellWidth)) : 0;
  return {row, std::clamp(column, 0, selectionColumns())};
}

int AnsiTextView::State::selectionColumns() const {
  const double cellWidth = currentMetrics().cellWidth;
  // Wide rows may reach past the column count, and their cells can be selected too. The small
  // subtraction keeps a quotient such as 80.0000001 from being rounded up to 81.
  const int wide = cellWidth > 0 ? int(std::ceil(layout.contentWidth / cellWidth - 1e-6)) : 0;
  return std::max(owner->inputs_.cols, wide);
}

QString AnsiTextView::selectedText() const {
  const State& s = *d_;
  // Reads the rows on display, which are the ones the selection's row numbers refer to, even while
  // a frame is held back.
  const QList<ParsedLine>& rows = s.layout.rows;
  return s.selection.text([&rows](int row) { return row >= 0 && row < rows.size() ? rows.at(row).plainText() : QString(); });
}

bool AnsiTextView::copySelection() {
  // With nothing selected the clipboard keeps what it holds, and onCopied is not called.
  if (!d_->selection.hasSelection()) return false;
  const QString text = selectedText();
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(text);
    // Where the platform has a primary selection (X11), a middle click pastes it too.
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
  }
  if (inputs_.onCopied) inputs_.onCopied();
  return true;
}

void AnsiTextView::selectAll() {
  // Lines and columns come from the layout, so a due build has to run first.
  if (d_->dirty) d_->build();
  d_->selection.selectAll(d_->layout.lineCount, d_->selectionColumns());
  update();
}

void AnsiTextView::clearSelection() {
  d_->selection.clear();
  update();
}

// One finger scrolls as a mouse drag does (and taps); a second finger turns the
// gesture into a pinch when the view zooms, and stops the first finger's scrolling.
void AnsiTextView::State::handleTouch(QTouchEvent& event) {
  AnsiTextView* view = owner;
  const AnsiTextViewInputs& in = view->inputs_;
  if (event.type() == QEvent::TouchCancel) {
    // The system took the touch away: the drag ends as cancelled, a pinch is closed, and no tap
    // comes of it.
    if (touchFollowed) scrollInput->pointerCancel(*touchFollowed + 1);
    if (touchPinching) view->onScaleEnd();
    touchFollowed.reset();
    touchPress.reset();
    touchPoints.clear();
    touchPinching = false;
    return;
  }
  for (const QEventPoint& point : event.points()) {
    const int id = point.id();
    const QPointF local = point.position();
    const double globalY = point.globalPosition().y();
    switch (point.state()) {
      case QEventPoint::Pressed: {
        touchPoints.insert(id, local);
        // A second finger stops momentum but is not followed.
        scrollInput->pointerDown(id + 1, globalY, local);
        // Only a finger that lands alone is followed. One that is left over from a pinch, or joins
        // another, scrolls nothing until all are lifted and one is put down again.
        if (!touchFollowed && !touchPinching && touchPoints.size() == 1) {
          touchFollowed = id;
          touchPress = local;
          touchMoved = false;
          touchLastY = globalY;
        } else if (touchPoints.size() == 2 && !touchPinching && in.pinchZoomEnabled &&
                   in.mode == TerminalMode::normal) {
          beginTouchPinch();
        }
        break;
      }
      case QEventPoint::Updated: {
        // Fingers not known here, such as those still down after a cancel, are passed over.
        if (!touchPoints.contains(id)) break;
        touchPoints[id] = local;
        if (touchPinching) {
          if (touchPoints.size() >= 2 && touchPinchStartDistance > 0) {
            // The map is ordered by touch id, so the distance is taken between the two lowest ids.
            // Fingers 100 pixels apart at the start and 125 now give a scale of 1.25, enough for
            // one zoom step.
            const QPointF a = touchPoints.first();
            const QPointF b = std::next(touchPoints.begin()).value();
            const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
            view->onScaleUpdate(distance / touchPinchStartDistance, int(touchPoints.size()));
          }
        } else if (touchFollowed == id) {
          if (touchPress && (local - *touchPress).manhattanLength() > kAnsiViewTouchTapSlop) touchMoved = true;
          const double dy = globalY - touchLastY;
          touchLastY = globalY;
          scrollInput->pointerMove(id + 1, globalY, local, dy);
        }
        break;
      }
      case QEventPoint::Released: {
        touchPoints.remove(id);
        // Fewer than two fingers cannot pinch, so the first to leave of two ends the gesture.
        if (touchPinching && touchPoints.size() < 2) {
          touchPinching = false;
          view->onScaleEnd();
        }
        if (touchFollowed == id) {
          touchFollowed.reset();
          // The scroll input is told of the release before the tap is handled, so the tap's
          // handler meets a finished gesture.
          scrollInput->pointerUp(id + 1);
          const bool tap = touchPress && !touchMoved;
          touchPress.reset();
          if (tap) {
            if (in.mode == TerminalMode::scroll) {
              view->handleTerminalLinkTap(local);
            } else {
              view->handleTap(local);
            }
          }
        }
        break;
      }
      default: break;
    }
  }
}

void AnsiTextView::State::beginTouchPinch() {
  // The pinch owns the gesture from here: the first finger's drag ends without momentum.
  if (touchFollowed) scrollInput->pointerCancel(*touchFollowed + 1);
  touchFollowed.reset();
  touchPress.reset();
  touchPinching = true;
  const QPointF a = touchPoints.first();
  const QPointF b = std::next(touchPoints.begin()).value();
  // Later distances are divided by this one. Two fingers at the same point give 0, and the updates
  // then skip the scaling.
  touchPinchStartDistance = std::hypot(a.x() - b.x(), a.y() - b.y());
  owner->onScaleStart();
}

}  // namespace wendrake
