// Reading a plugin report's contributions into PluginContributions (parse and read),
// against parsing the same text into ordered JSON alone, in the same loop. "ratio"
// is the read's time over the parse's; it stays flat as the count grows. And the
// re-evaluation of cached keys whose reports did not change.
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "app/services/project_plugins/plugin_contribution.h"
#include "app/services/project_plugins/plugin_project_state.h"
#include "paired_ratio.h"
#include "runtime/json/json.h"

namespace wendrake {
namespace {

// A report reply with `count` contributions spread over the five slots, chips and
// actions with segments, progress and popups as the hub sends them.
const std::string& reportText(int count) {
  static std::map<int, std::string> texts;
  std::string& text = texts[count];
  if (!text.empty()) return text;
  static const char* kSlots[] = {"terminal.header.badges", "terminal.context.actions", "work.row.badges",
                                 "work.detail.actions", "project.summary"};
  text = R"({"report":{"branch":"main","dirty":3},"contributions":[)";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string slot = kSlots[i % 5];
    if (i) text += ",";
    text += R"({"plugin_id":"git","contribution_id":"c)" + n + R"(","slot":")" + slot + R"(","freshness":"fresh",)";
    if (i % 2 == 0) {
      text += R"("decoration":{"icon":"git","label":"main )" + n +
              R"(","tone":"info","tooltip":"Branch","segments":[{"text":"+)" + n +
              R"(","tone":"success"},{"text":"-1","tone":"danger","fit":"ellipsis"}],"progress":{"current":)" + n +
              R"(,"total":1000},"fit":"marquee"}})";
    } else {
      text += R"("action":{"action_id":"a)" + n +
              R"(","label":"Status","icon":"list","effect":"read","popup":{"title":"Changes","rows":[{"key":"k1","primary":"src/a.cpp","trailing":"M"},{"key":"k2","primary":"src/b.cpp","select":"b"}]}}})";
    }
  }
  text += "]}";
  return text;
}

void BM_PluginContributionsRead(benchmark::State& state) {
  const std::string& text = reportText(static_cast<int>(state.range(0)));
  bench::pairedLoop(
      state,
      [&] {
        std::optional<Json> parsed = json::parse(std::string_view(text));
        std::optional<PluginReport> report = PluginReport::fromReply(*parsed);
        benchmark::DoNotOptimize(report);
      },
      [&] {
        std::optional<Json> parsed = json::parse(std::string_view(text));
        benchmark::DoNotOptimize(parsed);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void registerPluginContributions() {
  for (int count : {50, 500}) {
    benchmark::RegisterBenchmark("BM_PluginContributionsRead", BM_PluginContributionsRead)
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond);
  }
}
const bool gPluginContributionsRegistered = (registerPluginContributions(), true);

}  // namespace
}  // namespace wendrake


namespace wendrake {
namespace {

// Re-evaluating 100 cached keys whose plugins answered as before: building each key's
// state from the reports and finding it equal (nothing published), against a plain
// loop comparing the same reports with the ones cached.
void BM_PluginKeysReevaluateUnchanged(benchmark::State& state) {
  constexpr int kKeys = 100;
  const std::string& text = reportText(20);
  std::vector<std::vector<EvaluatedPlugin>> answers;
  std::vector<std::unique_ptr<PluginContributionsNotifier>> holders;
  for (int i = 0; i < kKeys; ++i) {
    std::vector<EvaluatedPlugin> evaluated;
    for (const char* plugin : {"git", "lint"}) {
      std::optional<PluginReport> r = PluginReport::fromReply(*json::parse(std::string_view(text)));
      evaluated.push_back({PluginReportRef{plugin, "1", r->report}, r->contributions});
    }
    auto holder = std::make_unique<PluginContributionsNotifier>(
        PluginProjectKey::forProject("lab", QStringLiteral("/src/p%1").arg(i)), PluginContributionsNotifier::Deps{});
    holder->applyEvaluated(evaluated);
    answers.push_back(std::move(evaluated));
    holders.push_back(std::move(holder));
  }
  std::vector<std::vector<EvaluatedPlugin>> cached = answers;
  int published = 0;
  bench::pairedLoop(
      state,
      [&] {
        for (int i = 0; i < kKeys; ++i) published += holders[i]->applyEvaluated(answers[i]);
      },
      [&] {
        int differ = 0;
        for (int i = 0; i < kKeys; ++i) {
          for (std::size_t p = 0; p < answers[i].size(); ++p) {
            differ += !(answers[i][p].ref == cached[i][p].ref) ||
                      !(answers[i][p].contributions == cached[i][p].contributions);
          }
        }
        benchmark::DoNotOptimize(differ);
      });
  if (published != 0) state.SkipWithError("an unchanged state was published");
}

const bool gPluginKeysRegistered = (benchmark::RegisterBenchmark("BM_PluginKeysReevaluateUnchanged",
                                                                 BM_PluginKeysReevaluateUnchanged)
                                        ->Unit(benchmark::kMicrosecond),
                                    true);

}  // namespace
}  // namespace wendrake
