#pragma once
// The history cache of the followed pane in the scrollback mode "auto": how a
// fetched chunk merges into it, how it is capped, and the small tests the polling
// service and the screens share (does the history still join the screen, is a text
// the daemon's lease placeholder, does a pane scroll locally). Pure functions; the
// polling service owns the cache and logs what they report.

#include <optional>

#include <QString>
#include <QStringView>

#include "app/services/daemon/daemon_records.h"

namespace wendrake {

enum class ScrollbackGrowth { top, bottom, replaced };
// "top", "bottom", "replaced".
QString scrollbackGrowthName(ScrollbackGrowth growth);

struct ScrollbackWindow {
  QString text;
  qint64 loadedStart = 0;
  qint64 loadedEnd = -1;
  int evictedTop = 0;
  int evictedBottom = 0;
  // Where `text` begins in the text it was cut from.
  qsizetype textFrom = 0;
  bool operator==(const ScrollbackWindow&) const = default;
};

// Keeps at most max(maxLines, 1) lines and 4194304 UTF-16 units (each line counting
// one more for its line feed), evicting at the bottom for `top` growth and at the
// top otherwise; one line always remains. Start and end move by the evictions.
ScrollbackWindow capScrollbackWindow(ScrollbackGrowth growth, const QString& text, qint64 loadedStart,
                                     qint64 loadedEnd, int maxLines);

// Whether one of the history's last five non-blank lines is among the screen's first
// eight non-blank lines (trimmed); true when either text is empty.
bool scrollbackHistoryConnectsToViewport(const QString& history, const QString& visible);

// The text from the start of its last `maxLines` lines ("\n"-separated); the text
// itself (no copy) when it has no more lines than that. The second form takes the
// text's count of "\n" when it is known and then scans only a text it cuts.
QString keepLastLines(const QString& text, int maxLines);
QString keepLastLines(const QString& text, int maxLines, qsizetype lineBreaks);

// What one pass over a screen text finds: its count of "\n" and whether it is the
// lease placeholder screen below.
struct ScreenTextFacts {
  qsizetype lineBreaks = 0;
  bool leasePlaceholder = false;
  bool operator==(const ScreenTextFacts&) const = default;
};
ScreenTextFacts scanScreenText(QStringView text);
// The text's count of "\n", at the speed of the pass above (Qt's count is not).
qsizetype countLineBreaks(QStringView text);

// The screen the daemon shows in a pane whose viewport lease another client holds.
bool isInternalLeasePlaceholderContent(const QString& text);
// None when the text is the placeholder screen; otherwise unchanged.
std::optional<QString> sanitizeInternalLeasePlaceholderScrollback(const std::optional<QString>& text);

struct TerminalScrollPolicy {
  static bool usesLocalScrollback(bool alternateOn, bool mouseReportingOn, ScrollbackMode mode);
  // The busy footer "esc to interrupt", ASCII letters without case.
  static bool _containsIgnoreCase(const QString& row);
};

inline constexpr int kScrollbackMinLines = 40;
inline constexpr int kScrollbackMaxChunkLines = 240;
inline constexpr int kScrollbackMaxChars = 4194304;

// max(lineSetting, 40).
int scrollbackEffectiveCap(int lineSetting);
// The setting clamped to 40..240.
int scrollbackChunkSize(int lineSetting);

// The history cached for the current pane. A reset cache has no pane, no columns,
// an unknown (-1) history size and the empty window 0..-1.
struct ScrollbackCache {
  std::optional<QString> pane;
  std::optional<int> columns;
  qint64 knownHistorySize = -1;
  qint64 loadedStart = 0;
  qint64 loadedEnd = -1;
  QString historyText;

  bool operator==(const ScrollbackCache&) const = default;
  void reset() { *this = ScrollbackCache{}; }
  bool hasWindow() const { return !historyText.isEmpty() && loadedEnd >= loadedStart; }
  bool atCap(int effectiveCap) const { return loadedEnd >= loadedStart && loadedEnd - loadedStart + 1 >= effectiveCap; }
  bool holdsTextFor(const QString& paneId, int cols) const {
    return pane == paneId && columns == cols && !historyText.isEmpty();
  }
};

// What a merge did, for the caller's log.
enum class ScrollbackMergeNote {
  merged,                   // combined, replaced or emptied as the chunk says
  placeholderIgnored,       // "placeholder_chunk_ignored"
  shrunkenIgnored,          // "transient_shrunken_chunk_ignored"
  emptyIgnored,             // "transient_empty_chunk_ignored"
};

struct ScrollbackMergeResult {
  bool changed = false;
  ScrollbackMergeNote note = ScrollbackMergeNote::merged;
  // Set when the cap evicted lines after the merge.
  std::optional<ScrollbackGrowth> cappedGrowth;
  int evictedTop = 0;
  int evictedBottom = 0;
};

// Merges one chunk fetched at `columns` with `visible` the current screen, then caps
// the cache at `effectiveCap` lines. A placeholder chunk never replaces history, and
// a shrunken or empty chunk is ignored while the cache still joins the screen.
ScrollbackMergeResult mergeScrollbackChunk(ScrollbackCache& cache, const DaemonScrollbackChunk& chunk, int columns,
                                           const QString& visible, int effectiveCap);

// The lines an older fetch asks for, or why it sends nothing.
struct OlderScrollbackFetch {
  enum class Kind { fetch, nothingOlder, atCap } kind = Kind::fetch;
  std::optional<qint64> startLine;  // none: the daemon's newest lines
  std::optional<qint64> endLine;
};
// For a cache of the requested pane and width (the caller resets it first otherwise).
OlderScrollbackFetch planOlderScrollbackFetch(const ScrollbackCache& cache, bool cacheIsOfPane, int lineSetting);

}  // namespace wendrake
