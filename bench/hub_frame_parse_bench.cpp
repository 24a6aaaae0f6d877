// Parsing hub text frames into the ordered JSON the dispatch reads, against parsing
// the same text into nlohmann's plain (sorted, tree-indexed) JSON in the same loop.
// "ratio" is the ordered parse's time over the plain one's; it stays flat as the
// number of keys in one object grows.
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "paired_ratio.h"
#include "runtime/json/json.h"

namespace wendrake {
namespace {

// One object of `keys` members, about 7 bytes each: 80,000 keys make some 550 KB.
const std::string& hubFrame(int keys) {
  static std::map<int, std::string> frames;
  std::string& text = frames[keys];
  if (text.empty()) {
    text = R"({"type":"quindle","id":"q1")";
    for (int i = 0; i < keys; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i % 10);
    text += "}";
  }
  return text;
}

// Each iteration parses the text both ways.
void BM_HubFrameParse(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string& text = hubFrame(keys);
  bench::pairedLoop(
      state,
      [&] {
        std::optional<Json> parsed = json::parse(std::string_view(text));
        benchmark::DoNotOptimize(parsed);
      },
      [&] {
        nlohmann::json parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void registerHubFrames() {
  for (int keys : {10, 1'000, 80'000}) {
    benchmark::RegisterBenchmark("BM_HubFrameParse", BM_HubFrameParse)->Arg(keys)->Unit(benchmark::kMicrosecond);
  }
}
const bool gHubFramesRegistered = (registerHubFrames(), true);

}  // namespace
}  // namespace wendrake
