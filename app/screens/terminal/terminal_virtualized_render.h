#pragma once
// The virtualised scrollback of the terminal screen: what is shown for an offset on
// the pane's normal screen (the rendered local surface while it covers the offset, a
// new surface from the line cache, a cached slice, or a slice fetched from the
// daemon), the view's scroll reports and wheel lines, and the rules for frames far
// below what was seen and for growing output. Owned by the screen state; the offset
// itself is the screen's `_rowsFromBottom`.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/screens/terminal/terminal_virtualized_slices.h"
#include "runtime/async/alive.h"

namespace wendrake {

class TerminalScreenState;
class TerminalContent;

inline constexpr qint64 kVirtualizedRebaseWindowMs = 2500;
inline constexpr qint64 kVirtualizedLocalSyncIntervalMs = 500;

// The decisions of this concern that need no screen.
struct VirtualizedRenderRules {
  // Prefetch answers and other fetches are not; the attached pane's own stream and
  // the fetches that answer a user's scroll are.
  static bool isAuthoritative(const QString& entryPane, const std::optional<QString>& attachedPane,
                              const QString& source);
  // The offset after output grew from `previousBottom` to `bottom`, or none when it
  // stays (no growth, or a renumbering soon after a scroll).
  static std::optional<int> offsetAfterGrowth(int offset, std::optional<int> previousBottom, int bottom, int rows,
                                              qint64 msSinceScroll);
  // Wheel lines on the offset; never past the top of a known history.
  static int offsetAfterWheel(int offset, int lines, std::optional<int> latestBottom, int rows);
};

class TerminalVirtualizedRender {
 public:
  explicit TerminalVirtualizedRender(TerminalScreenState& state);
  ~TerminalVirtualizedRender();
  TerminalVirtualizedRender(const TerminalVirtualizedRender&) = delete;
  TerminalVirtualizedRender& operator=(const TerminalVirtualizedRender&) = delete;

  // ---- Keys and geometry ----
  qint64 currentAttachGeneration() const;
  bool geometryStableForLocalSurface(const QString& paneId) const;
  QString currentViewportKey(const QString& paneId) const;

  // ---- Frames (the frame intake, for every accepted frame): true stops the frame ----
  bool interceptFrame(const TerminalContent& frame);
  bool shouldDropLowerFrame(const VirtualizedSliceEntry& entry, const QString& source);
  void adjustOffsetForNewSlice(const VirtualizedSliceEntry& entry);
  bool shouldHoldDetachedFrame(const TerminalContent& frame);
  void resetViewportCoordinate(const VirtualizedSliceEntry& entry);

  // ---- Showing an offset ----
  std::optional<VirtualizedLocalSurface> renderedSurfaceForRows(const QString& paneId, int rows) const;
  std::optional<VirtualizedLocalSurface> localSurface(const QString& paneId, int rows) const;
  static bool localSurfaceCanScroll(const VirtualizedLocalSurface& surface, int viewRows);
  void renderLocalSurface(const QString& paneId, const VirtualizedLocalSurface& surface, const QString& source);
  void renderSlice(const VirtualizedSliceEntry& entry, const QString& source);
  bool renderOrFetchRows(const QString& paneId, int rows, const QString& reason, int directionRows = 0);
  std::optional<VirtualizedSliceEntry> cachedSlice(const QString& paneId, int rows) const;

  // ---- From the view ----
  void handleLocalRowsFromBottomChanged(int rows);
  void handleVirtualizedScroll(int lines);
  void setRowsFromBottom(int rows, int directionRows, const QString& reason, bool forceSync = false,
                         bool immediateSync = false);
  void scrollToBottom();

  // ---- Slices from the daemon ----
  QCoro::Task<void> fetchSlice(QString paneId, int rowsFromBottom, QString reason, bool renderWhenReady = false);
  void prefetchSlices(const QString& paneId, int rowsFromBottom, int directionRows = 0);
  void resumeAwaitingAfterStableGeometry(const QString& reason);

  // ---- Pane changes ----
  // The session's attach generation; a new positive one moves the pane's cache.
  void noteAttachGeneration(qint64 generation);
  void rebaseGenerationForCurrentPane(qint64 generation);
  void clearSurfaceState(const std::optional<QString>& paneId);

  VirtualizedSliceStore store;
  int scrollSerial = 0;
  std::optional<VirtualizedLocalSurface> renderedSurface;
  std::optional<QString> renderedSurfaceKey;
  std::optional<QString> renderedSurfacePaneId;
  std::optional<int> awaitingRowsFromBottom;
  qint64 lastScrollAtMs = 0;
  qint64 lastAttachGeneration = 0;

 private:
  QString _deferredPaneKey(const QString& paneId) const;
  // One paint of history text (a local surface or a slice) at `cols` x `rows`.
  void _scheduleHistoryPaint(const QString& paneId, const QString& text,
                             const std::optional<QList<TerminalLinkCandidate>>& links, int cols, int rows,
                             bool cursorVisible, bool fromCache);

  TerminalScreenState& s_;
  AliveFlag alive_;
};

}  // namespace wendrake
