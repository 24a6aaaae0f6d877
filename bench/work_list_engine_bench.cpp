// The work list engine over a mixed fleet, every grouping with every sort, against
// a plain stable sort of the same rows by activity copied into groups of 50, in one
// loop. "growth" is the ratio at 5,000 rows over the ratio at 500: above 1.5 means
// the engine does more than a sort's share of work per row (per-comparison
// lower-casing, quadratic grouping).
#include <algorithm>
#include <random>

#include "app/services/work_list/work_list_engine.h"
#include "bench/paired_ratio.h"

namespace wendrake {
namespace {

// Milliseconds. The ages of the rows are subtracted from this fixed instant, and buildWorkList
// gets the same one as its present, so the input does not shift with the wall clock.
constexpr qint64 kNow = 1'767'225'600'000;

// The fixed seed gives the same rows on every run. Each row takes its values from one shared
// stream of draws, so adding, dropping or moving a pick changes the rows that follow.
std::vector<WorkListItem> fleet(int count) {
  std::mt19937 rng(42);
  // Yields 0 to n - 1, and n must be above zero. The modulo is taken unsigned, so a large draw
  // cannot turn negative.
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Two entries differ only in case and a trailing blank, and the null one becomes a row with no
  // agent.
  const char* agents[] = {"claude", "codex", "Claude ", "aider", nullptr};
  std::vector<WorkListItem> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    const bool strand = pick(4) == 0;
    const QString machine = QStringLiteral("machine-%1").arg(pick(8));
    const QString session = QStringLiteral("project-%1").arg(pick(60));
    const char* agent = agents[pick(5)];
    // Ids end in the row number and so stay unique, while titles may repeat: at 500 rows their
    // number is drawn from 0 to 125. The braces evaluate the picks in the order written.
    WorkListItem fields{
        .id = strand ? QStringLiteral("cv:%1").arg(i) : machine + QStringLiteral(":%") + QString::number(i),
        .title = QStringLiteral("Work item %1 on %2").arg(pick(count / 4 + 1)).arg(session),
        .kind = strand ? WorkRowKind::strand : WorkRowKind::pane,
        .machine = machine,
        .session = strand ? QStringLiteral("\u2014") : session,
        .repo = session,
        .agent = agent ? std::optional<QString>(QString::fromLatin1(agent)) : std::nullopt,
        .presence = pick(20) == 0 ? WorkPresence::focused : WorkPresence::offScreen,
        .attention = static_cast<WorkAttention>(pick(3)),
        .lifecycle = pick(15) == 0 ? WorkLifecycle::closed : WorkLifecycle::live,
        .lastActivity = kNow - pick(7 * 86'400) * 1000LL,
        .lastReadAt = pick(3) == 0 ? std::optional<qint64>(kNow - pick(5 * 86'400) * 1000LL) : std::nullopt,
        .quiet = pick(6) == 0,
    };
    rows.push_back(WorkListItem::make(std::move(fields)));
  }
  return rows;
}

std::size_t everyPair(const std::vector<WorkListItem>& rows) {
  std::size_t groups = 0;
  for (int g = 0; g < kWorkListGroupByCount; ++g) {
    for (int s = 0; s < kWorkListSortCount; ++s) {
      // The casts reach each grouping and sort only while the enumerators run from 0 without gaps.
      const WorkListQuery q{.kinds = {WorkRowKind::pane, WorkRowKind::strand},
                            .groupBy = static_cast<WorkListGroupBy>(g),
                            .sort = static_cast<WorkListSort>(s),
                            .facets = {WorkListFacet::closed}};
      groups += buildWorkList(rows, q, kNow).size();
    }
  }
  return groups;
}

// Makes as many passes as everyPair makes builds, so the ratio compares one build with one sort
// and copy.
std::size_t sortAndChunk(const std::vector<WorkListItem>& rows) {
  std::size_t groups = 0;
  for (int pair = 0; pair < kWorkListGroupByCount * kWorkListSortCount; ++pair) {
    // A fresh copy per pass; sorting in place would hand later passes rows already in order.
    std::vector<WorkListItem> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WorkListItem& a, const WorkListItem& b) { return a.lastActivity > b.lastActivity; });
    std::vector<std::vector<WorkListItem>> chunks;
    // The end is clamped for a short last group: 120 rows would give 0-50, 50-100 and 100-120.
    for (std::size_t i = 0; i < sorted.size(); i += 50) {
      chunks.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(i),
                          sorted.begin() + static_cast<std::ptrdiff_t>(std::min(sorted.size(), i + 50)));
    }
    groups += chunks.size();
  }
  return groups;
}

void BM_BuildWorkList(benchmark::State& state) {
  const std::vector<WorkListItem> small = fleet(500);
  const std::vector<WorkListItem> large = fleet(5000);
  bench::PairedTimes atSmall;
  bench::PairedTimes atLarge;
  bool baselineFirst = true;
  // The body returns just a count, so freeing its lists and groups falls inside the measured time.
  const auto time = [](auto&& body, bench::PairClock::duration& into) {
    const auto start = bench::PairClock::now();
    benchmark::DoNotOptimize(body());
    into += bench::PairClock::now() - start;
  };
  for (auto _ : state) {
    for (auto* pair : {&atSmall, &atLarge}) {
      const auto& rows = pair == &atSmall ? small : large;
      if (baselineFirst) {
        time([&] { return sortAndChunk(rows); }, pair->baseline);
        time([&] { return everyPair(rows); }, pair->path);
      } else {
        time([&] { return everyPair(rows); }, pair->path);
        time([&] { return sortAndChunk(rows); }, pair->baseline);
      }
      ++pair->calls;
    }
    // Flipped after both sizes have run, so they share an order within an iteration and neither
    // side always runs on caches the other has warmed.
    baselineFirst = !baselineFirst;
  }
  state.counters["ratio_500"] = atSmall.ratio();
  state.counters["ratio_5000"] = atLarge.ratio();
  // Ratios of 2.0 at 500 rows and 2.6 at 5,000 give 1.3; a zero ratio reports 0 instead of
  // dividing by it.
  state.counters["growth"] = atSmall.ratio() > 0 ? atLarge.ratio() / atSmall.ratio() : 0;
  state.counters["path_500_ms"] = atSmall.pathNanos() / 1e6;
  state.counters["path_5000_ms"] = atLarge.pathNanos() / 1e6;
  state.counters["base_500_ms"] = atSmall.baselineNanos() / 1e6;
  state.counters["base_5000_ms"] = atLarge.baselineNanos() / 1e6;
}
// An even count gives each order the same number of turns, three of six.
BENCHMARK(BM_BuildWorkList)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
}  // namespace wendrake
