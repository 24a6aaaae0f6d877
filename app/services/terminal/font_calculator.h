#pragma once
// How many terminal cells characters take, and the default terminal font size.

#include <QString>
#include <QStringView>

namespace wendrake {

struct FontCalculator {
  // 0, 1 or 2 cells for one code point.
  static int getCharDisplayWidth(char32_t codePoint);
  // Cells of a text: a U+FE0F after a wide or emoji-capable character makes it 2.
  static int getTextDisplayWidth(QStringView text);
  // The UTF-16 offset at which a 0-based cell column begins; marks of width 0 stay
  // with the character before them. Beyond the text: its length.
  static int columnToCharOffset(QStringView text, int column);
  static bool _canBeEmoji(char32_t codePoint);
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

// Walks a text's code points with their cell widths as the text width counts them.
class DisplayCellWalker {
 public:
  explicit DisplayCellWalker(QStringView text) : text_(text) {}
  // False at the end; otherwise the next code point's offset, UTF-16 length and cells.
  bool next(int& offset, int& units, int& cells);

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

}  // namespace wendrake
