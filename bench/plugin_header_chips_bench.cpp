// The terminal header's plugin chips after a frame whose reports did not change:
// the chips' check of the state against what they were built from (nothing is
// rebuilt), against a plain loop comparing the same reports and contributions with
// the cached ones, in the same loop. "ratio" stays flat from 5 to 20 contributions.
#include <string>

#include <benchmark/benchmark.h>

#include "app/components/project_plugins/plugin_terminal_chips.h"
#include "paired_ratio.h"
#include "runtime/json/json.h"

namespace wendrake {
namespace {

PluginProjectState headerState(int count) {
  std::string text = R"({"report":{"branch":"main","dirty":3,"files":["a","b","c"]},"contributions":[)";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i) text += ",";
    text += R"({"plugin_id":"git","contribution_id":"c)" + n +
            R"(","slot":"terminal.header.badges","decoration":{"icon":"tag","label":"main )" + n +
            R"(","tone":"info","segments":[{"text":"+)" + n + R"(","tone":"success"},{"text":"-1","fit":"ellipsis"}],)" +
            R"("progress":{"current":)" + n + R"(,"total":20}},"action":{"action_id":"a)" + n +
            R"(","label":"Open","destination":{"surface":"files","view":"git"}}})";
  }
  text += "]}";
  std::optional<PluginReport> report = PluginReport::fromReply(*json::parse(std::string_view(text)));
  std::vector<EvaluatedPlugin> evaluated{{PluginReportRef{"git", "1", report->report}, report->contributions},
                                         {PluginReportRef{"lint", "2", Json{{"ok", true}}}, PluginContributions{}}};
  return pluginProjectStateOf(evaluated);
}

void BM_PluginHeaderChipsUnchanged(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const PluginProjectKey key = PluginProjectKey::forProject("lab", "/home/u/p", QString("%1"));
  // The cached state and a fresh, equal one as the next frame's evaluation gives it.
  const PluginProjectState cached = headerState(count);
  const PluginProjectState next = headerState(count);
  PluginHeaderChipsModel model;
  model.update(key, &cached);
  const PluginProjectKey cachedKey = key;
  bench::pairedLoop(
      state,
      [&] {
        const bool rebuilt = model.update(key, &next);
        benchmark::DoNotOptimize(rebuilt);
      },
      [&] {
        bool same = cachedKey == key && cached.reports == next.reports;
        const auto& a = cached.contributions.forSlot(QStringLiteral("terminal.header.badges"));
        const auto& b = next.contributions.forSlot(QStringLiteral("terminal.header.badges"));
        same = same && a.size() == b.size();
        for (std::size_t i = 0; same && i < a.size(); ++i) same = a[i] == b[i];
        benchmark::DoNotOptimize(same);
      });
}

void registerPluginHeaderChips() {
  for (int count : {5, 20})
    benchmark::RegisterBenchmark("BM_PluginHeaderChipsUnchanged", BM_PluginHeaderChipsUnchanged)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
}
const bool gPluginHeaderChipsRegistered = (registerPluginHeaderChips(), true);

}  // namespace
}  // namespace wendrake
