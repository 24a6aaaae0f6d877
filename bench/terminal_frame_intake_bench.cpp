// One frame of the attached pane through a mounted terminal screen, from its entry
// (the frame gate) to the paint that replaces the view record the text view shows,
// against a plain copy of the same text in the same run ("ratio"; target under 50).
// Cases: a 200 x 60 frame with 10 changed rows, and a 100,000-character frame with a
// new history of 1,000 or 10,000 lines every frame (one line scrolled in), where
// "vs_no_history" is its intake over that of the same frames without history on a
// second screen, interleaved in the same loop (target under 1.5, not growing with
// the history).
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr int kIntakeCols = 200;
constexpr int kIntakeRows = 60;

// A row of `width` visible cells; `colour` SGR runs of `run` cells make it longer.
QString intakeRow(int y, int serial, int width, int run) {
  QString row = QStringLiteral("%1:%2 ").arg(y, 2, 10, QLatin1Char('0')).arg(serial);
  int cell = int(row.size());
  while (cell < width) {
    row += QStringLiteral("\x1b[1;3%1m").arg((cell / run) % 8);
    for (int i = 0; i < run && cell < width; ++i, ++cell) row += QChar(char16_t(u'a' + (cell + y) % 26));
  }
  return row + QStringLiteral("\x1b[0m");
}

// Two screens that differ in `changed` rows; `run` sets how many SGR runs a row has.
std::pair<QString, QString> intakeScreens(int changed, int run) {
  QStringList a, b;
  for (int y = 0; y < kIntakeRows; ++y) {
    a << intakeRow(y, 0, kIntakeCols, run);
    b << (y % (kIntakeRows / changed) == 0 ? intakeRow(y, 1, kIntakeCols, run) : a.back());
  }
  return {a.join(u'\n'), b.join(u'\n')};
}

// Two histories of `lines` lines: the second has scrolled by one line.
std::pair<QString, QString> intakeHistories(int lines) {
  QStringList h;
  for (int i = 0; i <= lines; ++i) h << QStringLiteral("history line %1 ").arg(i).leftJustified(100, u'.');
  return {h.mid(0, lines).join(u'\n'), h.mid(1, lines).join(u'\n')};
}

TerminalContent intakeFrame(const QString& text, const std::optional<QString>& history) {
  TerminalContentFields f;
  f.connectionId = QStringLiteral("c1");
  f.paneId = QStringLiteral("%1");
  f.content = text;
  f.paneWidth = kIntakeCols;
  f.paneHeight = kIntakeRows;
  f.scrollbackHistory = history;
  return TerminalContent(std::move(f));
}

// A screen mounted in a window over a container that reaches no network; it shows
// pane %1 of "c1", its set-up failed (no such connection), frames still paint.
// The screens of one case share one clock: a fake clock installs itself as the
// process's clock, so a second one would leave the first screen's offers moving a
// clock nobody reads, and its frames waiting for a paint interval that never passes.
struct IntakeBenchScreen {
  explicit IntakeBenchScreen(FakeClock& sharedClock) : clock(sharedClock) {
    // The diagnostic lines are formatted as always and counted, not written: a run of
    // thousands of frames would otherwise flood the terminal.
    previousSink = setConsoleSink([this](LogLevel, const QString&) { ++consoleLines; });
    AppFolders::overrideRoot(folders.path());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
        overrideWithValue(hubUrlProvider, QString()),
    });
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    ProviderScope::attach(window.get(), container.get());
    window->resize(1200, 900);
    screen = new TerminalScreen(TerminalScreenParams{.connectionId = QStringLiteral("c1")});
    layout->addWidget(screen);
    window->show();
    for (int i = 0; i < 20; ++i) {
      clock.advance(Millis(50));
      runPendingMicrotasks();
      QCoreApplication::processEvents();
    }
    // The geometry the frames come in, so no rule holds them as uncertain.
    state()._setDesiredDisplayGeometry(kIntakeCols, kIntakeRows, QStringLiteral("bench"));
  }
  ~IntakeBenchScreen() {
    window.reset();
    runPendingMicrotasks();
    QCoreApplication::processEvents();
    container.reset();
    setConsoleSink(std::move(previousSink));
  }

  TerminalScreenState& state() { return screen->state(); }

  // The frame enters as the polling stream hands it over; the last paint is long
  // enough ago that it paints at once.
  void offer(const TerminalContent& frame) {
    clock.jumpWall(Millis(1000));
    state()._onPollingContent(frame);
  }

  FakeClock& clock;
  LogSink previousSink;
  qint64 consoleLines = 0;
  QTemporaryDir folders;
  std::unique_ptr<PreferenceStore> prefs =
      std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  FakeSecureStore secure;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<QWidget> window;
  TerminalScreen* screen = nullptr;  // owned by the window
};

// Out of the first await (a frame with a history is never held as viewport-only), so
// every measured frame takes the ordinary path; false when the frame did not paint.
bool intakeWarmUp(IntakeBenchScreen& bench, const QString& screen, const TerminalContent& first) {
  bench.offer(intakeFrame(screen, QStringLiteral("warm-up")));
  bench.offer(first);
  return bench.state().viewData().content.startsWith(QStringLiteral("00:0"));
}

// Times the intake of frames alternating between the two screens and histories, and a
// plain copy of the same text, interleaved so both see the same load. With histories,
// every frame's history is a new object one line on from the last, and a second screen
// takes the same frames without history in the same loop.
void intakeRatio(benchmark::State& state, const std::pair<QString, QString>& screens,
                 const std::optional<std::pair<QString, QString>>& histories) {
  FakeClock clock;
  IntakeBenchScreen bench(clock);
  const TerminalContent frames[2] = {
      intakeFrame(screens.first, histories ? std::optional<QString>(histories->first) : std::nullopt),
      intakeFrame(screens.second, histories ? std::optional<QString>(histories->second) : std::nullopt)};
  const TerminalContent bareFrames[2] = {intakeFrame(screens.first, std::nullopt),
                                         intakeFrame(screens.second, std::nullopt)};
  if (!intakeWarmUp(bench, screens.second, frames[0])) {
    state.SkipWithError("the frame did not paint");
    return;
  }
  std::unique_ptr<IntakeBenchScreen> bare;
  if (histories) {
    bare = std::make_unique<IntakeBenchScreen>(clock);
    if (!intakeWarmUp(*bare, screens.second, bareFrames[0])) {
      state.SkipWithError("the frame without history did not paint");
      return;
    }
  }
  // Once events run (the second screen's set-up runs them), a screen that has painted
  // lays its view out and asks for the geometry its window fits; a frame of another
  // geometry than the one asked for is then held as uncertain. The pane would take the
  // geometry asked for, so the frames' own is asked for again.
  bench.state()._setDesiredDisplayGeometry(kIntakeCols, kIntakeRows, QStringLiteral("bench"));
  if (bare) bare->state()._setDesiredDisplayGeometry(kIntakeCols, kIntakeRows, QStringLiteral("bench"));
  std::chrono::steady_clock::duration intake{}, copy{}, bareIntake{};
  const qint64 linesBefore = bench.consoleLines;
  int i = 0;
  qint64 unpainted = 0;
  for (auto _ : state) {
    const TerminalContent& frame = frames[++i % 2];
    // A new history object each frame, as a history built again off the wire is.
    const TerminalContent offered =
        histories ? frame.copyWith({.scrollbackHistory = QString(frame.scrollbackHistory()->constData(),
                                                                 frame.scrollbackHistory()->size())})
                  : frame;
    // The screens take turns going first after the history's copy, so neither always
    // meets the caches that copy left.
    const auto timedOffer = [](IntakeBenchScreen& screen, const TerminalContent& f) {
      const auto began = std::chrono::steady_clock::now();
      screen.offer(f);
      return std::chrono::steady_clock::now() - began;
    };
    if (!bare || i % 2) {
      intake += timedOffer(bench, offered);
      if (bare) bareIntake += timedOffer(*bare, bareFrames[i % 2]);
    } else {
      bareIntake += timedOffer(*bare, bareFrames[i % 2]);
      intake += timedOffer(bench, offered);
    }
    auto t1 = std::chrono::steady_clock::now();
    QString text(frame.content().constData(), frame.content().size());
    benchmark::DoNotOptimize(text.data());
    copy += std::chrono::steady_clock::now() - t1;
    if (bench.state().viewData().content != frame.content() ||
        (bare && bare->state().viewData().content != bareFrames[i % 2].content())) {
      ++unpainted;
    }
  }
  if (unpainted > 0) {
    const std::string message = QStringLiteral("%1 of %2 frames did not paint").arg(unpainted).arg(i).toStdString();
    state.SkipWithError(message.c_str());
    return;
  }
  const double n = double(state.iterations());
  const double intakeNs = std::chrono::duration<double, std::nano>(intake).count() / n;
  const double copyNs = std::chrono::duration<double, std::nano>(copy).count() / n;
  state.counters["intakeUs"] = intakeNs / 1000;
  state.counters["copyUs"] = copyNs / 1000;
  state.counters["ratio"] = copyNs > 0 ? intakeNs / copyNs : 0;
  if (bare) {
    const double bareNs = std::chrono::duration<double, std::nano>(bareIntake).count() / n;
    state.counters["noHistoryUs"] = bareNs / 1000;
    state.counters["vs_no_history"] = bareNs > 0 ? intakeNs / bareNs : 0;
  }
  state.counters["linesPerFrame"] = double(bench.consoleLines - linesBefore) / n;
}

void BM_FrameIntake200x60TenRowsChanged(benchmark::State& state) { intakeRatio(state, intakeScreens(10, 40), std::nullopt); }

void BM_FrameIntake100kCharsWithHistory(benchmark::State& state) {
  // A colour change at every cell: about 1,600 characters a row, 97,000 on the screen.
  const auto screens = intakeScreens(10, 1);
  intakeRatio(state, screens, intakeHistories(int(state.range(0))));
  state.counters["chars"] = double(screens.first.size());
}

BENCHMARK(BM_FrameIntake200x60TenRowsChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameIntake100kCharsWithHistory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendrake
