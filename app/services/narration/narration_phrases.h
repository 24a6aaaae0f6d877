#pragma once
// How narration text becomes audio units: the spoken length of a text, sentences
// merged into phrases (a short first one for a quick start, longer ones after), the
// short fades that keep phrase joins from clicking, and the rate conversion that
// keeps every phrase of a narration at the rate the player was started with.

#include <optional>

#include <QByteArray>
#include <QString>

namespace wendrake {

// Words separated by white space, plus CJK characters counted two to a unit
// (rounded up); CJK and full-width punctuation separates words.
int narrationSpokenLength(const QString& text);

inline constexpr int kFirstPhraseLength = 8;
inline constexpr int kLaterPhraseLength = 14;

// Gathers trimmed sentences into phrases: a phrase is ready once its running spoken
// length reaches 8 (the first of a narration) or 14 (every later one).
class NarrationPhraseMerger {
 public:
  // A phrase when this sentence completed one.
  std::optional<QString> add(const QString& sentence);
  // The unfinished phrase, if any, at the end of the sentences.
  std::optional<QString> finish();

 private:
  QString phrase_;
  int length_ = 0;
  bool first_ = true;
};

// In place on s16le samples: 8 ms ramps at both ends (at most half the samples);
// fewer than 4 samples are left alone.
void applyNarrationEdgeFades(QByteArray& pcm, int sampleRate);

// Linear conversion of s16le mono from one rate to another; the same bytes when the
// rates agree.
QByteArray resampleNarrationPcm(const QByteArray& pcm, int fromRate, int toRate);

}  // namespace wendrake
