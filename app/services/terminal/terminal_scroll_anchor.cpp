#include "app/services/terminal/terminal_scroll_anchor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wendrake {

namespace {

constexpr int kAnchorFingerprintRows = 4;
constexpr int kAnchorLeadingScanRows = 64;
constexpr int kAnchorSearchRadius = 320;

bool anchorRowIsBlank(const QString& line) { return line.trimmed().isEmpty(); }

QStringList anchorSlice(RowTexts lines, int from, int count) {
  QStringList out;
  const int end = std::min<int>(lines.size(), from + count);
  for (int i = std::max(0, from); i < end; ++i) out.append(lines.at(i));
  return out;
}

}  // namespace

bool TerminalScrollAnchor::hasContentFingerprint() const {
  return std::any_of(fingerprint.begin(), fingerprint.end(), [](const QString& r) { return !anchorRowIsBlank(r); });
}

TerminalScrollAnchor TerminalScrollAnchor::capture(int historyRows, RowTexts documentLines,
                                                   double rowHeight, double scrollOffset) {
  const int n = documentLines.size();
  TerminalScrollAnchor anchor;
  if (rowHeight > 0 && std::isfinite(scrollOffset)) {
    const double raw = std::floor(scrollOffset / rowHeight);
    anchor.row = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(std::max(n - 1, 0))));
  }
  std::optional<int> firstNonBlank;
  for (int i = 0; i < std::min(n, kAnchorLeadingScanRows); ++i) {
    if (!anchorRowIsBlank(documentLines.at(i))) {
      firstNonBlank = i;
      break;
    }
  }
  if (n > 0) anchor.fingerprint = anchorSlice(documentLines, anchor.row, kAnchorFingerprintRows);
  if (firstNonBlank) anchor.leadingRows = anchorSlice(documentLines, *firstNonBlank, kAnchorFingerprintRows);
  anchor.firstNonBlankRow = firstNonBlank.value_or(0);
  anchor.historyRows = historyRows;
  anchor.totalRows = n;
  return anchor;
}

std::optional<int> _searchNearestMatch(const QStringList& pattern, RowTexts lines,
                                       const QList<int>& candidates) {
  if (pattern.isEmpty() || lines.isEmpty() || candidates.isEmpty()) return std::nullopt;
  const int count = lines.size();
  const int lowest = *std::min_element(candidates.begin(), candidates.end());
  const int highest = *std::max_element(candidates.begin(), candidates.end());
  const int from = std::clamp(std::min(count, lowest - kAnchorSearchRadius), 0, count - 1);
  const int to = std::clamp(std::max(-1, highest + kAnchorSearchRadius), 0, count - 1);
  std::optional<int> best;
  int bestRun = 0;
  int bestDistance = 0;
  for (int j = from; j <= to; ++j) {
    if (lines.at(j) != pattern.first()) continue;
    int run = 0;
    while (run < pattern.size() && j + run < count && lines.at(j + run) == pattern.at(run)) ++run;
    int distance = std::abs(j - candidates.first());
    for (int c : candidates) distance = std::min(distance, std::abs(j - c));
    // Ascending j: keeping the earlier one on a full tie needs strict comparisons.
    if (!best || run > bestRun || (run == bestRun && distance < bestDistance)) {
      best = j;
      bestRun = run;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<int> _measureDocumentShift(const TerminalScrollAnchor& anchor, int historyDelta, RowTexts lines) {
  if (anchor.leadingRows.isEmpty()) return std::nullopt;
  QList<int> candidates{anchor.firstNonBlankRow};
  if (historyDelta != 0) candidates.append(anchor.firstNonBlankRow + historyDelta);
  const auto found = _searchNearestMatch(anchor.leadingRows, lines, candidates);
  if (!found) return std::nullopt;
  return *found - anchor.firstNonBlankRow;
}

TerminalAnchorResolution resolveTerminalAnchorRow(const TerminalScrollAnchor& anchor, int newHistoryRows,
                                                  RowTexts newDocumentLines) {
  if (newDocumentLines.isEmpty()) return {0, TerminalAnchorStrategy::fallback};
  const int delta = newHistoryRows - anchor.historyRows;
  const auto shift = _measureDocumentShift(anchor, delta, newDocumentLines);
  if (anchor.hasContentFingerprint()) {
    QList<int> candidates{anchor.row};
    auto addCandidate = [&candidates](int c) {
      if (!candidates.contains(c)) candidates.append(c);
    };
    if (delta != 0) addCandidate(anchor.row + delta);
    if (shift) addCandidate(anchor.row + *shift);
    if (const auto m = _searchNearestMatch(anchor.fingerprint, newDocumentLines, candidates)) {
      if (*m == anchor.row) return {*m, TerminalAnchorStrategy::unchanged};
      if (delta != 0 && *m == anchor.row + delta) return {*m, TerminalAnchorStrategy::prepend};
      return {*m, TerminalAnchorStrategy::fingerprint};
    }
  }
  const int row = std::clamp(anchor.row + shift.value_or(0), 0, static_cast<int>(newDocumentLines.size()) - 1);
  return {row, TerminalAnchorStrategy::fallback};
}

VirtualizedLowerCoordinateFrameAction VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(
    bool authoritative, int frameBottomLine, std::optional<int> shownBottomLine, int viewRows) {
  if (!shownBottomLine) return VirtualizedLowerCoordinateFrameAction::accept;
  const qint64 tolerance = std::max<qint64>(128, 4LL * viewRows);
  if (qint64(frameBottomLine) + tolerance >= *shownBottomLine) return VirtualizedLowerCoordinateFrameAction::accept;
  return authoritative ? VirtualizedLowerCoordinateFrameAction::reset : VirtualizedLowerCoordinateFrameAction::drop;
}

bool VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(int bottomLineJump, int rowsFromBottom,
                                                                int viewRows) {
  const int r = std::max(viewRows, 1);
  if (bottomLineJump <= 0 || rowsFromBottom <= 0 || rowsFromBottom > r) return false;
  return bottomLineJump > std::clamp(4 * r, 128, 512);
}

bool VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(int firstLine, int lastLine, int viewRows) {
  const int r = std::max(viewRows, 1);
  const qint64 span = lastLine < firstLine ? 0 : qint64(lastLine) - firstLine + 1;
  return span >= r + std::clamp(r, 24, 96);
}

std::optional<QString> VirtualizedScrollbackAnchor::rebaseGenerationKey(const QString& sliceKey,
                                                                        const QString& connectionId,
                                                                        const QString& newGeneration,
                                                                        const QString& paneId) {
  const QString prefix = connectionId + QStringLiteral("::") + paneId + QStringLiteral("::gen:");
  if (!sliceKey.startsWith(prefix)) return std::nullopt;
  const qsizetype end = sliceKey.indexOf(QStringLiteral("::"), prefix.size());
  if (end < 0 || end == prefix.size()) return std::nullopt;
  const QString generation = sliceKey.mid(prefix.size(), end - prefix.size());
  bool numeric = false;
  generation.toLongLong(&numeric);
  if (generation == newGeneration || !numeric) return std::nullopt;
  return prefix + newGeneration + sliceKey.mid(end);
}

ScrollOwner deriveScrollOwner(const ScrollOwnerInputs& in) {
  const ScrollOwner local = in.hasLocalScrollableContent ? ScrollOwner::LocalSurfaceOwner : ScrollOwner::NothingScrollable;
  auto keep = [&in](ScrollOwner owner) {
    if (in.hasLocalScrollableContent || !in.hasRemoteScrollHandler || in.preferLocalScrollbackScroll) return owner;
    return ScrollOwner::PaneOwner;
  };
  if (in.alternateOn && in.hasRemoteScrollHandler && !in.preferLocalScrollbackScroll &&
      (in.mouseReportingOn || !in.hasScrollbackHistory)) {
    return ScrollOwner::PaneOwner;
  }
  switch (in.scrollbackMode) {
    case ScrollbackMode::daemon:
      return keep(local);
    case ScrollbackMode::virtualized:
      if (in.preferRemotePaneScroll && in.hasRemoteScrollHandler) return ScrollOwner::PaneOwner;
      if (in.virtualizedLocalScroll || !in.hasVirtualizedScrollHandler) return keep(local);
      return keep(ScrollOwner::DaemonViewportOwner);
    case ScrollbackMode::automatic:
      break;
  }
  if (in.alternateOn && !in.hasScrollbackHistory && in.hasRemoteScrollHandler) return ScrollOwner::PaneOwner;
  if (in.preferRemotePaneScroll && in.hasRemoteScrollHandler && !in.preferLocalScrollbackScroll) {
    return ScrollOwner::PaneOwner;
  }
  return keep(local);
}

Millis tailFollowDuration(double distancePx, double rowHeight) {
  const double h = rowHeight > 0 ? rowHeight : 20.0;
  const double rows = std::max(0.0, std::abs(distancePx) / h - 1.0);
  const double ms = std::clamp(120.0 + 18.0 * std::sqrt(rows), 120.0, 250.0);
  return Millis(std::lround(ms));
}

QString ansiScrollGestureTargetName(AnsiScrollGestureTarget target) {
  switch (target) {
    case AnsiScrollGestureTarget::local: return QStringLiteral("local");
    case AnsiScrollGestureTarget::remotePane: return QStringLiteral("remotePane");
    case AnsiScrollGestureTarget::virtualizedViewport: return QStringLiteral("virtualizedViewport");
  }
  return QStringLiteral("local");
}

AnsiScrollGestureTarget resolveAnsiTextScrollGestureTarget(const AnsiScrollGestureFacts& f, ScrollbackMode mode) {
  ScrollOwnerInputs in;
  in.alternateOn = f.alternateOn;
  in.hasScrollbackHistory = f.hasScrollbackHistory;
  in.hasLocalScrollableContent = f.hasLocalScrollableContent;
  in.mouseReportingOn = f.mouseReportingOn;
  in.hasRemoteScrollHandler = f.hasRemoteScroll;
  in.preferRemotePaneScroll = f.preferRemotePaneScroll;
  in.preferLocalScrollbackScroll = f.preferLocalScrollbackScroll;
  in.scrollbackMode = mode;
  in.hasVirtualizedScrollHandler = f.hasVirtualizedScroll;
  in.virtualizedLocalScroll = f.virtualizedLocalScroll;
  switch (deriveScrollOwner(in)) {
    case ScrollOwner::PaneOwner: return AnsiScrollGestureTarget::remotePane;
    case ScrollOwner::DaemonViewportOwner: return AnsiScrollGestureTarget::virtualizedViewport;
    case ScrollOwner::LocalSurfaceOwner:
    case ScrollOwner::NothingScrollable: return AnsiScrollGestureTarget::local;
  }
  return AnsiScrollGestureTarget::local;
}

}  // namespace wendrake
