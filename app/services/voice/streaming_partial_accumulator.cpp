#include "app/services/voice/streaming_partial_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <QHash>

#include "app/services/voice/asr_notifier.h"

namespace wendrake {
namespace {

bool isWordCodePoint(char32_t c) {
  if (c == U'_' || c == U'\'') return true;
  return QChar::isLetterOrNumber(c);
}

// Runs of letters, digits, "_" and "'" (code points, so a letter outside the BMP
// counts as one).
// `from` must be a code point boundary outside a word (or 0); offsets are in `text`.
std::vector<WordSpan> wordSpans(QStringView text, std::size_t maxWords = SIZE_MAX, qsizetype from = 0,
                                std::vector<WordSpan> out = {}) {
  qsizetype i = from;
  const qsizetype n = text.size();
  qsizetype start = -1;
  while (i < n) {
    char32_t c = text[i].unicode();
    qsizetype width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      width = 2;
    }
    if (isWordCodePoint(c)) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      out.push_back({text.mid(start, i - start).toString().toLower(), i});
      start = -1;
      if (out.size() >= maxWords) return out;
    }
    i += width;
  }
  if (start >= 0) out.push_back({text.mid(start).toString().toLower(), n});
  return out;
}

std::vector<QString> words(QStringView text, std::size_t maxWords = SIZE_MAX) {
  std::vector<QString> out;
  for (WordSpan& s : wordSpans(text, maxWords)) out.push_back(std::move(s.word));
  return out;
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

bool runawayWords(const std::vector<QString>& w) {
  constexpr std::size_t kGram = 6;  // a repeated 8- or 7-gram holds a repeated 6-gram
  if (w.size() < 32) return false;
  std::vector<std::size_t> h(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) h[i] = qHash(w[i]);
  std::unordered_map<std::size_t, std::vector<std::size_t>> seen;
  seen.reserve(w.size());
  for (std::size_t i = 0; i + kGram <= w.size(); ++i) {
    std::size_t key = 0;
    for (std::size_t k = 0; k < kGram; ++k) key = key * 1000003u ^ h[i + k];
    std::vector<std::size_t>& starts = seen[key];
    for (std::size_t j : starts) {
      if (std::equal(w.begin() + j, w.begin() + j + kGram, w.begin() + i)) return true;
    }
    starts.push_back(i);
  }
  return false;
}

bool containsWords(const std::vector<WordSpan>& hay, const std::vector<WordSpan>& needle) {
  if (needle.empty() || needle.size() > hay.size()) return false;
  const auto same = [](const WordSpan& a, const WordSpan& b) { return a.word == b.word; };
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), same) != hay.end();
}

// The offset in `incoming` just after its n-th word, for the largest n >= 3 (then
// the earliest start in `current`) at which a run of current's words equals
// incoming's first n words. Only starts that match incoming's first word are
// extended, so ordinary text costs one pass.
std::optional<qsizetype> prefixOverlap(const std::vector<WordSpan>& current, const std::vector<WordSpan>& incoming) {
  const std::size_t cw = current.size();
  const std::size_t iw = incoming.size();
  if (std::min(cw, iw) < 3) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t j = 0; j < cw; ++j) {
    if (current[j].word != incoming[0].word) continue;
    const std::size_t cap = std::min(iw, cw - j);
    std::size_t len = 1;
    while (len < cap && current[j + len].word == incoming[len].word) ++len;
    if (len > best) best = len;
  }
  if (best < 3) return std::nullopt;
  return incoming[best - 1].end;
}

QString trimLeading(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  return s.mid(i);
}

}  // namespace

namespace asr_text {

bool isRunaway(const QString& text) { return runawayWords(words(text)); }

bool sameBeginning(const QString& a, const QString& b) {
  if (b.startsWith(a)) return true;
  // Only the first eight words count, and whether a has more than three.
  const std::vector<QString> wa = words(a, 8);
  const std::vector<QString> wb = words(b, 8);
  const std::size_t limit = std::min(wa.size(), wb.size());
  std::size_t k = 0;
  while (k < limit && wa[k] == wb[k]) ++k;
  return k >= 2 || (k == 1 && wa.size() <= 3);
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
  const qsizetype from = words_.empty() ? 0 : words_.back().end;
  words_ = wordSpans(current_, SIZE_MAX, from, std::move(words_));
  wordsOf_ = current_;
  return words_;
}

std::vector<WordSpan> StreamingPartialAccumulator::_wordsFromScratch() const { return wordSpans(current_); }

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
      if (muchShorter(t, current_) && asr_text::isRunaway(current_)) current_ = t;
    } else {
      current_ = t;
    }
    return current_;
  }
  const std::vector<WordSpan>& cur = currentWords();
  const std::vector<WordSpan> inc = wordSpans(t);
  if (const std::optional<qsizetype> end = prefixOverlap(cur, inc)) {
    const QString rest = trimLeading(t.mid(*end));
    if (!rest.isEmpty()) current_ = asr_text::joinContinuation(current_, rest);
    return current_;
  }
  if (cur.size() > 3 && t.size() <= roundHalfAway(double(current_.size()) * 1.35)) {
    const std::vector<WordSpan>& tw = inc;
    if (containsWords(tw, cur)) {
      current_ = t;
    } else if (!containsWords(cur, tw)) {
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
  const QString prev = current_;
  const bool same = asr_text::sameBeginning(prev, f);
  if (!prev.isEmpty() && asr_text::isRunaway(prev) && (!same || muchShorter(f, prev))) {
    current_ = f;
    return current_;
  }
  const QString merged = update(f);
  if (asr_text::isRunaway(merged) && muchShorter(f, merged)) current_ = f;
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
