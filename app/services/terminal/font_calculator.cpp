#include "app/services/terminal/font_calculator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QWindow>

#include "app/services/terminal/cell_width_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendrake {

namespace font_calculator_impl {
// Internal linkage: in the shared library a helper with external linkage could be
// interposed, so the compiler would call each one per code point instead of inlining it.
namespace {

using CellState = DisplayCellWalker::CellState;

// tmux keeps at most this many UTF-8 bytes in one cell and drops a character that
// would not fit, so in a captured row such a character has a cell of its own.
constexpr int kMaxCellBytes = 21;
constexpr char32_t kZeroWidthJoiner = 0x200D;

constexpr qsizetype kAsciiBlock = 8;

constexpr int printableAscii(char16_t u) { return int(u >= 0x20) & int(u != 0x7F); }

// Where the run of printable ASCII from `i` stops, to a whole block of 8 units at a
// time on x86-64: rows are mostly such runs. The walk goes on from there unit by unit.
qsizetype printableAsciiBlocks(const char16_t* units, qsizetype i, qsizetype size) {
#if defined(__SSE2__)
  // A unit is printable when u - 0x20 (wrapping) is at most 0x5E: the saturating
  // subtraction of 0x5E leaves 0 only in those lanes. Two blocks per step while
  // there are, so that a long run costs few tests.
  const __m128i low = _mm_set1_epi16(0x20);
  const __m128i span = _mm_set1_epi16(0x7E - 0x20);
  const __m128i zero = _mm_setzero_si128();
  const auto outside = [&](const char16_t* p) {
    return _mm_subs_epu16(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low), span);
  };
  for (; i + 2 * kAsciiBlock <= size; i += 2 * kAsciiBlock) {
    const __m128i both = _mm_or_si128(outside(units + i), outside(units + i + kAsciiBlock));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(both, zero)) != 0xFFFF) break;
  }
  for (; i + kAsciiBlock <= size; i += kAsciiBlock) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside(units + i), zero)) != 0xFFFF) break;
  }
#else
  while (i < size && units[i] >= 0x20 && units[i] < 0x7F) ++i;
#endif
  return i;
}

constexpr int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

char32_t codePointAt(QStringView text, qsizetype pos, int& units) {
  const QChar c = text[pos];
  if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
    units = 2;
    return QChar::surrogateToUcs4(c, text[pos + 1]);
  }
  units = 1;
  return c.unicode();
}

// The cells one code point adds after the ones before it, as tmux 3.3 puts them in
// cells: a mark of no width goes into the cell before it; after a zero width joiner
// the next character goes into that cell too unless it is ASCII (tmux writes ASCII
// past the joiner check); controls take no cell.
int cellsOf(char32_t c, CellState& cell) {
  if (c < 0x80) {
    cell.afterJoiner = false;
    if (printableAscii(char16_t(c)) == 0) return 0;
    cell.bytes = 1;
    return 1;
  }
  const int bytes = utf8Length(c);
  const bool fits = cell.bytes > 0 && cell.bytes + bytes <= kMaxCellBytes;
  const cell_widths::Class k = cell_widths::classOf(c);
  switch (k) {
    case cell_widths::kNotShown:
      return 0;
    case cell_widths::kJoins:
      if (fits) cell.bytes += bytes;
      cell.afterJoiner = c == kZeroWidthJoiner;
      return 0;
    case cell_widths::kOneCell:
    case cell_widths::kTwoCells:
      break;
  }
  if (std::exchange(cell.afterJoiner, false) && fits) {
    cell.bytes += bytes;
    return 0;
  }
  cell.bytes = bytes;
  return int(k);
}

}  // namespace
}  // namespace font_calculator_impl

int FontCalculator::getCharDisplayWidth(char32_t c) {
  const cell_widths::Class k = cell_widths::classOf(c);
  return k == cell_widths::kOneCell || k == cell_widths::kTwoCells ? int(k) : 0;
}

bool FontCalculator::hasEmojiPresentation(char32_t c) {
  if (c >= 0x1F000 && c <= 0x1FAFF) return true;
  // Arrows to miscellaneous symbols and arrows; above them the wide characters are
  // CJK, which are text.
  return c >= 0x2190 && c <= 0x2BFF && cell_widths::classOf(c) == cell_widths::kTwoCells;
}

bool DisplayCellWalker::next(int& offset, int& units, int& cells) {
  using namespace font_calculator_impl;
  if (pos_ >= text_.size()) return false;
  offset = int(pos_);
  const char32_t c = codePointAt(text_, pos_, units);
  pos_ += units;
  cells = cellsOf(c, cell_);
  return true;
}

int FontCalculator::getTextDisplayWidth(QStringView text) {
  using namespace font_calculator_impl;
  const char16_t* units = text.utf16();
  const qsizetype size = text.size();
  CellState cell;
  int total = 0;
  for (qsizetype i = 0; i < size;) {
    if (units[i] < 0x80) {
      if (i + 1 < size && units[i + 1] >= 0x80) {
        // One ASCII unit, as the base of the accent after it: no run to look for.
        const int printable = printableAscii(units[i]);
        if (printable > 0) cell.bytes = 1;
        cell.afterJoiner = false;
        total += printable;
        ++i;
        continue;
      }
      // An ASCII run needs no table and leaves no joiner pending.
      const qsizetype from = i;
      i = printableAsciiBlocks(units, i, size);
      int printable = int(i - from);
      for (const qsizetype stop = std::min(size, i + kAsciiBlock); i < stop && units[i] < 0x80; ++i) {
        printable += printableAscii(units[i]);
      }
      if (printable > 0) cell.bytes = 1;
      cell.afterJoiner = false;
      total += printable;
      continue;
    }
    int step = 1;
    total += cellsOf(codePointAt(text, i, step), cell);
    i += step;
  }
  return total;
}

qsizetype FontCalculator::printableAsciiPrefix(QStringView text) {
  using namespace font_calculator_impl;
  const char16_t* units = text.utf16();
  const qsizetype size = text.size();
  qsizetype i = printableAsciiBlocks(units, 0, size);
  while (i < size && units[i] < 0x80 && printableAscii(units[i])) ++i;
  return i;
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
