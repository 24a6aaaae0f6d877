#include "app/services/terminal/ansi_parser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace wendrake {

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

// The first unit equal to `c` in [p, end), or `end`.
inline const char16_t* findUnit(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 8; p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, needle)));
    if (mask) return p + (__builtin_ctz(mask) >> 1);
  }
#endif
  while (p < end && *p != c) ++p;
  return p;
}

// Copies `count` units; a short run moves as one 16-byte block, which is why the
// row buffer has kCopySlack units beyond the row. `available` is how many units
// may be read from `from`.
constexpr qsizetype kCopySlack = 8;
inline void copyUnits(char16_t* to, const char16_t* from, qsizetype count, qsizetype available) {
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
  static constexpr int kSize = 108;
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
// The parts of a short parameter run (see applyShortSgr): every part ends at a set
// bit of `stops` (its ";", or the "m" for the last) and has at most 3 digits.
struct SgrShortCursor {
  const std::uint8_t* digits;  // each unit minus '0', and two zero bytes after the run
  std::uint32_t stops;
  int start = 0;

  bool hasNext() const { return stops != 0; }
  [[gnu::always_inline]] std::int64_t next() {
    const int stop = __builtin_ctz(stops);
    stops &= stops - 1;
    // The units after a shorter part are ";" or "m"; the size picks the value
    // without a branch.
    const std::uint32_t one = digits[start];
    const std::uint32_t two = one * 10 + digits[start + 1];
    const std::uint32_t three = two * 10 + digits[start + 2];
    const std::uint32_t options[4] = {0, one, two, three};
    const std::uint32_t value = options[stop - start];
    start = stop + 1;
    return value;
  }
  int remaining(int limit) const {
    const std::uint32_t two = stops & (stops - 1), three = two & (two - 1), four = three & (three - 1);
    const int n = (stops != 0) + (two != 0) + (three != 0) + (four != 0);
    return std::min(n, limit);
  }
};
#endif

#if defined(__SSE2__)
// 16 units after "ESC[" as bytes minus '0', with a bit per digit and per ";".
// Units above 255 saturate to 0 or 255: neither a digit nor ";".
struct SgrBlock {
  __m128i offsets;
  std::uint32_t digits;
  std::uint32_t semicolons;
};
inline SgrBlock classifySgrBlock(const char16_t* p) {
  const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
  const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
  const __m128i isSemicolon = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'));
  return SgrBlock{offsets, std::uint32_t(unsigned(_mm_movemask_epi8(isDigit))),
                  std::uint32_t(unsigned(_mm_movemask_epi8(isSemicolon)))};
}
#endif

// A whole "ESC[params m" at `esc` applied to `style` at once, when its parameters
// end within 32 units and no part has more than 3 digits (the codes and colours
// that programs write). Returns the unit after "m", or nullptr to leave the
// sequence to the general reader. `readable` bounds the block loads; a row's "\n"
// ends the parameters by itself.
[[gnu::always_inline]] inline const char16_t* applyShortSgr(const AnsiParser& parser, const char16_t* esc,
                                                            const char16_t* readable, AnsiStyle& style) {
#if defined(__SSE2__)
  const char16_t* const p = esc + 2;
  if (readable - p < 16 || esc[1] != u'[') return nullptr;
  const SgrBlock first = classifySgrBlock(p);
  std::uint32_t digitMask = first.digits;
  std::uint32_t semicolons = first.semicolons;
  __m128i second = _mm_setzero_si128();
  if ((digitMask | semicolons) == 0xFFFFu) [[unlikely]] {
    // 16 units or more: mostly a 24-bit colour with three-digit parts.
    if (readable - p < 32) return nullptr;
    const SgrBlock next = classifySgrBlock(p + 16);
    digitMask |= next.digits << 16;
    semicolons |= next.semicolons << 16;
    second = next.offsets;
    if ((digitMask | semicolons) == 0xFFFFFFFFu) return nullptr;
  }
  const int end = __builtin_ctz(~(digitMask | semicolons));
  if (p[end] != u'm') return nullptr;
  if (end == 0) {
    style = AnsiStyle();
    return p + 1;
  }
  const std::uint32_t inRun = (1u << end) - 1;
  const std::uint32_t d = digitMask & inRun;
  if (d & (d >> 1) & (d >> 2) & (d >> 3)) return nullptr;
  alignas(16) std::uint8_t digits[32 + 16];
  _mm_store_si128(reinterpret_cast<__m128i*>(digits), first.offsets);
  _mm_store_si128(reinterpret_cast<__m128i*>(digits + 16), second);
  _mm_store_si128(reinterpret_cast<__m128i*>(digits + 32), _mm_setzero_si128());
  style = applySgrCodes(parser, SgrShortCursor{digits, (semicolons & inRun) | (1u << end)}, style);
  return p + end + 1;
#else
  (void)parser, (void)esc, (void)readable, (void)style;
  return nullptr;
#endif
}

// The first ESC, or with `kNewline` the first ESC or "\n", in [p, end); or `end`.
template <bool kNewline>
inline const char16_t* findSpecial(const char16_t* p, const char16_t* end) {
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
  std::vector<AnsiSegment> segments;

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
  std::vector<AnsiSegment>& segments;
  AnsiStyle style;
  qsizetype len = 0;
  State state = ground;
  qsizetype attemptStart = 0;
  qsizetype segmentStart = 0;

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
    if (len > segmentStart) segments.push_back(AnsiSegment{int(segmentStart), int(len - segmentStart), style});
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
          AnsiStyle next = sgr.style;
          if (const char16_t* after = applyShortSgr(parser, units + i, units + n, next)) {
            sgr.apply(next);
            i = after - units;
            break;
          }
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
// Sets `rowEnd` to where it stops. Runs of text and short SGR sequences go through
// a tight loop; anything else hands the rest of the row to parseRowRest.
template <bool kSplitRows>
ParsedLine parseRow(const AnsiParser& parser, int index, const char16_t* from, const char16_t* end, AnsiStyle& style,
                    RowScratch& scratch, const char16_t*& rowEnd) {
  const char16_t* p = from;
  const char16_t* q = findSpecial<kSplitRows>(p, end);
  if (q == end || *q != kEsc) {
    // No sequence at all: the row is its own text, in the carried style.
    rowEnd = q;
    QList<AnsiSegment> one = q > p ? QList<AnsiSegment>(1, AnsiSegment{0, int(q - p), style}) : QList<AnsiSegment>();
    return ParsedLine(index, QString(reinterpret_cast<const QChar*>(p), q - p), std::move(one), style);
  }
  constexpr qsizetype kInitialRow = 256;
  scratch.segments.clear();
  SgrStage sgr{parser, scratch.reserve(kInitialRow, 0), scratch.segments, style};
  for (;;) {
    const qsizetype count = q - p;
    if (sgr.len + count + kCopySlack > scratch.capacity) {
      sgr.buf = scratch.reserve(sgr.len + count + kCopySlack, sgr.len);
    }
    copyUnits(sgr.buf + sgr.len, p, count, end - p);
    sgr.len += count;
    if (q == end || *q != kEsc) break;
    AnsiStyle next = sgr.style;
    if (const char16_t* after = applyShortSgr(parser, q, end, next)) {
      sgr.apply(next);
      p = after;
      q = findSpecial<kSplitRows>(p, end);
      continue;
    }
    const char16_t* const stop = kSplitRows ? findUnit(q, end, u'\n') : end;
    sgr.buf = scratch.reserve(sgr.len + (stop - q) + kCopySlack, sgr.len);
    parseRowRest(parser, sgr, q, 0, stop - q);
    q = stop;
    break;
  }
  rowEnd = q;
  sgr.closeSegment();
  style = sgr.style;
  return ParsedLine(index, QString(reinterpret_cast<const QChar*>(sgr.buf), sgr.len),
                    QList<AnsiSegment>(scratch.segments.begin(), scratch.segments.end()), style);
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

std::uint64_t signatureOfText(QStringView text, std::uint64_t seed) {
  const char* p = reinterpret_cast<const char*>(text.utf16());
  std::size_t bytes = std::size_t(text.size()) * sizeof(char16_t);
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

ParsedLine::ParsedLine(int index, QString plainText, QList<AnsiSegment> segments, AnsiStyle endStyle)
    : index_(index),
      text_(std::move(plainText)),
      segments_(std::move(segments)),
      endStyle_(endStyle),
      renderSignature_(computeRenderSignature(text_, segments_)) {}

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

std::size_t ParsedLine::computeRenderSignature(QStringView text, const QList<AnsiSegment>& segments) {
  using namespace ansi_parser_impl;
  // The segments tile the text in order, so the text's hash and each run's length
  // and style tell the same as hashing every run's text, with one string pass.
  // Even and odd segments go into two chains, so that each waits on half the
  // multiplies.
  qsizetype covered = 0;
  std::uint64_t h[2] = {signatureMix(std::uint64_t(segments.size()) ^ kSignatureP0, kSignatureP2), kSignatureP1};
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const AnsiSegment& s = segments[i];
    covered += s.length;
    const std::uint64_t shape = (std::uint64_t(std::uint32_t(s.length)) << 8) | s.style.flags;
    const std::uint64_t colours = (std::uint64_t(s.style.foregroundArgb) << 32) | s.style.backgroundArgb;
    h[i & 1] = signatureMix(shape ^ kSignatureP3, colours ^ h[i & 1]);
  }
  return std::size_t(signatureOfText(text.first(std::min(covered, text.size())), signatureMix(h[0], h[1] ^ kSignatureP3)));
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
  using ansi_parser_impl::RowScratch;
  // The view parses new rows one call each: the buffers stay with the thread,
  // unless a very long row made them large.
  constexpr qsizetype kKeptUnits = 1 << 16;
  thread_local RowScratch scratch;
  const auto* units = reinterpret_cast<const char16_t*>(row.utf16());
  const char16_t* rowEnd;
  ParsedLine line = ansi_parser_impl::parseRow<false>(*this, index, units, units + row.size(), style, scratch, rowEnd);
  if (scratch.capacity > kKeptUnits) scratch = RowScratch();
  return line;
}

QList<ParsedLine> AnsiParser::parseLines(const QString& text) const {
  using namespace ansi_parser_impl;
  const char16_t* const units = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = units + text.size();
  QList<ParsedLine> lines;
  RowScratch scratch;
  AnsiStyle style;
  int index = 0;
  for (const char16_t* start = units;;) {
    const char16_t* rowEnd;
    lines.append(parseRow<true>(*this, index++, start, end, style, scratch, rowEnd));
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
  if (style.underline()) options.decoration |= unsigned(TerminalTextDecoration::underline);
  if (style.strikethrough()) options.decoration |= unsigned(TerminalTextDecoration::lineThrough);
  options.letterSpacing = letterSpacing;
  return TerminalTextRun{std::move(shown), TerminalFontStyles::getTextStyle(fontFamily, fontSize, options)};
}

TerminalTextSpan AnsiParser::toTextSpan(QStringView text, const QList<AnsiSegment>& segments,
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
