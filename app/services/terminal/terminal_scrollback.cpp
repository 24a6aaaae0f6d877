#include "app/services/terminal/terminal_scrollback.h"

#include "app/services/terminal/text_lineage.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <QSet>
#include <QStringView>

#include <QStringList>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace wendrake {
namespace {

int scrollbackLineCount(const QString& text) { return int(text.count(u'\n')) + 1; }

inline char16_t scrollbackFoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Whether `text` holds `phrase` (lower-case ASCII) with ASCII letters compared
// without case, searched in place: frames pass this test on every paint, so no
// lowered copy is made. Horspool's skip table over the folded units; a unit outside
// ASCII never occurs in a phrase, so it skips the whole phrase.
bool scrollbackContainsAsciiNoCase(QStringView text, std::string_view phrase) {
  const qsizetype n = qsizetype(phrase.size());
  if (n == 0) return true;
  if (text.size() < n) return false;
  // Phrases are short; the skips fit a byte.
  const auto byteSkip = [](qsizetype v) { return static_cast<unsigned char>(std::min<qsizetype>(v, 255)); };
  unsigned char skip[128];
  std::fill(std::begin(skip), std::end(skip), byteSkip(n));
  for (qsizetype i = 0; i + 1 < n; ++i) skip[static_cast<unsigned char>(phrase[i]) & 0x7f] = byteSkip(n - 1 - i);
  const char16_t* data = text.utf16();
  const char16_t last = char16_t(static_cast<unsigned char>(phrase[n - 1]));
  for (qsizetype at = 0; at + n <= text.size();) {
    const char16_t tail = scrollbackFoldAscii(data[at + n - 1]);
    if (tail == last) {
      qsizetype k = n - 2;
      while (k >= 0 && scrollbackFoldAscii(data[at + k]) == char16_t(static_cast<unsigned char>(phrase[k]))) --k;
      if (k < 0) return true;
    }
    at += tail < 128 ? qsizetype(skip[tail]) : std::min<qsizetype>(n, 255);
  }
  return false;
}

}  // namespace

QString scrollbackGrowthName(ScrollbackGrowth growth) {
  switch (growth) {
    case ScrollbackGrowth::top: return QStringLiteral("top");
    case ScrollbackGrowth::bottom: return QStringLiteral("bottom");
    case ScrollbackGrowth::replaced: break;
  }
  return QStringLiteral("replaced");
}

ScrollbackWindow capScrollbackWindow(ScrollbackGrowth growth, const QString& text, qint64 loadedStart,
                                     qint64 loadedEnd, int maxLines) {
  const ScrollbackWindow unchanged{text, loadedStart, loadedEnd, 0, 0};
  const int lineLimit = std::max(maxLines, 1);
  if (text.isEmpty()) return unchanged;
  const qsizetype lineCount = scrollbackLineCount(text);
  if (text.size() <= kScrollbackMaxChars && lineCount <= lineLimit) return unchanged;

  // The kept lines, first to last (exclusive), are the units [from, to): found by
  // walking the line feeds, so a history at its cap is not split into lines per merge.
  const bool evictBottom = growth == ScrollbackGrowth::top;
  qsizetype first = 0;
  qsizetype last = lineCount;
  qsizetype from = 0;
  qsizetype to = text.size();
  const auto evictOne = [&] {
    if (evictBottom) {
      to = text.lastIndexOf(u'\n', to - 1);
      --last;
    } else {
      from = text.indexOf(u'\n', from) + 1;
      ++first;
    }
  };
  while (last - first > lineLimit) evictOne();
  // Each line counts one more unit for its line feed.
  while (last - first > 1 && to - from + 1 > kScrollbackMaxChars) evictOne();
  const int evictedTop = int(first);
  const int evictedBottom = int(lineCount - last);
  if (evictedTop == 0 && evictedBottom == 0) return unchanged;
  return ScrollbackWindow{text.mid(from, to - from), loadedStart + evictedTop, loadedEnd - evictedBottom,
                          evictedTop, evictedBottom, from};
}

bool scrollbackHistoryConnectsToViewport(const QString& history, const QString& visible) {
  if (history.isEmpty() || visible.isEmpty()) return true;
  // The history's last five lines with text, read from its end: every frame asks.
  QStringList tail;
  for (qsizetype end = history.size(); end >= 0 && tail.size() < 5;) {
    const qsizetype feed = end > 0 ? history.lastIndexOf(u'\n', end - 1) : -1;
    const QString trimmed = QStringView(history).sliced(feed + 1, end - feed - 1).trimmed().toString();
    if (!trimmed.isEmpty()) tail << trimmed;
    end = feed;
  }
  QSet<QString> head;
  for (const QString& line : visible.split(u'\n')) {
    if (head.size() >= 8) break;
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) head.insert(trimmed);
  }
  return std::any_of(tail.cbegin(), tail.cend(), [&](const QString& line) { return head.contains(line); });
}

QString keepLastLines(const QString& text, int maxLines) {
  return keepLastLines(text, maxLines, scanScreenText(text).lineBreaks);
}

QString keepLastLines(const QString& text, int maxLines, qsizetype lineBreaks) {
  if (lineBreaks < maxLines) return text;
  // The cut follows the (lineBreaks - maxLines + 1)-th break from the start.
  qsizetype cut = -1;
  for (qsizetype skipped = lineBreaks - maxLines + 1; skipped > 0; --skipped) {
    cut = text.indexOf(u'\n', cut + 1);
    if (cut < 0) return text;  // the count did not belong to this text
  }
  return text.mid(cut + 1);
}

namespace {

// The two phrases of which a placeholder screen holds at least one.
constexpr std::string_view kLeaseGateProduct = "wendrake";
constexpr std::string_view kLeaseGatePhoneView = "phone view active";

// Whether the lower-case ASCII phrase starts at `at`, ASCII letters without case.
bool scrollbackPhraseAt(const char16_t* data, qsizetype size, qsizetype at, std::string_view phrase) {
  if (at + qsizetype(phrase.size()) > size) return false;
  for (std::size_t k = 0; k < phrase.size(); ++k) {
    if (scrollbackFoldAscii(data[at + qsizetype(k)]) != char16_t(static_cast<unsigned char>(phrase[k]))) return false;
  }
  return true;
}

bool scrollbackLeaseGateAt(const char16_t* data, qsizetype size, qsizetype at) {
  return scrollbackPhraseAt(data, size, at, kLeaseGateProduct) || scrollbackPhraseAt(data, size, at, kLeaseGatePhoneView);
}

// The phrase tests past the first one, for a text that holds a gate phrase.
bool scrollbackLeasePhrasesAfterGate(QStringView t) {
  auto has = [t](std::string_view phrase) { return scrollbackContainsAsciiNoCase(t, phrase); };
  if (has("wendrake is viewing this pane on mobile.") && has("mobile viewport releases.")) return true;
  if (!has(kLeaseGatePhoneView) && !has("open in wendrake")) return false;
  for (std::string_view phrase : {"wendrake is keeping your place.", "phone owns this pane",
                                  "press esc to take control here", "waiting for wendrake view",
                                  "waiting for phone pane mirror"}) {
    if (has(phrase)) return true;
  }
  return false;
}

}  // namespace

namespace {

// Where a pass over a screen text has got to.
struct ScreenTextPass {
  const char16_t* data = nullptr;
  qsizetype size = 0;
  qsizetype at = 0;
  qsizetype lineBreaks = 0;
  bool gate = false;  // a gate phrase was found
};

// Checks the candidate lanes of one step (two mask bits per 16-bit lane).
void scrollbackCheckGateCandidates(ScreenTextPass& p, unsigned mask, int lanes) {
  for (int lane = 0; mask != 0 && lane < lanes && !p.gate; ++lane) {
    if (mask & (1u << (2 * lane))) p.gate = scrollbackLeaseGateAt(p.data, p.size, p.at + lane);
  }
}

static_assert(kLeaseGateProduct.size() == 8 && kLeaseGatePhoneView.size() == 17,
              "the vector steps look for the last \"e\" 7 and 16 units on");

#if defined(__SSE2__)
void scrollbackScanSse2(ScreenTextPass& p) {
  const __m128i lineFeed = _mm_set1_epi16(u'\n');
  const __m128i foldBit = _mm_set1_epi16(0x20);
  const __m128i firstW = _mm_set1_epi16(u'w');
  const __m128i firstP = _mm_set1_epi16(u'p');
  const __m128i lastE = _mm_set1_epi16(u'e');
  __m128i breaks = _mm_setzero_si128();  // per lane, below 2^16 between flushes
  int steps = 0;
  auto flush = [&] {
    alignas(16) quint16 lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), breaks);
    for (quint16 lane : lanes) p.lineBreaks += lane;
    breaks = _mm_setzero_si128();
    steps = 0;
  };
  auto load = [&p](qsizetype i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data + i)); };
  for (; p.at + 24 <= p.size; p.at += 8) {
    const __m128i units = load(p.at);
    breaks = _mm_sub_epi16(breaks, _mm_cmpeq_epi16(units, lineFeed));
    if (++steps == 0xffff) flush();
    if (p.gate) continue;
    const __m128i folded = _mm_or_si128(units, foldBit);
    const __m128i productEnd = _mm_cmpeq_epi16(_mm_or_si128(load(p.at + 7), foldBit), lastE);
    const __m128i phoneEnd = _mm_cmpeq_epi16(_mm_or_si128(load(p.at + 16), foldBit), lastE);
    const __m128i candidates = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(folded, firstW), productEnd),
                                            _mm_and_si128(_mm_cmpeq_epi16(folded, firstP), phoneEnd));
    if (const int mask = _mm_movemask_epi8(candidates)) scrollbackCheckGateCandidates(p, unsigned(mask), 8);
  }
  flush();
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define WENDRAKE_SCREEN_SCAN_AVX2 1
// The same step over sixteen units, on machines that have AVX2 (asked once).
__attribute__((target("avx2"))) qsizetype scrollbackSumLanesAvx2(__m256i lanes16) {
  alignas(32) quint16 lanes[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), lanes16);
  qsizetype sum = 0;
  for (quint16 lane : lanes) sum += lane;
  return sum;
}

__attribute__((target("avx2"))) void scrollbackScanAvx2(ScreenTextPass& p) {
  const __m256i lineFeed = _mm256_set1_epi16(u'\n');
  const __m256i foldBit = _mm256_set1_epi16(0x20);
  const __m256i firstW = _mm256_set1_epi16(u'w');
  const __m256i firstP = _mm256_set1_epi16(u'p');
  const __m256i lastE = _mm256_set1_epi16(u'e');
  __m256i breaks = _mm256_setzero_si256();
  int steps = 0;
  const char16_t* data = p.data;
  for (; p.at + 32 <= p.size; p.at += 16) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p.at));
    breaks = _mm256_sub_epi16(breaks, _mm256_cmpeq_epi16(units, lineFeed));
    if (++steps == 0xffff) {
      p.lineBreaks += scrollbackSumLanesAvx2(breaks);
      breaks = _mm256_setzero_si256();
      steps = 0;
    }
    if (p.gate) continue;
    const __m256i folded = _mm256_or_si256(units, foldBit);
    const __m256i productLast = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p.at + 7));
    const __m256i phoneLast = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p.at + 16));
    const __m256i productEnd = _mm256_cmpeq_epi16(_mm256_or_si256(productLast, foldBit), lastE);
    const __m256i phoneEnd = _mm256_cmpeq_epi16(_mm256_or_si256(phoneLast, foldBit), lastE);
    const __m256i candidates = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi16(folded, firstW), productEnd),
                                               _mm256_and_si256(_mm256_cmpeq_epi16(folded, firstP), phoneEnd));
    if (const int mask = _mm256_movemask_epi8(candidates)) scrollbackCheckGateCandidates(p, unsigned(mask), 16);
  }
  p.lineBreaks += scrollbackSumLanesAvx2(breaks);
}

bool scrollbackHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

// Every live frame passes here once, so it runs at memory speed: a vector step
// counts line feeds and marks where a gate phrase could start (its first letter and
// its last "e" in place, letters folded by OR 0x20, which only lets more candidates
// through); a candidate is then compared in full.
namespace {

void scrollbackRunPass(ScreenTextPass& p) {
#if defined(WENDRAKE_SCREEN_SCAN_AVX2)
  if (scrollbackHasAvx2()) scrollbackScanAvx2(p);
#endif
#if defined(__SSE2__)
  scrollbackScanSse2(p);
#endif
  for (; p.at < p.size; ++p.at) {
    if (p.data[p.at] == u'\n') ++p.lineBreaks;
    if (!p.gate) p.gate = scrollbackLeaseGateAt(p.data, p.size, p.at);
  }
}

}  // namespace

qsizetype countLineBreaks(QStringView text) {
  ScreenTextPass p;
  p.data = text.utf16();
  p.size = text.size();
  p.gate = true;  // no phrase search
  scrollbackRunPass(p);
  return p.lineBreaks;
}

ScreenTextFacts scanScreenText(QStringView text) {
  ScreenTextPass p;
  p.data = text.utf16();
  p.size = text.size();
  scrollbackRunPass(p);
  ScreenTextFacts facts;
  facts.lineBreaks = p.lineBreaks;
  facts.leasePlaceholder = p.gate && scrollbackLeasePhrasesAfterGate(text);
  return facts;
}

bool isInternalLeasePlaceholderContent(const QString& text) { return scanScreenText(text).leasePlaceholder; }

std::optional<QString> sanitizeInternalLeasePlaceholderScrollback(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return text;
  if (isInternalLeasePlaceholderContent(*text)) return std::nullopt;
  return text;
}

bool TerminalScrollPolicy::usesLocalScrollback(bool alternateOn, bool mouseReportingOn, ScrollbackMode mode) {
  if (alternateOn && mouseReportingOn) return false;
  if (mode == ScrollbackMode::daemon) return true;
  return !alternateOn && !mouseReportingOn;
}

bool TerminalScrollPolicy::_containsIgnoreCase(const QString& row) {
  return scrollbackContainsAsciiNoCase(row, "esc to interrupt");
}

int scrollbackEffectiveCap(int lineSetting) { return std::max(lineSetting, kScrollbackMinLines); }

int scrollbackChunkSize(int lineSetting) {
  return std::clamp(lineSetting, kScrollbackMinLines, kScrollbackMaxChunkLines);
}

namespace {

// The combine step of a merge that is neither a placeholder, a shrink nor empty.
// `keptAt` becomes where the text before it stands in the text after it (-1: it went).
bool scrollbackCombine(ScrollbackCache& cache, const DaemonScrollbackChunk& chunk, qsizetype& keptAt) {
  const qint64 s = chunk.startLine;
  const qint64 e = chunk.endLine;
  const QString& t = chunk.content;
  keptAt = 0;
  auto replaceWindow = [&] {
    cache.loadedStart = s;
    cache.loadedEnd = e;
    cache.historyText = t;
    keptAt = -1;
    return true;
  };
  if (cache.historyText.isEmpty() || cache.loadedEnd < cache.loadedStart) return replaceWindow();
  if (e < cache.loadedStart) {
    if (cache.loadedStart != e + 1) return replaceWindow();
    cache.historyText = t + u'\n' + cache.historyText;
    cache.loadedStart = s;
    keptAt = t.size() + 1;
    return true;
  }
  if (s > cache.loadedEnd) {
    if (s != cache.loadedEnd + 1) return replaceWindow();
    cache.historyText += u'\n' + t;
    cache.loadedEnd = e;
    return true;
  }
  if (s <= cache.loadedStart && e >= cache.loadedEnd) return replaceWindow();

  // Partial overlap: only lines beyond the window are taken; lines inside keep their
  // cached text.
  const QStringList lines = t.split(u'\n');
  bool grew = false;
  if (s < cache.loadedStart) {
    const QString above = lines.mid(0, qsizetype(cache.loadedStart - s)).join(u'\n');
    if (!above.isEmpty()) {
      cache.historyText = above + u'\n' + cache.historyText;
      cache.loadedStart = s;
      keptAt = above.size() + 1;
      grew = true;
    }
  }
  if (e > cache.loadedEnd) {
    const qsizetype skip = std::clamp<qint64>(cache.loadedEnd - s + 1, 0, lines.size());
    const QString below = lines.mid(skip).join(u'\n');
    if (!below.isEmpty()) {
      cache.historyText += u'\n' + below;
      cache.loadedEnd = e;
      grew = true;
    }
  }
  return grew;
}

}  // namespace

ScrollbackMergeResult mergeScrollbackChunk(ScrollbackCache& cache, const DaemonScrollbackChunk& chunk, int columns,
                                           const QString& visible, int effectiveCap) {
  const QString& p = chunk.paneId;
  const qint64 h = chunk.historySize;
  const bool current = cache.pane == p && cache.columns == columns && !cache.historyText.isEmpty();
  const bool matchesScreen = cache.historyText.isEmpty() || visible.isEmpty() ||
                             scrollbackHistoryConnectsToViewport(cache.historyText, visible);
  ScrollbackMergeResult result;

  if (!sanitizeInternalLeasePlaceholderScrollback(chunk.content)) {
    result.note = ScrollbackMergeNote::placeholderIgnored;
    if (current) return result;
    result.changed = !cache.historyText.isEmpty();
    cache = ScrollbackCache{.pane = p, .columns = columns, .knownHistorySize = h};
    return result;
  }

  const bool hadWindow = cache.hasWindow();
  const qint64 oldStart = cache.loadedStart;
  const qint64 oldEnd = cache.loadedEnd;
  // The text before the merge, and where it stands in the text after it (-1: gone);
  // a reader of the old text then need not compare what the new one kept of it.
  const QString before = cache.historyText;
  qsizetype keptAt = -1;

  if (h > 0 && !chunk.content.trimmed().isEmpty()) {
    const bool shrunk = cache.knownHistorySize >= 0 && h < cache.knownHistorySize;
    if (current && shrunk && matchesScreen) {
      result.note = ScrollbackMergeNote::shrunkenIgnored;
      return result;
    }
    if (cache.pane != p || cache.columns != columns || shrunk) {
      cache = ScrollbackCache{.pane = p,
                              .columns = columns,
                              .knownHistorySize = h,
                              .loadedStart = chunk.startLine,
                              .loadedEnd = chunk.endLine,
                              .historyText = chunk.content};
      result.changed = true;
    } else {
      cache.knownHistorySize = h;
      result.changed = scrollbackCombine(cache, chunk, keptAt);
    }
  } else {
    if (current && matchesScreen) {
      result.note = ScrollbackMergeNote::emptyIgnored;
      return result;
    }
    cache.pane = p;
    cache.columns = columns;
    cache.knownHistorySize = h;
    result.changed = !cache.historyText.isEmpty();
    if (result.changed) {
      cache.historyText.clear();
      cache.loadedStart = 0;
      cache.loadedEnd = -1;
    }
  }

  if (!result.changed || cache.historyText.isEmpty()) return result;
  ScrollbackGrowth growth = ScrollbackGrowth::replaced;
  if (hadWindow && chunk.endLine < oldStart) growth = ScrollbackGrowth::top;
  else if (hadWindow && chunk.startLine > oldEnd) growth = ScrollbackGrowth::bottom;
  ScrollbackWindow capped =
      capScrollbackWindow(growth, cache.historyText, cache.loadedStart, cache.loadedEnd, effectiveCap);
  const TextLineage merged{cache.historyText, before, std::max<qsizetype>(keptAt, 0), 0, before.size()};
  if (capped.evictedTop == 0 && capped.evictedBottom == 0) {
    if (keptAt >= 0) noteTextLineage(merged.made, before, merged.madeFrom, 0, merged.length);
    return result;
  }
  const std::optional<TextLineage> kept =
      TextLineage::compose(merged, TextLineage{capped.text, cache.historyText, 0, capped.textFrom, capped.text.size()});
  if (keptAt >= 0 && kept) noteTextLineage(capped.text, before, kept->madeFrom, kept->earlierFrom, kept->length);
  cache.historyText = std::move(capped.text);
  cache.loadedStart = capped.loadedStart;
  cache.loadedEnd = capped.loadedEnd;
  result.cappedGrowth = growth;
  result.evictedTop = capped.evictedTop;
  result.evictedBottom = capped.evictedBottom;
  return result;
}

OlderScrollbackFetch planOlderScrollbackFetch(const ScrollbackCache& cache, bool cacheIsOfPane, int lineSetting) {
  using Kind = OlderScrollbackFetch::Kind;
  if (cacheIsOfPane && cache.loadedStart < 1) return {Kind::nothingOlder};
  if (cacheIsOfPane && cache.atCap(scrollbackEffectiveCap(lineSetting))) return {Kind::atCap};
  if (cache.loadedEnd < cache.loadedStart) return {Kind::fetch};
  const qint64 end = cache.loadedStart - 1;
  return {Kind::fetch, std::max<qint64>(0, end - scrollbackChunkSize(lineSetting) + 1), end};
}

}  // namespace wendrake
