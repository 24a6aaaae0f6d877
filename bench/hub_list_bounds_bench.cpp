// Lists a hub or a daemon sends far past their bounds, and what they cost the client.
//
// BM_InsertionMapKeys/500000: half a million keys inserted, replaced and found in the
// insertion-ordered map that holds the fleet's records, against the same work on a
// plain QHash of the same keys in the same loop: "ratio", and "path_ms" for the map.
//
// BM_TreeListingCut/500000: the daemon's tree listing of half a million rows read to a
// machine's bound, against counting the listing's lines in the same loop: "ratio",
// and "path_ms" for the parse.
//
// BM_HubPushBounds: the client's root window in a process of its own
// (wendrake_bench_client_window), signed in to this process's hub, which sends one
// frame of 150,000 pane states and then one of 80,000 attention items (each under
// the 8 MiB frame limit), then pings the client every 50 ms for a few seconds.
// "pane_states_pong_ms" and "attention_pong_ms" are the longest a ping waited for its
// pong from each push on (the target is under 1,000), against "idle_pong_ms" before
// the pushes; "rss_before_mb" the window's size before, "peak_mb" its highest size
// from the first push on (the target is under 400), "peak_growth_mb" the difference,
// "frame_mb" the larger frame.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStringTokenizer>

#include "app/models/insertion_map.h"
#include "app/services/tmux/tmux_parser.h"
#include "bench/client_child.h"
#include "bench/event_pump.h"
#include "bench/paired_ratio.h"
#include "bench/process_memory.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_hub.h"

namespace wendrake {
// Its own names: the benchmarks are compiled merged in batches.
namespace hub_list_bounds_bench {
namespace {

double milliseconds(double nanos) { return nanos / 1e6; }

void BM_InsertionMapKeys(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QList<QString> keys;
  keys.reserve(count);
  for (int i = 0; i < count; ++i) keys.push_back(QStringLiteral("%%1").arg(i));
  const bench::PairedTimes times = bench::pairedLoop(
      state,
      [&] {
        InsertionMap<QString, int> map;
        for (int i = 0; i < count; ++i) map.insert(keys[i], i);
        for (int i = 0; i < count; ++i) map.insert(keys[i], -i);
        qint64 sum = 0;
        for (int i = 0; i < count; ++i) sum += *map.find(keys[i]);
        benchmark::DoNotOptimize(sum);
      },
      [&] {
        QHash<QString, int> map;
        for (int i = 0; i < count; ++i) map.insert(keys[i], i);
        for (int i = 0; i < count; ++i) map.insert(keys[i], -i);
        qint64 sum = 0;
        for (int i = 0; i < count; ++i) sum += map.value(keys[i]);
        benchmark::DoNotOptimize(sum);
      });
  state.counters["path_ms"] = milliseconds(times.pathNanos());
}
BENCHMARK(BM_InsertionMapKeys)->Arg(500'000)->Iterations(6)->Unit(benchmark::kMillisecond);

// Seven sessions in turn, so that every row looks its session up.
QString treeListing(int rows) {
  QString sevenSessions;
  for (int s = 0; s < 7; ++s) {
    sevenSessions += QStringList{QStringLiteral("s%1").arg(s), QStringLiteral("$1"), QStringLiteral("0"),
                                 QStringLiteral("@0"), QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("0"),
                                 QStringLiteral("%%1").arg(s), QStringLiteral("1"), QStringLiteral("80")}
                         .join(QStringLiteral("|||")) +
                     u'\n';
  }
  return sevenSessions.repeated(rows / 7);
}

void BM_TreeListingCut(benchmark::State& state) {
  const QString listing = treeListing(static_cast<int>(state.range(0)));
  const bench::PairedTimes times = bench::pairedLoop(
      state,
      [&] {
        const QList<TmuxSession> sessions = TmuxParser::parseFullTree(listing);
        benchmark::DoNotOptimize(sessions.size());
      },
      [&] {
        qsizetype lines = 0;
        for (const QStringView line : QStringTokenizer{listing, u'\n'}) lines += line.isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(lines);
      });
  state.counters["path_ms"] = milliseconds(times.pathNanos());
}
BENCHMARK(BM_TreeListingCut)->Arg(500'000)->Iterations(6)->Unit(benchmark::kMillisecond);

constexpr int kLimitMs = 60'000;
constexpr int kPingEveryMs = 50;
constexpr int kWatchMs = 4'000;

// One push of `count` entries of `list`, spread over the fleet's machine and seven
// that it lacks, with `fields` after each entry's own.
QString listFrame(const char* type, const char* list, int count, const char* fields) {
  static constexpr const char* kNodes[] = {"wide", "n1", "n2", "n3", "n4", "n5", "n6", "n7"};
  std::string text = std::string(R"({"type":")") + type + R"(","authoritative":true,")" + list + R"(":[)";
  text.reserve(std::size_t(count) * 56);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text.append(i ? "," : "").append(R"({"id":"p)").append(n).append(R"(","node":")").append(kNodes[i % 8]);
    text.append(R"(","pane_id":"%)").append(n).append("\"").append(fields).append("}");
  }
  return QString::fromStdString(text + "]}");
}

// Pings the connection every kPingEveryMs for kWatchMs while the event loop runs, and
// waits for the last pongs: the longest any ping waited (one never answered counts as
// long as it waited in all); -1 when the connection is not served.
qint64 longestPongWait(peers::TestHub& hub, int connection) {
  struct Pings {
    QElapsedTimer watch;
    std::vector<qint64> sentAt;
    std::vector<qint64> waited;  // -1 until answered
    int unanswered = 0;
  };
  auto pings = std::make_shared<Pings>();
  pings->watch.start();
  for (qint64 next = 0; pings->watch.elapsed() < kWatchMs; next += kPingEveryMs) {
    (void)pumpUntil([&] { return pings->watch.elapsed() >= next; }, kPingEveryMs * 2);
    const std::size_t at = pings->sentAt.size();
    pings->sentAt.push_back(pings->watch.elapsed());
    pings->waited.push_back(-1);
    ++pings->unanswered;
    if (!hub.ping(connection, [pings, at](qint64 ms) {
          pings->waited[at] = ms;
          --pings->unanswered;
        })) {
      return -1;
    }
  }
  (void)pumpUntil([&] { return pings->unanswered == 0; }, kLimitMs);
  qint64 longest = 0;
  for (std::size_t i = 0; i < pings->sentAt.size(); ++i) {
    longest = std::max(longest, pings->waited[i] >= 0 ? pings->waited[i] : pings->watch.elapsed() - pings->sentAt[i]);
  }
  return longest;
}

void BM_HubPushBounds(benchmark::State& state) {
  const QString program = bench::besideBenchmarks("wendrake_bench_client_window");
  if (!QFileInfo::exists(program)) {
    state.SkipWithError("the client window is not built beside the benchmarks");
    return;
  }
  const QString paneStates = listFrame("pane_state", "pane_states", 150'000, "");
  const QString attention = listFrame("attention", "items", 80'000, R"(,"event":"stop")");
  for (auto _ : state) {
    peers::TestHub hub;
    peers::HubAccounts accounts{hub};
    if (hub.listen() == 0) {
      state.SkipWithError("the hub cannot listen");
      return;
    }
    const QString accountId = accounts.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
    const QString node = QStringLiteral("wide");
    accounts.addMachine(accountId, node);
    testing::FixtureMachine machine{.node = node, .nodeIp = QStringLiteral("100.64.0.9"), .hostId = node};
    machine.sessions = {{.name = QStringLiteral("main"),
                         .windows = {{.index = 0, .name = QStringLiteral("main"),
                                      .panes = {{.id = QStringLiteral("%0"), .cmd = QStringLiteral("zsh"), .active = true}}}}}};
    const Json snapshot = testing::hubTreeSnapshotFrame(1, {machine});
    hub.onMessage(QStringLiteral("client_register"), [snapshot](const peers::HubWsMessage&) {
      return std::vector<Json>{peers::TestHub::registerAckMessage(), snapshot};
    });
    bench::ClientChild c(program, {hub.wsUrl(), accounts.seedSession(QStringLiteral("bench")),
                                   QStringLiteral("account-machine-") + node, QStringLiteral("home"),
                                   QStringLiteral("0"), QStringLiteral("0")});
    QStringList home;
    for (QString line = c.line(kLimitMs); !line.isEmpty(); line = c.line(kLimitMs)) {
      home = line.split(u' ');
      if (home.size() == 11 && home[0] == QLatin1String("home")) break;
      home.clear();
    }
    const int connection = hub.lastOpenConnection();
    if (home.isEmpty() || home[8] != QLatin1String("1") || connection == 0) {
      state.SkipWithError("the client window did not learn the machine");
      return;
    }
    const qint64 idle = longestPongWait(hub, connection);
    const qint64 before = bench::residentKbOf(c.pid());
    if (!bench::resetPeakResident(c.pid())) {
      state.SkipWithError("the kernel does not reset the window's peak size");
      return;
    }
    hub.pushText(connection, paneStates);
    const qint64 afterPaneStates = longestPongWait(hub, connection);
    hub.pushText(connection, attention);
    const qint64 afterAttention = longestPongWait(hub, connection);
    const qint64 peak = bench::peakResidentKbOf(c.pid());
    if (!c.running() || idle < 0 || afterPaneStates < 0 || afterAttention < 0) {
      state.SkipWithError("the client window left the hub");
      return;
    }
    state.counters["idle_pong_ms"] = double(idle);
    state.counters["pane_states_pong_ms"] = double(afterPaneStates);
    state.counters["attention_pong_ms"] = double(afterAttention);
    state.counters["rss_before_mb"] = double(before) / 1024.0;
    state.counters["peak_mb"] = double(peak) / 1024.0;
    state.counters["peak_growth_mb"] = double(peak - before) / 1024.0;
    state.counters["frame_mb"] = double(std::max(paneStates.toUtf8().size(), attention.toUtf8().size())) / (1 << 20);
  }
}
BENCHMARK(BM_HubPushBounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hub_list_bounds_bench
}  // namespace wendrake
