// Ranking the settings index for a three-token query against a plain loop doing the
// same substring tests over lower-case texts prepared beforehand, in the same loop.
// The argument repeats the index (1 and 10 times); "ratio" must not grow with it.
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/screens/settings/settings_catalog.h"

namespace wendrake {
namespace {

// Every leaf and "_self" entry of the catalog with its English title.
std::vector<SettingsSearchEntry> searchBenchEntries(int repeat) {
  std::vector<SettingsSearchEntry> out;
  for (int r = 0; r < repeat; ++r) {
    for (const SettingsCategory& c : settingsCatalog().categories()) {
      const QString categoryTitle = c.titleFallback;
      if (!c.hasLeaves()) {
        out.push_back({{&c, &c.self}, categoryTitle, categoryTitle});
        continue;
      }
      for (const SettingsLeaf* leaf : c.leaves()) {
        out.push_back({{&c, leaf}, leaf->titleFallback.value_or(leaf->titleKey), categoryTitle});
      }
    }
  }
  return out;
}

void BM_SettingsSearchRanking(benchmark::State& state) {
  const std::vector<SettingsSearchEntry> entries = searchBenchEntries(static_cast<int>(state.range(0)));
  const QString query = QStringLiteral("Live  send key");
  // The baseline's texts, lower-cased once before the loop.
  struct Prepared {
    QString title;
    QString searched;
  };
  std::vector<Prepared> prepared;
  for (const SettingsSearchEntry& e : entries) {
    const QString title = e.leafTitle.toLower();
    prepared.push_back({title, title + QLatin1Char(' ') + e.entry.leaf->keywords + QLatin1Char(' ') +
                                   e.categoryTitle.toLower() + QLatin1Char(' ') + e.entry.category->keywords});
  }
  const std::vector<QString> tokens{QStringLiteral("live"), QStringLiteral("send"), QStringLiteral("key")};
  std::size_t sink = 0;
  bench::pairedLoop(
      state, [&] { sink += rankSettingsMatches(entries, query).size(); },
      [&] {
        std::size_t hits = 0;
        for (const Prepared& p : prepared) {
          bool all = true;
          std::size_t inTitle = 0;
          for (const QString& t : tokens) {
            if (!p.searched.contains(t)) {
              all = false;
              break;
            }
            inTitle += p.title.contains(t);
          }
          hits += all ? 1 + inTitle : 0;
        }
        sink += hits;
      },
      1, [] {});
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SettingsSearchRanking)->Arg(1)->Arg(10);

}  // namespace
}  // namespace wendrake
