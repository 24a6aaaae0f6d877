#include "app/services/terminal/ansi_parser.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "app/services/terminal/ansi_unit_scan.h"
#include "app/services/terminal/font_calculator.h"

namespace wendrake {

// Builds rows whose text, segments and cells share one allocation (see ParsedLine).
struct ParsedLineParts {
  static constexpr qsizetype kUnitsPerSegment = qsizetype(sizeof(AnsiSegment) / sizeof(char16_t));
  static constexpr qsizetype kUnitsPerCells = qsizetype(sizeof(std::int32_t) / sizeof(char16_t));
  static_assert(sizeof(AnsiSegment) % sizeof(char16_t) == 0 && alignof(AnsiSegment) <= 2 * sizeof(char16_t));
  static_assert(sizeof(AnsiSegment) % alignof(std::int32_t) == 0);

  // Each segment's cells, as FontCalculator::getTextDisplayWidth counts its text (a
  // segment reaching past the text counts the part inside it). Styled rows are
  // mostly printable ASCII, one cell per unit: one scan of the row finds where that
  // ends, and only the segments from there on are walked.
  static void measureSegments(const char16_t* text, qsizetype length, const AnsiSegment* segments, qsizetype count,
                              std::int32_t* cells) {
    const qsizetype ascii = count > 1 ? FontCalculator::printableAsciiPrefix(QStringView(text, length)) : 0;
    for (qsizetype k = 0; k < count; ++k) {
      const qsizetype from = std::clamp<qsizetype>(segments[k].offset, 0, length);
      const qsizetype to = std::clamp<qsizetype>(qsizetype(segments[k].offset) + segments[k].length, from, length);
      cells[k] = to <= ascii ? std::int32_t(to - from)
                             : FontCalculator::getTextDisplayWidth(QStringView(text + from, to - from));
    }
  }

  // The row's text, then its terminator, then (at an even unit, so 4-byte aligned)
  // its segments and their cells; `placed` is where the segments went.
  static QString textWithSegments(const char16_t* text, qsizetype length, const AnsiSegment* segments,
                                  qsizetype count, const AnsiSegment*& placed, ParsedRowPool* pool = nullptr) {
    const qsizetype tail = (length + 2) & ~qsizetype(1);
    const qsizetype total = tail + count * (kUnitsPerSegment + kUnitsPerCells);
    QString out;
    if (pool) {
      if (!pool->free_.empty()) {
        QString spare = std::move(pool->free_.back());
        pool->free_.pop_back();
        if (spare.capacity() >= total) out = std::move(spare);
      }
      // Some room to spare, so that the storage fits a row of the next parse, which
      // is about as long but seldom the same.
      if (out.isNull()) out = QString(total + total / 8 + 32, Qt::Uninitialized);
    } else {
      out = QString(total, Qt::Uninitialized);
    }
    out.resize(length);  // not shared, so it keeps its allocation
    if (out.capacity() < total) [[unlikely]] out.reserve(total);
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    if (length > 0) std::memcpy(base, text, std::size_t(length) * sizeof(char16_t));
    auto* const at = reinterpret_cast<AnsiSegment*>(base + tail);
    if (count > 0) std::memcpy(static_cast<void*>(at), segments, std::size_t(count) * sizeof(AnsiSegment));
    measureSegments(base, length, at, count, reinterpret_cast<std::int32_t*>(at + count));
    placed = at;
    return out;
  }

  // A row of the parser: segments tile the text exactly.
  static ParsedLine make(int index, const char16_t* text, qsizetype length, const AnsiSegment* segments,
                         qsizetype count, AnsiStyle endStyle, ParsedRowPool* pool);
  static QString& textOf(ParsedLine& line) { return line.text_; }
};

// Internal linkage: in the shared library these are called directly and inlined.
namespace ansi_parser_impl {
namespace {

constexpr char16_t kEsc = 0x1b;
constexpr char16_t kBel = 0x07;

// INT64_MAX / 10: a part at this value takes one more digit only up to 7.
constexpr std::uint64_t kSgrDigitLimit = std::uint64_t(INT64_MAX) / 10;
constexpr std::uint64_t kSgrLastDigit = std::uint64_t(INT64_MAX) % 10;

// One more decimal digit of a part; a part past INT64_MAX reads 0, as an
// unparsable number does.
inline void sgrAddDigit(std::uint64_t& value, bool& overflow, std::uint64_t digit) {
  if (value >= kSgrDigitLimit) [[unlikely]] {
    if (value > kSgrDigitLimit || digit > kSgrLastDigit) {
      overflow = true;
      return;
    }
  }
  value = value * 10 + digit;
}

// The bytes of a CSI sequence: parameters, then intermediates, then one final.
inline bool isCsiParameter(char16_t c) { return c >= 0x30 && c <= 0x3F; }
inline bool isCsiIntermediate(char16_t c) { return c >= 0x20 && c <= 0x2F; }
inline bool isCsiFinal(char16_t c) { return c >= 0x40 && c <= 0x7E; }
// Of the parameter bytes SGR reads digits, ":" and ";"; the others ("<=>?") mark
// a private sequence, which is not SGR.

// One part of an SGR parameter text: a number, and whether ":" joined it to the
// part before (a sub-parameter) rather than ";".
struct SgrPart {
  std::int64_t value;
  bool joined;
};

// The parts of the sequence being read, in a buffer that only grows.
struct SgrParts {
  std::vector<SgrPart> buffer = std::vector<SgrPart>(32);
  int count = 0;

  [[gnu::noinline]] void grow() { buffer.resize(2 * buffer.size()); }
};

// The value of the digits [from, to): one past INT64_MAX reads 0, as an
// unparsable number does.
[[gnu::noinline]] std::int64_t longPartValue(const char16_t* from, const char16_t* to) {
  std::uint64_t value = 0;
  bool overflow = false;
  for (; from < to; ++from) sgrAddDigit(value, overflow, std::uint64_t(*from - u'0'));
  return overflow ? 0 : std::int64_t(value);
}

// readSgrNumber's form for four digits or more, or near the end of the text.
[[gnu::noinline]] std::int64_t readLongSgrNumber(const char16_t*& p, const char16_t* end) {
  const char16_t* const from = p;
  while (p < end && std::uint32_t(*p) - u'0' <= 9) ++p;
  // 18 digits never pass INT64_MAX.
  if (p - from > 18) return longPartValue(from, p);
  std::int64_t value = 0;
  for (const char16_t* d = from; d < p; ++d) value = value * 10 + (*d - u'0');
  return value;
}

// The digits from `p` (none reads 0) as one part's value; `p` moves past them.
// SGR numbers are mostly one to three digits: with four units left to look at,
// those are read digit by digit. The processor predicts each branch and reads on;
// a form without branches had made every next part wait for this one's length.
[[gnu::always_inline]] inline std::int64_t readSgrNumber(const char16_t*& p, const char16_t* end) {
  if (end - p >= 4) {
    std::uint32_t d = std::uint32_t(p[0]) - u'0';
    if (d > 9) return 0;
    std::uint32_t v = d;
    d = std::uint32_t(p[1]) - u'0';
    if (d > 9) {
      p += 1;
      return v;
    }
    v = v * 10 + d;
    d = std::uint32_t(p[2]) - u'0';
    if (d > 9) {
      p += 2;
      return v;
    }
    v = v * 10 + d;
    d = std::uint32_t(p[3]) - u'0';
    if (d > 9) {
      p += 3;
      return v;
    }
  }
  return readLongSgrNumber(p, end);
}

// Reads digits, ";" and ":" from `p` into `parts` (an empty part reads 0);
// returns where they end.
inline const char16_t* readSgrParts(const char16_t* p, const char16_t* end, SgrParts& parts) {
  parts.count = 0;
  // ":" and ";" follow "9": as digits they are 10 and 11.
  if (p == end || std::uint32_t(*p) - u'0' > 11) return p;
  int count = 0;
  bool joined = false;
  for (;;) {
    const std::int64_t value = readSgrNumber(p, end);
    if (count == int(parts.buffer.size())) [[unlikely]] parts.grow();
    parts.buffer[std::size_t(count++)] = SgrPart{value, joined};
    if (p == end) break;
    const std::uint32_t separator = std::uint32_t(*p) - u'0';
    if (separator != 10 && separator != 11) break;
    joined = separator == 10;
    ++p;
  }
  parts.count = count;
  return p;
}

// The 256-colour palette: the 16 named colours, the 6 x 6 x 6 cube, 24 greys.
struct Colour256Table {
  std::uint32_t argb[256];
  constexpr Colour256Table() : argb() {
    for (int n = 0; n < 256; ++n) {
      if (n < 8) {
        argb[n] = AnsiParser::kNormalPalette[n];
      } else if (n < 16) {
        argb[n] = AnsiParser::kBrightPalette[n - 8];
      } else if (n < 232) {
        const auto v = static_cast<std::uint32_t>(n - 16);
        auto level = [](std::uint32_t l) { return l == 0 ? 0u : 55u + 40u * l; };
        argb[n] = 0xFF000000u | (level(v / 36) << 16) | (level((v / 6) % 6) << 8) | level(v % 6);
      } else {
        const auto grey = static_cast<std::uint32_t>(8 + 10 * (n - 232));
        argb[n] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
      }
    }
  }
};
constexpr Colour256Table kColour256;

// A colour of the 256-colour palette, or the parser's text colour past it. Not the
// exported member: a call to that from inside the library could be interposed, so
// it would not be inlined.
inline std::uint32_t colour256Of(const AnsiParser& parser, std::int64_t n) {
  return n >= 0 && n <= 255 ? kColour256.argb[n] : parser.defaultForegroundArgb();
}

inline std::uint32_t clampedComponent(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255)); }
inline std::uint32_t directColour(std::int64_t r, std::int64_t g, std::int64_t b) {
  return 0xFF000000u | (clampedComponent(r) << 16) | (clampedComponent(g) << 8) | clampedComponent(b);
}

// What each code below 108 does to a style, as masks: every field becomes
// (old & keep) | set. 38, 48 and 58 (left as they are here) read a colour from the
// parts after them instead.
struct SgrAction {
  std::uint32_t keepForeground = ~0u;
  std::uint32_t setForeground = 0;
  std::uint32_t keepBackground = ~0u;
  std::uint32_t setBackground = 0;
  std::uint32_t keepUnderlineColour = ~0u;
  std::uint8_t keepFlags = 0xFF;
  std::uint8_t setFlags = 0;
  std::uint8_t keepUnderlineBits = 0xFF;
};

struct SgrActionTable {
  // Codes from kNoOp up change nothing; at[kNoOp] is such an entry.
  static constexpr std::uint32_t kNoOp = 108;
  static constexpr int kSize = kNoOp + 1;
  SgrAction at[kSize];

  constexpr SgrActionTable() : at() {
    at[0] = SgrAction{0, 0, 0, 0, 0, 0, 0, 0};
    const std::pair<int, std::uint8_t> on[] = {{1, AnsiStyle::kBold},      {2, AnsiStyle::kDim},
                                               {3, AnsiStyle::kItalic},    {4, AnsiStyle::kUnderline},
                                               {7, AnsiStyle::kInverse},   {9, AnsiStyle::kStrikethrough}};
    for (const auto& [code, flag] : on) at[code].setFlags = flag;
    const std::pair<int, unsigned> off[] = {{21, AnsiStyle::kBold | AnsiStyle::kDim},
                                            {22, AnsiStyle::kBold | AnsiStyle::kDim},
                                            {23, AnsiStyle::kItalic},
                                            {24, AnsiStyle::kUnderline},
                                            {27, AnsiStyle::kInverse},
                                            {29, AnsiStyle::kStrikethrough},
                                            {39, AnsiStyle::kHasForeground},
                                            {49, AnsiStyle::kHasBackground}};
    for (const auto& [code, flags] : off) at[code].keepFlags = std::uint8_t(~flags);
    // A plain 4 is a single underline; 24 takes the shape with the underline.
    at[4].keepUnderlineBits = at[24].keepUnderlineBits = std::uint8_t(~AnsiStyle::kUnderlineShapeMask);
    at[39].keepForeground = 0;
    at[49].keepBackground = 0;
    at[59].keepUnderlineColour = 0;
    at[59].keepUnderlineBits = std::uint8_t(~AnsiStyle::kHasUnderlineColour);
    for (int k = 0; k < 8; ++k) {
      setsForeground(30 + k, AnsiParser::kNormalPalette[k]);
      setsBackground(40 + k, AnsiParser::kNormalPalette[k]);
      setsForeground(90 + k, AnsiParser::kBrightPalette[k]);
      setsBackground(100 + k, AnsiParser::kBrightPalette[k]);
    }
  }
  constexpr void setsForeground(int code, std::uint32_t argb) {
    at[code].keepForeground = 0;
    at[code].setForeground = argb;
    at[code].setFlags = AnsiStyle::kHasForeground;
  }
  constexpr void setsBackground(int code, std::uint32_t argb) {
    at[code].keepBackground = 0;
    at[code].setBackground = argb;
    at[code].setFlags = AnsiStyle::kHasBackground;
  }
};
constexpr SgrActionTable kSgrActions;

inline void applyCode(std::int64_t code, AnsiStyle& style) {
  const SgrAction& action =
      kSgrActions.at[std::uint64_t(code) < std::uint64_t(SgrActionTable::kNoOp) ? code : SgrActionTable::kNoOp];
  style.flags = std::uint8_t((style.flags & action.keepFlags) | action.setFlags);
  style.underlineBits &= action.keepUnderlineBits;
  style.foregroundArgb = (style.foregroundArgb & action.keepForeground) | action.setForeground;
  style.backgroundArgb = (style.backgroundArgb & action.keepBackground) | action.setBackground;
  style.underlineArgb &= action.keepUnderlineColour;
}

// The colour of code 38 (text), 48 (background) or 58 (underline). Written with
// masks, not branches: which of the three comes next is as random as the text.
[[gnu::always_inline]] inline void setColour(AnsiStyle& style, std::int64_t code, std::uint32_t argb) {
  const std::uint32_t text = 0u - std::uint32_t(code == 38), background = 0u - std::uint32_t(code == 48),
                      underline = 0u - std::uint32_t(code == 58);
  style.foregroundArgb = (style.foregroundArgb & ~text) | (argb & text);
  style.backgroundArgb = (style.backgroundArgb & ~background) | (argb & background);
  style.underlineArgb = (style.underlineArgb & ~underline) | (argb & underline);
  style.flags |= std::uint8_t((text & AnsiStyle::kHasForeground) | (background & AnsiStyle::kHasBackground));
  style.underlineBits |= std::uint8_t(underline & AnsiStyle::kHasUnderlineColour);
}

inline bool isColourCode(std::int64_t code) { return code == 38 || code == 48 || code == 58; }

// "4:n": 0 takes the underline away, 1 to 5 set its shape, any other n changes nothing.
inline void applyUnderlineShape(std::int64_t shape, AnsiStyle& style) {
  if (shape < 0 || shape > 5) return;
  style.flags = std::uint8_t((style.flags & ~AnsiStyle::kUnderline) | (shape > 0 ? AnsiStyle::kUnderline : 0));
  style.underlineBits = std::uint8_t((style.underlineBits & ~AnsiStyle::kUnderlineShapeMask) | (shape > 0 ? shape - 1 : 0));
}

// A group written with ":" (parts[0] the code, then its sub-parameters): "4:n"
// sets the underline's shape (0 takes it away), "38:5:n", "38:2:r:g:b" and
// "38:2:space:r:g:b" (and 48, 58) set a colour; any other group, or one of these
// with other parts, changes nothing.
inline void applyGroup(const AnsiParser& parser, const SgrPart* parts, int size, AnsiStyle& style) {
  const std::int64_t code = parts[0].value;
  if (code == 4) {
    if (size == 2) applyUnderlineShape(parts[1].value, style);
    return;
  }
  if (!isColourCode(code)) return;
  if (parts[1].value == 5 && size == 3) {
    setColour(style, code, colour256Of(parser, parts[2].value));
  } else if (parts[1].value == 2 && (size == 5 || size == 6)) {
    const int r = size - 3;
    setColour(style, code, directColour(parts[r].value, parts[r + 1].value, parts[r + 2].value));
  }
}

// The SGR walk over the parts of one parameter text; no parts is a reset. The
// style changes in place: a copy in and out costs a stall on its partial words.
void applySgrParts(const AnsiParser& parser, const SgrParts& sgr, AnsiStyle& style) {
  const SgrPart* const parts = sgr.buffer.data();
  const int count = sgr.count;
  if (count == 0) {
    style = AnsiStyle();
    return;
  }
  // Part k is a parameter without sub-parameters.
  const auto plainAt = [&](int k) { return k < count && !parts[k].joined && (k + 1 == count || !parts[k + 1].joined); };
  for (int k = 0; k < count;) {
    int next = k + 1;
    while (next < count && parts[next].joined) ++next;
    const std::int64_t code = parts[k].value;
    if (next - k > 1) {
      applyGroup(parser, parts + k, next - k, style);
    } else if (!isColourCode(code)) {
      applyCode(code, style);
    } else if (plainAt(k + 1) && parts[k + 1].value == 5 && plainAt(k + 2)) {
      // "5;n" or "2;r;g;b" after the code, all plain parts; otherwise the walk goes
      // on with the part after the code.
      setColour(style, code, colour256Of(parser, parts[k + 2].value));
      next = k + 3;
    } else if (plainAt(k + 1) && parts[k + 1].value == 2 && plainAt(k + 2) && plainAt(k + 3) && plainAt(k + 4)) {
      setColour(style, code, directColour(parts[k + 2].value, parts[k + 3].value, parts[k + 4].value));
      next = k + 5;
    }
    k = next;
  }
}

// The SGR sequence whose parameters start at `p` applied to `style` as it is read,
// when it has the common form: numbers and ";" only (and the "4:n" underline shapes
// tmux writes), ended by "m", each colour code with all its parts. Returns the unit after the "m", or null with `style` as it
// was for any other form, which the general walk then reads from the start. The
// style changes in place: a copy out and back costs a stall on its partial words.
inline const char16_t* applyPlainSgr(const AnsiParser& parser, const char16_t* p, const char16_t* end,
                                     AnsiStyle& style) {
  const AnsiStyle before = style;
  // A number and the unit after it (0 at the end).
  const auto numberThen = [&](std::int64_t& value) __attribute__((always_inline)) -> char16_t {
    value = readSgrNumber(p, end);
    return p < end ? *p++ : char16_t(0);
  };
  for (;;) {
    std::int64_t code = 0;
    char16_t separator = numberThen(code);
    if (isColourCode(code)) {
      std::int64_t form = 0, a = 0, b = 0, c = 0;
      if (separator != u';' || numberThen(form) != u';') break;
      if (form == 5) {
        separator = numberThen(a);
        setColour(style, code, colour256Of(parser, a));
      } else if (form == 2) {
        if (numberThen(a) != u';' || numberThen(b) != u';') break;
        separator = numberThen(c);
        setColour(style, code, directColour(a, b, c));
      } else {
        break;
      }
    } else if (code == 4 && separator == u':') {
      std::int64_t shape = 0;
      separator = numberThen(shape);
      if (separator == u':') break;
      applyUnderlineShape(shape, style);
    } else {
      applyCode(code, style);
    }
    if (separator == u'm') return p;
    if (separator != u';') break;
  }
  style = before;
  return nullptr;
}

// The render signature's mixing step (a 64 x 64 -> 128-bit multiply, folded).
inline std::uint64_t signatureMix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return std::uint64_t(r) ^ std::uint64_t(r >> 64);
}
inline std::uint64_t signatureRead(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
constexpr std::uint64_t kSignatureP0 = 0xa0761d6478bd642full;
constexpr std::uint64_t kSignatureP1 = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t kSignatureP2 = 0x8ebc6af09c88c6e3ull;
constexpr std::uint64_t kSignatureP3 = 0x589965cc75374cc3ull;

inline std::uint64_t signatureOfText(const char16_t* units, qsizetype size, std::uint64_t seed) {
  const char* p = reinterpret_cast<const char*>(units);
  std::size_t bytes = std::size_t(size) * sizeof(char16_t);
  std::uint64_t h = signatureMix(seed ^ kSignatureP0, bytes ^ kSignatureP1);
  if (bytes >= 64) {
    // Four independent chains, so that long rows wait on no single multiply.
    std::uint64_t h1 = h ^ kSignatureP2, h2 = h ^ kSignatureP3, h3 = h ^ kSignatureP0;
    for (; bytes >= 64; bytes -= 64, p += 64) {
      h = signatureMix(signatureRead(p) ^ kSignatureP1, signatureRead(p + 8) ^ h);
      h1 = signatureMix(signatureRead(p + 16) ^ kSignatureP2, signatureRead(p + 24) ^ h1);
      h2 = signatureMix(signatureRead(p + 32) ^ kSignatureP3, signatureRead(p + 40) ^ h2);
      h3 = signatureMix(signatureRead(p + 48) ^ kSignatureP0, signatureRead(p + 56) ^ h3);
    }
    h = signatureMix(h ^ h1, h2 ^ h3);
  }
  for (; bytes >= 16; bytes -= 16, p += 16) h = signatureMix(signatureRead(p) ^ kSignatureP1, signatureRead(p + 8) ^ h);
  std::uint64_t a = 0, b = 0;
  if (bytes > 8) {
    a = signatureRead(p);
    std::memcpy(&b, p + 8, bytes - 8);
  } else if (bytes > 0) {
    std::memcpy(&a, p, bytes);
  }
  return signatureMix(a ^ kSignatureP2, b ^ h);
}

// The runs' part of the signature: segment k goes round chain k & 3, so that each
// chain waits on a quarter of the multiplies. Offset and length make one word, both
// colours another; the flags and underline bits go to the top bytes of the first,
// and an underline colour, which is rare, costs one more step.
[[gnu::always_inline]] inline std::uint64_t signatureRunStep(const AnsiSegment& s, std::uint64_t h) {
  const std::uint64_t place = std::uint64_t(std::uint32_t(s.offset)) | std::uint64_t(std::uint32_t(s.length)) << 32;
  const std::uint64_t colours = std::uint64_t(s.style.foregroundArgb) | std::uint64_t(s.style.backgroundArgb) << 32;
  h = signatureMix(place ^ (std::uint64_t(s.style.flags) << 56) ^ (std::uint64_t(s.style.underlineBits) << 48) ^
                       kSignatureP3,
                   colours ^ h);
  if (s.style.underlineBits & AnsiStyle::kHasUnderlineColour) [[unlikely]] {
    h = signatureMix(std::uint64_t(s.style.underlineArgb) ^ kSignatureP1, h ^ kSignatureP2);
  }
  return h;
}
// Also sums the runs' lengths into `covered`.
[[gnu::always_inline]] inline std::uint64_t signatureOfRuns(const AnsiSegment* segments, qsizetype count,
                                                             qsizetype& covered) {
  std::uint64_t h0 = signatureMix(std::uint64_t(count) ^ kSignatureP0, kSignatureP2), h1 = kSignatureP1,
                h2 = kSignatureP2, h3 = kSignatureP3;
  qsizetype i = 0;
  for (; i + 4 <= count; i += 4) {
    h0 = signatureRunStep(segments[i], h0);
    h1 = signatureRunStep(segments[i + 1], h1);
    h2 = signatureRunStep(segments[i + 2], h2);
    h3 = signatureRunStep(segments[i + 3], h3);
    covered += qsizetype(segments[i].length) + segments[i + 1].length + segments[i + 2].length + segments[i + 3].length;
  }
  for (qsizetype k = i; k < count; ++k) covered += segments[k].length;
  if (i < count) h0 = signatureRunStep(segments[i], h0);
  if (i + 1 < count) h1 = signatureRunStep(segments[i + 1], h1);
  if (i + 2 < count) h2 = signatureRunStep(segments[i + 2], h2);
  return signatureMix(h0 ^ h2, h1 ^ h3 ^ kSignatureP3);
}

// Buffers one parse reuses for all its rows, so that a row costs only the
// allocation of its own text and segments.
struct RowScratch {
  std::unique_ptr<char16_t[]> text;
  qsizetype capacity = 0;
  // Used as a buffer: a row's segments are the first ones, however many its
  // parser counts; the size only grows.
  std::vector<AnsiSegment> segments;
  SgrParts sgr;

  // Room for `need` segments.
  AnsiSegment* segmentRoom(qsizetype need) {
    if (need > qsizetype(segments.size())) segments.resize(std::max<std::size_t>(std::size_t(need), 2 * segments.size()));
    return segments.data();
  }

  // Room for `need` units (what was there is not kept).
  char16_t* reserve(qsizetype need) {
    if (need > capacity) {
      const qsizetype grown = std::max(need, 2 * capacity);
      text = std::make_unique_for_overwrite<char16_t[]>(std::size_t(grown));
      capacity = grown;
    }
    return text.get();
  }
};

// The second stage: CSI sequences over the text that the OSC stage lets through.
// Every unit is written to the row buffer at once; a completed sequence is cut off
// again (an SGR one applied first), which keeps failed attempts as plain text
// without a side buffer. The buffer is as long as the row, which the output never
// exceeds.
struct CsiStage {
  enum State : std::uint8_t { ground, escape, parameters, intermediates };

  const AnsiParser& parser;
  char16_t* buf;
  RowScratch& scratch;
  AnsiStyle style;
  qsizetype len = 0;
  qsizetype segmentStart = 0;
  qsizetype segmentCount = 0;
  State state = ground;
  qsizetype attemptStart = 0;

  void feed(char16_t c) {
    switch (state) {
      case ground:
        if (c == kEsc) begin();
        else buf[len++] = c;
        return;
      case escape:
        if (c == u'[') {
          buf[len++] = c;
          state = parameters;
        } else {
          abandon(c);
        }
        return;
      case parameters:
      case intermediates:
        if (isCsiParameter(c) && state == parameters) {
          buf[len++] = c;
        } else if (isCsiIntermediate(c)) {
          buf[len++] = c;
          state = intermediates;
        } else if (isCsiFinal(c)) {
          finish(c);
        } else {
          abandon(c);
        }
        return;
    }
  }

  void begin() {
    attemptStart = len;
    buf[len++] = kEsc;
    state = escape;
  }

  // The attempt ends without a sequence: its units stay text, and an ESC starts the
  // next attempt.
  void abandon(char16_t c) {
    if (c == kEsc) {
      begin();
      return;
    }
    buf[len++] = c;
    state = ground;
  }

  // The sequence in buf from attemptStart ends with `final`.
  void finish(char16_t final) {
    const char16_t* const params = buf + attemptStart + 2;
    const char16_t* const paramsEnd = buf + len;
    len = attemptStart;
    state = ground;
    if (final == u'm' && readSgrParts(params, paramsEnd, scratch.sgr) == paramsEnd) applySgr();
  }

  // The SGR sequence just read (its parts in scratch.sgr) ends the segment.
  void applySgr() {
    closeSegment();
    applySgrParts(parser, scratch.sgr, style);
  }

  // The segment that closeSegment would add, written but not counted yet.
  void stageSegment() {
    scratch.segments[std::size_t(segmentCount)] = AnsiSegment{int(segmentStart), int(len - segmentStart), style};
  }
  void commitStagedSegment() {
    segmentCount += len > segmentStart;
    segmentStart = len;
  }

  // The row's segments have room (see styledRow).
  void closeSegment() {
    if (len > segmentStart) {
      scratch.segments[std::size_t(segmentCount)] = AnsiSegment{int(segmentStart), int(len - segmentStart), style};
      ++segmentCount;
    }
    segmentStart = len;
  }
};

// Printable runs up to this long are copied as one block.
constexpr qsizetype kShortRun = 16;

// Both stages over units[0, n) of one row (from its first ESC), where the OSC stage
// starts in its ground state. `csi.buf` has room for the rest of the row.
void parseRowRest(CsiStage& csi, const char16_t* units, qsizetype n) {
  // The first stage drops OSC sequences: "ESC ]", no BEL or ESC, then BEL or "ESC \".
  enum OscState : std::uint8_t { ground, escape, body, bodyEscape } osc = ground;
  qsizetype oscStart = 0;
  auto passThrough = [&](qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k) csi.feed(units[k]);
  };

  qsizetype i = 0;
  while (i < n) {
    const char16_t c = units[i];
    switch (osc) {
      case ground:
        if (csi.state != CsiStage::ground) {
          if (c == kEsc) {
            oscStart = i;
            osc = escape;
          } else {
            csi.feed(c);
          }
          ++i;
        } else {
          // Text runs and whole CSI sequences, one after the other, read where they
          // stand; any other escape leaves this loop for the unit by unit stages.
          qsizetype at = i;
          for (;;) {
            if (units[at] != kEsc) {
              // Printable run up to the next ESC. Between styles it is mostly a few
              // units: a block of kShortRun is copied whatever its length (the buffer
              // has room past the row), which costs no branch on it.
              const qsizetype j = findUnit(units + at + 1, units + n, kEsc) - units;
              char16_t* const out = csi.buf + csi.len;
              if (j - at <= kShortRun && n - at >= kShortRun) {
                std::memcpy(out, units + at, kShortRun * sizeof(char16_t));
              } else {
                std::memcpy(out, units + at, std::size_t(j - at) * sizeof(char16_t));
              }
              csi.len += j - at;
              at = j;
              if (at == n) break;
            }
            // A CSI sequence holds no ESC, so no OSC can start inside it. SGR
            // parameters are read on the way.
            if (at + 1 < n && units[at + 1] == u'[') {
              // The run so far goes into the next segment slot in the style before the
              // sequence; it counts only if the sequence applies.
              csi.stageSegment();
              if (const char16_t* after = applyPlainSgr(csi.parser, units + at + 2, units + n, csi.style)) {
                csi.commitStagedSegment();
                at = after - units;
                if (at == n) break;
                continue;
              }
              const qsizetype sgrEnd = readSgrParts(units + at + 2, units + n, csi.scratch.sgr) - units;
              qsizetype j = sgrEnd;
              while (j < n && isCsiParameter(units[j])) ++j;
              while (j < n && isCsiIntermediate(units[j])) ++j;
              if (j < n && isCsiFinal(units[j])) {
                if (units[j] == u'm' && sgrEnd == j) csi.applySgr();
                at = j + 1;
                if (at == n) break;
                continue;
              }
            }
            oscStart = at;
            osc = escape;
            ++at;
            break;
          }
          i = at;
        }
        break;
      case escape:
        if (c == u']') {
          osc = body;
          ++i;
        } else {
          csi.feed(kEsc);
          osc = ground;  // this unit is read again in the ground state
        }
        break;
      case body:
        if (c == kBel) {
          osc = ground;
        } else if (c == kEsc) {
          osc = bodyEscape;
        }
        ++i;
        break;
      case bodyEscape:
        if (c == u'\\') {
          osc = ground;
          ++i;
        } else {
          // No terminator: the attempt is text, and its ESC may start the next one.
          passThrough(oscStart, i - 1);
          oscStart = i - 1;
          osc = escape;
        }
        break;
    }
  }
  if (osc != ground) passThrough(oscStart, n);
}

// A row without ESC: its own text, in the carried style.
inline ParsedLine plainRow(int index, const char16_t* from, const char16_t* to, const AnsiStyle& style,
                           ParsedRowPool* pool = nullptr) {
  const AnsiSegment one{0, int(to - from), style};
  return ParsedLineParts::make(index, from, to - from, &one, to > from ? 1 : 0, style, pool);
}

// The row [from, to) whose first ESC is at `esc`.
ParsedLine styledRow(const AnsiParser& parser, int index, const char16_t* from, const char16_t* esc,
                     const char16_t* to, AnsiStyle& style, RowScratch& scratch, ParsedRowPool* pool = nullptr) {
  const qsizetype before = esc - from;
  char16_t* const buf = scratch.reserve(to - from + kShortRun);
  std::memcpy(buf, from, std::size_t(before) * sizeof(char16_t));
  // A segment ends only where an SGR sequence (3 units or more) applies, and at the
  // row's end.
  scratch.segmentRoom((to - esc) / 3 + 1);
  CsiStage csi{parser, buf, scratch, style, before};
  parseRowRest(csi, esc, to - esc);
  csi.closeSegment();
  style = csi.style;
  return ParsedLineParts::make(index, buf, csi.len, scratch.segments.data(), csi.segmentCount, style, pool);
}

// The buffers stay with the thread from one parse to the next, unless a very long
// row made them large: a parse then allocates only what its rows keep, and frees
// nothing, which keeps the allocator from giving memory back and faulting it in
// again between screens.
struct ThreadScratch {
  static constexpr qsizetype kKeptUnits = 1 << 16;
  RowScratch& scratch;
  ThreadScratch() : scratch(threadRowScratch()) {}
  ~ThreadScratch() {
    if (scratch.capacity > kKeptUnits) scratch = RowScratch();
  }
  // Not inlined: in a shared library every use of a thread-local variable is a
  // call, and a caller then holds a plain reference.
  [[gnu::noinline]] static RowScratch& threadRowScratch() {
    thread_local RowScratch kept;
    return kept;
  }
};

}  // namespace
}  // namespace ansi_parser_impl

AnsiStyle AnsiStyle::withForeground(std::optional<std::uint32_t> argb) const {
  AnsiStyle s = *this;
  s.foregroundArgb = argb.value_or(0);
  s.flags = argb ? (s.flags | kHasForeground) : (s.flags & ~kHasForeground);
  return s;
}

AnsiStyle AnsiStyle::withBackground(std::optional<std::uint32_t> argb) const {
  AnsiStyle s = *this;
  s.backgroundArgb = argb.value_or(0);
  s.flags = argb ? (s.flags | kHasBackground) : (s.flags & ~kHasBackground);
  return s;
}

AnsiStyle AnsiStyle::withUnderlineColour(std::optional<std::uint32_t> argb) const {
  AnsiStyle s = *this;
  s.underlineArgb = argb.value_or(0);
  s.underlineBits = argb ? (s.underlineBits | kHasUnderlineColour) : (s.underlineBits & ~kHasUnderlineColour);
  return s;
}

AnsiStyle AnsiStyle::withFlag(Flag flag, bool on) const {
  AnsiStyle s = *this;
  s.flags = on ? (s.flags | flag) : (s.flags & ~flag);
  if (flag == kUnderline && !on) s.underlineBits &= ~kUnderlineShapeMask;
  return s;
}

AnsiStyle AnsiStyle::withUnderline(TerminalUnderline shape) const {
  AnsiStyle s = withFlag(kUnderline, false);
  if (shape == TerminalUnderline::none) return s;
  s.flags |= kUnderline;
  s.underlineBits |= std::uint8_t(std::uint8_t(shape) - 1);
  return s;
}

ParsedLine::ParsedLine(int index, QString plainText, AnsiSegments segments, AnsiStyle endStyle)
    : index_(index), segmentCount_(int(segments.size())), endStyle_(endStyle) {
  if (segments.isEmpty()) {
    text_ = std::move(plainText);
  } else {
    text_ = ParsedLineParts::textWithSegments(reinterpret_cast<const char16_t*>(plainText.constData()),
                                              plainText.size(), segments.constData(), segments.size(), segments_);
  }
  renderSignature_ = computeRenderSignature(text_, this->segments());
}

ParsedLine ParsedLineParts::make(int index, const char16_t* text, qsizetype length, const AnsiSegment* segments,
                                 qsizetype count, AnsiStyle endStyle, ParsedRowPool* pool) {
  using namespace ansi_parser_impl;
  ParsedLine line(nullptr);
  line.index_ = index;
  line.segmentCount_ = int(count);
  line.endStyle_ = endStyle;
  if (length > 0) line.text_ = textWithSegments(text, length, segments, count, line.segments_, pool);
  // Hashed from the buffers the walk just wrote, which are still in the first-level cache.
  qsizetype covered = 0;
  line.renderSignature_ = std::size_t(signatureOfText(text, length, signatureOfRuns(segments, count, covered)));
  return line;
}

ParsedLine ParsedLine::fromRuns(int index, const QList<QPair<QString, AnsiStyle>>& runs, AnsiStyle endStyle) {
  QString text;
  QList<AnsiSegment> segments;
  segments.reserve(runs.size());
  for (const auto& [runText, style] : runs) {
    if (runText.isEmpty()) continue;
    segments.append(AnsiSegment{int(text.size()), int(runText.size()), style});
    text += runText;
  }
  return ParsedLine(index, std::move(text), std::move(segments), endStyle);
}

// The signature reads offset and length, and the two colours, as one word each.
static_assert(offsetof(AnsiSegment, offset) == 0 && offsetof(AnsiSegment, length) == 4 &&
              offsetof(AnsiSegment, style) == 8);

std::size_t ParsedLine::computeRenderSignature(QStringView text, AnsiSegments segments) {
  using namespace ansi_parser_impl;
  // The segments tile the text in order, so the text's hash and each run's length
  // and style tell the same as hashing every run's text, with one string pass.
  qsizetype covered = 0;
  const std::uint64_t runs = signatureOfRuns(segments.constData(), segments.size(), covered);
  return std::size_t(signatureOfText(text.utf16(), std::min(covered, text.size()), runs));
}

AnsiParser::AnsiParser(const QColor& defaultForeground, const QColor& defaultBackground)
    : foreground_(defaultForeground.rgba()), background_(defaultBackground.rgba()) {}

QColor AnsiParser::defaultBackground() const { return QColor::fromRgba(background_); }

std::uint32_t AnsiParser::color256(std::int64_t n) const {
  return ansi_parser_impl::colour256Of(*this, n);
}

AnsiStyle AnsiParser::applySgr(QStringView params, AnsiStyle style) const {
  using namespace ansi_parser_impl;
  const auto* units = reinterpret_cast<const char16_t*>(params.utf16());
  SgrParts parts;
  if (readSgrParts(units, units + params.size(), parts) != units + params.size()) return style;
  applySgrParts(*this, parts, style);
  return style;
}

ParsedLine AnsiParser::parseLineWithStyle(int index, QStringView row, AnsiStyle& style) const {
  using namespace ansi_parser_impl;
  const auto* units = reinterpret_cast<const char16_t*>(row.utf16());
  const char16_t* const end = units + row.size();
  const char16_t* const esc = findUnit(units, end, kEsc);
  if (esc == end) return plainRow(index, units, end, style);
  const ThreadScratch kept;
  return styledRow(*this, index, units, esc, end, style, kept.scratch);
}

void ParsedRowPool::recycle(QList<ParsedLine>&& rows) {
  // Rows that others still share keep their storage; so does a list shared whole.
  if (rows.isDetached()) {
    for (qsizetype r = 0; r < rows.size() && free_.size() < kMaxRows; ++r) {
      QString& text = ParsedLineParts::textOf(rows[r]);
      if (!text.isNull() && text.isDetached()) free_.push_back(std::move(text));
    }
  }
  rows = QList<ParsedLine>();
}

QList<ParsedLine> AnsiParser::parseLines(const QString& text, ParsedRowPool* pool) const {
  using namespace ansi_parser_impl;
  const auto* const units = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = units + text.size();
  const ThreadScratch kept;
  QList<ParsedLine> lines;
  AnsiStyle style;
  int index = 0;
  for (const char16_t* start = units;;) {
    // Most rows have no ESC: one scan finds that and where they end.
    const char16_t* const special = findEitherUnit(start, end, kEsc, u'\n');
    const char16_t* rowEnd = special;
    if (special == end || *special == u'\n') {
      lines.append(plainRow(index++, start, special, style, pool));
    } else {
      rowEnd = findUnit(special + 1, end, u'\n');
      lines.append(styledRow(*this, index++, start, special, rowEnd, style, kept.scratch, pool));
    }
    if (rowEnd == end) break;
    start = rowEnd + 1;
  }
  return lines;
}

Future<QList<ParsedLine>> AnsiParser::parseLinesAsync(const QString& text, const QColor& defaultForeground,
                                                      const QColor& defaultBackground) {
  struct Outcome {
    QList<ParsedLine> lines;
    std::exception_ptr error;
  };
  ParseLinesParams params{text, defaultForeground.rgba(), defaultBackground.rgba()};
  Completer<QList<ParsedLine>> completer;
  auto future = completer.future();
  QtConcurrent::run([params = std::move(params)] {
    Outcome out;
    try {
      out.lines = AnsiParser(params.defaultForeground, params.defaultBackground).parseLines(params.text);
    } catch (...) {
      out.error = std::current_exception();
    }
    return out;
  }).then(QCoreApplication::instance(), [completer](Outcome out) mutable {
    if (out.error) {
      completer.completeError(out.error);
    } else {
      completer.complete(std::move(out.lines));
    }
  });
  return future;
}

TerminalTextRun AnsiParser::segmentToTextSpan(QStringView text, const AnsiStyle& style, const QString& fontFamily,
                                              bool omitBackgrounds, double fontSize, double letterSpacing) const {
  std::uint32_t fg = style.foreground().value_or(foreground_);
  std::uint32_t bg = style.background().value_or(background_);
  if (style.inverse()) std::swap(fg, bg);
  QColor foreground = QColor::fromRgba(fg);
  if (style.dim()) foreground.setAlphaF(0.5f);
  QString shown = text.toString();
  if (style.inverse()) shown.replace(u' ', QChar(0x00A0));
  TerminalTextStyleOptions options;
  options.color = foreground;
  if (!omitBackgrounds && (style.inverse() || bg != background_)) options.backgroundColor = QColor::fromRgba(bg);
  options.fontWeight = style.bold() ? 700 : 400;
  options.italic = style.italic();
  if (style.underline()) {
    options.decoration |= unsigned(TerminalTextDecoration::underline);
    options.underlineShape = style.underlineShape();
    if (const auto colour = style.underlineColour()) options.underlineColor = QColor::fromRgba(*colour);
  }
  if (style.strikethrough()) options.decoration |= unsigned(TerminalTextDecoration::lineThrough);
  options.letterSpacing = letterSpacing;
  return TerminalTextRun{std::move(shown), TerminalFontStyles::getTextStyle(fontFamily, fontSize, options)};
}

TerminalTextSpan AnsiParser::toTextSpan(QStringView text, AnsiSegments segments,
                                        const QString& fontFamily, bool omitBackgrounds, double fontSize,
                                        double letterSpacing) const {
  TerminalTextSpan span;
  span.runs.reserve(segments.size());
  for (const auto& s : segments) {
    span.runs.append(segmentToTextSpan(text.sliced(s.offset, s.length), s.style, fontFamily, omitBackgrounds,
                                       fontSize, letterSpacing));
  }
  return span;
}

TerminalTextSpan AnsiParser::lineToTextSpan(const ParsedLine& line, const QString& fontFamily, bool omitBackgrounds,
                                            double fontSize, double letterSpacing) const {
  return toTextSpan(line.plainText(), line.segments(), fontFamily, omitBackgrounds, fontSize, letterSpacing);
}

}  // namespace wendrake
