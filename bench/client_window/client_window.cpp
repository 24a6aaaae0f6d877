// The client's root window in a process of its own, for the memory benchmarks: signed
// in to the hub given (with a session the hub issued), then rounds of opening and
// closing settings, the files tab and the grid.
//   wendrake_bench_client_window <hub ws url> <refresh token> <connection id>
//                                <home|rounds> <warm-up rounds> <rounds>
//   wendrake_bench_client_window <hub ws url> <refresh token> <connection id>
//                                pane <idle seconds> <session>
// "rounds": once the machine is known, it prints "rounds <n> rss_kb <kb> heap_kb <kb>
// widgets <n> pixmap_cache_mb <mb>" after the warm-up and after the rounds, then
// "done" (the pixmap cache counts in whole MB, rounded up). "home": it stays on the
// home and prints "home rss_kb <kb> heap_kb <kb> widgets <n> known <0|1> stall_ms <ms>"
// a few seconds after the machine is known (1) or it gave up waiting for it (0);
// "stall_ms" is the longest the window went without answering since sign-in.
// "pane": the same window opens the pane of the session given from its row on the
// home, as a user clicks it, and sits idle (see openPaneAndIdle). Then it waits to be ended. The peers are the parent's, so only the client is in this
// process.
#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
// The pixmap cache's fill, which Qt shows only to tests.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include "app/components/dl_text.h"
#include "app/components/terminal_text/ansi_text_view.h"
#include "bench/event_pump.h"
#include "bench/process_memory.h"
#include "app/main/my_app.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/platform/app_folders.h"
#include "runtime/platform/heap_tuning.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr int kStepMs = 15000;
constexpr int kHomeSettleMs = 4000;

// As the event loop does between its turns, what was deleted later is deleted: these
// waits run outside any loop, where nothing else would.
bool pump(const std::function<bool()>& done, int timeoutMs = kStepMs) {
  return pumpUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
      },
      timeoutMs);
}

// The application's own event loop for `ms`, with nothing polled meanwhile: what the
// client costs when left alone.
void idleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Bytes the heap has handed out and not had back, in KB: what a leak adds to, apart
// from the pages the allocator keeps for later.
long long heapInUseKb() { return static_cast<long long>(mallinfo2().uordblks / 1024); }

// A shown widget whose accessible name, button or label text, drawn text or tooltip
// `reads` accepts (a reading one before one that says it only in its tooltip).
QWidget* shownWhere(const std::function<bool(const QString&)>& reads) {
  QWidget* label = nullptr;
  for (QWidget* w : QApplication::allWidgets()) {
    if (!w->isVisible() || !w->window()->isVisible() || w->width() == 0 || w->height() == 0) continue;
    if (reads(w->accessibleName())) return w;
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    const auto* l = qobject_cast<const QLabel*>(w);
    const auto* d = qobject_cast<const DLText*>(w);
    const bool says = (b && reads(b->text())) || (l && reads(l->text())) || (d && reads(d->text()));
    // An icon button tells what it does by its tooltip.
    if ((says || reads(w->toolTip())) && !label) label = w;
  }
  return label;
}

QWidget* shown(const QString& text) {
  return shownWhere([&](const QString& t) { return t == text; });
}

bool click(const QString& text) {
  QWidget* w = nullptr;
  if (!pump([&] { return (w = shown(text)) != nullptr; })) {
    std::fprintf(stderr, "nothing shown reads \"%s\"\n", qPrintable(text));
    return false;
  }
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  return true;
}

bool waitFor(const QString& text) {
  if (pump([&] { return shown(text) != nullptr; })) return true;
  std::fprintf(stderr, "\"%s\" never showed\n", qPrintable(text));
  return false;
}

bool round() {
  return click(QStringLiteral("Settings")) && click(QStringLiteral("Appearance & language")) &&
         waitFor(QStringLiteral("Theme color")) && click(QStringLiteral("Back")) &&
         pump([] { return shown(QStringLiteral("Theme color")) == nullptr; }) && click(QStringLiteral("Files")) &&
         pump([] { return shown(QStringLiteral("Appearance & language")) == nullptr; }) &&
         click(QStringLiteral("Work")) && click(QStringLiteral("All panes")) && waitFor(QStringLiteral("demo")) &&
         click(QStringLiteral("Back")) && waitFor(QStringLiteral("All panes"));
}

int runRounds(int warmUp, int rounds) {
  for (int i = 0; i < warmUp; ++i)
    if (!round()) return 1;
  (void)pump([] { return false; }, 1000);
  std::printf("rounds %d rss_kb %lld heap_kb %lld widgets %lld pixmap_cache_mb %d\n", warmUp,
              static_cast<long long>(bench::residentKbOf()), heapInUseKb(),
              static_cast<long long>(QApplication::allWidgets().size()), QPixmapCache::totalUsed());
  std::fflush(stdout);
  for (int i = 0; i < rounds; ++i)
    if (!round()) return 1;
  (void)pump([] { return false; }, 1000);
  std::printf("rounds %d rss_kb %lld heap_kb %lld widgets %lld pixmap_cache_mb %d\n", warmUp + rounds,
              static_cast<long long>(bench::residentKbOf()), heapInUseKb(),
              static_cast<long long>(QApplication::allWidgets().size()), QPixmapCache::totalUsed());
  std::printf("done\n");
  std::fflush(stdout);
  return QApplication::exec();
}

// The terminal views on screen.
QList<AnsiTextView*> terminals() {
  QList<AnsiTextView*> out;
  for (QWidget* w : QApplication::allWidgets()) {
    auto* view = dynamic_cast<AnsiTextView*>(w);
    if (view && view->isVisible() && view->window()->isVisible()) out << view;
  }
  return out;
}

bool showsPrompt() {
  for (const AnsiTextView* view : terminals()) {
    const AnsiTextViewTexts& lines = view->layout().plainLines;
    for (qsizetype row = 0; row < lines.size(); ++row)
      if (lines.at(row).trimmed().startsWith(u'$')) return true;
  }
  return false;
}

AnsiTextViewPaints paintsOnScreen() {
  AnsiTextViewPaints sum;
  for (const AnsiTextView* view : terminals()) sum += view->paintCounts();
  return sum;
}

qint64 cpuMsOfThisProcess() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto ms = [](const timeval& t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
  return ms(use.ru_utime) + ms(use.ru_stime);
}

// Opens the pane whose row on the home names its session, `session`, waits for its prompt, says "pane ready",
// then sits idle in the event loop as the application does for `idleSeconds` and
// prints what that cost: "idle cpu_ms <ms> seconds <s> paints <n> content_paints <n>
// builds <n>".
int openPaneAndIdle(const QString& session, int idleSeconds) {
  // The row reads "<machine>, <state> · <age>, in <session>".
  const QString names = QStringLiteral(", in ") + session;
  // A row the home rebuilt just then takes no click: as a user would, click again.
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    QWidget* card = nullptr;
    if (!pump([&] { return (card = shownWhere([&](const QString& t) { return t.endsWith(names); })) != nullptr; })) {
      std::fprintf(stderr, "no row names the session %s\n", qPrintable(session));
      return 1;
    }
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
    open = pump(showsPrompt, kStepMs / 3);
  }
  if (!open) {
    std::fprintf(stderr, "the pane shows no prompt\n");
    return 1;
  }
  // What opening brought (the first frames, the fleet's next beat) settles first.
  idleFor(3000);
  std::printf("pane ready rss_kb %lld\n", static_cast<long long>(bench::residentKbOf()));
  std::fflush(stdout);
  const AnsiTextViewPaints before = paintsOnScreen();
  const qint64 cpuBefore = cpuMsOfThisProcess();
  idleFor(idleSeconds * 1000);
  const AnsiTextViewPaints after = paintsOnScreen();
  std::printf("idle cpu_ms %lld seconds %d paints %d content_paints %d builds %d\n",
              static_cast<long long>(cpuMsOfThisProcess() - cpuBefore), idleSeconds, after.paints - before.paints,
              after.contentPaints - before.contentPaints, after.builds - before.builds);
  std::fflush(stdout);
  return QApplication::exec();
}

int run(const QStringList& args) {
  if (args.size() != 6) {
    std::fprintf(stderr,
                 "usage: wendrake_bench_client_window <hub> <token> <connection> <home|rounds> <warm-up> <rounds>\n"
                 "       wendrake_bench_client_window <hub> <token> <connection> pane <idle seconds> <session>\n");
    return 2;
  }
  QTemporaryDir folders;
  AppFolders::overrideRoot(folders.path());
  auto prefs = openAppPreferences(folders.path() + QStringLiteral("/preferences.sqlite"));
  FakeSecureStore secure;
  secure.entries()[QStringLiteral("account_refresh_token")] = SecureStorageService::encodeValue(args[1]);
  ProviderContainer container(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, args[0]),
      overrideWithValue(directRouteAllowsLoopbackProvider, true),
  });
  auto* app = new MyApp(std::nullopt, container);
  app->resize(1280, 800);
  app->show();
  if (!pump([&] { return container.state(authProvider).status == AuthStatus::authenticated; })) {
    std::fprintf(stderr, "not signed in\n");
    return 1;
  }
  // The home as it stands once the fleet has come in.
  if (args[3] == QLatin1String("home")) {
    // How long the window went without answering, from sign-in on: a tick every 10 ms
    // that came late by more than that was held up by the work in between.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start(10);
    const bool known = pump([&] { return container.read(connectionsProvider).getById(args[2]).has_value(); });
    (void)pump([] { return false; }, kHomeSettleMs);
    ticker.stop();
    std::printf("home rss_kb %lld heap_kb %lld widgets %lld known %d stall_ms %lld\n",
                static_cast<long long>(bench::residentKbOf()), heapInUseKb(),
                static_cast<long long>(QApplication::allWidgets().size()), known ? 1 : 0,
                static_cast<long long>(std::max<qint64>(0, longestGapMs - 10)));
    std::fflush(stdout);
    return QApplication::exec();
  }
  if (!pump([&] { return container.read(connectionsProvider).getById(args[2]).has_value(); })) {
    std::fprintf(stderr, "the machine is not known\n");
    return 1;
  }
  if (args[3] == QLatin1String("pane")) return openPaneAndIdle(args[5], args[4].toInt());
  return runRounds(args[4].toInt(), args[5].toInt());
}

}  // namespace
}  // namespace wendrake

int main(int argc, char** argv) {
  wendrake::tuneHeapForLargeBuffers();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  args.removeFirst();
  return wendrake::run(args);
}
