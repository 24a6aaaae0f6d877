// Benchmarks run with a QApplication (offscreen unless a platform is chosen) so the
// runtime's event-loop pieces and the widget benchmarks work.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <cstring>

#include "file_daemon_rig.h"
#include "runtime/platform/heap_tuning.h"

int main(int argc, char** argv) {
  // The program's own allocator settings, so its paths are measured as it runs them.
  wendrake::tuneHeapForLargeBuffers();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the program does, for the browser engine that is loaded late.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // The file benchmarks' daemon, run in a process of its own.
  if (argc == 4 && std::strcmp(argv[1], wendrake::bench::kFileDaemonChildFlag) == 0) {
    return wendrake::bench::runFileDaemonChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
