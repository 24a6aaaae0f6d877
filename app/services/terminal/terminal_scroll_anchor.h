#pragma once
// Pure rules that keep a scrolled-up reader on the same lines while the mirrored
// text changes, judge daemon scrollback slices against what is shown, decide who
// owns a scroll gesture (and which surface it moves) and how long an animated scroll to the tail takes.
// Rows are 0-based indices into a document of plain-text lines.

#include <optional>

#include <QString>
#include <QStringList>

#include "app/services/daemon/daemon_records.h"  // ScrollbackMode
#include "app/services/terminal/row_texts.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct TerminalScrollAnchor {
  int row = 0;
  int historyRows = 0;
  int totalRows = 0;
  QStringList fingerprint;
  QStringList leadingRows;
  int firstNonBlankRow = 0;

  bool hasContentFingerprint() const;

  static TerminalScrollAnchor capture(int historyRows, RowTexts documentLines, double rowHeight,
                                      double scrollOffset);
  bool operator==(const TerminalScrollAnchor&) const = default;
};

enum class TerminalAnchorStrategy { unchanged, prepend, fingerprint, fallback };

struct TerminalAnchorResolution {
  int row = 0;
  TerminalAnchorStrategy strategy = TerminalAnchorStrategy::fallback;
  bool operator==(const TerminalAnchorResolution&) const = default;
};

TerminalAnchorResolution resolveTerminalAnchorRow(const TerminalScrollAnchor& anchor, int newHistoryRows,
                                                  RowTexts newDocumentLines);

// The nearest run of `pattern` in `lines` around the candidates (within 320 rows).
std::optional<int> _searchNearestMatch(const QStringList& pattern, RowTexts lines,
                                       const QList<int>& candidates);
// How far the first non-blank rows moved, or none when they were not found.
std::optional<int> _measureDocumentShift(const TerminalScrollAnchor& anchor, int historyDelta, RowTexts lines);

enum class VirtualizedLowerCoordinateFrameAction { accept, drop, reset };
enum class VirtualizedStableGeometryResumeAction { none, prefetchAroundAnchor, renderOrFetchRows };

struct VirtualizedScrollbackAnchor {
  static VirtualizedLowerCoordinateFrameAction lowerCoordinateFrameAction(bool authoritative, int frameBottomLine,
                                                                          std::optional<int> shownBottomLine,
                                                                          int viewRows);
  static bool looksLikeTailCoordinateRebase(int bottomLineJump, int rowsFromBottom, int viewRows);
  static bool hasUsefulLocalSurfaceSpan(int firstLine, int lastLine, int viewRows);
  // The slice key with its attach generation replaced, or none when it is not a key
  // of this connection and pane, already carries the generation or has none.
  static std::optional<QString> rebaseGenerationKey(const QString& sliceKey, const QString& connectionId,
                                                    const QString& newGeneration, const QString& paneId);
};

enum class ScrollOwner { PaneOwner, DaemonViewportOwner, LocalSurfaceOwner, NothingScrollable };

struct ScrollOwnerInputs {
  bool alternateOn = false;
  bool hasScrollbackHistory = false;
  bool hasLocalScrollableContent = false;
  bool mouseReportingOn = false;
  bool hasRemoteScrollHandler = false;
  bool preferRemotePaneScroll = false;
  bool preferLocalScrollbackScroll = false;
  ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
  bool hasVirtualizedScrollHandler = false;
  bool virtualizedLocalScroll = false;
};

ScrollOwner deriveScrollOwner(const ScrollOwnerInputs& in);

// Which surface a scroll gesture on the terminal text view moves: the local view,
// the remote pane (tmux's own scrolling) or the daemon's virtualised viewport. Shared
// by the view and by diagnostics that report what a gesture would do.
enum class AnsiScrollGestureTarget { local, remotePane, virtualizedViewport };
QString ansiScrollGestureTargetName(AnsiScrollGestureTarget target);

struct AnsiScrollGestureFacts {
  bool alternateOn = false;
  bool hasScrollbackHistory = false;
  bool hasRemoteScroll = false;
  bool hasVirtualizedScroll = false;
  bool mouseReportingOn = false;
  bool virtualizedLocalScroll = false;
  bool preferRemotePaneScroll = false;
  bool preferLocalScrollbackScroll = false;
  bool hasLocalScrollableContent = true;
};
AnsiScrollGestureTarget resolveAnsiTextScrollGestureTarget(const AnsiScrollGestureFacts& facts, ScrollbackMode mode);


enum class TailFollowSkip {
  eligible,
  autoFollowDisabled,
  notAttached,
  userScrolling,
  alternateScreen,
  agentTui,
  virtualizedSurface,
  offsetRows,
  firstDocument,
  documentNotGrown,
  noStableRegion,
  documentRewritten,
};

enum class TerminalRemoteScrollMethod { wheel };

// 120 ms for a row or less, growing with the square root of the rows to 250 ms.
Millis tailFollowDuration(double distancePx, double rowHeight);

}  // namespace wendrake
