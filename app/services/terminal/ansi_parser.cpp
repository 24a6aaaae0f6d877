#include "app/services/terminal/ansi_parser.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#define WENDRAKE_ANSI_WIDE_UNITS 1
// The loops are also built for processors with AVX2 and the bit instructions; only
// what wideUnitsAvailable checks: some processors (and virtual machines) offer AVX2
// without LZCNT, where an lzcnt would run as bsr and give other numbers.
#define WENDRAKE_ANSI_WIDE_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace wendrake {

// Builds rows whose text and segments share one allocation (see ParsedLine).
struct ParsedLineParts {
  static constexpr qsizetype kUnitsPerSegment = qsizetype(sizeof(AnsiSegment) / sizeof(char16_t));
  static_assert(sizeof(AnsiSegment) % sizeof(char16_t) == 0 && alignof(AnsiSegment) <= 2 * sizeof(char16_t));

  // The row's text, then its terminator, then (at an even unit, so 4-byte aligned)
  // its segments; `placed` is where they went.
  static QString textWithSegments(const char16_t* text, qsizetype length, const AnsiSegment* segments,
                                  qsizetype count, const AnsiSegment*& placed) {
    const qsizetype tail = (length + 2) & ~qsizetype(1);
    const qsizetype total = tail + count * kUnitsPerSegment;
    QString out(total, Qt::Uninitialized);
    out.resize(length);  // not shared, so it keeps its allocation
    if (out.capacity() < total) [[unlikely]] out.reserve(total);
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    if (length > 0) std::memcpy(base, text, std::size_t(length) * sizeof(char16_t));
    auto* const at = reinterpret_cast<AnsiSegment*>(base + tail);
    std::memcpy(static_cast<void*>(at), segments, std::size_t(count) * sizeof(AnsiSegment));
    placed = at;
    return out;
  }

  // A row of the parser: segments tile the text exactly.
  static ParsedLine make(int index, const char16_t* text, qsizetype length, const AnsiSegment* segments,
                         qsizetype count, AnsiStyle endStyle);
};

// Internal linkage: in the shared library these are called directly and inlined.
namespace ansi_parser_impl {
namespace {

constexpr char16_t kEsc = 0x1b;
constexpr char16_t kBel = 0x07;

// A whole SGR sequence reads its parts into a fixed array; a longer list is read
// again by the streaming reader, so any count works without memory per part.
constexpr int kSgrCapacity = 32;
// INT64_MAX / 10: a part at this value takes one more digit only up to 7.
constexpr std::uint64_t kSgrDigitLimit = std::uint64_t(INT64_MAX) / 10;
constexpr std::uint64_t kSgrLastDigit = std::uint64_t(INT64_MAX) % 10;

// One more decimal digit of a part; a part past INT64_MAX reads 0, as a failed
// toLongLong does in the regex algorithm.
inline void sgrAddDigit(std::uint64_t& value, bool& overflow, std::uint64_t digit) {
  if (value >= kSgrDigitLimit) [[unlikely]] {
    if (value > kSgrDigitLimit || digit > kSgrLastDigit) {
      overflow = true;
      return;
    }
  }
  value = value * 10 + digit;
}

// Copies `count` units; a short run moves as one 16-byte block, which is why the
// row buffer has kCopySlack units beyond the row. `available` is how many units
// may be read from `from`.
constexpr qsizetype kCopySlack = 8;
[[gnu::always_inline]] inline void copyUnits(char16_t* to, const char16_t* from, qsizetype count, qsizetype available) {
#if defined(__SSE2__)
  if (count <= 8 && available >= 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    return;
  }
#endif
  std::memcpy(to, from, std::size_t(count) * sizeof(char16_t));
}

// The parts of one SGR parameter string, read on demand so that any number of
// parts costs no memory. A part that is empty or too long for 64 bits reads 0.
class SgrStream {
 public:
  explicit SgrStream(QStringView params) : s_(params) {}
  bool hasNext() const { return !done_; }
  std::int64_t next() {
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos_ < s_.size() && s_[pos_] != u';') {
      sgrAddDigit(value, overflow, s_[pos_].unicode() - u'0');
      ++pos_;
    }
    if (pos_ < s_.size()) {
      ++pos_;  // the ";": another part follows, maybe empty
    } else {
      done_ = true;
    }
    return overflow ? 0 : static_cast<std::int64_t>(value);
  }
  // How many parts remain, up to `limit`.
  int remaining(int limit) const {
    if (done_) return 0;
    int n = 1;
    for (qsizetype i = pos_; i < s_.size() && n < limit; ++i) {
      if (s_[i] == u';') ++n;
    }
    return n;
  }

 private:
  QStringView s_;
  qsizetype pos_ = 0;
  bool done_ = false;
};

// The parts of a sequence read at once; `count` may pass the capacity, and then
// only the streaming reader can apply them.
struct SgrArray {
  std::int64_t values[kSgrCapacity];
  int count = 0;

  void push(std::int64_t v) {
    if (count < kSgrCapacity) values[count] = v;
    ++count;
  }
  bool fits() const { return count <= kSgrCapacity; }
};

// A reader over the parts of an SgrArray that fits; cheap to copy for a look ahead.
struct SgrCursor {
  const std::int64_t* values;
  int count;
  int pos = 0;

  bool hasNext() const { return pos < count; }
  std::int64_t next() { return values[pos++]; }
  int remaining(int limit) const { return std::min(count - pos, limit); }
};

// Reads "digits;digits..." from `j`; returns where the run of digits and ";" ends.
inline qsizetype readSgrArray(const char16_t* units, qsizetype j, qsizetype n, SgrArray& out) {
  const qsizetype start = j;
  std::uint64_t value = 0;
  bool overflow = false;
  for (; j < n; ++j) {
    const std::uint32_t digit = std::uint32_t(units[j]) - u'0';
    if (digit <= 9) {
      sgrAddDigit(value, overflow, digit);
    } else if (units[j] == u';') {
      out.push(overflow ? 0 : std::int64_t(value));
      value = 0;
      overflow = false;
    } else {
      break;
    }
  }
  if (j > start) out.push(overflow ? 0 : std::int64_t(value));
  return j;
}

inline void setForeground(AnsiStyle& s, std::uint32_t argb) {
  s.foregroundArgb = argb;
  s.flags |= AnsiStyle::kHasForeground;
}
inline void setBackground(AnsiStyle& s, std::uint32_t argb) {
  s.backgroundArgb = argb;
  s.flags |= AnsiStyle::kHasBackground;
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

inline std::uint32_t clampedComponent(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255)); }

// What each code below 108 does to a style, as masks: flags, foreground and
// background become (old & keep) | set. 38 and 48 (left as they are here) read a
// colour from the parts after them instead.
struct SgrAction {
  std::uint32_t keepForeground = ~0u;
  std::uint32_t setForeground = 0;
  std::uint32_t keepBackground = ~0u;
  std::uint32_t setBackground = 0;
  std::uint8_t keepFlags = 0xFF;
  std::uint8_t setFlags = 0;
};

struct SgrActionTable {
  // Codes from kNoOp up change nothing; at[kNoOp] is such an entry, so a clamped
  // code needs no branch.
  static constexpr std::uint32_t kNoOp = 108;
  static constexpr int kSize = kNoOp + 1;
  SgrAction at[kSize];

  constexpr SgrActionTable() : at() {
    at[0] = SgrAction{0, 0, 0, 0, 0, 0};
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
    at[39].keepForeground = 0;
    at[49].keepBackground = 0;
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

// The SGR walk over parts from either reader.
template <class Codes>
[[gnu::always_inline]] inline AnsiStyle applySgrCodes(const AnsiParser& parser, Codes codes, AnsiStyle style) {
  while (codes.hasNext()) {
    const std::int64_t code = codes.next();
    if (std::uint64_t(code) >= std::uint64_t(SgrActionTable::kSize)) continue;
    const SgrAction& action = kSgrActions.at[code];
    // Tested on the code itself, so that a wrong guess waits for no table load.
    if (code != 38 && code != 48) {
      style.flags = std::uint8_t((style.flags & action.keepFlags) | action.setFlags);
      style.foregroundArgb = (style.foregroundArgb & action.keepForeground) | action.setForeground;
      style.backgroundArgb = (style.backgroundArgb & action.keepBackground) | action.setBackground;
      continue;
    }
    // A colour takes the next two or four parts only when they are all there;
    // otherwise the walk goes on with the part after 38 or 48.
    const int left = codes.remaining(4);
    if (left < 2) continue;
    Codes look = codes;
    const std::int64_t mode = look.next();
    std::uint32_t colour;
    if (mode == 5) {
      const std::int64_t n = look.next();
      colour = n >= 0 && n <= 255 ? kColour256.argb[n] : parser.defaultForegroundArgb();
    } else if (mode == 2 && left >= 4) {
      const auto r = clampedComponent(look.next());
      const auto g = clampedComponent(look.next());
      const auto b = clampedComponent(look.next());
      colour = 0xFF000000u | (r << 16) | (g << 8) | b;
    } else {
      continue;
    }
    codes = look;
    if (code == 38) setForeground(style, colour);
    else setBackground(style, colour);
  }
  return style;
}

#if defined(__SSE2__)
// Eight units as bytes (units above 255 saturate to 255: neither a digit nor ";").
[[gnu::always_inline]] inline __m128i sgrUnitsAsBytes(const char16_t* p) {
  return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
}
#endif

#if defined(__SSE2__)
// What one SGR parameter text does to any style: every code acts on the style's
// fields by masks, and so does a sequence of them, so the whole text is
// (style & keep) | set, field by field. As vectors: foreground, background,
// flags, 0.
struct SgrTransform {
  __m128i keep;
  __m128i set;
};


[[gnu::always_inline]] inline __m128i styleVector(const AnsiStyle& s) {
  return _mm_setr_epi32(int(s.foregroundArgb), int(s.backgroundArgb), int(s.flags), 0);
}
[[gnu::always_inline]] inline AnsiStyle styleOfVector(__m128i v) {
  AnsiStyle s;
  s.foregroundArgb = std::uint32_t(_mm_cvtsi128_si32(v));
  s.backgroundArgb = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
  s.flags = std::uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  return s;
}

// The SGR codes' actions as vectors of the transform's lanes; 38 and 48 also
// name the lane their colour goes to and the flag it sets.
struct SgrVectorActions {
  alignas(16) std::uint32_t keep[SgrActionTable::kSize][4];
  alignas(16) std::uint32_t set[SgrActionTable::kSize][4];
  alignas(16) std::uint32_t colourLanes[SgrActionTable::kSize][4];
  alignas(16) std::uint32_t colourFlags[SgrActionTable::kSize][4];
  std::uint8_t colourCode[SgrActionTable::kSize];
  constexpr SgrVectorActions() : keep(), set(), colourLanes(), colourFlags(), colourCode() {
    for (int c = 0; c < SgrActionTable::kSize; ++c) {
      const SgrAction& a = kSgrActions.at[c];
      keep[c][0] = a.keepForeground;
      keep[c][1] = a.keepBackground;
      keep[c][2] = a.keepFlags;
      set[c][0] = a.setForeground;
      set[c][1] = a.setBackground;
      set[c][2] = a.setFlags;
    }
    colourLanes[38][0] = colourLanes[48][1] = ~0u;
    colourFlags[38][2] = AnsiStyle::kHasForeground;
    colourFlags[48][2] = AnsiStyle::kHasBackground;
    colourCode[38] = colourCode[48] = 0xFF;
  }
};
constexpr SgrVectorActions kSgrVectorActions;

// After 38 or 48, by the next part (up to 7) and how many parts follow (up to 4):
// how many parts the colour takes ("5;n" two, "2;r;g;b" four, else none), and
// whether it is a direct one.
struct SgrColourStep {
  std::uint8_t advance = 0;
  std::uint8_t direct = 0;
};
struct SgrColourStepTable {
  SgrColourStep at[8][5];
  constexpr SgrColourStepTable() : at() {
    for (int left = 2; left <= 4; ++left) at[5][left] = SgrColourStep{2, 0};
    at[2][4] = SgrColourStep{4, 1};
  }
};
constexpr SgrColourStepTable kSgrColourSteps;

// For parameter bytes whose parts have at most 3 digits: each unit's value so far
// in its part, from two units back (a non-digit is 0), shifted by one unit, so
// that a part ending at stop `e` reads soFar[e] and an empty first part the
// leading 0; soFar[17] is 0. Ten times a digit comes from 16-bit shifts, which
// carry nothing across bytes below 32.
[[gnu::always_inline]] inline void sgrPartValues(__m128i offsets, __m128i isDigit, std::uint16_t (&soFar)[18]) {
  const __m128i digit = _mm_and_si128(offsets, isDigit);
  const __m128i before = _mm_slli_si128(digit, 1);
  const __m128i tens = _mm_add_epi8(_mm_slli_epi16(before, 3), _mm_slli_epi16(before, 1));
  const __m128i ones = _mm_and_si128(isDigit, _mm_add_epi8(digit, tens));
  const __m128i hundreds = _mm_and_si128(_mm_and_si128(isDigit, _mm_slli_si128(isDigit, 1)), _mm_slli_si128(digit, 2));
  const __m128i zero = _mm_setzero_si128(), hundred = _mm_set1_epi16(100);
  soFar[0] = 0;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(soFar + 1),
                   _mm_add_epi16(_mm_unpacklo_epi8(ones, zero),
                                 _mm_mullo_epi16(_mm_unpacklo_epi8(hundreds, zero), hundred)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(soFar + 9),
                   _mm_add_epi16(_mm_unpackhi_epi8(ones, zero),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(hundreds, zero), hundred)));
  soFar[17] = 0;
}

// The transform of parameters units[from, to), at most 16 units of digits and
// ";", with 16 units readable from `from`. Every part is read as at most 999: a
// larger one acts the same everywhere (no code, no colour mode, past the palette,
// a full component), and 16 digits never reach the 64-bit limit. Choices are
// written as masks, as sequence kinds come in random order; the compiler would
// turn them into branches that mispredict.
inline SgrTransform sgrTransformOf(const AnsiParser& parser, const char16_t* units, qsizetype from, qsizetype to) {
  if (to == from) return SgrTransform{_mm_setzero_si128(), _mm_setzero_si128()};
  constexpr int kMostParts = 17;
  // Every index up to the last part is written below, then the four after it.
  std::uint32_t values[kMostParts + 4];
  int parts = 0;
  const int length = int(to - from);
  const std::uint32_t inText = (1u << length) - 1;
  const __m128i bytes = sgrUnitsAsBytes(units + from);
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
  const std::uint32_t digits = unsigned(_mm_movemask_epi8(isDigit)) & inText;
  if ((digits & (digits >> 1) & (digits >> 2) & (digits >> 3)) == 0) {
    alignas(16) std::uint16_t soFar[18];
    sgrPartValues(offsets, isDigit, soFar);
    const std::uint32_t semicolons = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';')))) & inText;
    std::uint32_t stops = semicolons | (1u << length);
    parts = __builtin_popcount(stops);
    // Five parts read without a loop (a 24-bit colour has five); past the last
    // stop the reads land on the 0 at 17.
    for (int k = 0; k < 5; ++k) {
      values[k] = soFar[__builtin_ctz(stops | (1u << 17))];
      stops &= stops - 1;
    }
    for (int k = 5; k < parts; ++k) {
      values[k] = soFar[__builtin_ctz(stops)];
      stops &= stops - 1;
    }
  } else {
    std::uint32_t value = 0;
    for (qsizetype j = from; j < to; ++j) {
      const std::uint32_t c = units[j];
      const std::uint32_t semicolon = c == u';';
      const std::uint32_t next = std::min<std::uint32_t>(value * 10 + (c - u'0'), 999);
      values[parts] = value;
      parts += int(semicolon);
      value = next & (semicolon - 1);
    }
    values[parts++] = value;
  }
  values[parts] = values[parts + 1] = values[parts + 2] = values[parts + 3] = 0;

  const std::uint32_t defaultForeground = parser.defaultForegroundArgb();
  auto component = [](std::uint32_t v) { return v < 255 ? v : 255u; };
  auto lanes = [](const std::uint32_t (&v)[4]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
  __m128i keep = _mm_set1_epi32(-1), set = _mm_setzero_si128();
  int i = 0;
  do {
    const std::uint32_t code = std::min<std::uint32_t>(values[i], SgrActionTable::kNoOp);
    const __m128i actionKeep = lanes(kSgrVectorActions.keep[code]);
    keep = _mm_and_si128(keep, actionKeep);
    set = _mm_or_si128(_mm_and_si128(set, actionKeep), lanes(kSgrVectorActions.set[code]));
    // 38 and 48 take "5;n" or "2;r;g;b" when all of those parts are there.
    const std::uint32_t mode = values[i + 1], n = values[i + 2];
    const unsigned left = unsigned(parts - 1 - i);
    const SgrColourStep step = kSgrColourSteps.at[mode < 7 ? mode : 7][left < 4 ? left : 4];
    const std::uint32_t advance = step.advance & kSgrVectorActions.colourCode[code];
    const std::uint32_t outside = 0u - std::uint32_t(n > 255);
    const std::uint32_t indexed = kColour256.argb[n & 255];
    const std::uint32_t fromIndex = indexed ^ ((indexed ^ defaultForeground) & outside);
    const std::uint32_t fromParts =
        0xFF000000u | (component(n) << 16) | (component(values[i + 3]) << 8) | component(values[i + 4]);
    const std::uint32_t colour = fromIndex ^ ((fromIndex ^ fromParts) & (0u - std::uint32_t(step.direct)));
    const __m128i takes = _mm_set1_epi32(-int(advance != 0));
    const __m128i to = _mm_and_si128(takes, lanes(kSgrVectorActions.colourLanes[code]));
    keep = _mm_andnot_si128(to, keep);
    set = _mm_or_si128(_mm_andnot_si128(to, set), _mm_and_si128(to, _mm_set1_epi32(int(colour))));
    set = _mm_or_si128(set, _mm_and_si128(takes, lanes(kSgrVectorActions.colourFlags[code])));
    i += int(1 + advance);
  } while (i < parts);
  return SgrTransform{keep, set};
}

// Transforms of the parameter texts seen lately, by the texts' units as bytes
// (up to 16, zero after the text: a parameter unit is never 0). A styled screen
// repeats a few hundred texts, so most sequences are one lookup, with no branch on
// what kind of sequence it is. A text has two places, the two ways of its bucket
// (one cache line), both compared at once. A text that keeps coming back is not
// pushed out by one-off ones: each hit earns its way a life, each miss on its
// bucket takes one, and only a way without lives is replaced. Zeroed ways are
// right as they stand: the empty text resets the style. Kept per thread, for one
// default foreground.
struct SgrCache {
  static constexpr int kBits = 11;  // buckets
  static constexpr char kMostLives = 4;
  // A transform in 16 bytes: what it sets (foreground, background, flags) in the
  // first three lanes, and in the last one what it keeps as one byte per field
  // (0 or 0xFF for the colours, the flag mask), then the way's lives.
  struct Way {
    __m128i key;
    __m128i packed;
  };
  struct alignas(64) Bucket {
    Way ways[2];
  };
  static_assert(sizeof(Bucket) == 64);
  static constexpr int kLivesByte = 15;
  std::unique_ptr<Bucket[]> buckets;
  std::uint32_t defaultForeground = 0;

  // Not inlined, so that callers hold a plain pointer: in a shared library every
  // use of a thread-local variable is a call.
  [[gnu::noinline]] static SgrCache& forParser(const AnsiParser& parser) {
    thread_local SgrCache cache;
    if (!cache.buckets || cache.defaultForeground != parser.defaultForegroundArgb()) {
      cache.buckets = std::make_unique<Bucket[]>(std::size_t(1) << kBits);  // zeroed
      cache.defaultForeground = parser.defaultForegroundArgb();
    }
    return cache;
  }

  static __m128i pack(const SgrTransform& t) {
    // The keep lanes' low bytes (each lane is all ones, all zeros, or the flag
    // mask) go to the last lane; the set lanes' last one is 0.
    alignas(16) std::uint32_t keep[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(keep), t.keep);
    const std::uint32_t kept = (keep[0] & 0xFF) | (keep[1] & 0xFF) << 8 | (keep[2] & 0xFF) << 16;
    return _mm_or_si128(t.set, _mm_setr_epi32(0, 0, 0, int(kept)));
  }
  // The transform's (style & keep) | set. The keep bytes widen to whole lanes: the
  // flags lane then keeps more than its low byte, but a style vector is zero
  // there. The last lane of a style vector takes what the last lanes give: no
  // reader looks at it.
  [[gnu::always_inline]] static __m128i apply(__m128i style, __m128i packed) {
    __m128i keep = _mm_srli_si128(packed, 12);
    keep = _mm_unpacklo_epi8(keep, keep);
    keep = _mm_unpacklo_epi16(keep, keep);
    return _mm_or_si128(_mm_and_si128(style, keep), packed);
  }
  static std::uint8_t lives(const Way& way) { return reinterpret_cast<const std::uint8_t*>(&way.packed)[kLivesByte]; }

  // Lives change as whole 16-byte stores: a later load of the way then reads them
  // straight from the store, where a one-byte store would make it wait.
  static __m128i oneLife() { return _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1); }

  // Neither way holds the text: the way with fewer lives loses one, or takes the
  // text when it has none left. Either way the text's transform is returned.
  [[gnu::noinline]] static __m128i miss(Bucket& bucket, __m128i key, const AnsiParser& parser,
                                        const char16_t* units, qsizetype from, qsizetype to) {
    Way& weaker = lives(bucket.ways[1]) < lives(bucket.ways[0]) ? bucket.ways[1] : bucket.ways[0];
    const __m128i packed = pack(sgrTransformOf(parser, units, from, to));
    if (lives(weaker) == 0) {
      weaker.key = key;
      weaker.packed = _mm_or_si128(packed, oneLife());
    } else {
      weaker.packed = _mm_sub_epi8(weaker.packed, oneLife());
    }
    return packed;
  }

  // The packed transform of the text `key`, units[from, to).
  [[gnu::always_inline]] static __m128i find(Bucket* buckets, __m128i key, const AnsiParser& parser,
                                             const char16_t* units, qsizetype from, qsizetype to) {
    const auto low = std::uint64_t(_mm_cvtsi128_si64(key));
    const auto high = std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
    // A 64 x 64 -> 128-bit multiply, folded: spreads the few texts of a screen,
    // which differ in a byte or two, more evenly than a 64-bit product does.
    const unsigned __int128 product =
        static_cast<unsigned __int128>(low ^ ((high << 29) | (high >> 35)) ^ 0xe7037ed1a0b428dbull) *
        0xa0761d6478bd642full;
    const std::uint64_t h = std::uint64_t(product) ^ std::uint64_t(product >> 64);
    Bucket& bucket = buckets[std::size_t(h >> (64 - kBits))];
    const bool first = _mm_movemask_epi8(_mm_cmpeq_epi8(bucket.ways[0].key, key)) == 0xFFFF;
    const bool second = _mm_movemask_epi8(_mm_cmpeq_epi8(bucket.ways[1].key, key)) == 0xFFFF;
    if (!(first | second)) [[unlikely]] return miss(bucket, key, parser, units, from, to);
    Way& way = bucket.ways[!first];
    const __m128i packed = way.packed;
    const __m128i mostLives = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, kMostLives);
    way.packed = _mm_min_epu8(_mm_adds_epu8(packed, oneLife()), mostLives);
    return packed;
  }
};

// Byte vectors the walk compares with.
struct SgrByteVectors {
  alignas(16) std::uint8_t zeroDigit[16];
  alignas(16) std::uint8_t nine[16];
  alignas(16) std::uint8_t semicolon[16];
  constexpr SgrByteVectors() : zeroDigit(), nine(), semicolon() {
    for (int k = 0; k < 16; ++k) {
      zeroDigit[k] = '0';
      nine[k] = 9;
      semicolon[k] = ';';
    }
  }
  static __m128i vector(const std::uint8_t (&bytes)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  }
};
constexpr SgrByteVectors kSgrBytes;

// Bytes below `n` kept, for n from 0 to 16.
struct SgrKeyMasks {
  alignas(16) std::uint8_t at[17][16];
  constexpr SgrKeyMasks() : at() {
    for (int n = 0; n <= 16; ++n) {
      for (int k = 0; k < 16; ++k) at[n][k] = k < n ? 0xFF : 0;
    }
  }
};
constexpr SgrKeyMasks kSgrKeyMasks;

// Enough zero blocks after a row's last that the walk may read a word ahead.
constexpr qsizetype kEscapePadBlocks = 12;

// The ESC and "\n" bits of 16 units (with kNewline; else no "\n" bits).
template <bool kNewline>
struct EscapeBits16 {
  static constexpr int kBlocks = 1;
  [[gnu::always_inline]] static void bits(const char16_t* units, std::uint32_t& escapes, std::uint32_t& newlines) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
  const __m128i escape = _mm_set1_epi16(kEsc);
  escapes = unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(first, escape), _mm_cmpeq_epi16(second, escape))));
  newlines = 0;
  if constexpr (kNewline) {
    const __m128i newline = _mm_set1_epi16(u'\n');
    newlines =
        unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(first, newline), _mm_cmpeq_epi16(second, newline))));
  }
  }
};

// The same for 32 units, as two halves.
template <bool kNewline>
struct EscapeBits32 {
  static constexpr int kBlocks = 2;
  [[gnu::always_inline]] static void bits(const char16_t* units, std::uint32_t& escapes, std::uint32_t& newlines) {
    std::uint32_t lowEscapes, lowNewlines, highEscapes, highNewlines;
    EscapeBits16<kNewline>::bits(units, lowEscapes, lowNewlines);
    EscapeBits16<kNewline>::bits(units + 16, highEscapes, highNewlines);
    escapes = lowEscapes | highEscapes << 16;
    newlines = lowNewlines | highNewlines << 16;
  }
};

// Bit masks of the ESCs of units from `base` up to the row's "\n" (with
// kSplitRows) or `end`, 16 units a block, with zero blocks after; returns how many
// units that is. Made before the walk, so that finding the next ESC never waits on
// reading the sequence before it. `Bits` reads kBlocks blocks at a time.
template <bool kSplitRows, class Bits>
[[gnu::always_inline]] inline qsizetype scanRowEscapesWith(const char16_t* base, const char16_t* end,
                                                           std::vector<std::uint16_t>& escapes) {
  constexpr int kBlocks = Bits::kBlocks;
  constexpr qsizetype kUnits = 16 * kBlocks;
  alignas(32) char16_t tail[kUnits];
  std::uint16_t* masks = escapes.data();
  // Blocks from here on need growing first: each step writes kBlocks, the last
  // one the padding too.
  qsizetype room = qsizetype(escapes.size()) - kBlocks - kEscapePadBlocks;
  for (qsizetype block = 0;; block += kBlocks) {
    if (block > room) [[unlikely]] {
      escapes.resize(std::max<std::size_t>(std::size_t(block + kBlocks + kEscapePadBlocks), 2 * escapes.size()));
      masks = escapes.data();
      room = qsizetype(escapes.size()) - kBlocks - kEscapePadBlocks;
    }
    const char16_t* units = base + 16 * block;
    const qsizetype available = end - units;
    if (available < kUnits) {
      // The row's last units, with zeros after them.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, units, std::size_t(available) * sizeof(char16_t));
      units = tail;
    }
    std::uint32_t found, newlines;
    Bits::bits(units, found, newlines);
    qsizetype rowLength = available <= kUnits ? 16 * block + available : -1;
    if constexpr (kSplitRows) {
      if (newlines != 0 && __builtin_ctz(newlines) < available) {
        const int at = __builtin_ctz(newlines);
        found &= (1u << at) - 1;
        rowLength = 16 * block + at;
      }
    }
    std::memcpy(masks + block, &found, kBlocks * sizeof(std::uint16_t));
    if (rowLength >= 0) {
      std::memset(masks + block + kBlocks, 0, kEscapePadBlocks * sizeof(std::uint16_t));
      return rowLength;
    }
  }
}

template <bool kSplitRows>
[[gnu::always_inline]] inline qsizetype scanRowEscapes(const char16_t* base, const char16_t* end,
                                                       std::vector<std::uint16_t>& escapes) {
  return scanRowEscapesWith<kSplitRows, EscapeBits32<kSplitRows>>(base, end, escapes);
}

// 64 bits of a mask from unit `at` on, `at` a multiple of 64.
[[gnu::always_inline]] inline std::uint64_t escapeWord(const std::uint16_t* mask, qsizetype at) {
  std::uint64_t w;
  std::memcpy(&w, mask + (at >> 4), sizeof w);
  return w;
}

#else
// Without vectors every styled row takes the general reader.
struct SgrCache {
  static SgrCache& forParser(const AnsiParser&) {
    thread_local SgrCache cache;
    return cache;
  }
};
#endif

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
// colours another; the flags go to the top byte of the first.
[[gnu::always_inline]] inline std::uint64_t signatureRunStep(const AnsiSegment& s, std::uint64_t h) {
  std::uint64_t place, colours;
  std::memcpy(&place, &s.offset, sizeof place);
  std::memcpy(&colours, &s.style.foregroundArgb, sizeof colours);
  return signatureMix(place ^ (std::uint64_t(s.style.flags) << 56) ^ kSignatureP3, colours ^ h);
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

// The first ESC, or with `kNewline` the first ESC or "\n", in [p, end); or `end`.
template <bool kNewline>
[[gnu::always_inline]] inline const char16_t* findSpecial(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  const __m128i escape = _mm_set1_epi16(kEsc);
  const __m128i newline = _mm_set1_epi16(u'\n');
  for (; end - p >= 8; p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi16(v, escape);
    if constexpr (kNewline) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, newline));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask) return p + (__builtin_ctz(mask) >> 1);
  }
#endif
  while (p < end && *p != kEsc && (!kNewline || *p != u'\n')) ++p;
  return p;
}

// Buffers one parse reuses for all its rows, so that a row costs only the
// allocations of its own text and segment list.
struct RowScratch {
  std::unique_ptr<char16_t[]> text;
  qsizetype capacity = 0;
  // Used as a buffer: a row's segments are the first ones, however many its
  // parser counts; the size only grows.
  std::vector<AnsiSegment> segments;
  std::vector<std::uint16_t> escapes;

  // Room for `need` segments.
  AnsiSegment* segmentRoom(qsizetype need) {
    if (need > qsizetype(segments.size())) segments.resize(std::max<std::size_t>(std::size_t(need), 2 * segments.size()));
    return segments.data();
  }

  // Room for `need` units, of which the first `keep` stay.
  char16_t* reserve(qsizetype need, qsizetype keep) {
    if (need > capacity) {
      const qsizetype grown = std::max(need, 2 * capacity);
      auto next = std::make_unique_for_overwrite<char16_t[]>(std::size_t(grown));
      if (keep > 0) std::memcpy(next.get(), text.get(), std::size_t(keep) * sizeof(char16_t));
      text = std::move(next);
      capacity = grown;
    }
    return text.get();
  }
};

// The second stage: SGR sequences over the text that the OSC stage lets through.
// Every unit is written to the row buffer at once; a completed "ESC[...m" is cut
// off again, which keeps failed attempts as plain text without a side buffer. The
// buffer is as long as the row, which the output never exceeds.
struct SgrStage {
  enum State : std::uint8_t { ground, escape, csi };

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
          state = csi;
        } else if (c == kEsc) {
          begin();
        } else {
          buf[len++] = c;
          state = ground;
        }
        return;
      case csi:
        if ((c >= u'0' && c <= u'9') || c == u';') {
          buf[len++] = c;
        } else if (c == u'm') {
          const AnsiStyle next = parser.applySgr(QStringView(buf + attemptStart + 2, len - attemptStart - 2), style);
          len = attemptStart;
          apply(next);
        } else if (c == kEsc) {
          begin();
        } else {
          buf[len++] = c;
          state = ground;
        }
        return;
    }
  }

  void begin() {
    attemptStart = len;
    buf[len++] = kEsc;
    state = escape;
  }

  void apply(const AnsiStyle& next) {
    closeSegment();
    style = next;
    state = ground;
  }

  void closeSegment() {
    if (len > segmentStart) {
      scratch.segmentRoom(segmentCount + 1)[segmentCount] = AnsiSegment{int(segmentStart), int(len - segmentStart), style};
      ++segmentCount;
    }
    segmentStart = len;
  }
};

// Both stages over units[0, n) of one row, from `i`, where the OSC stage starts in
// its ground state. `sgr.buf` has room for the rest of the row.
void parseRowRest(const AnsiParser& parser, SgrStage& sgr, const char16_t* units, qsizetype i, qsizetype n) {
  // The first stage drops OSC sequences: "ESC ]", no BEL or ESC, then BEL or "ESC ".
  enum OscState : std::uint8_t { ground, escape, body, bodyEscape } osc = ground;
  qsizetype oscStart = 0;
  auto passThrough = [&](qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k) sgr.feed(units[k]);
  };

  while (i < n) {
    const char16_t c = units[i];
    switch (osc) {
      case ground:
        if (sgr.state != SgrStage::ground) {
          if (c == kEsc) {
            oscStart = i;
            osc = escape;
          } else {
            sgr.feed(c);
          }
          ++i;
        } else if (c != kEsc) {
          // Printable run: everything up to the next ESC is copied at once.
          const qsizetype j = findSpecial<false>(units + i + 1, units + n) - units;
          std::memcpy(sgr.buf + sgr.len, units + i, std::size_t(j - i) * sizeof(char16_t));
          sgr.len += j - i;
          i = j;
        } else {
          // A whole "ESC[digits;m" in the source applies at once: it holds no ESC, so
          // no OSC can start inside it.
          if (i + 1 < n && units[i + 1] == u'[') {
            SgrArray codes;
            const qsizetype j = readSgrArray(units, i + 2, n, codes);
            if (j < n && units[j] == u'm') {
              sgr.apply(codes.count == 0  ? AnsiStyle()
                        : codes.fits() ? applySgrCodes(parser, SgrCursor{codes.values, codes.count}, sgr.style)
                                       : parser.applySgr(QStringView(units + i + 2, j - i - 2), sgr.style));
              i = j + 1;
              break;
            }
          }
          oscStart = i;
          osc = escape;
          ++i;
        }
        break;
      case escape:
        if (c == u']') {
          osc = body;
          ++i;
        } else {
          sgr.feed(kEsc);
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

// One row from `from`: up to the first "\n" with `kSplitRows`, else up to `end`.
// Sets `rowEnd` to where it stops. A row without ESC is its own text. Otherwise
// the ESCs of the row are found at once, and a walk goes from ESC to ESC: a short
// SGR sequence applies its cached transform, the text up to the next ESC is
// copied; anything else hands the rest of the row to parseRowRest.
template <bool kSplitRows>
[[gnu::always_inline]] inline ParsedLine parseRow(const AnsiParser& parser, int index, const char16_t* from,
                                                  const char16_t* end, AnsiStyle& style, RowScratch& scratch,
                                                  SgrCache& cache, const char16_t*& rowEnd) {
  const char16_t* const q = findSpecial<kSplitRows>(from, end);
  if (q == end || *q != kEsc) {
    // No sequence at all: the row is its own text, in the carried style.
    rowEnd = q;
    const AnsiSegment one{0, int(q - from), style};
    return ParsedLineParts::make(index, from, q - from, &one, q > from ? 1 : 0, style);
  }
#if defined(__SSE2__)
  // Units of the row from its first ESC; the output from there is never longer,
  // and it has at most one segment per sequence of 3 units or more, and one more.
  const qsizetype n = scanRowEscapes<kSplitRows>(q, end, scratch.escapes);
  qsizetype len = q - from;
  char16_t* const buf = scratch.reserve(len + n + kCopySlack, 0);
  std::memcpy(buf, from, std::size_t(len) * sizeof(char16_t));
  // One more, as each segment's style is written 16 bytes wide.
  AnsiSegment* const segments = scratch.segmentRoom(n / 3 + 3);
  const std::uint16_t* const escapes = scratch.escapes.data();
  SgrCache::Bucket* const cacheBuckets = cache.buckets.get();
  qsizetype segmentStart = 0;
  AnsiSegment* segment = segments;
  __m128i current = styleVector(style);
  // The ESCs come from the mask alone, 64 units at a time.
  qsizetype chunk = 0;
  std::uint64_t pending = escapeWord(escapes, 0) & ~std::uint64_t(1);
  qsizetype at = 0;  // an ESC, as an index from q
  // A sequence is read here when 17 units follow its "ESC[": the 16 units read at
  // once and the "m" after them. Closer to the text's end the general reader takes
  // over.
  const qsizetype lastParams = (end - q) - 17;
  // Kept in registers: the compiler would otherwise build each again for every
  // sequence.
  __m128i zeroDigit = SgrByteVectors::vector(kSgrBytes.zeroDigit), nine = SgrByteVectors::vector(kSgrBytes.nine),
          semicolon = SgrByteVectors::vector(kSgrBytes.semicolon);
  asm("" : "+x"(zeroDigit), "+x"(nine), "+x"(semicolon));
  for (;;) {
    // The next 64 units are taken in without a branch when these run out, which
    // happens at random; only a stretch of 64 units without ESC loops.
    const std::uint64_t refill = escapeWord(escapes, chunk + 64);
    const bool exhausted = pending == 0;
    chunk += qsizetype(exhausted) * 64;
    pending = exhausted ? refill : pending;
    while (pending == 0 && chunk + 64 < n) [[unlikely]] {
      chunk += 64;
      pending = escapeWord(escapes, chunk);
    }
    const qsizetype following = pending ? chunk + __builtin_ctzll(pending) : n;
    pending &= pending - 1;
    // "ESC[", then up to 16 units of digits and ";", then "m". Both tests below
    // read inside the text, and both fail at the row's end: an ESC just before it
    // is followed by the "\n", and a run of digits and ";" stops at the "\n",
    // which is no "m".
    const qsizetype params = at + 2;
    if (params > lastParams || q[at + 1] != u'[') break;
    const __m128i bytes = sgrUnitsAsBytes(q + params);
    const __m128i offsets = _mm_sub_epi8(bytes, zeroDigit);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, nine), offsets);
    const unsigned digitBits = unsigned(_mm_movemask_epi8(isDigit));
    const unsigned semicolonBits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolon)));
    const int stop = __builtin_ctz(~(digitBits | semicolonBits) | 0x10000u);
    if (q[params + stop] != u'm') break;
    const unsigned inRun = (1u << stop) - 1;
    const unsigned semicolons = semicolonBits & inRun, digits = digitBits & inRun;
    // "38;2;r;g;b" and "48;2;r;g;b" with parts of up to 3 digits: a 24-bit colour
    // is mostly seen once, so it is read here rather than cached, where each
    // would push out a text that comes back.
    // The first five units as bytes must be "38;2;" or "48;2;" (a unit above 255
    // reads 255, no character of these): bits 0 to 2 of the first may differ from
    // "3", and are then 3 or 4. Four ";" in the run then leave three parts.
    // Parts of 4 digits or more are rare, so they are tested only then.
    const auto head = std::uint64_t(_mm_cvtsi128_si64(bytes));
    const bool colourHead = (((head ^ 0x3B323B3833ull) & 0xFFFFFFFFF8ull) == 0) & ((head & 7) - 3 <= 1) &
                            (__builtin_popcount(semicolons) == 4);
    __m128i next;
    if (colourHead && (digits & (digits >> 1) & (digits >> 2) & (digits >> 3)) == 0) {
      alignas(16) std::uint16_t soFar[18];
      sgrPartValues(offsets, isDigit, soFar);
      unsigned rest = semicolons & (semicolons - 1);
      rest &= rest - 1;
      const unsigned redEnd = unsigned(__builtin_ctz(rest));
      rest &= rest - 1;
      const unsigned greenEnd = unsigned(__builtin_ctz(rest));
      auto component = [](unsigned v) { return v < 255 ? v : 255u; };
      const unsigned colour = 0xFF000000u | (component(soFar[redEnd]) << 16) | (component(soFar[greenEnd]) << 8) |
                              component(soFar[stop]);
      const int lane = int(~head & 1);  // "4" for the background
      const __m128i to = _mm_load_si128(reinterpret_cast<const __m128i*>(kSgrVectorActions.colourLanes[38 + 10 * lane]));
      next = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(to, current), _mm_and_si128(to, _mm_set1_epi32(int(colour)))),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(kSgrVectorActions.colourFlags[38 + 10 * lane])));
    } else {
      const __m128i key =
          _mm_and_si128(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kSgrKeyMasks.at[stop])));
      next = SgrCache::apply(current, SgrCache::find(cacheBuckets, key, parser, q, params, params + stop));
    }
    // The text before the sequence keeps the old style; an empty run is written
    // and not counted, which costs less than a branch on random run lengths.
    segment->offset = int(segmentStart);
    segment->length = int(len - segmentStart);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&segment->style), current);
    segment += len > segmentStart;
    segmentStart = len;
    current = next;
    // The text up to the next ESC, or to the row's end.
    const qsizetype after = params + stop + 1;
    copyUnits(buf + len, q + after, following - after, end - (q + after));
    len += following - after;
    at = following;
    if (at >= n) break;
  }
  qsizetype segmentCount = segment - segments;
  AnsiStyle last = styleOfVector(current);
#else
  (void)cache;
  qsizetype n = end - q;
  if constexpr (kSplitRows) {
    for (n = 0; q + n < end && q[n] != u'\n';) ++n;
  }
  qsizetype len = q - from;
  char16_t* const buf = scratch.reserve(len + n + kCopySlack, 0);
  std::memcpy(buf, from, std::size_t(len) * sizeof(char16_t));
  qsizetype segmentStart = 0, segmentCount = 0;
  const qsizetype at = 0;
  AnsiStyle last = style;
#endif
  if (at < n) {
    // Anything else: the general reader takes the rest of the row.
    SgrStage sgr{parser, buf, scratch, last, len, segmentStart, segmentCount};
    parseRowRest(parser, sgr, q + at, 0, n - at);
    sgr.closeSegment();
    len = sgr.len;
    segmentCount = sgr.segmentCount;
    last = sgr.style;
    segmentStart = len;
  }
  rowEnd = q + n;
  if (len > segmentStart) {
    scratch.segments[std::size_t(segmentCount)] = AnsiSegment{int(segmentStart), int(len - segmentStart), last};
    ++segmentCount;
  }
  style = last;
  return ParsedLineParts::make(index, buf, len, scratch.segments.data(), segmentCount, style);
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
  // Not inlined, for the reason SgrCache::forParser is not.
  [[gnu::noinline]] static RowScratch& threadRowScratch() {
    thread_local RowScratch kept;
    return kept;
  }
};

// Every row of units[0, end) into `lines`.
[[gnu::always_inline]] inline void parseAllRows(const AnsiParser& parser, const char16_t* units, const char16_t* end,
                                                QList<ParsedLine>& lines) {
  ThreadScratch kept;
  RowScratch& scratch = kept.scratch;
  SgrCache& cache = SgrCache::forParser(parser);
  AnsiStyle style;
  int index = 0;
  for (const char16_t* start = units;;) {
    const char16_t* rowEnd;
    lines.append(parseRow<true>(parser, index++, start, end, style, scratch, cache, rowEnd));
    if (rowEnd == end) break;
    start = rowEnd + 1;
  }
}

// The loops compiled twice: for any x86-64, and for processors with AVX2 and the
// bit instructions, whose single-instruction counts and three-operand vector
// forms the short SGR reader leans on. The choice is made once per call.
void parseAllRowsBaseline(const AnsiParser& parser, const char16_t* units, const char16_t* end,
                          QList<ParsedLine>& lines) {
  parseAllRows(parser, units, end, lines);
}
ParsedLine parseOneRowBaseline(const AnsiParser& parser, int index, const char16_t* units, const char16_t* end,
                               AnsiStyle& style, RowScratch& scratch) {
  const char16_t* rowEnd;
  return parseRow<false>(parser, index, units, end, style, scratch, SgrCache::forParser(parser), rowEnd);
}

#if defined(WENDRAKE_ANSI_WIDE_UNITS)
WENDRAKE_ANSI_WIDE_TARGET void parseAllRowsWide(const AnsiParser& parser, const char16_t* units, const char16_t* end,
                                                 QList<ParsedLine>& lines) {
  parseAllRows(parser, units, end, lines);
}
WENDRAKE_ANSI_WIDE_TARGET ParsedLine parseOneRowWide(const AnsiParser& parser, int index, const char16_t* units,
                                                      const char16_t* end, AnsiStyle& style, RowScratch& scratch) {
  const char16_t* rowEnd;
  return parseRow<false>(parser, index, units, end, style, scratch, SgrCache::forParser(parser), rowEnd);
}
#undef WENDRAKE_ANSI_WIDE_TARGET
bool wideUnitsAvailable() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return available;
}
#endif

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

AnsiStyle AnsiStyle::withFlag(Flag flag, bool on) const {
  AnsiStyle s = *this;
  s.flags = on ? (s.flags | flag) : (s.flags & ~flag);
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
                                 qsizetype count, AnsiStyle endStyle) {
  using namespace ansi_parser_impl;
  ParsedLine line(nullptr);
  line.index_ = index;
  line.segmentCount_ = int(count);
  line.endStyle_ = endStyle;
  if (length > 0) line.text_ = textWithSegments(text, length, segments, count, line.segments_);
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

// The walk writes a segment's style as a vector's first 12 bytes (flags then zero
// padding), the last 4 landing on the next segment's offset; the signature reads
// offset and length, and the two colours, as one word each.
static_assert(offsetof(AnsiStyle, foregroundArgb) == 0 && offsetof(AnsiStyle, backgroundArgb) == 4 &&
              offsetof(AnsiStyle, flags) == 8 && sizeof(AnsiStyle) == 12);
static_assert(offsetof(AnsiSegment, offset) == 0 && offsetof(AnsiSegment, length) == 4 &&
              offsetof(AnsiSegment, style) == 8 && sizeof(AnsiSegment) == 20);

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
  return n >= 0 && n <= 255 ? ansi_parser_impl::kColour256.argb[n] : foreground_;
}

AnsiStyle AnsiParser::applySgr(QStringView params, AnsiStyle style) const {
  if (params.isEmpty()) return AnsiStyle();
  return ansi_parser_impl::applySgrCodes(*this, ansi_parser_impl::SgrStream(params), style);
}

ParsedLine AnsiParser::parseLineWithStyle(int index, QStringView row, AnsiStyle& style) const {
  const ansi_parser_impl::ThreadScratch kept;
  ansi_parser_impl::RowScratch& scratch = kept.scratch;
  const auto* units = reinterpret_cast<const char16_t*>(row.utf16());
#if defined(WENDRAKE_ANSI_WIDE_UNITS)
  ParsedLine line = ansi_parser_impl::wideUnitsAvailable()
                        ? ansi_parser_impl::parseOneRowWide(*this, index, units, units + row.size(), style, scratch)
                        : ansi_parser_impl::parseOneRowBaseline(*this, index, units, units + row.size(), style, scratch);
#else
  ParsedLine line = ansi_parser_impl::parseOneRowBaseline(*this, index, units, units + row.size(), style, scratch);
#endif
  return line;
}

QList<ParsedLine> AnsiParser::parseLines(const QString& text) const {
  using namespace ansi_parser_impl;
  const char16_t* const units = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = units + text.size();
  QList<ParsedLine> lines;
#if defined(WENDRAKE_ANSI_WIDE_UNITS)
  if (wideUnitsAvailable()) {
    parseAllRowsWide(*this, units, end, lines);
    return lines;
  }
#endif
  parseAllRowsBaseline(*this, units, end, lines);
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
  if (style.underline()) options.decoration |= unsigned(TerminalTextDecoration::underline);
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
