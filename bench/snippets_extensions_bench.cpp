// Persisting the snippet list after one change (encode and store) against dumping
// the same list prebuilt as JSON, at 100 and 1,000 snippets: "ratio" must stay at
// most 2 and not grow with the count. Re-sorting a catalog of 200 plugins for the
// extensions page against std::stable_sort of the same entries: at most 2.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/models/snippet.h"
#include "app/screens/settings/extensions_screen.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/json/json.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

std::vector<Snippet> benchSnippets(int count) {
  std::vector<Snippet> out;
  for (int i = 0; i < count; ++i) {
    Snippet s{.id = QStringLiteral("0b7f5c8e-3d2a-4c11-9e7a-%1").arg(i, 12, 10, QLatin1Char('0')),
              .body = QStringLiteral("kubectl logs -f deploy/api-%1 --since=10m | grep -i \"error\"\n").arg(i),
              .title = i % 3 ? QStringLiteral("Logs %1").arg(i) : QString(),
              .pinned = i % 7 == 0,
              .createdAtMs = 1'700'000'000'000 + i,
              .updatedAtMs = 1'700'000'100'000 + i};
    if (i % 2) s.lastUsedAtMs = 1'700'000'200'000 + i;
    out.push_back(std::move(s));
  }
  return out;
}

void BM_SnippetsPersistAfterOneChange(benchmark::State& state) {
  std::vector<Snippet> list = benchSnippets(static_cast<int>(state.range(0)));
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  Json prebuilt = Json::array();
  for (const Snippet& s : list) prebuilt.push_back(s.toJson());
  const QString key = QStringLiteral("wendrake_snippets_v1");
  std::size_t sink = 0;
  bool pin = false;
  bench::pairedLoop(
      state,
      [&] {
        // One change, then the whole list encoded and written.
        list[1].pinned = (pin = !pin);
        const QString text = Snippet::encodeList(list);
        (void)prefs->setString(key, text);
        sink += std::size_t(text.size());
      },
      [&] { sink += json::dump(prebuilt).size(); }, 1, [] {});
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SnippetsPersistAfterOneChange)->Arg(100)->Arg(1000);

void BM_ExtensionsCatalogResort(benchmark::State& state) {
  std::vector<PluginCatalogEntry> entries;
  for (int i = 0; i < 200; ++i) {
    PluginCatalogEntry e;
    e.id = QStringLiteral("plugin-%1").arg((i * 7919) % 200, 3, 10, QLatin1Char('0'));
    e.version = QStringLiteral("1.0.%1").arg(i);
    e.displayName = (i % 2 ? QStringLiteral("Checks ") : QStringLiteral("checks ")) + QString::number((i * 31) % 50);
    e.description = QStringLiteral("A plugin that shows project facts");
    e.slotNames = {QStringLiteral("terminal.header.badges"), QStringLiteral("work.row.badges")};
    e.permissions = {PluginPermissionState{QStringLiteral("project.read.metadata"), true, false}};
    entries.push_back(std::move(e));
  }
  std::size_t sink = 0;
  bench::pairedLoop(
      state, [&] { sink += ExtensionsScreen::_sortedPlugins(entries).front().id.size(); },
      [&] {
        std::vector<PluginCatalogEntry> copy = entries;
        std::stable_sort(copy.begin(), copy.end(), [](const PluginCatalogEntry& a, const PluginCatalogEntry& b) {
          // The page's order: names without regard to case, then ids.
          const int byName = QString::compare(a.displayName, b.displayName, Qt::CaseInsensitive);
          return byName != 0 ? byName < 0 : a.id < b.id;
        });
        sink += copy.front().id.size();
      },
      1, [] {});
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ExtensionsCatalogResort);

}  // namespace
}  // namespace wendrake
