#pragma once
// Cell geometry of a terminal font at a device pixel ratio, shared by every view
// that lays out terminal rows, and the pointer-to-cell hit test of mouse reports.

#include <functional>
#include <optional>

#include <QPointF>
#include <QString>

namespace wendrake {

struct TerminalFontMeasurement {
  double advance = 0;
  double ascent = 0;
  double descent = 0;
};

struct TerminalCellMetrics {
  QString fontFamily;
  double fontSize = 0;
  double devicePixelRatio = 1;
  double advance = 0;
  double cellWidth = 0;
  double rowHeight = 0;
  double baseline = 0;

  // "family|size(3 decimals)|ratio(4 decimals)".
  QString key() const;
  QString toString() const;

  // Cached per family, size and ratio (3 and 4 decimals); the ratio defaults to the
  // main window's. A ratio that is not finite or not positive counts as 1.
  static TerminalCellMetrics of(const QString& fontFamily, double fontSize,
                                std::optional<double> devicePixelRatio = std::nullopt);
  static TerminalFontMeasurement measureFont(const QString& fontFamily, double fontSize);
  static TerminalCellMetrics resolve(const QString& fontFamily, const TerminalFontMeasurement& measurement,
                                     double devicePixelRatio, double fontSize);
  static double sanitizedRatio(double ratio);

  bool operator==(const TerminalCellMetrics&) const = default;
};

// A terminal cell, 1-based, in the order SGR mouse reports carry them.
struct TerminalCellHit {
  int column = 0;
  int row = 0;
  QString toString() const;
  bool operator==(const TerminalCellHit&) const = default;
};

using TerminalRowTextLookup = std::function<std::optional<QString>(int lineIndex)>;

// The cell under `pointer` (x already includes the horizontal scroll), or none
// outside the laid-out lines or the pane's columns. Either half of a wide
// character reports its first cell.
std::optional<TerminalCellHit> terminalCellHitTest(int laidOutLines, int startIndex, int historyRows,
                                                   const TerminalCellMetrics& metrics, int paneRows, int paneColumns,
                                                   double scrollOffset, double topInset, QPointF pointer,
                                                   const TerminalRowTextLookup& rowText = {});

}  // namespace wendrake
