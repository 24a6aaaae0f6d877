#pragma once
// The text selection of the terminal text view in scroll mode: a stretch of cells
// from where a drag began to where it is now, flowing row by row as text does.
// Points are cell boundaries of laid-out rows, so a selection keeps to the grid
// whatever widths the glyphs have; the copied text is cut from each row's plain text.

#include <functional>
#include <optional>
#include <utility>

#include <QString>

namespace wendrake {

struct AnsiTextSelectionPoint {
  int row = 0;     // laid-out row
  int column = 0;  // cell boundary: 0 is before the row's first cell
  auto operator<=>(const AnsiTextSelectionPoint&) const = default;
};

class AnsiTextSelection {
 public:
  void begin(AnsiTextSelectionPoint at);
  void extend(AnsiTextSelectionPoint to);
  // Every row of a document of `rows` laid-out rows, up to `columns` cells each.
  void selectAll(int rows, int columns);
  void clear();
  // The word (a run of non-blank characters) whose cell `column` is on `row`; nothing
  // is selected on a blank cell or past the row's text.
  void selectWordAt(int row, int column, const QString& rowText);

  bool active() const { return anchor_.has_value(); }
  // A selection that covers at least one cell boundary pair.
  bool hasSelection() const { return anchor_ && extent_ && *anchor_ != *extent_; }
  // The first and last point in reading order.
  std::pair<AnsiTextSelectionPoint, AnsiTextSelectionPoint> ordered() const;

  // The half-open range of cells selected on `row`; rows the selection runs
  // through end at `columns`. None when the row has nothing selected.
  std::optional<std::pair<int, int>> columnsOnRow(int row, int columns) const;

  // The selected text: per row the characters whose cells are selected (a wide
  // character whose first cell is selected comes whole), trailing blanks dropped,
  // rows joined with "\n". `rowText` gives a laid-out row's plain text.
  QString text(const std::function<QString(int row)>& rowText) const;

 private:
  std::optional<AnsiTextSelectionPoint> anchor_;
  std::optional<AnsiTextSelectionPoint> extent_;
};

}  // namespace wendrake
