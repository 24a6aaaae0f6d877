/*
 * Compares successive terminal frames and works out sizes for showing them.
 * classifyTerminalFrameTransition names the kind of change and estimates its extent, with cheaper
 * tests for large texts. filledRowCount measures how full a frame is, and both
 * transientRepaintKind and shouldDropThinnerCacheReplay use it to spot a frame much emptier than
 * the one before. The remaining functions check frame sizes against the view and compute columns,
 * surface height and line count. The results depend on the arguments and, for the column count, on
 * the measured font cell; no state is kept here.
 */
#include "app/services/terminal/terminal_frame_transition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/services/terminal/terminal_cell_metrics.h"

namespace wendrake {

namespace {

constexpr qsizetype kFrameTrAppendCompareLimit = 40000;
constexpr qsizetype kFrameTrLargeFrame = 60000;
constexpr qsizetype kFrameTrSampleUnits = 2048;
constexpr qsizetype kFrameTrLargeLengthJump = 4096;
constexpr double kFrameTrSmallChangeRatio = 0.3;
constexpr qsizetype kFrameTrAnchoredChangeLimit = 4000;
// Together with the ratio below this defines a thin frame; a previous frame with fewer than 8
// filled rows is too small to judge by.
constexpr int kFrameTrThinFilledRows = 8;
constexpr double kFrameTrThinRatio = 0.6;

// True for empty text. Only these four characters are blank; a no-break space counts as content.
bool frameTextIsBlank(const QString& text) {
  for (QChar c : text) {
    if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') return false;
  }
  return true;
}

// One matching end is enough: output added at the bottom keeps the start, and a change near the
// top keeps the end.
bool frameTextsShareSample(const QString& a, const QString& b, qsizetype k) {
  const QStringView va(a), vb(b);
  return va.first(k) == vb.first(k) || va.last(k) == vb.last(k);
}

}  // namespace

QString terminalFrameTransitionKindName(TerminalFrameTransitionKind kind) {
  switch (kind) {
    case TerminalFrameTransitionKind::identical: return QStringLiteral("identical");
    case TerminalFrameTransitionKind::metadataOnly: return QStringLiteral("metadataOnly");
    case TerminalFrameTransitionKind::resizeReflow: return QStringLiteral("resizeReflow");
    case TerminalFrameTransitionKind::append: return QStringLiteral("append");
    case TerminalFrameTransitionKind::partialEdit: return QStringLiteral("partialEdit");
    case TerminalFrameTransitionKind::fullRedraw: return QStringLiteral("fullRedraw");
  }
  return QStringLiteral("fullRedraw");
}

// All next values come first, then the prev values with the same types in the same order, so
// swapped halves would still compile.
TerminalFrameTransition classifyTerminalFrameTransition(bool nextAlternateOn, int nextCols, const QString& nextText,
                                                        int nextRows, bool prevAlternateOn, int prevCols,
                                                        const QString& prevText, int prevRows) {
  using Kind = TerminalFrameTransitionKind;
  const bool geometryChanged = nextCols != prevCols || nextRows != prevRows;
  const qsizetype lp = prevText.size(), ln = nextText.size(), l = std::max(lp, ln);
  const qsizetype diff = std::abs(ln - lp);

  // With equal text only the geometry or the alternate flag can differ, so the changed share is 0.
  if (nextText == prevText) {
    if (geometryChanged) return {Kind::resizeReflow, true, 0};
    return {nextAlternateOn == prevAlternateOn ? Kind::identical : Kind::metadataOnly, false, 0};
  }
  // Growing from 100 to 125 characters gives a ratio of 25 / 125 = 0.2, and an empty previous text
  // gives 1. This comes before the alternate-screen test, so a switch whose text merely extends
  // the old one is still an append.
  if (prevText.isEmpty() || (l <= kFrameTrAppendCompareLimit && nextText.startsWith(prevText))) {
    return {Kind::append, geometryChanged, l == 0 ? 0.0 : double(diff) / double(l)};
  }
  // Above this size the texts are not scanned character by character; matching samples at the ends
  // and the difference in length stand in for the scan.
  if (l > kFrameTrLargeFrame) {
    const qsizetype k = std::max<qsizetype>(1, std::min({lp, ln, kFrameTrSampleUnits}));
    const bool shared = frameTextsShareSample(prevText, nextText, k);
    Kind kind = geometryChanged ? Kind::resizeReflow
                : (!shared || diff > kFrameTrLargeLengthJump) ? Kind::fullRedraw
                                                       : Kind::partialEdit;
    // An estimate from the length difference, at least 1, so an edit that keeps the length still
    // reports a change above 0.
    const double ratio = shared ? double(std::clamp<qsizetype>(diff, 1, kFrameTrSampleUnits)) / double(l) : 1.0;
    return {kind, geometryChanged, ratio};
  }
  if (nextAlternateOn != prevAlternateOn) return {Kind::fullRedraw, geometryChanged, 1.0};

  const qsizetype shorter = std::min(lp, ln);
  qsizetype prefix = 0;
  while (prefix < shorter && prevText.at(prefix) == nextText.at(prefix)) ++prefix;
  // Limiting the suffix to what the prefix left over stops characters from counting twice. From
  // "aaa" to "aa" the prefix is 2 and the suffix 0, so 1 character changed; without the limit the
  // suffix would be 2 and the count negative.
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && prevText.at(lp - 1 - suffix) == nextText.at(ln - 1 - suffix)) ++suffix;
  const qsizetype changed = std::max(ln - prefix - suffix, lp - prefix - suffix);
  const double ratio = double(changed) / double(l);
  const bool small = ratio <= kFrameTrSmallChangeRatio;
  // Accepts a larger change below a stable top: with 10000 characters, a prefix of 5500 and 3500
  // changed, the ratio 0.35 is not small, yet this is still a partial edit.
  const bool anchored = changed <= kFrameTrAnchoredChangeLimit && double(prefix) >= std::round(double(l) * 0.5);
  // The resize test comes first, so an anchored change that is not small counts as a reflow when
  // the geometry changed.
  Kind kind = (geometryChanged && !small) ? Kind::resizeReflow
              : (small || anchored)       ? Kind::partialEdit
                                          : Kind::fullRedraw;
  return {kind, geometryChanged, ratio};
}

// Blank rows between filled ones count, trailing ones do not: "a", an empty row, "b" and two blank
// rows give 3.
int filledRowCount(const QString& text) {
  // From the end: past the trailing blanks, the last filled row is one more than the
  // line breaks before it. Every frame is measured twice, so no per-character branches.
  const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
  qsizetype end = text.size();
  while (end > 0) {
    const char16_t c = data[end - 1];
    if (c != u'\n' && c != u'\t' && c != u'\r' && c != u' ') break;
    --end;
  }
  if (end == 0) return 0;
  // Counted in 16-bit lanes, a chunk at a time, which the compiler turns into wide compares.
  qsizetype breaks = 0;
  for (qsizetype i = 0; i < end;) {
    // A chunk has at most 65535 characters, the largest count a 16-bit sum can hold, so even a
    // chunk of nothing but line breaks does not wrap.
    const qsizetype stop = std::min(end, i + qsizetype(0xFFFF));
    std::uint16_t part = 0;
    for (; i < stop; ++i) part = std::uint16_t(part + (data[i] == u'\n'));
    breaks += part;
  }
  return int(breaks) + 1;
}

std::optional<TransientRepaintKind> transientRepaintKind(bool prevAlternateOn, const QString& prevText, bool fromCache,
                                                         bool geometryChanged, bool nextAlternateOn,
                                                         const QString& nextText) {
  // A cached frame, a resize or a switch of the alternate screen can rightly bring less text, so
  // it is not taken for a passing repaint.
  if (fromCache || geometryChanged || prevAlternateOn != nextAlternateOn) return std::nullopt;
  if (frameTextIsBlank(prevText)) return std::nullopt;
  if (frameTextIsBlank(nextText)) return TransientRepaintKind::blank;
  const int before = filledRowCount(prevText);
  // With 20 filled rows before, the bound is 12: a next frame with 11 is partial, one with 12 is
  // not.
  if (before >= kFrameTrThinFilledRows && filledRowCount(nextText) < before * kFrameTrThinRatio) return TransientRepaintKind::partial;
  return std::nullopt;
}

// The counterpart for cached frames. A blank replay has 0 filled rows, so it is dropped when at
// least 8 are visible, but passes over a shorter text.
bool shouldDropThinnerCacheReplay(const QString& visibleText, bool fromCache, const QString& frameText) {
  if (!fromCache || frameTextIsBlank(visibleText)) return false;
  const int before = filledRowCount(visibleText);
  return before >= kFrameTrThinFilledRows && filledRowCount(frameText) < before * kFrameTrThinRatio;
}

// Columns must match exactly, while rows may differ by the tolerance. A missing view size, or one
// under 30 columns or 5 rows, is not compared; the content's own minimum of 4 by 5 holds
// regardless.
bool TerminalReflowPolicy::canCacheDisplayContent(int contentCols, std::optional<int> viewCols,
                                                  std::optional<int> viewRows, int contentRows, int rowTolerance) {
  if (contentCols < 4 || contentRows < 5) return false;
  if (viewCols && *viewCols >= 30 && *viewCols != contentCols) return false;
  if (viewRows && *viewRows >= 5 && std::abs(*viewRows - contentRows) > rowTolerance) return false;
  return true;
}

bool TerminalReflowPolicy::shouldRejectMismatchedExplicitGeometryFrame(int contentCols, std::optional<int> viewCols,
                                                                       std::optional<int> viewRows,
                                                                       bool hasExplicitTargetGeometry,
                                                                       int contentRows) {
  // Without an explicit target nothing is rejected. With one, a frame below the minimum size is
  // refused even when the view size is missing.
  if (!hasExplicitTargetGeometry) return false;
  return !canCacheDisplayContent(contentCols, viewCols, viewRows, contentRows, kDefaultRowTolerance);
}

bool TerminalReflowPolicy::canCacheVisiblePreview(int contentCols, int contentRows, int displayedCols,
                                                  int displayedRows, int expectedCols, int expectedRows) {
  return canCacheDisplayContent(displayedCols, expectedCols, expectedRows, displayedRows, 0) &&
         canCacheDisplayContent(contentCols, expectedCols, expectedRows, contentRows, 0);
}

int TerminalReflowPolicy::_autoCols(const QString& fontFamily, double fontSize, double devicePixelRatio,
                                    double availableWidth) {
  // Written as negated comparisons so that NaN also takes this way out.
  if (!(availableWidth > 0) || !(fontSize > 0)) return 30;
  const double cell = TerminalCellMetrics::of(fontFamily, fontSize, devicePixelRatio).cellWidth;
  const double n = cell > 0 ? std::floor(availableWidth / cell) : 0;
  // Clamped before the cast, so the conversion stays in range: 800 px with 8 px cells gives 100
  // columns, and an unusable cell width gives 30.
  return static_cast<int>(std::clamp(n, 30.0, 500.0));
}

TerminalSurfaceBox resolveTerminalSurfaceBox(bool fill, int paneRows, std::optional<int> previousViewRows,
                                             double availableHeight, double rowHeight) {
  if (!(rowHeight > 0)) rowHeight = 20;
  if (paneRows <= 0 || !(availableHeight > 0)) return {};
  if (!fill) {
    const double natural = paneRows * rowHeight;
    // A pane that fills the height to within one pixel is treated like one that overflows it.
    if (natural >= availableHeight - 1) return {};
    return {natural, false, std::nullopt};
  }
  int fit = static_cast<int>(std::floor(availableHeight / rowHeight));
  if (fit <= 0) return {};
  if (previousViewRows) {
    const int p = *previousViewRows;
    // Keeps the old row count until there are 3 px to spare, so small height changes do not make
    // it flicker. With 20 px rows and 24 rows before, 502 px stays at 24 and 503 px gives 25.
    // Losing rows takes effect at once.
    if (p > 0 && p < fit && availableHeight < (p + 1) * rowHeight + 3) fit = p;
  }
  const int rows = std::min(fit, paneRows);
  return {rows * rowHeight, true, rows};
}

int effectiveTerminalLineCount(int cursorLine, int startIndex, int scrollbackHistoryRows, int viewRows,
                               RowTexts plainTexts) {
  if (viewRows < 1) return 0;
  int c = static_cast<int>(plainTexts.size()) - startIndex;
  if (c < 1) return viewRows;
  int trailingEmpty = 0;
  for (qsizetype i = plainTexts.size() - 1; i >= startIndex; --i) {
    if (!plainTexts.at(i).trimmed().isEmpty()) break;
    ++trailingEmpty;
  }
  // Keeps at most one view of trailing blank lines: 100 lines from index 0 with 40 blank at the
  // end and 24 view rows give 100 - 16 = 84.
  if (trailingEmpty > viewRows) c -= trailingEmpty - viewRows;
  // Leaves room for the scrollback plus one full view: in that example 70 history rows raise 84 to
  // 94.
  if (scrollbackHistoryRows >= startIndex) c = std::max(c, scrollbackHistoryRows + viewRows - startIndex);
  c = std::max(c, viewRows);
  return cursorLine < c ? c : cursorLine + 1;
}

}  // namespace wendrake
