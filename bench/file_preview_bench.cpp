// The two costs of opening a text file in the preview. BM_LargeTextIndexing: the
// large text viewer's index of a 16, 64 or 256 MiB file read through the tmux daemon,
// against the same 1 MiB readRange calls on the same connection without the scan, in
// the same loop; "ratio" must stay at most 1.3 and not grow with the size. "peak_mib"
// and "base_peak_mib" are the process's peak heap during each (the in-process daemon
// and the transport included): the viewer's own share is their difference.
// "windows_max" is the most windows it held while rows of more than 8 windows were
// read afterwards (at most 8).
// BM_HighlightedFirstPaint: a source file of 256 KiB or 2 MiB shown highlighted and
// painted once, against the same view of the same text without the highlighter, in
// the same loop; "ratio" at most 4 and not growing from 256 KiB to 2 MiB.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "echo_client_stack.h"
#include "file_daemon_rig.h"
#include "paired_ratio.h"
#include "peak_memory.h"

#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/large_text_file_viewer.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "runtime/async/spawn.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_test_daemon.h"

namespace wendrake {
namespace {

constexpr int kPreviewWaitMs = 300000;

// Lines of 20 to 140 characters, so the checkpoints fall at varied offsets.
QByteArray previewTextLines(qint64 size, qint64* lines) {
  QByteArray out;
  out.reserve(size);
  quint32 x = 2463534242u;
  *lines = 0;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int length = 20 + static_cast<int>(x % 120);
    for (int i = 0; i < length && out.size() < size - 1; ++i) out.append(static_cast<char>('a' + (i * 7 + x) % 26));
    out.append('\n');
    ++*lines;
  }
  return out;
}

struct PreviewDaemonRig : bench::FileDaemonRig {
  PreviewDaemonRig()
      : FileDaemonRig(QStringLiteral("tmux-preview"), QStringLiteral("bench:file-preview:1"), kPreviewWaitMs) {}
};

// The baseline: the scan's reads, one after the other, with nothing done to the bytes.
QCoro::Task<qint64> previewPlainReads(std::shared_ptr<DaemonFileService> files, QString path) {
  qint64 offset = 0;
  for (;;) {
    auto reading = files->readRange(path, offset, kLargeTextScanRead, [] { return false; });
    const DaemonResult<DaemonFileReadResult> r = co_await std::move(reading);
    if (!r.ok()) co_return -1;
    offset += r.value().bytes.size();
    if (r.value().eof || r.value().bytes.isEmpty()) break;
  }
  co_return offset;
}

void BM_LargeTextIndexing(benchmark::State& state) {
  const qint64 size = state.range(0) << 20;
  PreviewDaemonRig rig;
  if (!rig.error.isEmpty()) {
    state.SkipWithError(rig.error.toStdString().c_str());
    return;
  }
  const QString path = rig.dir.path() + QStringLiteral("/big.log");
  qint64 lines = 0;
  {
    const QByteArray bytes = previewTextLines(size, &lines);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
      state.SkipWithError("cannot write the sample file");
      return;
    }
  }
  bool failed = false;
  std::int64_t peak = 0;
  std::int64_t basePeak = 0;
  std::unique_ptr<LargeTextFileViewer> last;
  bench::pairedLoop(
      state,
      [&] {
        last.reset();
        bench::resetPeakMemory();
        auto viewer = std::make_unique<LargeTextFileViewer>(rig.service, path, size, false, std::nullopt);
        failed |= !pumpUntil([&] { return viewer->indexed() || viewer->error(); }, kPreviewWaitMs);
        peak = std::max(peak, bench::peakMemorySinceReset());
        // The final newline opens one more (empty) row.
        failed |= viewer->lineCount() != lines + 1;
        last = std::move(viewer);
      },
      [&] {
        std::optional<qint64> read;
        bench::resetPeakMemory();
        spawn([](QCoro::Task<qint64> t, std::optional<qint64>& out) -> QCoro::Task<void> {
          out = co_await std::move(t);
        }(previewPlainReads(rig.service, path), read), "bench.plain_reads");
        failed |= !pumpUntil([&] { return read.has_value(); }, kPreviewWaitMs) || *read != size;
        basePeak = std::max(basePeak, bench::peakMemorySinceReset());
      },
      1, [] {});
  // Rows from more windows than are kept: each read in turn, the held ones counted.
  std::size_t windowsMax = 0;
  if (last && !failed) {
    const std::vector<LineCheckpoint> cps = last->checkpoints();
    const std::size_t step = std::max<std::size_t>(1, cps.size() / 12);
    for (std::size_t i = 0; i < cps.size(); i += step) {
      const qint64 line = cps[i].line;
      failed |= !pumpUntil([&] { return last->_lineContent(line).has_value(); }, kPreviewWaitMs);
      windowsMax = std::max(windowsMax, last->windows().size());
    }
    state.counters["checkpoints"] = double(cps.size());
  }
  if (failed) state.SkipWithError("an index or a read failed");
  state.counters["peak_mib"] = double(peak) / (1024.0 * 1024.0);
  state.counters["base_peak_mib"] = double(basePeak) / (1024.0 * 1024.0);
  state.counters["windows_max"] = double(windowsMax);
}
BENCHMARK(BM_LargeTextIndexing)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Source text in the style of a C++ file: keywords, strings, numbers and comments.
QString previewSourceText(qint64 bytes) {
  static const char* const kPreviewSourceLines[] = {
      "#include <vector>",
      "// Keeps the totals of one pass; the caller owns the buffer.",
      "namespace sample {",
      "static constexpr int kLimit = 4096;",
      "struct Totals { long count = 0; double mean = 0.5e3; };",
      "/* A block comment that spans",
      "   two lines, with \"quotes\" inside. */",
      "Totals sum(const std::vector<int>& values, bool strict) {",
      "  Totals out;",
      "  for (auto v : values) { if (strict && v > kLimit) continue; out.count += v; }",
      "  const char* label = \"sum of \\\"values\\\"\"; // why: shown in the log",
      "  return out;",
      "}",
      "}  // namespace sample",
      "",
  };
  QString out;
  out.reserve(bytes + 128);
  for (int i = 0; out.size() < bytes; ++i) {
    out += QString::fromLatin1(kPreviewSourceLines[i % std::size(kPreviewSourceLines)]);
    out += u'\n';
  }
  return out;
}

void BM_HighlightedFirstPaint(benchmark::State& state) {
  const QString text = previewSourceText(state.range(0) << 10);
  QImage canvas(900, 700, QImage::Format_ARGB32_Premultiplied);
  const auto paintOnce = [&](const std::optional<QString>& language) {
    std::unique_ptr<QPlainTextEdit> view(makePreviewTextView(text, language, false));
    view->resize(canvas.size());
    view->render(&canvas);
  };
  bench::pairedLoop(
      state, [&] { paintOnce(QStringLiteral("cpp")); }, [&] { paintOnce(std::nullopt); }, 1, [] {});
  state.counters["lines"] = double(text.count(u'\n'));
}
BENCHMARK(BM_HighlightedFirstPaint)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace wendrake
