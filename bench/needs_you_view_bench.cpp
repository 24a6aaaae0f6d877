// Building the needs-you view (its groups, its header and the widgets of the rows on
// screen) over a fleet, against the work list engine alone over the same rows with the
// same query, in one loop. "growth" is the ratio at 5,000 rows over the ratio at 500:
// above 1.5 means the view does work per row beyond the engine's (a widget for every
// row, on screen or not).
#include <random>

#include <QApplication>
#include <QVBoxLayout>

#include "app/components/work_list/work_section_list.h"
#include "app/providers/work_list_source_provider.h"
#include "app/screens/work_feed/needs_you_sheet.h"
#include "app/providers/locale_providers.h"
#include "app/services/localization/locale_target.h"
#include "bench/paired_ratio.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

std::vector<WorkListItem> waitingFleet(int count, qint64 now) {
  std::mt19937 rng(7);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<WorkListItem> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    const QString machine = QStringLiteral("machine-%1").arg(pick(8));
    const QString session = QStringLiteral("project-%1").arg(pick(80));
    WorkListItem fields;
    fields.id = machine + QStringLiteral(":%") + QString::number(i);
    fields.title = QStringLiteral("Agent %1 in %2").arg(i).arg(session);
    fields.machine = machine;
    fields.session = session;
    fields.repo = session;
    fields.agent = QStringLiteral("claude");
    fields.attention = pick(3) == 0 ? WorkAttention::needsYou : WorkAttention::idle;
    fields.lastActivity = now - pick(3 * 86'400) * 1000LL;
    fields.lastReadAt = pick(2) == 0 ? std::optional<qint64>(now - pick(2 * 86'400) * 1000LL) : std::nullopt;
    rows.push_back(WorkListItem::make(std::move(fields)));
  }
  return rows;
}

struct Scoped {
  explicit Scoped(std::vector<WorkListItem> rows)
      : container({overrideWithValue(workListSourceProvider, WorkListSourceData{std::move(rows), {}}),
                   overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt})}) {
    window.resize(720, 900);
    new QVBoxLayout(&window);
    ProviderScope::attach(&window, &container);
    window.show();
  }
  ProviderContainer container;
  QWidget window;
};

void BM_NeedsYouView(benchmark::State& state) {
  const qint64 now = Clock::current().wallMillis();
  Scoped small(waitingFleet(500, now));
  Scoped large(waitingFleet(5000, now));
  const WorkListQuery query = NeedsYouView::startingQuery();
  bench::PairedTimes atSmall;
  bench::PairedTimes atLarge;
  int liveSmall = 0;
  int liveLarge = 0;
  bool baselineFirst = true;
  const auto time = [](auto&& body, bench::PairClock::duration& into) {
    const auto start = bench::PairClock::now();
    body();
    into += bench::PairClock::now() - start;
  };
  for (auto _ : state) {
    for (auto* pair : {&atSmall, &atLarge}) {
      Scoped& scope = pair == &atSmall ? small : large;
      const std::vector<WorkListItem>& rows = scope.container.read(workListSourceProvider).items;
      const auto view = [&] {
        auto* v = new NeedsYouView(&scope.window);
        scope.window.layout()->addWidget(v);
        // Shown at the sheet's size, as the sheet shows it: the list gets its height
        // and makes the rows of a full screen.
        v->resize(720, 765);
        v->show();
        v->layout()->activate();
        benchmark::DoNotOptimize(v->count());
        (pair == &atSmall ? liveSmall : liveLarge) = v->list()->liveWidgetCount();
        delete v;
      };
      const auto engine = [&] { benchmark::DoNotOptimize(buildWorkList(rows, query).size()); };
      if (baselineFirst) {
        time(engine, pair->baseline);
        time(view, pair->path);
      } else {
        time(view, pair->path);
        time(engine, pair->baseline);
      }
      ++pair->calls;
    }
    baselineFirst = !baselineFirst;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["ratio_500"] = atSmall.ratio();
  state.counters["ratio_5000"] = atLarge.ratio();
  state.counters["growth"] = atSmall.ratio() > 0 ? atLarge.ratio() / atSmall.ratio() : 0;
  state.counters["path_5000_ms"] = atLarge.pathNanos() / 1e6;
  state.counters["base_5000_ms"] = atLarge.baselineNanos() / 1e6;
  // Widgets the list made: a screenful at either size.
  state.counters["live_500"] = liveSmall;
  state.counters["live_5000"] = liveLarge;
}
BENCHMARK(BM_NeedsYouView)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace wendrake
