// Runs the test hub and the test daemon on loopback for trying the client by hand.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <utility>
#include <unistd.h>

#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_narration.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/peer_control.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_requests.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_speech_service.h"
#include "tests/peers/sample_home.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_test_daemon.h"

namespace {

bool readPort(const QCommandLineParser& parser, const QString& name, quint16& port) {
  if (!parser.isSet(name)) return true;
  bool ok = false;
  const uint value = parser.value(name).toUInt(&ok);
  if (!ok || value > 65535) return false;
  port = static_cast<quint16>(value);
  return true;
}

// A password made for this run: the demo account has no built-in one.
QString demoPassword() {
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";
  QString out;
  for (int i = 0; i < 16; ++i) out += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(33)]);
  return out;
}

// SIGINT and SIGTERM end the event loop, so the tmux server is killed on the way
// out. The handler only writes a byte; the loop reads it (the self-pipe pattern).
int gSignalPipe[2] = {-1, -1};

void writeSignalByte(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(gSignalPipe[0], &byte, 1);
}

// Opens the control port (and standard input) or says why not; prints its "control" line.
bool startControl(wendrake::peers::PeerControl& control, quint16 port) {
  const quint16 listening = control.listen(port);
  if (listening == 0) {
    std::fprintf(stderr, "control: cannot listen on port %u\n", unsigned(port));
    return false;
  }
  control.readStandardInput();
  std::printf("control 127.0.0.1:%u\n", unsigned(listening));
  return true;
}

// The speech-recognition endpoint, with its three addresses printed.
bool startSpeech(wendrake::peers::TestSpeechService& speech) {
  if (speech.listen(0) == 0) {
    std::fprintf(stderr, "speech: cannot listen\n");
    return false;
  }
  std::printf("asr-ws %s\n", qPrintable(speech.wsUrl().toString()));
  std::printf("asr-health %s\n", qPrintable(speech.healthUrl().toString()));
  std::printf("asr-batch %s\n", qPrintable(speech.batchUrl().toString()));
  return true;
}

// "reset" ends every daemon connection abruptly, as a network drop does.
template <class Daemon>
void addResetCommand(wendrake::peers::PeerControl& control, Daemon& daemon) {
  control.add(QStringLiteral("reset"), QStringLiteral("reset every daemon socket"), [&daemon](const QStringList&) {
    const int open = daemon.openConnectionCount();
    daemon.abortAll();
    return QStringLiteral("reset %1 connection(s)").arg(open);
  });
}

int runTmuxPeers(quint16 hubPort, quint16 daemonPort, quint16 controlPort) {
  using namespace wendrake::peers;
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[1], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, writeSignalByte);
    std::signal(SIGTERM, writeSignalByte);
  }
  TestHub hub;
  HubAccounts accounts(hub);
  TmuxTestDaemon daemon;
  QString why;
  if (!daemon.start(&why)) {
    std::fprintf(stderr, "tmux daemon: %s\n", qPrintable(why));
    return 1;
  }
  // The demo shell's home holds samples for the file features, served as the
  // machine's files; it goes with the tmux server at exit.
  const QString home = daemon.tmux().homePath();
  if (!writeSampleHome(home, &why)) std::fprintf(stderr, "samples: %s\n", qPrintable(why));
  daemon.serveFilesFrom(home, home);
  if (hub.listen(hubPort) == 0) {
    std::fprintf(stderr, "hub: cannot listen on port %u\n", unsigned(hubPort));
    return 1;
  }
  if (daemon.listen(daemonPort) == 0) {
    std::fprintf(stderr, "daemon: cannot listen on port %u\n", unsigned(daemonPort));
    return 1;
  }
  const QString username = QStringLiteral("demo");
  const QString password = demoPassword();
  const QString accountId = accounts.addUser(username, password);
  // The demo account owns the hub, so the administrators' settings show; a second
  // account of the plain member role shows them hidden.
  accounts.setRole(accountId, QStringLiteral("owner"));
  const QString memberName = QStringLiteral("member");
  const QString memberPassword = demoPassword();
  accounts.setRole(accounts.addUser(memberName, memberPassword), QStringLiteral("member"));
  TmuxHubFleet fleet(hub, accounts, daemon, accountId);
  HubProjectPlugins plugins(hub);
  installDemoProjectPlugin(plugins);
  PeerControl control;
  addResetCommand(control, daemon);
  // Switches a built-in control or a plugin on the account, as another device would.
  for (const bool on : {false, true}) {
    control.add(on ? QStringLiteral("extension-on") : QStringLiteral("extension-off"),
                QStringLiteral("<qualified id or plugin id>: switch it ") + (on ? "on" : "off") + " on the account",
                [&plugins, on](const QStringList& args) {
                  if (args.isEmpty()) return QStringLiteral("usage: extension-%1 <id>").arg(on ? "on" : "off");
                  const QString kind = args[0].contains(QLatin1Char('/')) ? QStringLiteral("native_contribution")
                                                                          : QStringLiteral("plugin");
                  plugins.setPreference(kind, args[0], on);
                  return QStringLiteral("%1:%2 %3 (revision %4)")
                      .arg(kind, args[0], on ? "on" : "off")
                      .arg(plugins.revision());
                });
  }
  // The tmux daemon answers "Auth" by its token check: refusing once is a check that
  // says no one time.
  auto refuseNext = std::make_shared<bool>(false);
  daemon.setTokenCheck([refuseNext, id = daemon.daemonId()](const QString& token) {
    if (std::exchange(*refuseNext, false)) return false;
    return isHubIssuedDaemonToken(token, id);
  });
  control.add(QStringLiteral("refuse-auth"), QStringLiteral("refuse the next \"Auth\" once"),
              [refuseNext](const QStringList&) {
                *refuseNext = true;
                return QStringLiteral("the next Auth is refused");
              });
  if (!startControl(control, controlPort)) return 1;
  TestSpeechService speech;
  if (!startSpeech(speech)) return 1;
  // The demo account's speech route manifest names the test speech service.
  HubSpeechRoutes voice(hub);
  voice.setSpeechServices({&speech});
  // What the demo pane is then sent: a command whose output shows it arrived.
  speech.script().transcript = QStringLiteral("echo hello from dictation");
  // The same service synthesises narration; the hub narrates with one demo voice.
  voice.state().manifest["tts_targets"] = HubNarration::ttsTargetsFor({&speech});
  HubNarration narration(hub);
  control.add(QStringLiteral("quindle"), QStringLiteral("<phrase>: push a voice alert"), [&hub](const QStringList& args) {
    const QString phrase = args.isEmpty() ? QStringLiteral("Build finished") : args.join(QLatin1Char(' '));
    hub.push(HubNarration::quindleFrame(QStringLiteral("/clips/alert.wav"), phrase, QStringLiteral("Demo voice"),
                                        QStringLiteral("build")));
    return QStringLiteral("pushed \"%1\"").arg(phrase);
  });
  const auto work = installTmuxWorkService(
      hub, daemon, fleet,
      [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
      },
      narration.routines());
  // Ranks a pane's assets in the order sent, as a hub ranker might; one line a request.
  installCurateAssetsRoute(hub, [rank = rankEveryAssetCandidate()](const HubRequest& request) {
    const auto body = request.json();
    const std::size_t count =
        body && body->contains("candidates") && (*body)["candidates"].is_array() ? (*body)["candidates"].size() : 0;
    std::printf("curate-assets %zu candidates\n", count);
    std::fflush(stdout);
    return rank(request);
  });
  std::printf("hub %s\n", qPrintable(hub.httpBase()));
  std::printf("hub-ws %s\n", qPrintable(hub.wsUrl()));
  std::printf("daemon %s\n", qPrintable(daemon.url()));
  std::printf("account %s\n", qPrintable(username));
  std::printf("password %s\n", qPrintable(password));
  std::printf("member-account %s\n", qPrintable(memberName));
  std::printf("member-password %s\n", qPrintable(memberPassword));
  std::printf("tmux-socket %s\n", qPrintable(daemon.tmux().socketPath()));
  std::printf("location %s\n", qPrintable(fleet.paneLocationLink(daemon.demoPaneId())));
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("wendrake-testpeers"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local hub and daemon peers on 127.0.0.1."));
  parser.addHelpOption();
  parser.addOption(
      {QStringLiteral("hub-port"), QStringLiteral("Port of the hub (default: any free one)."), QStringLiteral("port")});
  parser.addOption({QStringLiteral("daemon-port"), QStringLiteral("Port of the daemon (default: any free one)."),
                    QStringLiteral("port")});
  parser.addOption({QStringLiteral("control-port"),
                    QStringLiteral("Port of the control commands (default: any free one)."), QStringLiteral("port")});
  parser.addOption({QStringLiteral("tmux"),
                    QStringLiteral("Run the daemon over a private tmux server with a \"demo\" session, and a demo "
                                   "account on the hub that knows it.")});
  parser.process(app);

  quint16 hubPort = 0;
  quint16 daemonPort = 0;
  quint16 controlPort = 0;
  if (!readPort(parser, QStringLiteral("hub-port"), hubPort) ||
      !readPort(parser, QStringLiteral("daemon-port"), daemonPort) ||
      !readPort(parser, QStringLiteral("control-port"), controlPort)) {
    std::fprintf(stderr, "ports are numbers from 0 to 65535\n");
    return 2;
  }

  if (parser.isSet(QStringLiteral("tmux"))) return runTmuxPeers(hubPort, daemonPort, controlPort);

  wendrake::peers::TestHub hub;
  wendrake::peers::TestDaemon daemon;
  if (hub.listen(hubPort) == 0) {
    std::fprintf(stderr, "hub: cannot listen on port %u\n", unsigned(hubPort));
    return 1;
  }
  if (daemon.listen(daemonPort) == 0) {
    std::fprintf(stderr, "daemon: cannot listen on port %u\n", unsigned(daemonPort));
    return 1;
  }
  wendrake::peers::PeerControl control;
  addResetCommand(control, daemon);
  control.add(QStringLiteral("refuse-auth"), QStringLiteral("refuse the next \"Auth\" once"),
              [&daemon](const QStringList&) {
                daemon.queueAuthResults({wendrake::peers::DaemonAuthResult{
                    .kind = wendrake::peers::DaemonAuthResult::Kind::refuse, .reason = QStringLiteral("refused")}});
                return QStringLiteral("the next Auth is refused");
              });
  if (!startControl(control, controlPort)) return 1;
  wendrake::peers::TestSpeechService speech;
  if (!startSpeech(speech)) return 1;
  std::printf("hub %s\n", qPrintable(hub.httpBase()));
  std::printf("hub-ws %s\n", qPrintable(hub.wsUrl()));
  std::printf("daemon %s\n", qPrintable(daemon.url()));
  std::fflush(stdout);
  return app.exec();
}
