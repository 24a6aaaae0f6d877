#include "app/services/terminal/font_calculator.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QWindow>

namespace wendrake {

namespace font_calculator_impl {

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kInvisibleRanges[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0xFE00, 0xFE0F}, {0xE0100, 0xE01EF},
};
constexpr CodeRange kZeroWidthRanges[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200D}, {0x2060, 0x2060},
    {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF},
};
constexpr CodeRange kWideRanges[] = {
    {0x4E00, 0x9FFF},   {0x3400, 0x4DBF},   {0x20000, 0x3FFFF}, {0x3040, 0x309F}, {0x30A0, 0x30FF},
    {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0xAC00, 0xD7AF},   {0x1100, 0x11FF}, {0x3130, 0x318F},
    {0x3000, 0x303F},   {0x3300, 0x33FF},   {0xFE30, 0xFE4F},   {0x3200, 0x32FF}, {0x1F300, 0x1F9FF},
    {0x1FA00, 0x1FAFF},
};
constexpr CodeRange kEmojiRanges[] = {
    {0x0023, 0x0039}, {0x00A9, 0x00A9}, {0x00AE, 0x00AE},   {0x2122, 0x2122},   {0x2194, 0x21AA},
    {0x2300, 0x23FF}, {0x25AA, 0x25AB}, {0x25B6, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x27BF},
    {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C},   {0x2B50, 0x2B55},   {0x3030, 0x3030},
    {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},   {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F900, 0x1FAFF},
};

template <std::size_t N>
bool inCodeRanges(const CodeRange (&ranges)[N], char32_t c) {
  return std::any_of(std::begin(ranges), std::end(ranges), [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

bool hasNoWidth(char32_t c) { return inCodeRanges(kInvisibleRanges, c) || inCodeRanges(kZeroWidthRanges, c); }

char32_t codePointAt(QStringView text, qsizetype pos, int& units) {
  const QChar c = text[pos];
  if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
    units = 2;
    return QChar::surrogateToUcs4(c, text[pos + 1]);
  }
  units = 1;
  return c.unicode();
}

}  // namespace font_calculator_impl

int FontCalculator::getCharDisplayWidth(char32_t c) {
  using namespace font_calculator_impl;
  if (hasNoWidth(c)) return 0;
  if (inCodeRanges(kWideRanges, c)) return 2;
  return 1;
}

bool FontCalculator::_canBeEmoji(char32_t c) { return font_calculator_impl::inCodeRanges(font_calculator_impl::kEmojiRanges, c); }

bool DisplayCellWalker::next(int& offset, int& units, int& cells) {
  using namespace font_calculator_impl;
  if (pos_ >= text_.size()) return false;
  offset = int(pos_);
  const char32_t c = codePointAt(text_, pos_, units);
  pos_ += units;
  if (hasNoWidth(c)) {
    cells = 0;
    return true;
  }
  cells = FontCalculator::getCharDisplayWidth(c);
  if (pos_ < text_.size() && text_[pos_].unicode() == 0xFE0F && (cells == 2 || FontCalculator::_canBeEmoji(c))) {
    cells = 2;
  }
  return true;
}

int FontCalculator::getTextDisplayWidth(QStringView text) {
  DisplayCellWalker walker(text);
  int offset = 0, units = 0, cells = 0, total = 0;
  while (walker.next(offset, units, cells)) total += cells;
  return total;
}

int FontCalculator::columnToCharOffset(QStringView text, int column) {
  DisplayCellWalker walker(text);
  int offset = 0, units = 0, cells = 0, sum = 0;
  bool reached = false;
  while (walker.next(offset, units, cells)) {
    if (!reached && sum >= column) reached = true;
    // Once the column is reached, marks of width 0 stay with the character before.
    if (reached && cells > 0) return offset;
    sum += cells;
  }
  return int(text.size());
}

double FontCalculator::defaultFontSizeFor(double shortestSide, double textScaleFactor) {
  double v = 14;
  if (shortestSide > 0) v = std::clamp(shortestSide / 28.0, 12.0, 17.0);
  if (textScaleFactor > 0) v *= textScaleFactor;
  return std::clamp(std::round(v), 10.0, 28.0);
}

double FontCalculator::systemDefaultFontSize() {
  double shortest = 0;
  const auto windows = QGuiApplication::topLevelWindows();
  if (!windows.isEmpty()) {
    const QWindow* main = windows.front();
    // A window's size is already logical: physical size over its ratio.
    if (main->devicePixelRatio() > 0) shortest = std::min(main->width(), main->height());
  }
  return defaultFontSizeFor(shortest, 1.0);
}

}  // namespace wendrake
