// The partial accumulator fed one dictation's partials (the utterance so far, in
// steps of ten words, every fourth one only its latest stretch of twelve words)
// against a plain QString append of the same partials, in the same loop, for
// utterances of 50, 300 and 1,000 words. "ratio" is the accumulator's time over the
// append's; it should stay flat as the utterance grows.
#include <benchmark/benchmark.h>

#include <QStringList>

#include "paired_ratio.h"

#include "app/services/voice/streaming_partial_accumulator.h"

namespace wendrake {
namespace {

QStringList dictationPartials(int wordCount) {
  static const char* const kVocabulary[] = {"open", "the", "parser", "and", "check", "whether", "tests",
                                            "pass", "on", "main", "before", "we", "deploy", "tonight",
                                            "please", "also", "look", "at", "logs", "today", "build"};
  QStringList words;
  for (int i = 0; i < wordCount; ++i) {
    words << QString::fromLatin1(kVocabulary[(i * 7 + i / 21) % 21]) + QString::number(i % 13);
  }
  QStringList partials;
  for (int end = 10, step = 0; end <= wordCount; end += 10, ++step) {
    if (step % 4 == 3) {
      partials << words.mid(end - 12, 12).join(u' ');
    } else {
      partials << words.mid(0, end).join(u' ');
    }
  }
  return partials;
}

void BM_AsrAccumulatorAgainstAppend(benchmark::State& state) {
  const QStringList partials = dictationPartials(static_cast<int>(state.range(0)));
  wendrake::bench::pairedLoop(
      state,
      [&] {
        StreamingPartialAccumulator acc;
        for (const QString& p : partials) acc.update(p);
        benchmark::DoNotOptimize(acc.text().constData());
      },
      [&] {
        QString out;
        for (const QString& p : partials) out.append(p);
        benchmark::DoNotOptimize(out.constData());
      },
      1, [] {});
}
BENCHMARK(BM_AsrAccumulatorAgainstAppend)->Arg(50)->Arg(300)->Arg(1000);

}  // namespace
}  // namespace wendrake
