/*
 * Keeps a selection as two optional points, the one where it began and the one that moves, and
 * turns them into cell ranges for painting and into text for copying. The points are stored as
 * they came, so a drag may run backwards; ordered() sorts them when they are read. Both readers
 * cut the first and last row at the selection's columns and take the rows between whole.
 */
#include "app/components/terminal_text/ansi_text_selection.h"

#include <algorithm>
#include <limits>

#include <QList>
#include <QStringList>

#include "app/services/terminal/font_calculator.h"

namespace wendrake {

void AnsiTextSelection::begin(AnsiTextSelectionPoint at) {
  anchor_ = at;
  extent_ = at;
}

void AnsiTextSelection::extend(AnsiTextSelectionPoint to) {
  if (!anchor_) anchor_ = to;
  extent_ = to;
}

void AnsiTextSelection::selectAll(int rows, int columns) {
  if (rows <= 0) {
    clear();
    return;
  }
  anchor_ = AnsiTextSelectionPoint{0, 0};
  extent_ = AnsiTextSelectionPoint{rows - 1, std::max(columns, 0)};
}

void AnsiTextSelection::clear() {
  anchor_.reset();
  extent_.reset();
}

void AnsiTextSelection::selectWordAt(int row, int column, const QString& rowText) {
  struct Cell {
    int column;
    int cells;
    bool blank;
  };
  QList<Cell> chars;
  DisplayCellWalker walker(rowText);
  int offset = 0, units = 0, cells = 0, at = 0, hit = -1;
  while (walker.next(offset, units, cells)) {
    if (cells == 0) continue;  // a mark stays with the character before it
    const QChar c = rowText.at(offset);
    if (column >= at && column < at + cells) hit = int(chars.size());
    chars.append(Cell{at, cells, units == 1 && c.isSpace()});
    at += cells;
  }
  // A blank cell or a column past the text gives an empty selection: begin() sets both points
  // alike, so active() holds while hasSelection() does not.
  if (hit < 0 || chars.at(hit).blank) {
    begin(AnsiTextSelectionPoint{row, column});
    return;
  }
  int first = hit, last = hit;
  while (first > 0 && !chars.at(first - 1).blank) --first;
  while (last + 1 < chars.size() && !chars.at(last + 1).blank) ++last;
  anchor_ = AnsiTextSelectionPoint{row, chars.at(first).column};
  // In "ls -la" a hit on column 4 walks back to the blank at 2 and on to the last character, which
  // gives the boundaries 3 and 6.
  extent_ = AnsiTextSelectionPoint{row, chars.at(last).column + chars.at(last).cells};
}

std::pair<AnsiTextSelectionPoint, AnsiTextSelectionPoint> AnsiTextSelection::ordered() const {
  const AnsiTextSelectionPoint a = anchor_.value_or(AnsiTextSelectionPoint{});
  const AnsiTextSelectionPoint b = extent_.value_or(a);
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

std::optional<std::pair<int, int>> AnsiTextSelection::columnsOnRow(int row, int columns) const {
  if (!hasSelection()) return std::nullopt;
  const auto [from, to] = ordered();
  if (row < from.row || row > to.row) return std::nullopt;
  const int start = row == from.row ? std::max(from.column, 0) : 0;
  // The end is exclusive, so a selection that ends at column 0 of its last row has no cells there.
  const int end = row == to.row ? std::max(to.column, 0) : std::max(columns, start);
  if (end <= start) return std::nullopt;
  return std::pair{start, end};
}

QString AnsiTextSelection::text(const std::function<QString(int row)>& rowText) const {
  if (!hasSelection()) return {};
  const auto [from, to] = ordered();
  QStringList out;
  for (int row = from.row; row <= to.row; ++row) {
    const QString text = rowText(row);
    const int startColumn = row == from.row ? std::max(from.column, 0) : 0;
    // The largest int stands for "to the end of the row", which spares the column lookup on the
    // rows in between.
    const int endColumn = row == to.row ? std::max(to.column, 0) : std::numeric_limits<int>::max();
    const int start = FontCalculator::columnToCharOffset(text, startColumn);
    const int end = endColumn == std::numeric_limits<int>::max() ? int(text.size())
                                                                  : FontCalculator::columnToCharOffset(text, endColumn);
    QString piece = end > start ? text.mid(start, end - start) : QString();
    qsizetype keep = piece.size();
    while (keep > 0 && (piece.at(keep - 1) == QLatin1Char(' ') || piece.at(keep - 1) == QLatin1Char('\t'))) --keep;
    piece.truncate(keep);
    out.append(piece);
  }
  return out.join(QLatin1Char('\n'));
}

}  // namespace wendrake
