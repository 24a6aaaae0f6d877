#pragma once
// Pure decisions the terminal screen takes per frame: how much changed, whether a
// blank or thin frame is a transient repaint, whether cached content fits the
// geometry, how tall the surface is and how many lines to lay out. No state; the
// screen owns the timing that follows.

#include <optional>

#include <QString>
#include <QStringList>

#include "app/services/terminal/row_texts.h"

namespace wendrake {

enum class TerminalFrameTransitionKind { identical, metadataOnly, resizeReflow, append, partialEdit, fullRedraw };

QString terminalFrameTransitionKindName(TerminalFrameTransitionKind kind);

struct TerminalFrameTransition {
  TerminalFrameTransitionKind kind = TerminalFrameTransitionKind::identical;
  bool geometryChanged = false;
  double changedRatio = 0;  // share of the longer text that changed, 0..1
  bool operator==(const TerminalFrameTransition&) const = default;
};


TerminalFrameTransition classifyTerminalFrameTransition(bool nextAlternateOn, int nextCols, const QString& nextText,
                                                        int nextRows, bool prevAlternateOn, int prevCols,
                                                        const QString& prevText, int prevRows);

enum class TransientRepaintKind { blank, partial };

std::optional<TransientRepaintKind> transientRepaintKind(bool prevAlternateOn, const QString& prevText, bool fromCache,
                                                         bool geometryChanged, bool nextAlternateOn,
                                                         const QString& nextText);

// The number of the last line (from 1) holding anything but tab, CR or space.
int filledRowCount(const QString& text);

bool shouldDropThinnerCacheReplay(const QString& visibleText, bool fromCache, const QString& frameText);

struct TerminalReflowPolicy {
  static constexpr int kDefaultRowTolerance = 3;

  // View sizes below 30 columns or 5 rows are still being measured and not compared.
  static bool canCacheDisplayContent(int contentCols, std::optional<int> viewCols, std::optional<int> viewRows,
                                     int contentRows, int rowTolerance = kDefaultRowTolerance);
  static bool shouldRejectMismatchedExplicitGeometryFrame(int contentCols, std::optional<int> viewCols,
                                                          std::optional<int> viewRows, bool hasExplicitTargetGeometry,
                                                          int contentRows);
  static bool canCacheVisiblePreview(int contentCols, int contentRows, int displayedCols, int displayedRows,
                                     int expectedCols, int expectedRows);
  // Columns that fit `availableWidth` at the font's cell width, 30..500.
  static int _autoCols(const QString& fontFamily, double fontSize, double devicePixelRatio, double availableWidth);
};

struct TerminalSurfaceBox {
  std::optional<double> height;  // none: no box, the surface takes all the space
  bool fills = false;            // whole rows aligned to the top
  std::optional<int> viewRows;
  bool operator==(const TerminalSurfaceBox&) const = default;
};

TerminalSurfaceBox resolveTerminalSurfaceBox(bool fill, int paneRows, std::optional<int> previousViewRows,
                                             double availableHeight, double rowHeight);

int effectiveTerminalLineCount(int cursorLine, int startIndex, int scrollbackHistoryRows, int viewRows,
                               RowTexts plainTexts);

}  // namespace wendrake
