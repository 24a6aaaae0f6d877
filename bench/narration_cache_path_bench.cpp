// A narration whose 200 phrases are all in the audio cache: each phrase is looked up
// by its SHA-256 key, touched as most recently used, read from its file, faded and
// handed to a recording channel; against reading the same files by their known
// paths and copying them to the same channel. At 200 and 2,000 cache entries: the
// ratio must not grow with the entries.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/services/narration/narration_audio_cache.h"
#include "app/services/narration/narration_phrases.h"
#include "bench/paired_ratio.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

constexpr int kNarratedPhrases = 200;
constexpr int kPhraseBytes = 12'000;  // a quarter second at 24 kHz
constexpr int kRate = 24000;

QString phraseText(int i) { return QStringLiteral("Phrase number %1 of the narration, spoken once before.").arg(i); }

void BM_NarrationCachedPhrases(benchmark::State& state) {
  FakeClock clock;
  QTemporaryDir root;
  const int entries = int(state.range(0));
  NarrationAudioCache cache(kNarrationCacheLimitBytes, root.path());
  const QString voice = QStringLiteral("voice-1");
  for (int i = 0; i < entries; ++i) cache.put(phraseText(i), voice, kRate, QByteArray(kPhraseBytes, char('a' + i % 26)));
  std::vector<QString> phrases;
  std::vector<QString> paths;
  for (int i = 0; i < kNarratedPhrases; ++i) {
    phrases.push_back(phraseText(i * (entries / kNarratedPhrases)));
    paths.push_back(cache.folder() + QLatin1Char('/') + NarrationAudioCache::key(phrases.back(), voice) + ".pcm");
  }
  QByteArray channel;
  channel.reserve(kNarratedPhrases * kPhraseBytes);
  bench::pairedLoop(
      state,
      [&] {
        for (const QString& phrase : phrases) {
          std::optional<NarrationCachedAudio> hit = cache.get(phrase, voice);
          applyNarrationEdgeFades(hit->pcm, hit->sampleRate);
          channel.append(hit->pcm);
        }
        benchmark::DoNotOptimize(channel.data());
        channel.clear();
      },
      [&] {
        for (const QString& path : paths) {
          QFile file(path);
          if (file.open(QIODevice::ReadOnly)) channel.append(file.readAll());
        }
        benchmark::DoNotOptimize(channel.data());
        channel.clear();
      },
      1, [] {});
}
BENCHMARK(BM_NarrationCachedPhrases)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wendrake
