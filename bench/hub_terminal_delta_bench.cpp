// One "terminal_delta" of 5 rows on a 200 x 60 screen taken through the hub
// dispatch to the terminal content stream, against parsing the same frame text
// alone. The reported "ratio" of the dispatch case is its time per frame over the
// baseline's (target: at most 3).
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/async/stream.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr int kDeltaWidth = 200;
constexpr int kDeltaHeight = 60;

QString deltaRow(int y) {
  QString row = QStringLiteral("\x1b[32m%1\x1b[0m ").arg(y, 3, 10, QLatin1Char('0'));
  while (row.size() < kDeltaWidth) row += QStringLiteral("build step output ");
  return row.left(kDeltaWidth);
}

QString deltaFrameText() {
  Json rows = Json::array();
  for (int y : {3, 17, 31, 45, 59}) rows.push_back(Json{{"y", y}, {"text", deltaRow(y).toStdString()}});
  Json frame{{"v", 1},       {"type", "terminal_delta"}, {"node_ip", "10.0.0.5"},
             {"pane_id", "%1"}, {"rows", rows},           {"pane_width", kDeltaWidth},
             {"pane_height", kDeltaHeight}};
  return QString::fromStdString(json::dump(frame));
}

double gDeltaBaselineNanos = 0;

void BM_ParseTerminalDeltaText(benchmark::State& state) {
  const QByteArray text = deltaFrameText().toUtf8();
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sink += json::parse(text)->size();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  gDeltaBaselineNanos =
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ParseTerminalDeltaText)->Unit(benchmark::kMicrosecond);

void BM_DispatchTerminalDeltaToStream(benchmark::State& state) {
  int argc = 1;
  char name[] = "wendrake_bench";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore secure;
  // No hub address: the link never reaches a network.
  ProviderContainer container({
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, QString()),
  });
  HubNotifier& hub = container.read(hubProvider);
  std::size_t screens = 0;
  Subscription sub = hub.terminalContentStream().listen([&](const TerminalContent& c) { screens += c.content().size(); });
  hub.subscribeTerminal(QStringLiteral("10.0.0.5"), QStringLiteral("%1"), QStringLiteral("conn-1"));
  const int generation = hub.link().book().channelGen;
  QStringList rows;
  for (int y = 0; y < kDeltaHeight; ++y) rows << deltaRow(y);
  const Json full{{"v", 1},        {"type", "terminal_content"},         {"node_ip", "10.0.0.5"},
                  {"pane_id", "%1"}, {"content", rows.join('\n').toStdString()}, {"pane_width", kDeltaWidth},
                  {"pane_height", kDeltaHeight}};
  hub.dispatch().onMessage(QString::fromStdString(json::dump(full)), generation);
  const QString delta = deltaFrameText();

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) hub.dispatch().onMessage(delta, generation);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double nanos =
      std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  if (gDeltaBaselineNanos > 0) state.counters["ratio"] = nanos / gDeltaBaselineNanos;
  if (screens == 0) state.SkipWithError("no screen reached the stream");
  benchmark::DoNotOptimize(screens);
}
BENCHMARK(BM_DispatchTerminalDeltaToStream)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
