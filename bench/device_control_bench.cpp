// Remote device control's heavy answers, each against a baseline timed in the same
// loop; the "ratio" counter is the path's time over its baseline's:
// - the screenshot command's work (grab the window, PNG, Base64, the result frame as
//   the hub receives it) at 1920x1080 and 3840x2160, against encoding the same
//   grabbed image to PNG alone (at most 1.5x, and not growing with the size); the
//   "frame_bytes" counter is the size of the "device_command_result" text;
// - the terminal state map that concurrent assertTerminal polls build, for 5 and 20
//   polls a round, against serialising an equal prebuilt map as often (at most 3x).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "paired_ratio.h"

#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

// A window like the client's: panels of text, a terminal-like text area, buttons.
std::unique_ptr<QWidget> sampleWindow(QSize size) {
  auto window = std::make_unique<QWidget>();
  auto* grid = new QGridLayout(window.get());
  for (int column = 0; column < 3; ++column) {
    auto* text = new QPlainTextEdit;
    QString body;
    for (int line = 0; line < 120; ++line)
      body += QStringLiteral("$ echo pane %1 line %2 -- build step compiling module %3\n").arg(column).arg(line).arg(line * 7);
    text->setPlainText(body);
    grid->addWidget(text, 0, column);
    grid->addWidget(new QLabel(QStringLiteral("Machine %1 · session demo · window shell").arg(column)), 1, column);
    grid->addWidget(new QPushButton(QStringLiteral("Open pane %1").arg(column)), 2, column);
  }
  window->resize(size);
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  return window;
}

QByteArray pngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

void BM_ScreenshotCommand(benchmark::State& state) {
  const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::unique_ptr<QWidget> window = sampleWindow(size);
  const QImage grabbed = window->grab().toImage();
  std::size_t frameBytes = 0;
  bench::pairedLoop(
      state,
      [&] {
        QImage image = window->grab().toImage();
        image.setDevicePixelRatio(1.0);
        Json frame = Json::object();
        frame["v"] = 1;
        frame["type"] = "device_command_result";
        frame["request_id"] = "dc-1";
        frame["result"] = DeviceCommandRunnerAccess::screenshotJson(std::move(image));
        const std::string text = json::dump(frame);
        frameBytes = text.size();
        benchmark::DoNotOptimize(text.data());
      },
      [&] {
        const QByteArray png = pngOf(grabbed);
        benchmark::DoNotOptimize(png.constData());
      },
      1, [] {});
  state.counters["frame_bytes"] = static_cast<double>(frameBytes);
}
BENCHMARK(BM_ScreenshotCommand)->Args({1920, 1080})->Args({3840, 2160})->Iterations(6)->Unit(benchmark::kMillisecond);

// A client with its state holders over memory stores, never signed in.
struct StateMapBench {
  StateMapBench() {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
    });
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), DeviceControlUiPort{}, QStringLiteral("bench"), 1);
  }
  ~StateMapBench() {
    runner.reset();
    container.reset();
    clock.flush();
  }
  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<DeviceCommandRunner> runner;
};

void BM_AssertTerminalPolls(benchmark::State& state) {
  const int polls = static_cast<int>(state.range(0));
  StateMapBench b;
  const Json prebuilt = DeviceCommandRunnerAccess::terminalState(*b.runner, std::nullopt);
  bench::pairedLoop(
      state,
      [&] {
        for (int i = 0; i < polls; ++i) {
          const std::string text = json::dump(DeviceCommandRunnerAccess::terminalState(*b.runner, std::nullopt));
          benchmark::DoNotOptimize(text.data());
        }
      },
      [&] {
        for (int i = 0; i < polls; ++i) {
          const std::string text = json::dump(prebuilt);
          benchmark::DoNotOptimize(text.data());
        }
      },
      1, [] {});
}
BENCHMARK(BM_AssertTerminalPolls)->Arg(5)->Arg(20);

}  // namespace
}  // namespace wendrake
