#pragma once
// The terminal text view: one mirrored pane's text with SGR sequences, parsed into
// styled rows, laid out as fixed-height rows in the terminal font and painted with
// background regions and box drawing under the text. It keeps no connection:
// everything it sends leaves through the callbacks of its inputs.
//
// Inputs arrive as one record through setInputs(), which applies the update rules
// against the previous record; the state's public operations are methods. Only
// the rows in view build spans, and each run of text is drawn at its first cell's
// x so a fallback glyph of another width cannot shift the row.

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/components/terminal_text/terminal_key_mapping.h"
#include "app/models/terminal_image_ref.h"
#include "app/services/daemon/daemon_records.h"  // ScrollbackMode
#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class AnsiScrollInput;
class AnsiTextViewLinks;
class ScrollModel;
class TerminalFilePreviewGate;
struct TerminalCellMetrics;
struct ThrottleGauge;
enum class TailFollowSkip;

enum class TerminalMode { normal, scroll };

struct AnsiTextViewInputs {
  QString text;  // visible rows, "\n"-separated
  int cols = 80;
  int rows = 24;
  std::function<void(const KeyInputEvent&)> onKeyInput;  // none switches key handling off
  QColor backgroundColor = QColor::fromRgba(0xFF1E1E1E);
  QColor foregroundColor = QColor::fromRgba(0xFFD4D4D4);
  TerminalMode mode = TerminalMode::normal;
  bool pinchZoomEnabled = false;
  ScrollModel* scrollController = nullptr;  // the view makes its own when none
  ValueHolder<double>* rowHeightNotifier = nullptr;
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = false;
  bool cursorBlink = true;
  std::function<void()> onTap;
  // A selection was copied to the clipboard (the keys or the menu).
  std::function<void()> onCopied;
  // Escape in scroll mode: the user leaves text selection.
  std::function<void()> onLeaveScrollMode;
  std::function<void(const QString&)> onOpenUrl;
  std::function<void(const QString&)> onOpenPath;
  std::optional<QList<TerminalLinkCandidate>> linkCandidates;  // none: local detection
  std::optional<QString> connectionId;
  std::function<Future<std::optional<QString>>(const QString&)> resolvePath;
  // Gates image previews; none turns them off. Must outlive the view's use of it.
  const TerminalFilePreviewGate* fileService = nullptr;
  std::optional<QString> paneKey;
  ValueHolder<QList<TerminalImageRef>>* visibleImages = nullptr;
  bool alternateOn = false;
  bool mouseReportingOn = false;
  std::function<void(int lines, int col, int row)> onRemoteScroll;
  std::function<void(int col, int row)> onPaneClick;
  std::function<void(int lines)> onVirtualizedScroll;
  bool virtualizedLocalSurfaceCanScroll = false;
  std::optional<int> virtualizedFirstLine;
  std::optional<int> virtualizedBottomLine;
  std::optional<int> virtualizedRowsFromBottom;
  std::function<void(int rows)> onVirtualizedLocalRowsFromBottomChanged;
  std::optional<QString> scrollbackHistory;  // rows above the screen, "\n"-separated
  bool autoFollow = true;
  // Following the output ends at the cursor's row, not at the grid's last row: for a
  // grid taller than the view that no fit may shrink (another device sizes the pane).
  bool keepCursorRowInView = false;
  std::function<void(bool animating)> onTailFollowAnimatingChanged;
  int latencyMs = 0;
  bool daemonIoMode = false;
  ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
  bool preferLocalScrollbackScroll = false;
  bool preferRemotePaneScroll = true;
  bool deferInteractiveDecorations = false;
};

// The plain texts of a parsed document, read through its rows (which it shares).
class AnsiTextViewTexts {
 public:
  AnsiTextViewTexts() = default;
  explicit AnsiTextViewTexts(QList<ParsedLine> rows) : rows_(std::move(rows)) {}
  qsizetype size() const { return rows_.size(); }
  bool isEmpty() const { return rows_.isEmpty(); }
  const QString& at(qsizetype row) const { return rows_.at(row).plainText(); }
  QString join(QChar separator) const { return plainTextsOf(rows_).join(separator); }
  QStringList toList() const { return plainTextsOf(rows_).toList(); }
  operator RowTexts() const { return plainTextsOf(rows_); }  // NOLINT: read in place

 private:
  QList<ParsedLine> rows_;
};

// What one build laid out (tests and the later scroll and decoration code read it).
struct AnsiTextViewLayout {
  int offsetRows = 0;
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorVisible = false;
  // The rows shown are the previous frame's, held until the tail follow moves.
  bool presentingStagedFrame = false;
  int historyRows = 0;
  int lineCount = 0;
  double topPadding = 0;
  double contentWidth = 0;
  bool wide = false;
  bool looksLikeTui = false;
  QList<ParsedLine> rows;  // laid-out rows, filler rows included
  AnsiTextViewTexts plainLines;  // plain texts of the whole parsed document
};

// What the view did since it was made: its builds (layouts of the text), every
// paint, the paints that drew more than the cursor bar's cell (content paints), and
// the rows drawn in all. While the content stays the same the view neither builds
// nor paints its content; a blink repaints the bar alone. (An ancestor repainted
// behind it still paints it.)
struct AnsiTextViewPaints {
  int builds = 0;
  int paints = 0;
  int contentPaints = 0;
  int rowsPainted = 0;
  // Several views' counts together.
  AnsiTextViewPaints& operator+=(const AnsiTextViewPaints& other) {
    builds += other.builds;
    paints += other.paints;
    contentPaints += other.contentPaints;
    rowsPainted += other.rowsPainted;
    return *this;
  }
};

// Whether two inputs draw the same picture: callbacks count only by being there, and
// values that steer input alone (the link's latency) do not count.
bool ansiTextViewInputsDrawSame(const AnsiTextViewInputs& a, const AnsiTextViewInputs& b);

// Rows of `rows` from `start` (below 0 counts as 0), `count` long, clamped to the end.
QList<ParsedLine> liveScreenRegion(const QList<ParsedLine>& rows, int start, int count);
// Three box-drawing or block code points in the document, or a row with "esc to
// interrupt" in any case.
bool computeContentLooksLikeTui(const QList<ParsedLine>& lines);

class AnsiTextView : public ScopedView<> {
 public:
  // Drawing the view into an image or a printer stays at hand beside the render of
  // its settings.
  using QWidget::render;
  static constexpr int kSyncParseLimit = 20000;  // UTF-16 units parsed in the build
  static constexpr Millis kParseStaleAfter{2000};
  static constexpr Millis kParseTimeout{2100};
  static constexpr Millis kBlinkInterval{530};
  static constexpr int kSpanCacheLimit = 640;
  static constexpr int kSpanCacheEviction = 96;
  // No tail follow this soon after the user stopped scrolling.
  static constexpr Millis kTailFollowQuietAfterUserScroll{1500};
  static constexpr Millis kScrollToDuration{300};

  // Runs `parse` (the parse of `text` over the view's spare row storage, which keeps
  // its rows) off the UI thread, then completes on the event loop, or with its error.
  using BackgroundParse = std::function<Future<void>(const QString& text, std::function<void()> parse)>;

  explicit AnsiTextView(QWidget* parent = nullptr);
  ~AnsiTextView() override;

  void setInputs(AnsiTextViewInputs next);
  const AnsiTextViewInputs& inputs() const { return inputs_; }

  // Public operations of the state.
  void clearCache();
  void requestFocus();
  // After the next frame, eases the newest row into view (a virtualised slice jumps).
  void scrollToBottom();
  // After the next frame, eases the cursor's row to the middle of the view.
  void scrollToCaret();
  // Stops scroll momentum without reporting a virtualised slice's position.
  void cancelScrollMomentum();
  // One font step (6..40) through the settings; the reset sets the display's default size.
  void zoomIn();
  void zoomOut();
  void resetZoom();

  // The pinch, as the platform's gesture events (or tests) report it: the scale is
  // relative to the gesture's start.
  void onScaleStart();
  void onScaleUpdate(double scale, int pointerCount);
  void onScaleEnd();
  // A tap at a local position: a link in reach, else a click on a mouse-reporting
  // pane, else onTap.
  void handleTap(QPointF position);
  // Opens a link in reach of the position; true when the tap belonged to a link.
  bool handleTerminalLinkTap(QPointF position);

  // The background worker; tests put a controllable one in.
  void setBackgroundParse(BackgroundParse parse);

  // Runs the build pass now (paint runs it when something changed) and makes the
  // spans of the rows in view, so they are ready to paint.
  void prepareVisibleRows();

  const AnsiTextViewLayout& layout() const;
  double rowHeight() const;
  const TerminalCellMetrics& cellMetrics() const;
  ScrollModel& scrollModel();
  int parseGeneration() const;
  bool backgroundParsePending() const;
  int contentGeneration() const;
  bool cursorLit() const;
  const AnsiTextViewPaints& paintCounts() const;
  int spanCacheSize() const;
  // Rows' storage kept for the next parse.
  std::size_t spareRowStorage() const;
  const TerminalKeyMapper& keyMapper() const;
  int userScrollCount() const;
  // Why the last build did or did not animate toward new output.
  TailFollowSkip lastTailFollowDecision() const;
  bool tailFollowRunning() const;
  // The rows in view as [first, last), after the build.
  std::pair<int, int> visibleRowRange() const;
  // Settings as the view reads them; set by tests or when no provider scope is found.
  // While pinned, zoom steps change the pinned size.
  void setDisplaySettings(double fontSize, const QString& fontFamily, bool showCursor);
  double fontSize() const;

  AnsiScrollInput& scrollInput();
  AnsiTextViewLinks& links();
  // Link matches per laid-out row of the last build (only while links are drawn), up
  // to the last row that has any.
  const QList<QList<TerminalLineLinkMatch>>& rowLinkMatches() const;
  // The images on the rows of the last build, by laid-out row.
  const QMap<int, QList<TerminalImageRef>>& imageRefsByRow() const;
  // Publishes the images on the rows in view now (normally after each frame).
  void publishVisibleImages();
  bool zoomGateArmed() const;
  // The press-and-hold gauge while it is shown.
  const std::optional<ThrottleGauge>& throttleGauge() const;

  // Text selection in scroll mode (a mouse drag selects; touch drags still scroll).
  // The copy puts the selected plain text on the clipboard; false when nothing is selected.
  QString selectedText() const;
  bool copySelection();
  void selectAll();
  void clearSelection();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void render(Consumer& c) override;

  struct State;
  // The inputs come first: the state's parser is built from their colours.
  AnsiTextViewInputs inputs_;
  std::unique_ptr<State> d_;
};

}  // namespace wendrake
