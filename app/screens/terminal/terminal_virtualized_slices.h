#pragma once
// Virtualised scrollback as the terminal screen keeps it: slices of a pane's numbered
// history (line 0 is the oldest history line), a line cache and link matches per
// geometry key, the highest bottom line seen per key, and the local surface built
// from the cache. Plain values and one store; no I/O, no timers. The store keeps at
// most 180 slices overall, 8000 lines per key and the 3 most recently used geometry
// keys per pane.

#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/services/terminal/terminal_link_candidate.h"

namespace wendrake {

struct DaemonViewportSlice;
class TerminalContent;

inline constexpr int kVirtualizedSliceLimit = 180;
inline constexpr int kVirtualizedLineCacheLimit = 8000;
inline constexpr int kVirtualizedGeometryKeysPerPane = 3;
inline constexpr int kVirtualizedSurfaceScreens = 18;

struct VirtualizedSliceEntry {
  QString connectionId;
  QString paneId;
  qint64 attachGeneration = 0;
  int cols = 0;
  int rows = 0;
  int rowsFromBottom = 0;
  int historySize = 0;
  int startLine = 0;
  int endLine = 0;
  QString content;  // rows joined by "\n"
  QString contentHash;
  std::optional<QList<TerminalLinkCandidate>> links;  // segment lines count from startLine

  int bottomLine() const;
  static QString viewportKey(const QString& connectionId, const QString& paneId, qint64 generation, int cols, int rows);
  static QString rangeKey(const QString& connectionId, const QString& paneId, qint64 generation, int cols, int rows,
                          int startLine, int endLine);
  QString viewportKey() const { return viewportKey(connectionId, paneId, attachGeneration, cols, rows); }
  QString key() const;
  VirtualizedSliceEntry withAttachGeneration(qint64 generation) const;
  bool operator==(const VirtualizedSliceEntry&) const = default;

  // None when the pane id or the hash is empty; a width or height the slice does not
  // give is taken from `cols` and `rows`.
  static std::optional<VirtualizedSliceEntry> fromViewportSlice(const DaemonViewportSlice& slice, qint64 generation,
                                                                int cols, const QString& connectionId, int rows);
  // None unless the frame carries a slice identity and names its pane and connection;
  // a frame generation below 1 is replaced by `currentGeneration`.
  static std::optional<VirtualizedSliceEntry> fromTerminalContent(const TerminalContent& frame,
                                                                  qint64 currentGeneration);
};

struct VirtualizedLocalSurface {
  QString text;  // lines joined by "\n"
  int firstLine = 0;
  int lastLine = 0;
  int bottomLine = 0;
  int rowsFromBottom = 0;
  std::optional<QList<TerminalLinkCandidate>> links;  // segment lines count from firstLine
  bool operator==(const VirtualizedLocalSurface&) const = default;

  // The window [anchor - rows + 1, anchor] for an offset lies inside the surface.
  bool covers(int bottomLine, int rowsFromBottom, int viewRows) const;
};

using VirtualizedLineMap = std::map<int, QString>;
using VirtualizedLinkMap = std::map<int, QList<TerminalLineLinkMatch>>;

class VirtualizedSliceStore {
 public:
  // ---- Remembering ----
  void remember(const VirtualizedSliceEntry& entry);

  // ---- Reading ----
  std::optional<int> latestBottomLine(const QString& viewportKey) const;
  const VirtualizedLineMap* lines(const QString& viewportKey) const;
  const VirtualizedLinkMap* links(const QString& viewportKey) const;
  const VirtualizedSliceEntry* entry(const QString& rangeKey) const;
  int sliceCount() const { return static_cast<int>(order_.size()); }
  // The oldest-first slices (tests and the scan below).
  QList<VirtualizedSliceEntry> slices() const;
  // The slice at an offset under a geometry key: by range from the latest bottom line,
  // else, without one, the first remembered slice at exactly that offset.
  std::optional<VirtualizedSliceEntry> cachedSlice(const QString& connectionId, const QString& paneId,
                                                   qint64 generation, int cols, int rows, int rowsFromBottom) const;
  // The viewport keys kept for a pane, most recently used last.
  QStringList geometryKeysOfPane(const QString& connectionId, const QString& paneId) const;

  // ---- Local surface: up to 18 screens of consecutive cached lines ----
  // None unless every line of the wanted window is cached and at least `viewRows`
  // lines are; extends upward first, then downward.
  std::optional<VirtualizedLocalSurface> buildLocalSurface(const QString& viewportKey, int viewRows,
                                                           int rowsFromBottom) const;
  // The rendered surface when it still covers the offset (as a copy at the latest
  // bottom line and this offset), else a new one from the cache.
  std::optional<VirtualizedLocalSurface> surfaceFor(const std::optional<VirtualizedLocalSurface>& rendered,
                                                    const QString& viewportKey, int viewRows,
                                                    int rowsFromBottom) const;
  // Paths from the remembered matches, URLs detected in the surface's lines; none
  // when the key has no link map.
  std::optional<QList<TerminalLinkCandidate>> surfaceLinks(const QString& viewportKey, int firstLine, int lastLine,
                                                           const QStringList& lines) const;

  // ---- Keys ----
  // Moves the pane's keys to generation `generation`; an existing value under a new
  // key stays; of two old keys giving one new key the one that sorts last wins.
  void rebaseGeneration(const QString& connectionId, const QString& paneId, qint64 generation);
  // Forgets a pane (or, with none, the whole connection); returns the viewport keys
  // of the removed slices.
  QStringList clear(const QString& connectionId, const std::optional<QString>& paneId);
  // Forgets everything under one geometry key (a coordinate reset).
  void resetViewportKey(const QString& viewportKey);

  // ---- Requests ----
  std::unordered_set<QString> fetchesInFlight;
  std::unordered_set<QString> deferredPanes;

 private:
  void _trimLineCache(const QString& viewportKey);
  void _rememberLineLinks(const QString& viewportKey, const VirtualizedSliceEntry& entry);
  void _touchGeometryKey(const VirtualizedSliceEntry& entry);
  void _dropViewportKey(const QString& viewportKey);
  void _eraseSlice(const QString& rangeKey);

  std::list<VirtualizedSliceEntry> order_;  // oldest first
  std::unordered_map<QString, std::list<VirtualizedSliceEntry>::iterator> byRange_;
  std::unordered_map<QString, int> latestBottom_;
  std::unordered_map<QString, VirtualizedLineMap> lineCache_;
  std::unordered_map<QString, VirtualizedLinkMap> lineLinks_;
  std::unordered_map<QString, QStringList> paneKeys_;  // connection::pane -> viewport keys, newest last
};

}  // namespace wendrake
