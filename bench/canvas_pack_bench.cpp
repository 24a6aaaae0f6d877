// The canvas geometry and colours at 100 and 1,000 cards, each against a plain
// baseline over the same items in the same loop:
// - a cold pack (buildAtlas, both passes, fixed card heights) at W = 1920 and 2560
//   against a stable sort of the items by (project, weight) plus one pass summing
//   their weights;
// - layoutWorld for 60 camera offsets against copying the same placement list 60 times;
// - project identities through the accent scope against a plain hash lookup.
// "ratio_<n>" is the path over its baseline; "growth" the ratio at 1,000 over 100.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>
#include <QHash>
#include <QWidget>

#include "bench/paired_ratio.h"

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/layout_world.h"
#include "app/canvas/core/pack_atlas.h"
#include "app/canvas/core/project_accent_scope.h"

namespace wendrake {
namespace {

// Builds a repeatable set of cards, turns it into packing inputs and times three canvas operations
// on it. The packing and camera benchmarks share one chain from fixture to inputs to atlas, but
// the camera benchmark builds its atlas once, outside the timed part. Both time the small and the
// large set in each iteration and swap the starting side between iterations. The identity
// benchmark uses just the project names.
constexpr int kPackCameraFrames = 60;

struct PackFixture {
  QStringList projects;
  QList<CanvasItem> items;
  QSet<QString> folded;
};

// 40 projects at 1,000 cards (one per 25 cards), statuses and ages mixed, every
// seventh project's middle cards unreachable on one machine (an aggregate), three
// projects folded.
PackFixture packFixture(int cards) {
  PackFixture f;
  // 100 cards give 4 projects and 1,000 give 40, so a project holds 25 cards at either size and
  // the growth comes from more projects, not fuller ones.
  const int projectCount = std::max(1, cards / 25);
  for (int p = 0; p < projectCount; ++p) f.projects.append(QStringLiteral("project-%1").arg(p));
  const CellStatus statuses[] = {CellStatus::needsYou, CellStatus::running, CellStatus::idle,
                                 CellStatus::captured, CellStatus::closed,  CellStatus::idle};
  // Seven ages against six statuses share no factor, so a pair of positions repeats only after 42
  // cards.
  const char* ages[] = {"now", "5m", "2h", "3d", "", "45m", "9d"};
  for (int i = 0; i < cards; ++i) {
    const int p = i % projectCount;
    const int inProject = i / projectCount;
    CanvasItem item;
    item.id = QStringLiteral("m%1/%%2").arg(i % 5).arg(i);
    item.project = f.projects[p];
    item.status = statuses[i % 6];
    // Overrides the cycled status for six of a project's 25 cards. At 100 cards only project-0
    // qualifies; at 1,000 so do 7, 14, 21, 28 and 35.
    if (p % 7 == 0 && inProject >= 8 && inProject < 14) item.status = CellStatus::unreachable;
    // Taken from the project and not the card, so a project's unreachable cards share one fold
    // group: those of project-7 all get unreachable:m2.
    item.machine = QStringLiteral("m%1").arg(p % 5);
    item.ageText = QString::fromLatin1(ages[i % 7]);
    item.title = QStringLiteral("Work item %1 with a longer title").arg(i);
    f.items.append(item);
  }
  // Picks projects 3, 14 and 25, then stops. With 4 projects only project-3 is folded.
  for (int p = 3; p < projectCount && f.folded.size() < 3; p += 11) f.folded.insert(f.projects[p]);
  return f;
}

// Needs at least two cards, since the hero is the second and the stage holds the first.
AtlasInputs packInputs(const PackFixture& f, double width) {
  AtlasInputs in;
  in.projects = f.projects;
  in.items = f.items;
  in.folded = f.folded;
  in.heroId = f.items.isEmpty() ? std::nullopt : std::optional<QString>(f.items[1].id);
  in.weightOf = [](const CanvasItem& item) { return item.weight(); };
  // The return type is spelled out because nullopt and a string give the compiler no single type
  // to deduce.
  in.foldGroupOf = [](const CanvasItem& item) -> std::optional<QString> {
    if (item.status != CellStatus::unreachable || !item.machine) return std::nullopt;
    return QStringLiteral("unreachable:") + *item.machine;
  };
  // Caps the height by arithmetic, which keeps font work out of the timing: a proposed 90 stays 90
  // and 400 becomes 150.
  in.fitHeight = [](const QString&, double, double proposed) { return std::min(proposed, 150.0); };
  in.titleFloor = [](const QString&, double, double) { return 64.0; };
  const double columnWidth = canvasColumnWidth(width);
  const bool wide = columnWidth >= 620;
  // The second value is one per 400 of column width, held between 2 and 4: 620 gives 1 and is
  // raised to 2, 1,300 gives 3, and 2,000 gives 5 and is cut to 4.
  in.params = PackParams{wide ? 136.0 : 118.0, wide ? std::clamp(static_cast<int>(columnWidth / 400), 2, 4) : 2,
                         wide ? 6.0 : 4.2, wide ? 5.0 : 3.0, 1.2};
  in.maxWidth = width;
  in.maxHeight = 1200;
  in.spaceProjects = f.projects;
  in.stages.insert(f.projects[0], {f.items[0].id});
  in.paneColumns = 2;
  return in;
}

// Sorts pointers paired with weights, so no card is copied and weight() runs once per card, not at
// every comparison.
double sortAndSum(const QList<CanvasItem>& items) {
  std::vector<std::pair<const CanvasItem*, double>> sorted;
  sorted.reserve(static_cast<std::size_t>(items.size()));
  for (const CanvasItem& item : items) sorted.emplace_back(&item, item.weight());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    // Names compare as text, so project-10 comes before project-2; within a project lighter cards
    // come first.
    const int c = QString::compare(a.first->project, b.first->project);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  double sum = 0;
  for (const auto& entry : sorted) sum += entry.second;
  return sum;
}

void reportGrowth(benchmark::State& state, const bench::PairedTimes& small, const bench::PairedTimes& large) {
  state.counters["ratio_100"] = small.ratio();
  state.counters["ratio_1000"] = large.ratio();
  // Reports 0 when there is no small ratio to divide by. A value near 1 means the path scales as
  // its baseline does.
  state.counters["growth"] = small.ratio() > 0 ? large.ratio() / small.ratio() : 0;
  state.counters["path_1000_us"] = large.pathNanos() / 1e3;
  state.counters["base_1000_us"] = large.baselineNanos() / 1e3;
}

void BM_CanvasColdPack(benchmark::State& state) {
  const double width = static_cast<double>(state.range(0));
  const PackFixture small = packFixture(100);
  const PackFixture large = packFixture(1000);
  // Prepared outside the loop so that only packing is timed. No earlier atlas is passed to
  // buildAtlas.
  const AtlasInputs smallIn = packInputs(small, width);
  const AtlasInputs largeIn = packInputs(large, width);
  bench::PairedTimes atSmall;
  bench::PairedTimes atLarge;
  bool baselineFirst = true;
  for (auto _ : state) {
    bench::timePair(atSmall, baselineFirst, [&] { benchmark::DoNotOptimize(buildAtlas(smallIn).columnHeight); },
             [&] { benchmark::DoNotOptimize(sortAndSum(small.items)); });
    bench::timePair(atLarge, baselineFirst, [&] { benchmark::DoNotOptimize(buildAtlas(largeIn).columnHeight); },
             [&] { benchmark::DoNotOptimize(sortAndSum(large.items)); });
    baselineFirst = !baselineFirst;
  }
  reportGrowth(state, atSmall, atLarge);
}
BENCHMARK(BM_CanvasColdPack)->Arg(1920)->Arg(2560)->Unit(benchmark::kMillisecond);

QList<Placement> copyPlacements(const QList<Placement>& from) {
  QList<Placement> out;
  out.reserve(from.size());
  for (const Placement& p : from) out.append(p);
  return out;
}

void BM_CanvasLayoutWorld(benchmark::State& state) {
  struct Side {
    PackFixture fixture;
    CanvasAtlas atlas;
    WorldInputs world;
    QList<Placement> once;
  };
  const auto side = [](int cards) {
    Side s{packFixture(cards), {}, {}, {}};
    s.atlas = buildAtlas(packInputs(s.fixture, 1920));
    // Stays null here because returning s may move it, which would leave a pointer to the old
    // atlas.
    s.world.atlas = nullptr;
    s.world.projects = s.fixture.projects;
    s.world.viewHeight = 1200;
    s.world.spaceOriginX = 518;
    return s;
  };
  Side small = side(100);
  Side large = side(1000);
  for (Side* s : {&small, &large}) {
    // Both sides now have their final address. A Side copied or moved after this would still point
    // at the atlas of the one it came from.
    s->world.atlas = &s->atlas;
    s->once = layoutWorld(s->world);
  }
  bench::PairedTimes atSmall;
  bench::PairedTimes atLarge;
  bool baselineFirst = true;
  for (auto _ : state) {
    for (Side* s : {&small, &large}) {
      bench::timePair(
          s == &small ? atSmall : atLarge, baselineFirst,
          [s] {
            // Works on a copy so the moved camera does not carry over into the next iteration; the
            // offsets run from 0 to 708 in steps of 12.
            WorldInputs world = s->world;
            for (int frame = 0; frame < kPackCameraFrames; ++frame) {
              world.cameraOffset = frame * 12.0;
              benchmark::DoNotOptimize(layoutWorld(world).size());
            }
          },
          [s] {
            for (int frame = 0; frame < kPackCameraFrames; ++frame) {
              benchmark::DoNotOptimize(copyPlacements(s->once).size());
            }
          });
    }
    baselineFirst = !baselineFirst;
  }
  reportGrowth(state, atSmall, atLarge);
}
BENCHMARK(BM_CanvasLayoutWorld)->Unit(benchmark::kMillisecond);

void BM_ProjectIdentityLookup(benchmark::State& state) {
  const PackFixture f = packFixture(1000);
  // The parent is declared first so that its children are destroyed before it; otherwise it would
  // delete widgets that live on the stack.
  QWidget root;
  QWidget view(&root);
  QWidget card(&view);
  new ProjectAccentScope(&root, f.projects);
  QHash<QString, ProjectIdentity> plain;
  // Worked out ahead with the same arguments, so the baseline pays only for the hash lookup.
  for (const QString& project : f.projects) plain.insert(project, projectIdentity(f.projects, project, true));
  QStringList names;
  // One name per card: a pass asks 1,000 times for 40 projects, never for the same one twice in a
  // row.
  for (const CanvasItem& item : f.items) names.append(item.project);
  bench::pairedLoop(
      state,
      [&] {
        for (const QString& name : names) {
          benchmark::DoNotOptimize(ProjectAccentScope::identityOf(&card, name, true));
        }
      },
      [&] {
        for (const QString& name : names) benchmark::DoNotOptimize(plain.value(name));
      });
}
BENCHMARK(BM_ProjectIdentityLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
