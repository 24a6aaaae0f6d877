#include "app/services/daemon/daemon_terminal_frames.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QVarLengthArray>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_screen_cache.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace terminal_frames_detail {

constexpr auto kFramesTag = u"DaemonClient";
// No terminal is this tall; a patch row beyond it would only make the client pad
// millions of empty rows.
constexpr qint64 kMaxPatchRowIndex = 65535;

qint64 nowMs() { return Clock::current().wallMillis(); }

struct ScreenTextScan {
  qint64 utf8Bytes = 0;
  qsizetype lineBreaks = 0;
};

// What one unit adds to a JSON string's length beyond its UTF-8 bytes.
inline qint64 jsonEscapeExtra(char16_t u) {
  if (u == u'"' || u == u'\\' || u == u'\b' || u == u'\f' || u == u'\n' || u == u'\r' || u == u'\t') return 1;
  return u < 0x20 ? 5 : 0;  // \u00XX
}

#if defined(__SSE2__)
// Per unit: 5 below 0x20 (\u00XX), but 1 for the short escapes (\b \t \n \f \r), and 1
// for a quote or backslash. Comparisons are unsigned: a unit flipped by 0x8000
// orders as a signed one.
inline __m128i jsonEscapeExtras8(__m128i v) {
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i control = _mm_cmplt_epi16(_mm_xor_si128(v, flip), _mm_set1_epi16(static_cast<short>(0x8020)));
  // 8..13 but not 11 (\v has no short form).
  const __m128i shortRange = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(8)), flip),
                                             _mm_set1_epi16(static_cast<short>(0x8006)));
  const __m128i shortEscape = _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(11)), shortRange);
  const __m128i quoted =
      _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'"')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\\')));
  const __m128i five = _mm_and_si128(control, _mm_set1_epi16(5));
  const __m128i four = _mm_and_si128(shortEscape, _mm_set1_epi16(4));
  return _mm_sub_epi16(_mm_add_epi16(five, _mm_and_si128(quoted, _mm_set1_epi16(1))), four);
}

// Lanes are summed as signed: callers fold before a lane passes 32767.
inline qint64 sumLanes16(__m128i sums) {
  const __m128i pairs = _mm_madd_epi16(sums, _mm_set1_epi16(1));
  const __m128i halves = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i total = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(total);
}

// At most 5 per lane per step.
constexpr qsizetype kEscapeStepsPerFold = 2048;
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// The wide half of jsonStringLength's escape count: 16 units a step; returns where
// it stopped, `n` counting what it passed.
__attribute__((target("avx2"))) qsizetype jsonEscapeExtrasAvx2(const char16_t* units, qsizetype size, qint64& n) {
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  qsizetype i = 0;
  while (i + 16 <= size) {
    __m256i sums = _mm256_setzero_si256();
    const qsizetype stop = std::min(size - 15, i + kEscapeStepsPerFold * 16);
    for (; i < stop; i += 16) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      const __m256i control =
          _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(0x8020)), _mm256_xor_si256(v, flip));
      const __m256i shortRange = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(0x8006)),
                                                    _mm256_xor_si256(_mm256_sub_epi16(v, _mm256_set1_epi16(8)), flip));
      const __m256i shortEscape = _mm256_andnot_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(11)), shortRange);
      const __m256i quoted = _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'"')),
                                             _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\\')));
      sums = _mm256_add_epi16(sums, _mm256_and_si256(control, _mm256_set1_epi16(5)));
      sums = _mm256_add_epi16(sums, _mm256_and_si256(quoted, _mm256_set1_epi16(1)));
      sums = _mm256_sub_epi16(sums, _mm256_and_si256(shortEscape, _mm256_set1_epi16(4)));
    }
    n += sumLanes16(_mm256_castsi256_si128(sums)) + sumLanes16(_mm256_extracti128_si256(sums, 1));
  }
  return i;
}
#endif

// The length of a text as a JSON string, escapes and quotes included. Patch rows are
// full of ESC (\u001b): the escapes are counted with vectors, not unit by unit.
qint64 jsonStringLength(const QString& text) {
  qint64 n = 2 + daemonUtf8Length(text);
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype size = text.size();
  qsizetype i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) i = jsonEscapeExtrasAvx2(units, size, n);
#endif
#if defined(__SSE2__)
  while (i + 8 <= size) {
    __m128i sums = _mm_setzero_si128();
    const qsizetype stop = std::min(size - 7, i + kEscapeStepsPerFold * 8);
    for (; i < stop; i += 8) {
      sums = _mm_add_epi16(sums, jsonEscapeExtras8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i))));
    }
    n += sumLanes16(sums);
  }
#endif
  for (; i < size; ++i) n += jsonEscapeExtra(units[i]);
  return n;
}

// The rows as the JSON list [{"y":..,"text":..},...] would be long, without writing it.
qint64 rowsJsonLength(const std::vector<daemon::RowDelta>& rows) {
  qint64 n = 2 + (rows.empty() ? 0 : qint64(rows.size()) - 1);
  for (const daemon::RowDelta& row : rows) {
    char digits[24];
    const qint64 yLength = std::to_chars(digits, digits + sizeof digits, row.y).ptr - digits;
    n += qint64(sizeof(R"({"y":,"text":})") - 1) + yLength + jsonStringLength(row.text);
  }
  return n;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The wide half of scanLineBreaks: 64 units at a time, up to the block that holds the
// nth break; returns where it stopped.
__attribute__((target("avx2,popcnt"))) qsizetype lineBreaksAvx2(const char16_t* units, qsizetype size,
                                                                 qsizetype nth, qsizetype& count) {
  const __m256i newline = _mm256_set1_epi16(u'\n');
  qsizetype i = 0;
  for (; i + 64 <= size; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(units + i);
    const __m256i a = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_loadu_si256(at), newline),
                                         _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 1), newline));
    const __m256i b = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_loadu_si256(at + 2), newline),
                                         _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 3), newline));
    const auto low = static_cast<unsigned>(_mm256_movemask_epi8(a));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(b));
    if ((low | high) == 0) continue;
    const qsizetype here = __builtin_popcount(low) + __builtin_popcount(high);
    if (nth > 0 && count + here >= nth) break;
    count += here;
  }
  return i;
}
#endif

// Bits of a 16-bit byte mask of 16-bit lanes, one per lane (no popcnt assumed).
inline qsizetype lanesInMask16(unsigned mask) {
  unsigned x = mask & 0x5555u;
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return qsizetype((x + (x >> 8)) & 0x1Fu);
}

// Line breaks in units[0, size); with `nth` > 0, stops at the nth and returns its
// index in `at` (-1 when there are fewer). Screens pass through here whole on every
// frame, so whole blocks of units are compared at once.
qsizetype scanLineBreaks(const char16_t* units, qsizetype size, qsizetype nth, qsizetype& at) {
  qsizetype count = 0;
  qsizetype i = 0;
  at = -1;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (wide) i = lineBreaksAvx2(units, size, nth, count);
#endif
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi16(u'\n');
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, newline)));
    if (mask == 0) continue;
    const qsizetype here = lanesInMask16(mask);
    if (nth > 0 && count + here >= nth) break;  // the nth is in this block: found below
    count += here;
  }
#endif
  for (; i < size; ++i) {
    if (units[i] != u'\n') continue;
    if (++count == nth) {
      at = i;
      return count;
    }
  }
  return count;
}

qsizetype lineBreakCountOf(QStringView text) {
  qsizetype unused = -1;
  return scanLineBreaks(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), 0, unused);
}

// The index of the nth line break (counting from 1), -1 when there are fewer.
qsizetype nthLineBreakOf(QStringView text, qsizetype nth) {
  qsizetype at = -1;
  scanLineBreaks(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), nth, at);
  return at;
}

#if defined(__GNUC__) && defined(__x86_64__)
// One bit per unit of units[i, i + 32), set where the unit is a line break.
__attribute__((target("avx2"))) inline std::uint32_t lineBreakBits32(const char16_t* units) {
  const __m256i newline = _mm256_set1_epi16(u'\n');
  const auto* at = reinterpret_cast<const __m256i*>(units);
  const __m256i packed = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_loadu_si256(at), newline),
                                            _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 1), newline));
  // packs interleaves the two loads by 128-bit lane: put the halves back in order.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xD8)));
}

__attribute__((target("avx2"))) qsizetype firstLineBreaksAvx2(const char16_t* units, qsizetype size,
                                                               qsizetype count, qsizetype* out, qsizetype& found) {
  qsizetype i = 0;
  for (; i + 32 <= size && found < count; i += 32) {
    for (std::uint32_t bits = lineBreakBits32(units + i); bits != 0 && found < count; bits &= bits - 1) {
      out[found++] = i + __builtin_ctz(bits);
    }
  }
  return i;
}

__attribute__((target("avx2"))) qsizetype lastLineBreaksAvx2(const char16_t* units, qsizetype size,
                                                              qsizetype count, qsizetype* out, qsizetype& found) {
  qsizetype i = size;
  for (; i >= 32 && found < count; i -= 32) {
    for (std::uint32_t bits = lineBreakBits32(units + i - 32); bits != 0 && found < count;) {
      const int top = 31 - __builtin_clz(bits);
      out[found++] = i - 32 + top;
      bits &= ~(std::uint32_t(1) << top);
    }
  }
  return i;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// The wide half of scanScreenText: 64 units a step while they are ASCII; returns
// where it stopped.
__attribute__((target("avx2,popcnt"))) qsizetype screenTextAvx2(const char16_t* units, qsizetype size,
                                                                 qint64& utf8Bytes, qsizetype& breaks) {
  const __m256i newline = _mm256_set1_epi16(u'\n');
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  qsizetype i = 0;
  for (; i + 64 <= size; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(units + i);
    const __m256i v0 = _mm256_loadu_si256(at);
    const __m256i v1 = _mm256_loadu_si256(at + 1);
    const __m256i v2 = _mm256_loadu_si256(at + 2);
    const __m256i v3 = _mm256_loadu_si256(at + 3);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    utf8Bytes += _mm256_testz_si256(any, high) ? 64 : daemonUtf8Length(QStringView(units + i, 64));
    const __m256i a = _mm256_packs_epi16(_mm256_cmpeq_epi16(v0, newline), _mm256_cmpeq_epi16(v1, newline));
    const __m256i b = _mm256_packs_epi16(_mm256_cmpeq_epi16(v2, newline), _mm256_cmpeq_epi16(v3, newline));
    breaks += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(a))) +
              __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(b)));
  }
  return i;
}
#endif

// A checkpoint's screen is measured (UTF-8 bytes) and cut to its rows (line breaks):
// both in one pass over it.
ScreenTextScan scanScreenText(QStringView text) {
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype size = text.size();
  ScreenTextScan scan;
  qsizetype i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (wide) i = screenTextAvx2(units, size, scan.utf8Bytes, scan.lineBreaks);
#endif
  const QStringView rest = text.sliced(i);
  scan.utf8Bytes += daemonUtf8Length(rest);
  scan.lineBreaks += lineBreakCountOf(rest);
  return scan;
}

// The positions of the first `count` line breaks of units[0, size), in order, into
// `out`; returns how many there are (fewer at the end of the text).
qsizetype firstLineBreaks(const char16_t* units, qsizetype size, qsizetype count, qsizetype* out) {
  qsizetype found = 0;
  qsizetype i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) i = firstLineBreaksAvx2(units, size, count, out, found);
#endif
  for (; i < size && found < count; ++i) {
    if (units[i] == u'\n') out[found++] = i;
  }
  return found;
}

// The positions of the last `count` line breaks of units[0, size), the last first.
qsizetype lastLineBreaks(const char16_t* units, qsizetype size, qsizetype count, qsizetype* out) {
  qsizetype found = 0;
  qsizetype i = size;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) i = lastLineBreaksAvx2(units, size, count, out, found);
#endif
  while (i > 0 && found < count) {
    --i;
    if (units[i] == u'\n') out[found++] = i;
  }
  return found;
}

QString textOrNullWord(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

}  // namespace terminal_frames_detail

namespace tfd = terminal_frames_detail;

DaemonTerminalFrames::DaemonTerminalFrames(DaemonClientImpl& client) : d_(client) {}

// ---- Rules ----

bool DaemonTerminalFrames::hasMatchingTerminalBase(const DaemonCachedTerminalState* cached, qint64 baseSeq,
                                                   const QString& frameEpoch, const QString& baseHash) {
  if (!cached || baseSeq != cached->seq) return false;
  if (!frameEpoch.isEmpty() && !cached->streamEpoch.isEmpty() && frameEpoch != cached->streamEpoch) return false;
  if (baseHash.isEmpty()) return true;
  // Accepted unconfirmed, the result would carry the frame's own claimed hash and no
  // later frame could show that the screens went apart.
  return cached->content.contentHash() == baseHash;
}

QString DaemonTerminalFrames::normalizeVisibleContent(const QString& text, qint64 paneHeight, ScrollbackMode mode) {
  return normalizeVisibleContent(text, paneHeight, mode, -1);
}

QString DaemonTerminalFrames::normalizeVisibleContent(const QString& text, qint64 paneHeight, ScrollbackMode mode,
                                                      qsizetype lineBreaks) {
  if (mode != ScrollbackMode::automatic || paneHeight < 1) return text;
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u'\n') --end;
  if (end == 0) return QString();
  // The kept rows start after the paneHeight-th line break from the end, which is the
  // (breaks - paneHeight + 1)-th from the start; with fewer breaks all rows stay.
  const QStringView body(text.constData(), end);
  const qsizetype breaks = lineBreaks >= 0 ? lineBreaks - (text.size() - end) : tfd::lineBreakCountOf(body);
  const qsizetype start = breaks < paneHeight ? 0 : tfd::nthLineBreakOf(body, breaks - paneHeight + 1) + 1;
  if (start == 0 && end == text.size()) return text;
  return text.mid(start, end - start);
}

QList<TerminalRowDelta> DaemonTerminalFrames::normalizeDeltaRowsForViewport(const QList<TerminalRowDelta>& deltas,
                                                                             int cachedRowCount, qint64 cursorRow,
                                                                             qint64 paneHeight) {
  if (deltas.isEmpty() || paneHeight <= 0) return deltas;
  const auto highest = std::max_element(deltas.begin(), deltas.end(),
                                        [](const TerminalRowDelta& a, const TerminalRowDelta& b) { return a.y < b.y; });
  const qint64 maxRow = highest->y;
  if (maxRow < paneHeight || cachedRowCount > paneHeight || cursorRow < 0 || cursorRow >= paneHeight ||
      maxRow < cursorRow) {
    return deltas;
  }
  const qint64 shift = cursorRow - maxRow;
  QList<TerminalRowDelta> shifted;
  shifted.reserve(deltas.size());
  for (const TerminalRowDelta& delta : deltas) {
    const qint64 y = delta.y + shift;
    if (y >= 0 && y < paneHeight) shifted.append({int(y), delta.text});
  }
  return shifted.isEmpty() ? deltas : shifted;
}

QString DaemonTerminalFrames::applyRowDeltas(const QString& text, const QList<TerminalRowDelta>& deltas,
                                             qsizetype lineBreaks) {
  // The rows the deltas replace, in row order; of two for one row the later wins
  // (sorted by row, then delta: the keys are unique, so no stable sort is needed).
  QVarLengthArray<std::pair<int, qsizetype>, 64> changes;  // (row, index of its delta)
  changes.reserve(deltas.size());
  for (qsizetype i = 0; i < deltas.size(); ++i) {
    const int y = deltas[i].y;
    if (y >= 0 && y <= tfd::kMaxPatchRowIndex) changes.append({y, i});
  }
  if (changes.empty()) return text;
  std::sort(changes.begin(), changes.end());

  const QStringView source(text);
  const auto* units = reinterpret_cast<const char16_t*>(source.utf16());
  const qsizetype rowCount = text.isEmpty() ? 0 : (lineBreaks >= 0 ? lineBreaks : tfd::lineBreakCountOf(source)) + 1;

  // The breaks around the replaced rows of the text, found in one scan from the
  // nearer end: patches mostly change the bottom rows. Row y runs from after break
  // y - 1 to break y (the text's end for the last row).
  const int lowest = changes.front().first;
  int highest = -1;
  for (const auto& change : changes) {
    if (change.first < rowCount) highest = change.first;
  }
  QVarLengthArray<qsizetype, 128> breaks;
  bool fromEnd = false;
  if (highest >= 0) {
    const qsizetype lastNeeded = std::min<qsizetype>(highest, rowCount - 2);  // -1: none
    const qsizetype firstNeeded = std::max(lowest - 1, 0);
    const qsizetype forwardCount = lastNeeded + 1;
    const qsizetype backwardCount = rowCount - 1 - firstNeeded;
    fromEnd = backwardCount < forwardCount;
    breaks.resize(std::max<qsizetype>(0, fromEnd ? backwardCount : forwardCount));
    const qsizetype found = fromEnd ? tfd::lastLineBreaks(units, source.size(), breaks.size(), breaks.data())
                                    : tfd::firstLineBreaks(units, source.size(), breaks.size(), breaks.data());
    // A count that does not fit the text is not trusted: count again.
    if (found != breaks.size() && lineBreaks >= 0) return applyRowDeltas(text, deltas, -1);
  }
  // From the end, breaks[k] is break rowCount - 2 - k.
  const auto breakAt = [&](qsizetype index) { return fromEnd ? breaks[rowCount - 2 - index] : breaks[index]; };

  // The text is copied once, in the runs between replaced rows; rows past its end
  // come after it, with empty rows up to them.
  QString out;
  out.reserve(text.size() + changes.back().first + 1);
  qsizetype copyFrom = 0;
  qsizetype rows = rowCount;  // in `out` once the text is copied
  bool textCopied = false;
  for (qsizetype c = 0; c < changes.size(); ++c) {
    const auto [y, index] = changes[c];
    if (c + 1 < changes.size() && changes[c + 1].first == y) continue;
    const QString& replacement = deltas[index].text;
    if (y < rowCount) {
      const qsizetype rowStart = y == 0 ? 0 : breakAt(y - 1) + 1;
      const qsizetype rowEnd = y == rowCount - 1 ? source.size() : breakAt(y);
      out.append(source.mid(copyFrom, rowStart - copyFrom));
      out.append(replacement);
      copyFrom = rowEnd;
      continue;
    }
    if (!textCopied) {
      out.append(source.mid(copyFrom));
      textCopied = true;
    }
    out.append(QString(rows == 0 ? y : y - rows + 1, u'\n'));
    out.append(replacement);
    rows = y + 1;
  }
  if (!textCopied) out.append(source.mid(copyFrom));
  return out;
}

QString DaemonTerminalFrames::keepPaneRows(const QString& text, int cachedRowCount, qint64 paneHeight,
                                          ScrollbackMode mode) {
  if (mode != ScrollbackMode::automatic || paneHeight < 1 || cachedRowCount <= paneHeight) return text;
  const qsizetype end = tfd::nthLineBreakOf(text, paneHeight);
  return end < 0 ? text : text.left(end);
}

QString DaemonTerminalFrames::epShort(const std::optional<QString>& epoch) {
  if (!epoch || epoch->isEmpty()) return QStringLiteral("-");
  if (epoch->size() < 7) return *epoch;
  return epoch->right(6);
}

// ---- Frames ----

void DaemonTerminalFrames::recordUsage(const QString& kind, qint64 bytes, bool contentFrame, bool metaFrame,
                                       bool stale, const QString& paneId, qint64 wireBytes,
                                       std::optional<qint64> seq, const std::optional<QString>& epoch,
                                       const QString& syncMode) {
  DaemonClientImpl& d = d_;
  d.sinks.terminalUsage({.connectionId = d.connectionId.value_or(QStringLiteral("unknown")),
                         .contentBytes = bytes,
                         .payloadBytes = bytes,
                         .contentFrame = contentFrame,
                         .dropped = !d.connectionId || stale,
                         .kind = kind,
                         .paneId = paneId,
                         .transport = d.diagnosticTransport(),
                         .wireBytes = wireBytes,
                         .syncMode = syncMode,
                         .metaFrame = metaFrame,
                         .seq = seq,
                         .streamEpoch = epoch});
}

void DaemonTerminalFrames::handleCheckpoint(const daemon::TerminalCheckpoint& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  const daemon::TerminalState& s = frame.state;
  const tfd::ScreenTextScan scan = tfd::scanScreenText(frame.content);
  const QString visible = normalizeVisibleContent(frame.content, s.paneHeight, d.attachScrollbackMode, scan.lineBreaks);
  d.notePaneIdStamp(s.paneId);
  const bool stale = d.isStalePane(s.paneId);
  recordUsage(QStringLiteral("daemon_checkpoint"), scan.utf8Bytes, true, false, stale, s.paneId,
              wireBytes, s.seq, s.streamEpoch, QStringLiteral("checkpoint"));
  if (stale) {
    d.recordTermGapDiag(QStringLiteral("stale:ckpt"), QStringLiteral("stale"), s.seq);
    return;
  }
  if (!d.connectionId) return;
  // A daemon that never stamps pane ids speaks of the attached pane.
  const QString pane = !s.paneId.isEmpty() ? s.paneId : d.attachedPaneId.value_or(QString());
  d.recordTermGapDiag(QStringLiteral("ckpt:") + pane + QStringLiteral(":e") + epShort(s.streamEpoch),
                      QStringLiteral("ckpt:") + pane, s.seq);
  // Built first: a malformed field fails the frame before it confirms anything.
  const TerminalContent content = contentFromStateFrame(s, pane, visible);
  d.attach.confirmAttachFrame(pane);
  d.input.noteScreenFrame(pane);
  const bool solicited = std::exchange(d.snapshotRequested, false);
  const qint64 now = tfd::nowMs();
  const QString key = paneCacheKey(*d.connectionId, pane);
  applyTerminalState(content, solicited, key, now);
  ackRenderedFrame(s, now);
}

void DaemonTerminalFrames::handlePatch(const daemon::TerminalPatch& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  const daemon::TerminalState& s = frame.state;
  d.notePaneIdStamp(s.paneId);
  const bool stale = d.isStalePane(s.paneId);
  const bool meta = frame.patchKind == QLatin1String("meta");
  recordUsage(QStringLiteral("daemon_patch"), daemonUtf8Length(frame.suffix) + tfd::rowsJsonLength(frame.rows),
              !meta, meta, stale, s.paneId, wireBytes, s.seq, s.streamEpoch, frame.patchKind);
  if (stale) {
    d.recordTermGapDiag(QStringLiteral("stale:patch"), QStringLiteral("stale"), s.seq);
    return;
  }
  if (!d.connectionId) return;
  const QString pane = !s.paneId.isEmpty() ? s.paneId : d.attachedPaneId.value_or(QString());
  const QString key = paneCacheKey(*d.connectionId, pane);
  // Read before anything here changes the cache.
  const DaemonCachedTerminalState* cached = d.screenCache.findCachedState(key);
  const QString frameEpoch = s.streamEpoch.value_or(QString());

  if (!hasMatchingTerminalBase(cached, frame.baseSeq, frameEpoch, frame.baseHash)) {
    const std::optional<qint64> cachedSeq = cached ? std::optional<qint64>(cached->seq) : std::nullopt;
    const std::optional<QString> cachedEpoch = cached ? std::optional<QString>(cached->streamEpoch) : std::nullopt;
    d.recordTermGapDiag(QStringLiteral("gap:%1:b%2:c%3:fe%4:ce%5")
                            .arg(pane)
                            .arg(frame.baseSeq)
                            .arg(cachedSeq.value_or(-1))
                            .arg(epShort(s.streamEpoch), epShort(cachedEpoch)),
                        QStringLiteral("gap:") + pane, cached ? frame.baseSeq - cached->seq : 0);
    consoleLog(tfd::kFramesTag,
               QStringLiteral("Terminal note gap pane=%1 kind=%2 have_seq=%3 need_base=%4 have_hash=%5 need_hash=%6 "
                              "frame_epoch=%7 cached_epoch=%8")
                   .arg(pane, frame.patchKind,
                        cachedSeq ? QString::number(*cachedSeq) : QStringLiteral("null"),
                        QString::number(frame.baseSeq),
                        tfd::textOrNullWord(cached ? std::optional<QString>(cached->content.contentHash())
                                                   : std::nullopt),
                        frame.baseHash, tfd::textOrNullWord(s.streamEpoch), tfd::textOrNullWord(cachedEpoch)));
    d.attach.requestAttachSnapshot(pane, QStringLiteral("terminal_note_gap"),
                                   {.baseSeq = frame.baseSeq,
                                    .cachedSeq = cachedSeq,
                                    .frameEpoch = s.streamEpoch,
                                    .cachedEpoch = cachedEpoch});
    return;
  }

  QString text = cached->content.content();
  if (frame.patchKind == QLatin1String("append")) {
    text += frame.suffix;
  } else if (frame.patchKind == QLatin1String("rows")) {
    QList<TerminalRowDelta> deltas;
    deltas.reserve(qsizetype(frame.rows.size()));
    for (const daemon::RowDelta& row : frame.rows) {
      // Out of int range reads as out of the screen: skipped like a negative row.
      const int y = row.y < 0 ? -1 : int(std::min<qint64>(row.y, tfd::kMaxPatchRowIndex + 1));
      deltas.append({y, row.text});
    }
    // The cached screen knows its line breaks once anyone has asked.
    const qsizetype lineBreaks = cached->content.lineBreakCount();
    const int cachedRows = text.isEmpty() ? 0 : int(lineBreaks) + 1;
    text = applyRowDeltas(text, normalizeDeltaRowsForViewport(deltas, cachedRows, s.cursorY, s.paneHeight),
                          lineBreaks);
    text = keepPaneRows(text, cachedRows, s.paneHeight, d.attachScrollbackMode);
  }
  const TerminalContent content = contentFromStateFrame(s, pane, text);
  d.attach.confirmAttachFrame(pane);
  d.input.noteScreenFrame(pane);
  // The content's pane is `pane` whenever it is not empty; an empty one applies nothing.
  const qint64 now = tfd::nowMs();
  applyTerminalState(content, false, key, now);
  ackRenderedFrame(s, now);
}

void DaemonTerminalFrames::handleJournal(const daemon::TerminalJournal& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  d.notePaneIdStamp(frame.paneId);
  const bool stale = d.isStalePane(frame.paneId);
  const qint64 bytes = frame.data.size();
  recordUsage(QStringLiteral("daemon_journal"), bytes, true, false, stale, frame.paneId, wireBytes, frame.journalSeq,
              frame.streamEpoch, QStringLiteral("journal"));
  if (!d.connectionId || stale || bytes == 0 || d.streamsClosed) return;
  d.vtBytes.add(DaemonVtBytes{});
}

TerminalContent DaemonTerminalFrames::contentFromStateFrame(const daemon::TerminalState& s, const QString& pane,
                                                            const QString& text) const {
  TerminalContentFields f;
  f.connectionId = d_.connectionId.value_or(QString());
  f.content = text;
  f.paneWidth = int(s.paneWidth);
  f.paneHeight = int(s.paneHeight);
  f.cursorX = int(s.cursorX);
  f.cursorY = int(s.cursorY);
  f.cursorVisible = s.cursorVisible;
  f.alternateOn = s.alternateOn;
  f.bracketedPasteOn = s.bracketedPasteOn;
  f.mouseReportingOn = s.mouseReportingOn;
  if (!pane.isEmpty()) f.paneId = pane;
  f.terminalStreamEpoch = s.streamEpoch;
  f.terminalSeq = s.seq;
  f.journalEnd = s.journalEnd;
  if (!s.terminalLinks.is_null()) {
    auto links = TerminalLinkExtractor::candidatesFromWire(s.terminalLinks);
    // A malformed field fails the whole frame, as any other of the wrong kind.
    if (!links.ok()) throw std::runtime_error("terminal_links: " + links.error().toStdString());
    f.terminalLinks = std::move(links.value());
  }
  f.attachGeneration = d_.attachGeneration;
  f.fromCache = false;
  f.scrollbackMode = s.scrollbackMode;
  f.rowsFromBottom = s.rowsFromBottom;
  f.historySize = s.historySize;
  f.sliceStartLine = s.sliceStartLine;
  f.sliceEndLine = s.sliceEndLine;
  f.contentHash = s.contentHash;
  return TerminalContent(std::move(f));
}

// ---- Apply, cache, persist, acknowledge ----

const QString& DaemonTerminalFrames::paneCacheKey(const QString& connectionId, const QString& paneId) {
  if (key_.isEmpty() || connectionId != keyConnectionId_ || paneId != keyPaneId_) {
    keyConnectionId_ = connectionId;
    keyPaneId_ = paneId;
    key_ = DaemonScreenCache::cacheKey(connectionId, paneId);
  }
  return key_;
}

void DaemonTerminalFrames::applyTerminalState(const TerminalContent& content, bool solicited) {
  if (!content.paneId() || !d_.connectionId) return;
  const QString key = paneCacheKey(*d_.connectionId, *content.paneId());
  applyTerminalState(content, solicited, key, tfd::nowMs());
}

void DaemonTerminalFrames::applyTerminalState(const TerminalContent& content, bool solicited, const QString& key,
                                              qint64 now) {
  DaemonClientImpl& d = d_;
  if (!content.paneId() || !d.connectionId) return;
  const DaemonCachedTerminalState* existing = d.screenCache.findCachedState(key);
  const bool changed = !existing || existing->seq != content.terminalSeq() ||
                       existing->content.contentHash() != content.contentHash();
  DaemonCachedTerminalState state = DaemonCachedTerminalState::of(content, now);
  d.screenCache.cacheTerminalState(key, state);
  d.screenCache.schedulePersist(key, std::move(state));
  d.lastStateAppliedMs = now;
  if (changed && !solicited) d.quietPollIntervalMs = 1500;
  if (!d.streamsClosed) d.output.add(content);
}

void DaemonTerminalFrames::ackRenderedFrame(const daemon::TerminalState& s, qint64 now) {
  if (s.seq <= 0) return;
  if (lastRenderAckMs_ && now - *lastRenderAckMs_ < kRenderAckSpacingMs) return;
  lastRenderAckMs_ = now;
  Json ack = Json::object();
  ack["type"] = "RenderAck";
  ack["pane"] = s.paneId.toStdString();
  ack["viewport_id"] = d_.viewportId.toStdString();
  ack["stream_epoch"] = s.streamEpoch.value_or(QString()).toStdString();
  ack["seq"] = s.seq;
  ack["content_hash"] = s.contentHash.toStdString();
  ack["journal_end"] = s.journalEnd;
  d_.send.sendMessage(std::move(ack));
}

}  // namespace wendrake
