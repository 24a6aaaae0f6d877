// Runs the test hub and the test daemon on loopback for trying the client by hand.
#include <QCommandLineParser>
#include <QDateTime>
#include <QTimer>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <memory>
#include <sys/socket.h>
#include <utility>
#include <unistd.h>

#include "tests/peers/hub_account_settings.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/hub_device_commands.h"
#include "tests/peers/hub_narration.h"
#include "tests/peers/hub_project_plugins.h"
#include "tests/peers/hub_tessarch.h"
#include "tests/peers/hub_session_history.h"
#include "tests/peers/hub_file_drops.h"
#include "tests/peers/hub_llm_costs.h"
#include "tests/peers/hub_usage.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/peer_control.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_requests.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_speech_service.h"
#include "tests/peers/sample_home.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/peers/tmux_work_index.h"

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

// Eight characters of the pairing alphabet, made for this run.
QString freshPairingCode() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  QString out;
  for (int i = 0; i < 8; ++i) out += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(32)]);
  return out;
}

// SIGINT and SIGTERM end the event loop, so the tmux server is killed on the way
// out. The handler only writes a byte; the loop reads it (the self-pipe pattern).
int gSignalPipe[2] = {-1, -1};

void writeSignalByte(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(gSignalPipe[0], &byte, 1);
}

// The secret that every line of the control port must carry: 16 random bytes.
QString freshControlSecret() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toHex());
}

// Opens the control port (and standard input) behind a fresh secret, or says why not;
// prints its "control" line and the secret (named for the first command that needed it).
bool startControl(wendrake::peers::PeerControl& control, quint16 port) {
  const QString secret = freshControlSecret();
  control.requireSecret(secret);
  const quint16 listening = control.listen(port);
  if (listening == 0) {
    std::fprintf(stderr, "control: cannot listen on port %u\n", unsigned(port));
    return false;
  }
  control.readStandardInput();
  std::printf("control 127.0.0.1:%u\n", unsigned(listening));
  std::printf("device-command-secret %s\n", qPrintable(secret));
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

// Device commands to the signed-in client over the control port, as the hub relays
// them: "device-command <secret> <name> [json-args]" answers the client's result map.
// The control checks and takes off the secret before the command sees the rest.
void addDeviceCommand(wendrake::peers::PeerControl& control, wendrake::peers::HubDeviceCommands& commands) {
  using wendrake::Json;
  control.addAsync(
      QStringLiteral("device-command"), QStringLiteral("<secret> <name> [json-args]: run a device command on the client"),
      [&commands](const QString& rest, wendrake::peers::PeerControl::Done done) {
        const QString after = rest.trimmed();
        const qsizetype second = after.indexOf(QLatin1Char(' '));
        const QString name = second < 0 ? after : after.left(second);
        const QString argsText = second < 0 ? QString() : after.mid(second + 1).trimmed();
        if (name.isEmpty()) return done(false, QStringLiteral("usage: device-command <secret> <name> [json-args]"));
        Json args = Json::object();
        if (!argsText.isEmpty()) {
          const std::optional<Json> parsed = wendrake::json::parse(argsText.toUtf8());
          if (!parsed || !parsed->is_object()) return done(false, QStringLiteral("the arguments must be one JSON object"));
          args = *parsed;
        }
        // Long enough for the slowest command's own time-out.
        auto timer = std::make_shared<QTimer>();
        auto finish = std::make_shared<wendrake::peers::PeerControl::Done>(std::move(done));
        const QString id = commands.send(name, args, [timer, finish](const Json& result) {
          timer->stop();
          if (auto f = std::exchange(*finish, nullptr)) f(true, QString::fromStdString(wendrake::json::dump(result)));
        });
        if (id.isEmpty()) return (*finish)(false, QStringLiteral("no client is connected to the hub"));
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&commands, id, finish] {
          commands.forget(id);
          if (auto f = std::exchange(*finish, nullptr)) f(false, QStringLiteral("no answer within 60 s"));
        });
        timer->start(60'000);
      });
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

// The stand-in for a coding agent, run only inside the test peers' tmux panes: names
// its pane after the runner, says which conversation it took up, prints its prompt,
// then answers every line it reads.
int runDemoAgent(const QString& runner, const QStringList& args) {
  std::printf("\033]2;%s\033\\", qPrintable(runner));
  QStringList prompt = args;
  for (const char* flag : {"--resume", "--fork"}) {
    const qsizetype at = prompt.indexOf(QString::fromLatin1(flag));
    if (at < 0 || at + 1 >= prompt.size()) continue;
    std::printf("%s session %s\n", flag[2] == 'r' ? "Resumed" : "Forked", qPrintable(prompt[at + 1]));
    prompt.remove(at, 2);
  }
  std::printf("%s ready\n", qPrintable(runner));
  if (!prompt.isEmpty()) std::printf("> %s\n", qPrintable(prompt.join(u' ')));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::printf("ok: %s\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}

// A long build that prints a line every `intervalMs` (3 s unless given).
int runDemoBuild(int intervalMs) {
  for (int step = 1;; ++step) {
    std::printf("build step %d: compiling module %d of many\n", step, step);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs > 0 ? intervalMs : 3000));
  }
}

// What "make run" shows beside the demo shell: a waiting stand-in agent in a window
// "agent" of the demo session, and a session "build" whose loop keeps printing.
void seedDemoPanes(wendrake::peers::TmuxTestDaemon& daemon, wendrake::peers::TmuxWorkIndex& index) {
  using wendrake::peers::TmuxCall;
  const QString self = QCoreApplication::applicationFilePath();
  const QString home = daemon.tmux().homePath();
  const TmuxCall agent = daemon.tmux().run(
      {QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
       QStringLiteral("#{pane_id}"), QStringLiteral("-t"), daemon.sessionName() + u':', QStringLiteral("-n"),
       QStringLiteral("agent"), QStringLiteral("-c"), home, QStringLiteral("--"), self, QStringLiteral("--demo-agent"),
       QStringLiteral("demo-agent"), QStringLiteral("Summarise what the build changed")});
  if (agent.ok) {
    index.recordAgent(agent.out.trimmed(), QStringLiteral("demo-agent"), QStringLiteral("demo-agent-session-1"));
  } else {
    std::fprintf(stderr, "agent pane: %s\n", qPrintable(agent.err.trimmed()));
  }
  const QString project = home + QStringLiteral("/projects/build-demo");
  QDir().mkpath(project);
  const TmuxCall build = daemon.tmux().run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                            QStringLiteral("build"), QStringLiteral("-c"), project, QStringLiteral("--"),
                                            self, QStringLiteral("--demo-build")});
  if (!build.ok) std::fprintf(stderr, "build session: %s\n", qPrintable(build.err.trimmed()));
  // More panes for the canvas: the demo session split in two, "work" with two windows
  // and "notes" with one pane.
  const auto run = [&daemon](const QStringList& args) {
    const TmuxCall call = daemon.tmux().run(args);
    if (!call.ok) std::fprintf(stderr, "%s: %s\n", qPrintable(args.first()), qPrintable(call.err.trimmed()));
  };
  run({QStringLiteral("split-window"), QStringLiteral("-d"), QStringLiteral("-h"), QStringLiteral("-t"),
       u'=' + daemon.sessionName() + QStringLiteral(":0"), QStringLiteral("-c"), home});
  if (!daemon.tmux().run({QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("=work")}).ok) {
    run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("work"),
         QStringLiteral("-c"), home});
    run({QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-t"), QStringLiteral("=work:"),
         QStringLiteral("-c"), home});
  }
  run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("notes"),
       QStringLiteral("-c"), home});
  index.refresh();
}

// Other local users and any web page can reach these ports: only the demo accounts'
// own tokens open them.
void lockDownForLocalUsers(wendrake::peers::HubAccounts& accounts) {
  accounts.lockDown([](const QString& what) {
    std::printf("hub refused %s\n", qPrintable(what));
    std::fflush(stdout);
  });
}

int runTmuxPeers(quint16 hubPort, quint16 daemonPort, quint16 controlPort) {
  using namespace wendrake::peers;
  using wendrake::Json;
  using wendrake::Millis;
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) == 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[1], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, writeSignalByte);
    std::signal(SIGTERM, writeSignalByte);
  }
  TestHub hub;
  HubAccounts accounts(hub);
  lockDownForLocalUsers(accounts);
  // First of the "/v1/account/" routes, so the more specific ones installed later win.
  HubAccountSettings accountSettings(hub);
  const auto phoneLogs = installPhoneLogRoutes(hub);
  TmuxTestDaemon daemon;
  // Behind "Auth" is the user's own shell, and any local user can reach the port.
  daemon.requireAuthentication();
  QString why;
  if (!daemon.start(&why)) {
    std::fprintf(stderr, "tmux daemon: %s\n", qPrintable(why));
    return 1;
  }
  // The demo shell's home holds samples for the file features, served as the
  // machine's files; it goes with the tmux server at exit.
  const QString home = daemon.tmux().homePath();
  if (!writeSampleHome(home, &why) || !writeSampleExtras(home, &why) || !writeDemoRepository(home, &why))
    std::fprintf(stderr, "samples: %s\n", qPrintable(why));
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
  const QString memberId = accounts.addUser(memberName, memberPassword);
  accounts.setRole(memberId, QStringLiteral("member"));
  // The hub's copy of each client's data usage: a few days of traffic for whichever
  // client asks, which a sync merges under the client's own recent minutes.
  HubUsage usage(hub);
  usage.setFallback([](const QString&) { return demoUsageBuckets(QDateTime::currentMSecsSinceEpoch()); });
  // Metered language-model calls of the last few days; the owner reads them, the
  // member is refused.
  HubLlmCosts llmCosts(hub, [&accounts](const HubRequest& request) { return accounts.bearerRole(request); });
  seedDemoLlmCosts(llmCosts, {{accountId, username}, {memberId, memberName}, {QStringLiteral("acct_ci"), QStringLiteral("ci-bot")}},
                   QDateTime::currentMSecsSinceEpoch());
  TmuxHubFleet fleet(hub, accounts, daemon, accountId);
  // The demo account owns its machine (so its daemon switches can be changed) and
  // already encrypts new data; its older data is not converted yet.
  accounts.setMachineAccess(accountId, daemon.daemonId(), QStringLiteral("admin"), true);
  accounts.setEncryption(accountId, true, {QStringLiteral("conversation_text"), QStringLiteral("session_recordings")});
  // A live hub keeps telling the client about the fleet; without a snapshot for 70 s
  // the client takes the machines for offline and the demo project disappears.
  QTimer fleetRefresh;
  QObject::connect(&fleetRefresh, &QTimer::timeout, [&fleet] { fleet.pushSnapshot(); });
  fleetRefresh.start(20'000);
  HubProjectPlugins plugins(hub);
  installDemoProjectPlugin(plugins);
  installDemoExtensionPlugins(plugins);
  // The demo account files shares under the hub's built-in set.
  HubFileDrops fileDrops(hub);
  fileDrops.seedBuiltInSet(accountId);
  PeerControl control;
  addResetCommand(control, daemon);
  // Faults of the machine's file reads, to watch a download that is cut short fail.
  DaemonFileServer& served = daemon.serveFilesFrom(home, home);
  control.add(QStringLiteral("file-reads"), QStringLiteral("cut <bytes>|endless|whole: how file reads end"),
              [&served](const QStringList& args) {
                const QString how = args.value(0);
                if (how == QLatin1String("cut")) {
                  bool ok = false;
                  const qint64 at = args.value(1).toLongLong(&ok);
                  if (!ok || at < 0) throw PeerControlError{QStringLiteral("cut needs a byte count")};
                  served.faults().readsEndAt = at;
                  return QStringLiteral("reads end at %1 bytes").arg(at);
                }
                if (how == QLatin1String("endless")) {
                  served.faults().endlessReads = true;
                  return QStringLiteral("reads never end");
                }
                if (how != QLatin1String("whole")) throw PeerControlError{QStringLiteral("cut <bytes>|endless|whole")};
                served.faults().readsEndAt.reset();
                served.faults().endlessReads = false;
                return QStringLiteral("reads end at end of file");
              });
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
  // The next extension write, or introductions reset, answers as asked.
  control.add(QStringLiteral("extension-write-next"), QStringLiteral("<200|4xx|503>: how the next extension write answers"),
              [&plugins](const QStringList& args) {
                const int status = args.isEmpty() ? 200 : args[0].toInt();
                if (status == 200) {
                  plugins.scriptPutNext(HubResponse::json(Json{{"revision", plugins.revision() + 1}}));
                } else {
                  plugins.scriptPutNext(HubResponse::error(status, status < 500 ? QStringLiteral("rejected")
                                                                                : QStringLiteral("unavailable")));
                }
                return QStringLiteral("the next extension write answers %1").arg(status);
              });
  control.add(QStringLiteral("introductions-reset-next"), QStringLiteral("<200|500>: how the next introductions reset answers"),
              [&plugins](const QStringList& args) {
                const int status = args.isEmpty() ? 200 : args[0].toInt();
                plugins.scriptClearNext(status == 200 ? HubResponse::json(Json{{"ok", true}})
                                                      : HubResponse::error(status, QStringLiteral("unavailable")));
                return QStringLiteral("the next introductions reset answers %1").arg(status);
              });
  // The tmux daemon answers "Auth" by its token check: refusing once is a check that
  // says no one time.
  auto refuseNext = std::make_shared<bool>(false);
  daemon.setTokenCheck([refuseNext, &accounts, id = daemon.daemonId()](const QString& token) {
    if (std::exchange(*refuseNext, false)) return false;
    return accounts.isIssuedDaemonToken(token, id);
  });
  control.add(QStringLiteral("refuse-auth"), QStringLiteral("refuse the next \"Auth\" once"),
              [refuseNext](const QStringList&) {
                *refuseNext = true;
                return QStringLiteral("the next Auth is refused");
              });
  // Device commands through the hub, and the demo account's full-capture exemption
  // (off at start), which the screenshot command needs.
  HubDeviceCommands deviceCommands(hub);
  addDeviceCommand(control, deviceCommands);
  accounts.setFullCapture(accountId, false);
  control.add(QStringLiteral("full-capture"), QStringLiteral("on|off: the demo account's full-capture exemption"),
              [&accounts, &deviceCommands, accountId](const QStringList& args) {
                if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
                  throw PeerControlError{QStringLiteral("usage: full-capture on|off")};
                const bool on = args[0] == QLatin1String("on");
                accounts.setFullCapture(accountId, on);
                // The client reads the exemption with its account record: have it read that now.
                const bool told = !deviceCommands.send(QStringLiteral("accountInfo")).isEmpty();
                return QStringLiteral("full capture %1%2").arg(on ? "on" : "off", told ? "" : " (no client connected)");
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
      narration.routines(),
      TmuxWorkServiceOptions{.agentProgram = {QCoreApplication::applicationFilePath(), QStringLiteral("--demo-agent")},
                             .paneStates = true});
  seedDemoPanes(daemon, *work->index());
  // Project merges move the windows on the tmux server; "merge-refuse" queues refusals.
  const auto merges = std::make_shared<TmuxMergeScript>();
  installTmuxSessionMerge(hub, daemon, merges, [&fleet] { fleet.pushSnapshot(); });
  control.add(QStringLiteral("merge-refuse"), QStringLiteral("<count> [reason]: refuse the next merges"),
              [merges](const QStringList& args) {
                const int count = args.isEmpty() ? 1 : args.front().toInt();
                const QString reason = args.size() > 1 ? args.mid(1).join(QLatin1Char(' ')) : QString();
                for (int i = 0; i < count; ++i) merges->refusals.push_back(reason);
                return QStringLiteral("%1 merge refusals queued").arg(merges->refusals.size());
              });
  // Ranks a pane's assets in the order sent, as a hub ranker might; one line a request.
  installCurateAssetsRoute(hub, [rank = rankEveryAssetCandidate()](const HubRequest& request) {
    const auto body = request.json();
    const std::size_t count =
        body && body->contains("candidates") && (*body)["candidates"].is_array() ? (*body)["candidates"].size() : 0;
    std::printf("curate-assets %zu candidates\n", count);
    std::fflush(stdout);
    return rank(request);
  });
  // The assistant: a scripted agent that streams its turns, and the context preview
  // an administrator sees (the demo account owns the hub, so it has both tabs).
  hub.route("GET", QStringLiteral("/v1/tessarch/chart.png"), [](const HubRequest&) {
    std::printf("tessarch image fetched (a reply's image must stay inert)\n");
    std::fflush(stdout);
    return HubResponse::json(Json::object(), 404);
  });
  ScriptedAssistant assistant(hub, {.step = Millis(180), .chunks = 6, .imageUrl = hub.httpBase() + QStringLiteral("/v1/tessarch/chart.png"),
                                    .onRequest = [](const Json& request) {
                                      std::printf("agent_intent %s\n", request.value("intent", std::string()).c_str());
                                      std::fflush(stdout);
                                    }});
  installContextPreviewRoute(hub, [](const HubRequest& request) {
    const Json body = request.json().value_or(Json::object());
    Json context = {{"currentTarget", {{"connectionName", body.value("connection_name", std::string("demo"))},
                                       {"nodeIp", body.value("node_ip", std::string("127.0.0.1"))},
                                       {"activeSession", "demo"}}},
                    {"tmuxSnapshot", {{"sessions", Json::array({{{"name", "demo"}, {"activeWindow", {{"name", "shell"}}}}})}}},
                    {"allowedTools", Json::array({"list_sessions", "read_pane"})}};
    return HubResponse::json({{"context", context}, {"plaintext", "machine demo\n  session demo (1 window)"}});
  });
  // Recorded layouts of the demo project; a restore recreates it on the tmux server.
  HubSessionHistory history(hub);
  const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
  history.setEntries({HubSessionHistory::entry(daemon.daemonId(), daemon.sessionName(), nowMs - 5 * 60'000, 1, 1),
                      HubSessionHistory::entry(daemon.daemonId(), daemon.sessionName(), nowMs - 3 * 3600'000, 2, 3)});
  history.onRestore = [&daemon](const wendrake::Json& body) -> std::optional<wendrake::Json> {
    const QString session = wendrake::json::readQString(body, "session").value_or(QString());
    if (wendrake::json::readQString(body, "node").value_or(QString()) != daemon.daemonId() || session.isEmpty()) {
      return wendrake::Json{{"restored", wendrake::Json{{"ok", false}, {"reason", "unknown_node"}}}};
    }
    if (wendrake::json::readBool(body, "replace_existing").value_or(false)) (void)daemon.tmux().run({"kill-session", "-t", session});
    const TmuxCall made = daemon.tmux().run({"new-session", "-d", "-s", session, "-x", "200", "-y", "50"});
    std::printf("restore %s %s\n", qPrintable(session), made.ok ? "ok" : qPrintable(made.err));
    std::fflush(stdout);
    if (!made.ok) return wendrake::Json{{"restored", wendrake::Json{{"ok", false}, {"reason", made.err.trimmed().toStdString()}}}};
    return wendrake::Json{{"restored", wendrake::Json{{"ok", true}, {"restoredPanes", wendrake::Json::array({wendrake::Json{{"pane_id", "%0"}}})}}}};
  };
  // One fresh pairing code a run: its claim adds a second, scripted machine.
  const QString pairCode = freshPairingCode();
  accounts.addPairingCode(pairCode, QStringLiteral("paired-box"));
  accounts.onPairingClaimed = [&fleet](const QString&, const QString& daemonId) {
    wendrake::testing::FixtureMachine machine{.node = daemonId, .nodeIp = QStringLiteral("10.0.0.42"), .hostId = daemonId};
    machine.sessions = {wendrake::testing::FixtureSession{
        QStringLiteral("notes"), {wendrake::testing::FixtureWindow{0, QStringLiteral("zsh"), {wendrake::testing::FixturePane{.id = QStringLiteral("%1"), .active = true}}}}}};
    fleet.setExtraMachines({machine});
  };
  // Pushes a proposal to add a machine by hand, as the hub's provisioning would.
  control.add(QStringLiteral("provision"), QStringLiteral("push a provisioning proposal to the client"),
              [&hub](const QStringList&) {
                const QString id = QStringLiteral("prop-%1").arg(QDateTime::currentMSecsSinceEpoch());
                hub.push(wendrake::Json{{"type", "provision_proposal"},
                              {"id", id.toStdString()},
                              {"requestedBy", "admin@demo"},
                              {"actions", wendrake::Json::array({wendrake::Json{{"type", "save_connection"},
                                                            {"name", "Lab box"},
                                                            {"hubNodeName", "lab-box"},
                                                            {"daemonPort", 7070}}})}});
                return QStringLiteral("pushed proposal %1").arg(id);
              });
  std::printf("hub %s\n", qPrintable(hub.httpBase()));
  std::printf("hub-ws %s\n", qPrintable(hub.wsUrl()));
  std::printf("daemon %s\n", qPrintable(daemon.url()));
  std::printf("daemon-id %s\n", qPrintable(daemon.daemonId()));
  std::printf("pair-code %s\n", qPrintable(pairCode));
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
  // The stand-ins that run inside the peers' own panes need no event loop.
  if (argc >= 2 && std::string(argv[1]) == "--demo-build") return runDemoBuild(argc >= 3 ? std::atoi(argv[2]) : 3000);
  if (argc >= 3 && std::string(argv[1]) == "--demo-agent") {
    QStringList rest;
    for (int i = 3; i < argc; ++i) rest << QString::fromLocal8Bit(argv[i]);
    return runDemoAgent(QString::fromLocal8Bit(argv[2]), rest);
  }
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

  // The scripted daemon behind the same doors as the tmux one: a demo account that
  // holds its machine, and the daemon tokens the hub issued for it.
  wendrake::peers::TestHub hub;
  wendrake::peers::HubAccounts accounts(hub);
  lockDownForLocalUsers(accounts);
  wendrake::peers::TestDaemon daemon;
  daemon.requireAuthentication();
  daemon.setTokenCheck([&accounts, id = daemon.daemonId()](const QString& token) {
    return accounts.isIssuedDaemonToken(token, id);
  });
  const QString password = demoPassword();
  accounts.addMachine(accounts.addUser(QStringLiteral("demo"), password), daemon.daemonId());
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
  std::printf("daemon-id %s\n", qPrintable(daemon.daemonId()));
  std::printf("account demo\n");
  std::printf("password %s\n", qPrintable(password));
  std::fflush(stdout);
  return app.exec();
}
