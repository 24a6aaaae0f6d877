#pragma once
// How many terminal cells characters take, and the default terminal font size.

#include <QString>
#include <QStringView>

namespace wendrake {

struct FontCalculator {
  // 0, 1 or 2 cells for one code point on its own, as the pane's tmux counts it.
  static int getCharDisplayWidth(char32_t codePoint);
  // Cells of a text as the pane's tmux lays it out: marks of no width (accents,
  // variation selectors, vowel jamo) and the character right after a zero width
  // joiner share the cell before them. A variation selector never widens a cell.
  static int getTextDisplayWidth(QStringView text);
  // How many units from the start are printable ASCII, each one cell of its own.
  static qsizetype printableAsciiPrefix(QStringView text);
  // Whether a character is shown as an emoji picture rather than as text: the
  // pictographs from U+1F000 up, and the symbols below that tmux counts two cells
  // wide (their default presentation is emoji, as for U+2705). Other symbols take
  // emoji presentation only when U+FE0F follows them.
  static bool hasEmojiPresentation(char32_t codePoint);
  // The UTF-16 offset at which a 0-based cell column begins; marks of width 0 stay
  // with the character before them. Beyond the text: its length.
  static int columnToCharOffset(QStringView text, int column);
  // Logical pixels, a whole number in 10..28.
  static double defaultFontSizeFor(double shortestSide, double textScaleFactor);
  static double systemDefaultFontSize();

  struct FontFit {
    double fontSize = 14.0;
    bool needsHorizontalScroll = false;
    bool operator==(const FontFit&) const = default;
  };
  // The font size that fits `paneWidth` columns into `screenWidth` logical pixels.
  // Without a screen width (the only case that occurs) it logs why and returns 14
  // without horizontal scroll.
  static FontFit calculate(const QString& fontFamily, int paneWidth, double minFontSize, double screenWidth);
};

// Walks a text's code points with their cell widths as the text width counts them;
// a code point that joins the cell before it has 0 cells.
class DisplayCellWalker {
 public:
  explicit DisplayCellWalker(QStringView text) : text_(text) {}
  // False at the end; otherwise the next code point's offset, UTF-16 length and cells.
  bool next(int& offset, int& units, int& cells);

  // What joining depends on: the UTF-8 bytes the current cell holds (tmux keeps at
  // most 21) and whether a zero width joiner came last.
  struct CellState {
    int bytes = 0;
    bool afterJoiner = false;
  };

 private:
  QStringView text_;
  qsizetype pos_ = 0;
  CellState cell_;
};

}  // namespace wendrake
