/*
 * Measures, merges and reshapes text and audio for narration, working only on values passed in and
 * on the merger's own fields. The merger weighs each sentence by its spoken length and releases a
 * phrase once enough has gathered; finish() must follow the last sentence, or a short remainder is
 * never spoken. The two audio functions treat a byte array as consecutive 16-bit samples and
 * compute with whole samples only.
 */
#include "app/services/narration/narration_phrases.h"

#include <QtEndian>
#include <cmath>

namespace wendrake {
namespace {

bool isCjkCountedChar(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x309F) ||
         (c >= 0x30A0 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isCjkSeparatorChar(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

qint16 pcmSampleAt(const QByteArray& pcm, qsizetype i) { return qFromLittleEndian<qint16>(pcm.constData() + 2 * i); }

void pcmSetSample(QByteArray& pcm, qsizetype i, qint16 v) { qToLittleEndian<qint16>(v, pcm.data() + 2 * i); }

}  // namespace

int narrationSpokenLength(const QString& text) {
  int cjk = 0;
  int words = 0;
  bool inWord = false;
  for (const char32_t c : text.toUcs4()) {
    if (isCjkCountedChar(c)) {
      ++cjk;
      continue;  // dropped from the text: it neither starts nor ends a word
    }
    const bool blank = isCjkSeparatorChar(c) || QChar::isSpace(c);
    if (blank) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  // One Latin word next to three counted characters gives 1 + (3 + 1) / 2 = 3.
  return words + (cjk + 1) / 2;
}

std::optional<QString> NarrationPhraseMerger::add(const QString& sentence) {
  const QString s = sentence.trimmed();
  if (s.isEmpty()) return std::nullopt;
  if (!phrase_.isEmpty()) phrase_ += QLatin1Char(' ');
  phrase_ += s;
  // Rounding happens per sentence: two sentences of three CJK characters add 2 + 2 = 4, where the
  // six together would count 3.
  length_ += narrationSpokenLength(s);
  // Sentences of 5 and 4 words reach 9 and complete a first phrase; later the same pair stays
  // below 14 and waits for more.
  if (length_ < (first_ ? kFirstPhraseLength : kLaterPhraseLength)) return std::nullopt;
  first_ = false;
  length_ = 0;
  return std::exchange(phrase_, QString());
}

std::optional<QString> NarrationPhraseMerger::finish() {
  if (phrase_.isEmpty()) return std::nullopt;
  length_ = 0;
  return std::exchange(phrase_, QString());
}

void applyNarrationEdgeFades(QByteArray& pcm, int sampleRate) {
  const qsizetype samples = pcm.size() / 2;
  if (samples < 4) return;
  // The cap at half the samples keeps the two ramps from overlapping. At 24000 Hz the ramp is 192
  // samples long.
  const qsizetype n = std::min<qsizetype>(std::llround(sampleRate * 0.008), samples / 2);
  if (n <= 0) return;
  for (qsizetype i = 0; i < n; ++i) {
    const double gain = double(i) / double(n);
    pcmSetSample(pcm, i, qint16(std::lround(pcmSampleAt(pcm, i) * gain)));
    const qsizetype tail = samples - 1 - i;
    pcmSetSample(pcm, tail, qint16(std::lround(pcmSampleAt(pcm, tail) * gain)));
  }
}

QByteArray resampleNarrationPcm(const QByteArray& pcm, int fromRate, int toRate) {
  const qsizetype in = pcm.size() / 2;
  if (fromRate == toRate || fromRate <= 0 || toRate <= 0 || in == 0) return pcm;
  const qsizetype out = std::max<qsizetype>(1, qsizetype(std::llround(double(in) * toRate / fromRate)));
  QByteArray result(out * 2, Qt::Uninitialized);
  const double step = double(fromRate) / double(toRate);
  for (qsizetype i = 0; i < out; ++i) {
    const double at = double(i) * step;
    // Both neighbours are held at the last sample, so positions past the end repeat it. From 24000
    // to 48000 Hz the step is 0.5, and output 3 lies at 1.5, the mean of samples 1 and 2.
    const qsizetype lo = std::min<qsizetype>(qsizetype(at), in - 1);
    const qsizetype hi = std::min<qsizetype>(lo + 1, in - 1);
    const double frac = at - double(lo);
    const double v = pcmSampleAt(pcm, lo) * (1.0 - frac) + pcmSampleAt(pcm, hi) * frac;
    pcmSetSample(result, i, qint16(std::clamp<long>(std::lround(v), -32768, 32767)));
  }
  return result;
}

}  // namespace wendrake
