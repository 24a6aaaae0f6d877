#include "app/services/voice/streaming_partial_accumulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "app/services/voice/asr_notifier.h"

namespace wendrake {
namespace {

bool isWordCodePoint(char32_t c) {
  if (c == U'_' || c == U'\'') return true;
  return QChar::isLetterOrNumber(c);
}

// isWordCodePoint for ASCII, looked up: most dictated text is ASCII.
constexpr auto kAsciiWord = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c) {
    t[std::size_t(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '\'';
  }
  return t;
}();

// Calls `word(start, end)` for each run of letters, digits, "_" and "'" (code
// points, so a letter outside the BMP counts as one) from `from` on, until it
// returns false. `from` must be a code point boundary outside a word (or 0).
template <class Word>
void forEachWord(QStringView text, qsizetype from, Word&& word) {
  qsizetype i = from;
  const qsizetype n = text.size();
  qsizetype start = -1;
  while (i < n) {
    char32_t c = text[i].unicode();
    qsizetype width = 1;
    bool isWord = false;
    if (c < 128) {
      isWord = kAsciiWord[c];
    } else {
      if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        width = 2;
      }
      isWord = isWordCodePoint(c);
    }
    if (isWord) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      if (!word(start, i)) return;
      start = -1;
    }
    i += width;
  }
  if (start >= 0) word(start, n);
}

qsizetype roundHalfAway(double v) { return static_cast<qsizetype>(std::lround(v)); }

bool muchShorter(const QString& a, const QString& b) { return a.size() < roundHalfAway(double(b.size()) * 0.75); }

bool isPunctuation(QChar c) {
  switch (c.unicode()) {
    case '.': case ',': case '!': case '?': case ';': case ':': return true;
    default: return false;
  }
}

bool startsWithLowercaseWord(const QString& s) {
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (u >= 'a' && u <= 'z') return true;
    if (u >= 'A' && u <= 'Z') return false;
  }
  return false;
}

QString trimLeading(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  return s.mid(i);
}

// --- Words by hash -----------------------------------------------------------------
// A partial comes every few hundred milliseconds and grows with the utterance, so an
// update must cost about what copying the text costs: no word is copied or
// lowercased unless it holds a character outside ASCII, and word runs are searched
// in one pass (a prefix table) rather than from every start.

// A cheap running sum over the lowercased units, mixed at the end; a collision costs
// one comparison of the two words' texts.
constexpr std::uint64_t kHashBasis = 0x9e3779b97f4a7c15ull;

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

bool isAscii(QStringView w) {
  for (QChar c : w) {
    if (c.unicode() >= 0x80) return false;
  }
  return true;
}

char16_t asciiLower(char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; }

std::uint64_t lowerHash(QStringView w) {
  std::uint64_t h = kHashBasis;
  char16_t all = 0;
  for (QChar c : w) {
    const char16_t u = c.unicode();
    all |= u;
    h = h * 31 + asciiLower(u);
  }
  if (all < 0x80) return mixed(h);
  // Lowercasing outside ASCII can change the length ("İ") or land in ASCII ("K",
  // the Kelvin sign): hash what toLower gives, as the text comparison sees it.
  h = kHashBasis;
  for (QChar c : w.toString().toLower()) h = h * 31 + c.unicode();
  return mixed(h);
}

bool sameAsciiLowercase(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode())) return false;
  }
  return true;
}

bool sameLowercase(QStringView a, QStringView b) {
  if (isAscii(a) && isAscii(b)) return sameAsciiLowercase(a, b);
  return a.toString().toLower() == b.toString().toLower();
}

QStringView wordText(QStringView text, const WordSpan& w) { return text.mid(w.start, w.end - w.start); }

struct Words {
  QStringView text;
  const std::vector<WordSpan>& words;
};

bool sameWord(const Words& a, std::size_t i, const Words& b, std::size_t j) {
  const WordSpan& x = a.words[i];
  const WordSpan& y = b.words[j];
  if (x.hash != y.hash) return false;
  if (x.ascii && y.ascii) return sameAsciiLowercase(wordText(a.text, x), wordText(b.text, y));
  return sameLowercase(wordText(a.text, x), wordText(b.text, y));
}

// The words of `text` from `from` (as forEachWord finds them), hashed in the same
// pass while they stay ASCII.
void scanWords(QStringView text, qsizetype from, std::vector<WordSpan>& out) {
  const char16_t* d = text.utf16();
  const qsizetype n = text.size();
  qsizetype start = -1;
  std::uint64_t h = kHashBasis;
  bool ascii = true;
  const auto close = [&](qsizetype end) {
    out.push_back({start, end, ascii ? mixed(h) : lowerHash(text.mid(start, end - start)), ascii});
    start = -1;
  };
  qsizetype i = from;
  while (i < n) {
    char32_t c = d[i];
    qsizetype width = 1;
    bool isWord = false;
    if (c < 128) {
      isWord = kAsciiWord[c];
    } else {
      if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
        c = QChar::surrogateToUcs4(char16_t(c), d[i + 1]);
        width = 2;
      }
      isWord = isWordCodePoint(c);
    }
    if (isWord) {
      if (start < 0) {
        start = i;
        h = kHashBasis;
        ascii = true;
      }
      if (c < 128) {
        h = h * 31 + asciiLower(char16_t(c));
      } else {
        ascii = false;
      }
    } else if (start >= 0) {
      close(i);
    }
    i += width;
  }
  if (start >= 0) close(n);
}

// fallback[i]: the length of the longest proper prefix of pattern[0..i] that is also
// a suffix of it.
void fallbackTable(const Words& pattern, std::vector<int>& fallback) {
  const std::size_t m = pattern.words.size();
  fallback.assign(m, 0);
  std::size_t k = 0;
  for (std::size_t i = 1; i < m; ++i) {
    while (k > 0 && !sameWord(pattern, i, pattern, k)) k = std::size_t(fallback[k - 1]);
    if (sameWord(pattern, i, pattern, k)) ++k;
    fallback[i] = int(k);
  }
}

// The largest n such that the pattern's first n words occur as a run of `hay`'s.
std::size_t longestPrefixRun(const Words& hay, const Words& pattern, const std::vector<int>& fallback) {
  const std::size_t m = pattern.words.size();
  if (m == 0) return 0;
  std::size_t q = 0;
  std::size_t best = 0;
  for (std::size_t i = 0; i < hay.words.size(); ++i) {
    while (q > 0 && !sameWord(hay, i, pattern, q)) q = std::size_t(fallback[q - 1]);
    if (sameWord(hay, i, pattern, q)) ++q;
    best = std::max(best, q);
    if (q == m) return m;
  }
  return best;
}

bool holdsRun(const Words& hay, const Words& needle, std::vector<int>& fallback) {
  if (needle.words.empty() || needle.words.size() > hay.words.size()) return false;
  fallbackTable(needle, fallback);
  return longestPrefixRun(hay, needle, fallback) == needle.words.size();
}

// Some six consecutive words occur twice (a repeated 8- or 7-gram holds one).
bool runawayWords(const Words& w) {
  constexpr std::size_t kGram = 6;
  const std::size_t n = w.words.size();
  if (n < 32) return false;
  std::vector<std::pair<std::uint64_t, std::size_t>> grams;
  grams.reserve(n - kGram + 1);
  for (std::size_t i = 0; i + kGram <= n; ++i) {
    std::uint64_t key = 0;
    for (std::size_t k = 0; k < kGram; ++k) key = key * 1000003u ^ w.words[i + k].hash;
    grams.push_back({key, i});
  }
  std::sort(grams.begin(), grams.end());
  for (std::size_t a = 0; a < grams.size(); ++a) {
    for (std::size_t b = a + 1; b < grams.size() && grams[b].first == grams[a].first; ++b) {
      std::size_t k = 0;
      while (k < kGram && sameWord(w, grams[a].second + k, w, grams[b].second + k)) ++k;
      if (k == kGram) return true;
    }
  }
  return false;
}

struct Bounds {
  qsizetype start = 0;
  qsizetype end = 0;
};

int firstWords(QStringView text, std::array<Bounds, 8>& out) {
  int n = 0;
  forEachWord(text, 0, [&](qsizetype s, qsizetype e) {
    out[std::size_t(n++)] = {s, e};
    return n < int(out.size());
  });
  return n;
}

// --- The plain rules ------------------------------------------------------------------
// Every word copied and lowercased, runs searched from each start: the reference the
// tests hold the accumulator to.

struct PlainWord {
  QString word;
  qsizetype end = 0;
};

std::vector<PlainWord> plainWordSpans(QStringView text, std::size_t maxWords = SIZE_MAX) {
  std::vector<PlainWord> out;
  forEachWord(text, 0, [&](qsizetype s, qsizetype e) {
    out.push_back({text.mid(s, e - s).toString().toLower(), e});
    return out.size() < maxWords;
  });
  return out;
}

std::vector<QString> plainWords(QStringView text, std::size_t maxWords = SIZE_MAX) {
  std::vector<QString> out;
  for (PlainWord& s : plainWordSpans(text, maxWords)) out.push_back(std::move(s.word));
  return out;
}

bool plainSameBeginning(const QString& a, const QString& b) {
  if (b.startsWith(a)) return true;
  const std::vector<QString> wa = plainWords(a, 8);
  const std::vector<QString> wb = plainWords(b, 8);
  const std::size_t limit = std::min(wa.size(), wb.size());
  std::size_t k = 0;
  while (k < limit && wa[k] == wb[k]) ++k;
  return k >= 2 || (k == 1 && wa.size() <= 3);
}

// Two starts of the same six words (a repeated 8- or 7-gram holds a repeated 6-gram).
bool plainRunawayWords(const std::vector<QString>& w) {
  constexpr std::size_t kGram = 6;
  if (w.size() < 32) return false;
  for (std::size_t i = 0; i + kGram <= w.size(); ++i) {
    for (std::size_t j = i + 1; j + kGram <= w.size(); ++j) {
      if (std::equal(w.begin() + i, w.begin() + i + kGram, w.begin() + j)) return true;
    }
  }
  return false;
}

bool plainContains(const std::vector<PlainWord>& hay, const std::vector<PlainWord>& needle) {
  if (needle.empty() || needle.size() > hay.size()) return false;
  const auto same = [](const PlainWord& a, const PlainWord& b) { return a.word == b.word; };
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), same) != hay.end();
}

// The offset in `incoming` just after its n-th word, for the largest n >= 3 at which
// a run of current's words equals incoming's first n words; every start that matches
// incoming's first word is extended.
std::optional<qsizetype> plainPrefixOverlap(const std::vector<PlainWord>& current,
                                            const std::vector<PlainWord>& incoming) {
  const std::size_t cw = current.size();
  const std::size_t iw = incoming.size();
  if (std::min(cw, iw) < 3) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t j = 0; j < cw; ++j) {
    if (current[j].word != incoming[0].word) continue;
    const std::size_t cap = std::min(iw, cw - j);
    std::size_t len = 1;
    while (len < cap && current[j + len].word == incoming[len].word) ++len;
    best = std::max(best, len);
  }
  if (best < 3) return std::nullopt;
  return incoming[best - 1].end;
}

}  // namespace

namespace asr_text {

bool isRunaway(const QString& text) {
  std::vector<WordSpan> w;
  scanWords(text, 0, w);
  return runawayWords({text, w});
}

bool sameBeginning(const QString& a, const QString& b) {
  if (b.startsWith(a)) return true;
  // Only the first eight words count, and whether a has more than three.
  std::array<Bounds, 8> wa;
  std::array<Bounds, 8> wb;
  const int na = firstWords(a, wa);
  const int nb = firstWords(b, wb);
  const int limit = std::min(na, nb);
  int k = 0;
  while (k < limit && sameLowercase(QStringView(a).mid(wa[std::size_t(k)].start, wa[std::size_t(k)].end - wa[std::size_t(k)].start),
                                    QStringView(b).mid(wb[std::size_t(k)].start, wb[std::size_t(k)].end - wb[std::size_t(k)].start))) {
    ++k;
  }
  return k >= 2 || (k == 1 && na <= 3);
}

QString joinContinuation(QString a, QString b) {
  if (!a.isEmpty() && (a.endsWith(u'.') || a.endsWith(u'?') || a.endsWith(u'!')) && !b.isEmpty() &&
      startsWithLowercaseWord(b)) {
    a.chop(1);
  }
  if (!a.isEmpty() && !b.isEmpty() && isPunctuation(a.back()) && isPunctuation(b.front())) {
    b = trimLeading(b.mid(1));
  }
  if (b.isEmpty()) return a;
  if (!a.isEmpty() && !a.back().isSpace() && !isPunctuation(b.front())) return a + u' ' + b;
  return a + b;
}

bool plainIsRunaway(const QString& text) { return plainRunawayWords(plainWords(text)); }

QString plainUpdate(const QString& current, const QString& partial) {
  const QString t = partial.trimmed();
  if (t.isEmpty()) return current;
  if (current.isEmpty()) return t;
  if (t == current) return current;
  if (plainSameBeginning(current, t)) {
    if (t.size() < current.size()) return muchShorter(t, current) && plainIsRunaway(current) ? t : current;
    return t;
  }
  const std::vector<PlainWord> cur = plainWordSpans(current);
  const std::vector<PlainWord> inc = plainWordSpans(t);
  if (const std::optional<qsizetype> end = plainPrefixOverlap(cur, inc)) {
    const QString rest = trimLeading(t.mid(*end));
    return rest.isEmpty() ? current : joinContinuation(current, rest);
  }
  if (cur.size() > 3 && t.size() <= roundHalfAway(double(current.size()) * 1.35)) {
    if (plainContains(inc, cur)) return t;
    if (plainContains(cur, inc)) return current;
    return joinContinuation(current, t);
  }
  return t;
}

QString plainFinalize(const QString& current, const QString& finalText) {
  const QString f = finalText.trimmed();
  if (f.isEmpty()) return current;
  const bool same = plainSameBeginning(current, f);
  if (!current.isEmpty() && plainIsRunaway(current) && (!same || muchShorter(f, current))) return f;
  const QString merged = plainUpdate(current, f);
  if (plainIsRunaway(merged) && muchShorter(f, merged)) return f;
  return merged;
}

}  // namespace asr_text

const std::vector<WordSpan>& StreamingPartialAccumulator::currentWords() {
  // Words ending before the first changed character are still the same words (the
  // character after each is unchanged too, so none of them grew); scan from there.
  const QString& before = wordsOf_;
  const qsizetype shorter = std::min(before.size(), current_.size());
  qsizetype same = 0;
  if (before.constData() == current_.constData()) {
    same = shorter;
  } else {
    // Blocks first: the running text is usually the last one with a few words more.
    constexpr qsizetype kBlock = 64;
    const QChar* a = before.constData();
    const QChar* b = current_.constData();
    while (same + kBlock <= shorter && std::memcmp(a + same, b + same, kBlock * sizeof(QChar)) == 0) same += kBlock;
    while (same < shorter && a[same] == b[same]) ++same;
  }
  if (same == before.size() && same == current_.size()) return words_;
  while (!words_.empty() && words_.back().end >= same) words_.pop_back();
  scanWords(current_, words_.empty() ? 0 : words_.back().end, words_);
  wordsOf_ = current_;
  return words_;
}

std::vector<WordSpan> StreamingPartialAccumulator::_wordsFromScratch() const {
  std::vector<WordSpan> out;
  scanWords(current_, 0, out);
  return out;
}

const QString& StreamingPartialAccumulator::update(const QString& partial) {
  const QString t = partial.trimmed();
  if (t.isEmpty()) return current_;
  if (current_.isEmpty()) {
    current_ = t;
    return current_;
  }
  if (t == current_) return current_;
  if (asr_text::sameBeginning(current_, t)) {
    if (t.size() < current_.size()) {
      if (muchShorter(t, current_) && runawayWords({current_, currentWords()})) current_ = t;
    } else {
      current_ = t;
    }
    return current_;
  }
  const Words cur{current_, currentWords()};
  incoming_.clear();
  scanWords(t, 0, incoming_);
  const Words inc{t, incoming_};
  // One pass gives both the prefix overlap (the longest run of current's words that
  // begins the incoming text; the earliest start is never needed, only its length)
  // and whether the current text holds all of the incoming one.
  fallbackTable(inc, fallback_);
  const std::size_t run = longestPrefixRun(cur, inc, fallback_);
  if (run >= 3) {
    const QString rest = trimLeading(t.mid(incoming_[run - 1].end));
    if (!rest.isEmpty()) current_ = asr_text::joinContinuation(current_, rest);
    return current_;
  }
  if (cur.words.size() > 3 && t.size() <= roundHalfAway(double(current_.size()) * 1.35)) {
    const bool currentHoldsIncoming = !incoming_.empty() && run == incoming_.size();
    if (holdsRun(inc, cur, fallback_)) {
      current_ = t;
    } else if (!currentHoldsIncoming) {
      current_ = asr_text::joinContinuation(current_, t);
    }
    return current_;
  }
  current_ = t;
  return current_;
}

const QString& StreamingPartialAccumulator::finalize(const QString& finalText) {
  const QString f = finalText.trimmed();
  if (f.isEmpty()) return current_;
  const bool same = asr_text::sameBeginning(current_, f);
  if (!current_.isEmpty() && (!same || muchShorter(f, current_)) && runawayWords({current_, currentWords()})) {
    current_ = f;
    return current_;
  }
  update(f);
  if (muchShorter(f, current_) && runawayWords({current_, currentWords()})) current_ = f;
  return current_;
}

namespace {

struct Token {
  QString text;
  qsizetype start = 0;
};

std::vector<Token> tokens(const QString& s) {
  std::vector<Token> out;
  qsizetype i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i].isSpace()) ++i;
    if (i >= s.size()) break;
    const qsizetype start = i;
    while (i < s.size() && !s[i].isSpace()) ++i;
    const QString lower = s.mid(start, i - start).toLower();
    const auto keep = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    qsizetype a = 0;
    qsizetype b = lower.size();
    while (a < b && !keep(lower[a])) ++a;
    while (b > a && !keep(lower[b - 1])) --b;
    if (b > a) out.push_back({lower.mid(a, b - a), start});
  }
  return out;
}

std::optional<qsizetype> supersededPartialStart(const QString& draft, const QString& finalText,
                                               const QString& partialAtFlush) {
  QString trimmedDraft = draft;
  while (!trimmedDraft.isEmpty() && trimmedDraft.back().isSpace()) trimmedDraft.chop(1);
  const std::vector<Token> dw = tokens(trimmedDraft);
  const std::vector<Token> fw = tokens(finalText);
  if (dw.empty() || fw.empty()) return std::nullopt;
  std::size_t n = std::min(dw.size(), fw.size());
  for (; n >= 1; --n) {
    bool equal = true;
    for (std::size_t k = 0; k < n && equal; ++k) equal = dw[dw.size() - n + k].text == fw[k].text;
    if (equal) break;
  }
  if (n == 0) return std::nullopt;
  if (n == 1) {
    const QString a = partialAtFlush.trimmed();
    if (a.isEmpty() || tokens(a).size() > 1) return std::nullopt;
  }
  return dw[dw.size() - n].start;
}

bool joinsAsWord(QChar c) { return !c.isSpace() && !c.isPunct(); }

}  // namespace

QString mergeVoiceSubmitText(const QString& draft, const QString& finalText,
                             const std::optional<QString>& draftTemplate, const QString& partialAtFlush) {
  const QString marker = asrTranscriptMarker();
  if (draftTemplate) {
    const qsizetype at = draftTemplate->indexOf(marker);
    if (at >= 0) {
      QString out = *draftTemplate;
      out.replace(at, marker.size(), finalText);
      return out;
    }
  }
  if (draft.trimmed().isEmpty()) return finalText;
  const std::optional<qsizetype> cut = supersededPartialStart(draft, finalText, partialAtFlush);
  const QString head = cut ? draft.left(*cut) : draft;
  // Two words would run together ("toto"): keep them apart.
  if (!head.isEmpty() && !finalText.isEmpty() && joinsAsWord(head.back()) && joinsAsWord(finalText.front())) {
    return head + u' ' + finalText;
  }
  return head + finalText;
}

}  // namespace wendrake
