#pragma once
// Folds a recogniser's stream of partial hypotheses (whole utterance so far, a
// revision, only the latest stretch, or a text that keeps repeating itself) into one
// running transcript, and merges the final into it. Offsets and lengths are UTF-16
// code units. The voice-submit merge puts a final transcript into a committed draft.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

namespace wendrake {

// One word of a transcript: a run of letters, digits, "_" and "'", compared
// lowercased. Words are matched by the hash of their lowercase form first and by
// their text only when the hashes agree, so that no word is copied.
struct WordSpan {
  qsizetype start = 0;
  qsizetype end = 0;  // just after the word
  std::uint64_t hash = 0;  // of the lowercased word
  bool ascii = true;
  bool operator==(const WordSpan&) const = default;
};

class StreamingPartialAccumulator {
 public:
  // The new running text.
  const QString& update(const QString& partial);
  // The new running text; the caller trims it and uses it as the final transcript.
  const QString& finalize(const QString& finalText);
  void reset() { current_.clear(); }
  const QString& text() const { return current_; }

  // The words of the running text, rescanned only from where it last changed.
  const std::vector<WordSpan>& currentWords();
  // The same words scanned from the start; the tests hold the first to it.
  std::vector<WordSpan> _wordsFromScratch() const;

 private:
  QString current_;
  QString wordsOf_;  // the text `words_` were scanned from
  std::vector<WordSpan> words_;
  // Scratch space of one update, kept to spare the allocations.
  std::vector<WordSpan> incoming_;
  std::vector<int> fallback_;
};

// The text a voice submit sends: the template with its first transcript marker
// replaced by the final; else the final alone for a blank draft; else the draft
// without the stale tail of dictated words that the final repeats, then the final
// (with one blank between two words that would otherwise run together).
QString mergeVoiceSubmitText(const QString& draft, const QString& finalText,
                             const std::optional<QString>& draftTemplate, const QString& partialAtFlush = {});

namespace asr_text {
// Exposed for the tables of cases.
bool isRunaway(const QString& text);
bool sameBeginning(const QString& a, const QString& b);
QString joinContinuation(QString a, QString b);
// The accumulator's rules written out directly (every word copied, lowercased and
// compared as text); the tests hold the accumulator to them.
QString plainUpdate(const QString& current, const QString& partial);
QString plainFinalize(const QString& current, const QString& finalText);
bool plainIsRunaway(const QString& text);
}  // namespace asr_text

}  // namespace wendrake
