// One "terminal_delta" of 1, 10 or 60 rows on a 200 x 60 screen taken through the
// hub dispatch to the terminal content stream, against parsing the same frame text
// alone in the same loop. The reported "ratio" is the dispatch's time per frame over
// the baseline's (target: at most 3, about the same for every number of rows: a
// delta costs in proportion to the rows it carries).
#include <memory>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "paired_ratio.h"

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

// A delta of `changed` rows spread over the screen, each with a serial of its own.
QString deltaFrameText(int changed, int serial) {
  Json rows = Json::array();
  for (int i = 0; i < changed; ++i) {
    const int y = (i * kDeltaHeight) / changed;
    rows.push_back(Json{{"y", y}, {"text", (QString::number(serial) + deltaRow(y)).left(kDeltaWidth).toStdString()}});
  }
  Json frame{{"v", 1},       {"type", "terminal_delta"}, {"node_ip", "10.0.0.5"},
             {"pane_id", "%1"}, {"rows", rows},           {"pane_width", kDeltaWidth},
             {"pane_height", kDeltaHeight}};
  return QString::fromStdString(json::dump(frame));
}

// Each iteration dispatches a delta and parses the same frame text alone.
void BM_DispatchTerminalDeltaToStream(benchmark::State& state) {
  const int changed = int(state.range(0));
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
  // Two deltas in turn, so every one changes the screen.
  const QString deltas[2] = {deltaFrameText(changed, 1), deltaFrameText(changed, 2)};
  const QByteArray texts[2] = {deltas[0].toUtf8(), deltas[1].toUtf8()};
  std::size_t sink = 0;
  int next = 0;
  bench::pairedLoop(
      state, [&] { hub.dispatch().onMessage(deltas[next], generation); },
      [&] { sink += json::parse(texts[next])->size(); }, 1, [&] { next ^= 1; });
  if (screens == 0) state.SkipWithError("no screen reached the stream");
  benchmark::DoNotOptimize(screens);
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DispatchTerminalDeltaToStream)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
