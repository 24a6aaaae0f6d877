// The client's own stretches of a keystroke's echo, against a scripted echo daemon
// (no tmux) that runs with the test hub on a thread of its own: whatever runs on
// this thread is the client. Each iteration types one character through a bare
// WebSocket client and one through the whole client, into the same daemon:
//
// - send: from the key event in the terminal view to the client's first socket
//   write to the daemon after it (the "Input" frame), against the bare client
//   building and sending the same frame up to its socket write ("send_ratio";
//   target under 2);
// - receive: from the first socket read after the daemon sent the echo's patch to
//   the screen's view record showing the echo, against the bare client reading and
//   decoding the same patch into its prompt row ("receive_ratio"; target under 5).
//
// Socket writes are the send calls themselves (socket_writes.h), whether a socket
// writes at once or from its event loop; reads are the read notifiers' activations
// on this thread. Keystrokes are 20 ms apart, as fast as a quick typist, so the screen's
// paint pacing does not hold the echo back. (The whole client leaves process-wide
// state behind, such as the session recorder, so its benchmarks run after the others.)
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

#include "echo_client_stack.h"
#include "paired_ratio.h"
#include "socket_writes.h"

#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_pane.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_tree_listing.h"

namespace wendrake {
namespace {

using EchoClock = std::chrono::steady_clock;

constexpr int kStretchWaitMs = 5000;
constexpr int kStretchLineLimit = 60;
constexpr int kKeyGapMs = 20;
const QString kEchoPane = QStringLiteral("%1");
const QString kEchoSession = QStringLiteral("demo");

QString echoPrompt(const QString& typed) { return typed.isEmpty() ? QStringLiteral("$") : QStringLiteral("$ ") + typed; }

// The hub with the account's one machine, and its daemon: a pane that shows a prompt
// and echoes every "Input" into it at once as a patch of row 0, before the
// acknowledgement. Each connection has a line of its own.
struct EchoPeerSet {
  explicit EchoPeerSet(std::atomic<qint64>& patchSentNs) : patchSentNs(patchSentNs) {}

  QString start() {
    if (hub.listen() == 0) return QStringLiteral("no hub");
    daemon.setDaemonId(QStringLiteral("echo-daemon"));
    daemon.acceptHubIssuedTokens();
    if (daemon.listen() == 0) return QStringLiteral("no daemon");
    pane.setText(echoPrompt({}));
    accountId = accounts.addUser(QStringLiteral("bench"), QStringLiteral("pw"));
    accounts.addMachine(accountId, daemon.daemonId());
    refreshToken = accounts.seedSession(QStringLiteral("bench"));
    const peers::TmuxFleetMachine machine{.machineId = daemon.daemonId(),
                                          .directUrl = daemon.url(),
                                          .publicKeyBase64 = daemon.publicKeyBase64()};
    const Json snapshot{{"type", "tree_snapshot"},
                        {"generation", 1},
                        {"ts", QDateTime::currentMSecsSinceEpoch()},
                        {"machines", Json::array({peers::tmuxFleetMachineJson(machine, pane.treeListing())})}};
    hub.onMessage(QStringLiteral("client_register"), [snapshot](const peers::HubWsMessage&) {
      return std::vector<Json>{peers::TestHub::registerAckMessage(), snapshot};
    });
    const auto attach = [this](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
      Line& line = lines[m.connection];
      line.screen.paneId = kEchoPane;
      line.screen.text = echoPrompt(line.typed);
      ++line.screen.seq;
      reply(peers::TestDaemon::checkpoint(line.screen));
    };
    daemon.on(QStringLiteral("Attach"), attach);
    daemon.on(QStringLiteral("SwitchAttach"), attach);
    daemon.on(QStringLiteral("Input"), [this](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
      echo(m, reply);
    });
    return {};
  }

  void echo(const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    Line& line = lines[m.connection];
    for (const QChar c : peers::TestDaemon::inputText(m.map)) {
      if (c == u'\x15') line.typed.clear();
      if (c.isPrint()) line.typed += c;
    }
    const std::int64_t base = line.screen.seq;
    ++line.screen.seq;
    line.screen.text = echoPrompt(line.typed);
    const Json patch = peers::TestDaemon::rowsPatch(line.screen, base, {{0, line.screen.text}});
    patchSentNs.store(EchoClock::now().time_since_epoch().count(), std::memory_order_release);
    reply(patch);
    const Json seq = m.map.value("client_seq", Json(0));
    reply(Json{{"type", "InputAck"}, {"client_seq", seq}, {"delivery_id", m.map.value("delivery_id", Json(""))},
               {"kind", "written"}});
  }

  struct Line {
    peers::TestPaneScreen screen;
    QString typed;
  };

  std::atomic<qint64>& patchSentNs;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon, kEchoPane, kEchoSession};
  std::map<int, Line> lines;
  QString accountId;
  QString refreshToken;
};

// The peers on their own thread: built, used and destroyed there.
class EchoPeersThread {
 public:
  EchoPeersThread() {
    thread_.start();
    context_.moveToThread(&thread_);
    call([this] { peers_ = std::make_unique<EchoPeerSet>(patchSentNs); });
  }
  ~EchoPeersThread() {
    call([this] { peers_.reset(); });
    thread_.quit();
    thread_.wait();
  }

  // Runs `work` on the peers' thread and waits for it.
  template <class Work>
  void call(Work&& work) {
    QMetaObject::invokeMethod(&context_, std::forward<Work>(work), Qt::BlockingQueuedConnection);
  }
  EchoPeerSet& peers() { return *peers_; }

  std::atomic<qint64> patchSentNs{0};

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<EchoPeerSet> peers_;
};

// When this thread's sockets wrote and when their read notifiers fired (data has
// come in).
class SocketActivity final : public QObject {
 public:
  explicit SocketActivity(std::uint16_t daemonPort) : daemonPort_(daemonPort) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~SocketActivity() override { QCoreApplication::instance()->removeEventFilter(this); }

  void clear() {
    reads_.clear();
    writes_.clear();
  }
  std::optional<EchoClock::time_point> firstWrite(EchoClock::time_point from) const {
    return writes_.firstTo(daemonPort_, from);
  }
  std::optional<EchoClock::time_point> firstRead(EchoClock::time_point from) const {
    for (const auto& at : reads_) {
      if (at >= from) return at;
    }
    return std::nullopt;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::SockAct) {
      auto* notifier = qobject_cast<QSocketNotifier*>(watched);
      if (notifier && notifier->type() == QSocketNotifier::Read) reads_.push_back(EchoClock::now());
    }
    return false;
  }

 private:
  std::uint16_t daemonPort_;
  bench::SocketWriteLog writes_;
  std::vector<EchoClock::time_point> reads_;
};

EchoClock::time_point stretchTimeOf(qint64 ns) { return EchoClock::time_point(EchoClock::duration(ns)); }

// One keystroke's two stretches, or none when a notifier activation is missing.
struct EchoStretches {
  EchoClock::duration send{};
  EchoClock::duration receive{};
};

std::optional<EchoStretches> stretchesOf(const SocketActivity& activity, EchoClock::time_point keyAt,
                                         qint64 patchSentNs, EchoClock::time_point shownAt) {
  const auto written = activity.firstWrite(keyAt);
  const auto read = activity.firstRead(stretchTimeOf(patchSentNs));
  if (!written || !read || shownAt < *read) return std::nullopt;
  return EchoStretches{*written - keyAt, shownAt - *read};
}

void idleBetweenKeys(int ms) {
  QDeadlineTimer until(ms);
  pumpUntil([&] { return until.hasExpired(); }, ms + 100);
}

void BM_EchoClientStretches(benchmark::State& state) {
  EchoPeersThread peersThread;
  QString failed;
  EchoClientTarget target;
  QString daemonUrl;
  QString token;
  peersThread.call([&] {
    EchoPeerSet& p = peersThread.peers();
    failed = p.start();
    target = {.hubUrl = p.hub.wsUrl(),
              .refreshToken = p.refreshToken,
              .connectionId = QStringLiteral("account-machine-") + p.daemon.daemonId(),
              .sessionName = kEchoSession,
              .paneId = kEchoPane};
    daemonUrl = p.daemon.url();
    token = QStringLiteral("cap_1_") + p.daemon.daemonId();
  });
  if (!failed.isEmpty()) {
    state.SkipWithError(qPrintable(failed));
    return;
  }

  EchoWatcher bare;
  bare.socket.open(QUrl(daemonUrl));
  if (!pumpUntil([&] { return bare.socket.state() == QAbstractSocket::ConnectedState; }, kStretchWaitMs)) {
    state.SkipWithError("no bare connection");
    return;
  }
  bare.send(Json{{"type", "Auth"}, {"token", json::toStd(token)}});
  pumpUntil([&] { return bare.authenticated; }, kStretchWaitMs);
  bare.send(Json{{"type", "Attach"}, {"session", json::toStd(kEchoSession)}, {"window", 0},
                 {"pane", json::toStd(kEchoPane)}, {"attach_generation", 1}, {"hot", true},
                 {"scrollback_mode", "auto"}});
  if (!pumpUntil([&] { return bare.promptRow == QLatin1String("$"); }, kStretchWaitMs)) {
    state.SkipWithError("no prompt for the bare client");
    return;
  }

  EchoClientStack client;
  if (const QString why = client.open(target); !why.isEmpty()) {
    state.SkipWithError(qPrintable(why));
    return;
  }
  // When the view record last came to show the prompt line being waited for.
  QString awaited;
  std::optional<EchoClock::time_point> shownAt;
  TerminalScreenState& screen = client.screen().state();
  Subscription viewChanges = screen._viewData.addListener([&] {
    const auto at = EchoClock::now();
    if (!shownAt && echoBenchPromptLine(screen.viewData().content) == awaited) shownAt = at;
  });

  int bareConnection = 0;
  std::size_t messagesBefore = 0;
  peersThread.call([&] {
    const auto& messages = peersThread.peers().daemon.messages();
    messagesBefore = messages.size();
    for (const auto& m : messages) {
      if (m.type() == QLatin1String("Auth")) {
        bareConnection = m.connection;  // the bare client's comes first
        break;
      }
    }
  });
  SocketActivity activity(static_cast<std::uint16_t>(QUrl(daemonUrl).port()));
  bench::PairedTimes send;
  bench::PairedTimes receive;
  std::int64_t unmatched = 0;
  qint64 seq = 0;
  QString typed;
  for (auto _ : state) {
    state.PauseTiming();
    if (typed.size() >= kStretchLineLimit) {
      bare.send(echoBenchInput('\x15', ++seq));  // Ctrl-U empties the line
      client.key(Qt::Key_U, QStringLiteral("\x15"), Qt::ControlModifier);
      typed.clear();
      pumpUntil([&] { return bare.promptRow == QLatin1String("$") && client.promptLine() == QLatin1String("$"); },
                kStretchWaitMs);
    }
    idleBetweenKeys(kKeyGapMs);
    state.ResumeTiming();
    typed += u'x';
    const QString expected = echoPrompt(typed);

    activity.clear();
    auto keyAt = EchoClock::now();
    bare.send(echoBenchInput('x', ++seq));
    if (!pumpUntil([&] { return bare.promptRow == expected; }, kStretchWaitMs)) {
      state.SkipWithError("no echo for the bare client");
      return;
    }
    const auto bareStretches = stretchesOf(activity, keyAt, peersThread.patchSentNs.load(), bare.promptChangedAt);

    state.PauseTiming();
    idleBetweenKeys(kKeyGapMs);
    state.ResumeTiming();
    activity.clear();
    awaited = expected;
    shownAt.reset();
    keyAt = EchoClock::now();
    client.key(Qt::Key_X, QStringLiteral("x"));
    if (!pumpUntil([&] { return shownAt.has_value(); }, kStretchWaitMs)) {
      state.SkipWithError(qPrintable(QStringLiteral("no echo; prompt line is ") + client.promptLine()));
      return;
    }
    const auto clientStretches = stretchesOf(activity, keyAt, peersThread.patchSentNs.load(), *shownAt);
    if (!bareStretches || !clientStretches) {
      ++unmatched;
      continue;
    }
    send.baseline += bareStretches->send;
    send.path += clientStretches->send;
    receive.baseline += bareStretches->receive;
    receive.path += clientStretches->receive;
    ++send.calls;
    ++receive.calls;
  }
  state.counters["send_ratio"] = send.ratio();
  state.counters["send_us"] = send.pathNanos() / 1e3;
  state.counters["bare_send_us"] = send.baselineNanos() / 1e3;
  state.counters["receive_ratio"] = receive.ratio();
  state.counters["receive_us"] = receive.pathNanos() / 1e3;
  state.counters["bare_receive_us"] = receive.baselineNanos() / 1e3;
  state.counters["unmatched"] = double(unmatched);
  // What the client sent its daemon while typing, per key, by type.
  const double keys = double(std::max<std::int64_t>(send.calls + unmatched, 1));
  QString label;
  peersThread.call([&] {
    const auto fromClient = [&](const peers::DaemonMessage& m) { return m.connection != bareConnection; };
    label = echoBenchMessageCounts(QStringLiteral("client sends per key"), peersThread.peers().daemon.messages(),
                                   messagesBefore, fromClient, keys);
    state.counters["snapshots_per_100_echoes"] =
        echoBenchSnapshotsPer100(peersThread.peers().daemon.messages(), messagesBefore, fromClient, keys);
  });
  state.SetLabel(label.toStdString());
}
BENCHMARK(BM_EchoClientStretches)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace wendrake
