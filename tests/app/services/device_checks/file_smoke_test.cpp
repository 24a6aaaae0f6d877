// fileSmoke end to end: a signed-in client whose session runs on the test daemon
// (files served from a fresh folder), the hub relaying commands, all on the fake
// clock. Step failures come from the daemon's file faults; the session's transport
// recoveries are read from its phone log, each stamped with the fake time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "app/models/connection.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "runtime/core/log.h"
#include "tests/app/services/device_checks/device_checks_support.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_device_commands.h"
#include "tests/peers/hub_tree_fixtures.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/test_daemon_pane.h"

namespace wendrake {
namespace {

struct RecoveryLine {
  QString message;
  QString reason;
  Millis at{0};
};

class FileSmoke : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    ASSERT_NE(daemon.listen(), 0);
    root = testing::freshFolder(QStringLiteral("file-smoke"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("home")));
    files = &daemon.serveFilesFrom(root, root + QStringLiteral("/home"));
    pane.setAnswersAttach(true);
    pane.setText(QStringLiteral("$ ready"));
  }
  void TearDown() override {
    runner.reset();
    container.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  // Signs in with the daemon's machine in the fleet and a saved connection "c1".
  void signIn() {
    Json frame = testing::hubTreeSnapshotFrame(
        1, {testing::FixtureMachine{.node = daemon.daemonId(),
                                    .hostId = QStringLiteral("h-c1"),
                                    .directWebSocketUrls = {daemon.url()},
                                    .daemonPublicKey = daemon.publicKeyBase64()}});
    hub.onConnected([this, frame](const peers::HubWsConnection& c) { hub.push(c.id, frame); });
    connectSignedIn({overrideWithValue(directRouteAllowsLoopbackProvider, true),
                     overrideWith(sessionServiceProvider, [this](Ref& ref) {
                       SessionServiceSeams seams;
                       seams.telemetry = [](SessionServiceSeams::Level, const QString&, const QString&, const Json&,
                                            const std::optional<QString>&) {};
                       seams.phoneLog = [this](const QString& source, const QString& message, const Json& ctx) {
                         if (!source.contains(QStringLiteral("recover"))) return;
                         recoveries.push_back({message, json::readQString(ctx, "reason").value_or(QString()),
                                               Clock::current().monotonic()});
                       };
                       return std::make_unique<SessionServiceNotifier>(sessionServiceDeps(ref.container()),
                                                                       std::move(seams));
                     })});
    ASSERT_TRUE(settle([&] { return state().treeSnapshot.has_value(); }));
    Connection connection;
    connection.id = QStringLiteral("c1");
    connection.name = QStringLiteral("studio");
    connection.daemonId = daemon.daemonId();
    auto added = testing::start(container->read(connectionsProvider).add(connection));
    ASSERT_TRUE(testing::waitFor([&] { return added->has_value(); }));
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), DeviceControlUiPort{},
                                                   QStringLiteral("default"), 17654);
  }

  void startSession() {
    SessionServiceNotifier& session = container->read(sessionServiceProvider);
    session.clearForTransition(QStringLiteral("c1"));
    auto done = testing::start(session.connectAndSetup(QStringLiteral("c1")));
    ASSERT_TRUE(testing::driveClock(clock, [&] { return *done; }, Millis(30000)));
    ASSERT_TRUE(testing::driveClock(clock, [&] {
      return std::holds_alternative<AttachAttached>(session.state().attach) &&
             session.attachDebugSnapshot()["pendingDaemonAttach"].is_null();
    }, Millis(10000)));
    ASSERT_EQ(container->read(daemonClientProvider)->state(), DaemonConnectionState::authenticated);
  }

  Json smoke(Json args) {
    args["command"] = "fileSmoke";
    return testing::runCommand(clock, *runner, std::move(args));
  }

  // Recoveries this command asked for: begun, or deferred behind an attach.
  std::vector<RecoveryLine> recoveriesFor(const QString& reason) const {
    std::vector<RecoveryLine> out;
    for (const RecoveryLine& line : recoveries)
      if (line.reason == reason && (line.message == QLatin1String("begin") || line.message.startsWith(QLatin1String("deferred"))))
        out.push_back(line);
    return out;
  }
  std::vector<Millis> ended(const QString& reason) const {
    std::vector<Millis> out;
    for (const RecoveryLine& line : recoveries)
      if (line.reason == reason && (line.message == QLatin1String("ok") || line.message == QLatin1String("failed") ||
                                    line.message.startsWith(QLatin1String("deferred"))))
        out.push_back(line.at);
    return out;
  }
  std::vector<Millis> requestTimes(const QString& type) const {
    std::vector<Millis> out;
    for (const peers::DaemonMessage& m : daemon.messagesOfType(type)) out.push_back(m.receivedAt);
    return out;
  }

  peers::TestDaemon daemon;
  peers::TestDaemonPane pane{daemon, QStringLiteral("%7")};
  QString root;
  peers::DaemonFileServer* files = nullptr;
  std::vector<RecoveryLine> recoveries;
  std::unique_ptr<DeviceCommandRunner> runner;
};

TEST_F(FileSmoke, ARoundTripThroughTheSharedClient) {
  signIn();
  startSession();
  Json answer = smoke(Json{{"path", ""}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(testing::keysOf(answer), QStringLiteral("ok,connectionId,target,dir,remotePath,size,exists,isDirectory,listCount,"
                                            "recentCount,text"));
  EXPECT_EQ(answer["connectionId"], "c1");
  const QString dir = json::readQString(answer, "dir").value_or(QString());
  EXPECT_TRUE(dir.contains(QStringLiteral("wendrake-emulator-smoke/"))) << "an empty path uses the default folder: "
                                                                        << dir.toStdString();
  const QString remote = json::readQString(answer, "remotePath").value_or(QString());
  EXPECT_TRUE(remote.endsWith(QStringLiteral("/file-rpc.txt"))) << remote.toStdString();
  const std::optional<QString> local = files->resolve(remote);
  ASSERT_TRUE(local.has_value()) << remote.toStdString();
  QFile written(*local);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray onDisk = written.readAll();
  EXPECT_EQ(json::readQString(answer, "text"), QString::fromUtf8(onDisk)) << "the text read is the text written";
  EXPECT_TRUE(onDisk.startsWith("wendrake daemon file smoke ")) << onDisk.toStdString();
  const QString target = json::readQString(answer, "target").value_or(QStringLiteral("<none>"));
  EXPECT_TRUE(onDisk.endsWith(("\ntarget=" + target + "\n").toUtf8())) << onDisk.toStdString();
  EXPECT_EQ(answer["size"], onDisk.size());
  EXPECT_EQ(answer["exists"], true);
  EXPECT_EQ(answer["isDirectory"], false);
  EXPECT_EQ(answer["listCount"], 1);
  EXPECT_EQ(answer["recentCount"], 1);
  EXPECT_TRUE(recoveriesFor(QStringLiteral("file-smoke-mkdir")).empty()) << "nothing failed, nothing recovered";

  // A named folder and file; the kebab spelling.
  Json named = testing::runCommand(
      clock, *runner, Json{{"command", "file-smoke"}, {"basePath", "~/checks"}, {"filename", "one.txt"}});
  ASSERT_EQ(named["ok"], true) << named.dump();
  EXPECT_TRUE(json::readQString(named, "remotePath").value_or(QString()).endsWith(QStringLiteral("checks/one.txt")));
  EXPECT_TRUE(QFile::exists(root + QStringLiteral("/home/checks/one.txt")));
}

TEST_F(FileSmoke, AStepThatFailsTwiceWaitsAndRecoversBetweenAttempts) {
  signIn();
  startSession();
  files->faults().failNext[QStringLiteral("FileStat")] = 5;  // EIO: worth retrying
  files->faults().failCount[QStringLiteral("FileStat")] = 2;
  Json answer = smoke(Json::object());
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const std::vector<RecoveryLine> asked = recoveriesFor(QStringLiteral("file-smoke-stat"));
  EXPECT_EQ(asked.size(), 2u) << "one recovery after each failed attempt";
  const std::vector<Millis> stats = requestTimes(QStringLiteral("FileStat"));
  ASSERT_EQ(stats.size(), 3u);
  const std::vector<Millis> recovered = ended(QStringLiteral("file-smoke-stat"));
  ASSERT_EQ(recovered.size(), 2u);
  // Each next attempt follows its recovery by the back-off: 250 ms, then 1000 ms.
  const qint64 first = (stats[1] - recovered[0]).count();
  const qint64 second = (stats[2] - recovered[1]).count();
  EXPECT_GE(first, 250);
  EXPECT_LT(first, 330);
  EXPECT_GE(second, 1000);
  EXPECT_LT(second, 1080);
  for (const char* other : {"file-smoke-mkdir", "file-smoke-write", "file-smoke-read", "file-smoke-list"})
    EXPECT_TRUE(recoveriesFor(QString::fromLatin1(other)).empty()) << other;
}

TEST_F(FileSmoke, OneAttemptMeansNoRetry) {
  signIn();
  startSession();
  files->faults().failNext[QStringLiteral("FileRead")] = 5;
  Json answer = smoke(Json{{"attempts", 0}});
  EXPECT_TRUE(answer.contains("thrown")) << answer.dump();
  EXPECT_EQ(requestTimes(QStringLiteral("FileRead")).size(), 1u);
  EXPECT_TRUE(recoveriesFor(QStringLiteral("file-smoke-read")).empty());
}

TEST_F(FileSmoke, TheDeadlinePassingDuringTheBackOffEndsWithTheStepsTimeOut) {
  signIn();
  startSession();
  files->faults().failNext[QStringLiteral("FileStat")] = 5;
  files->faults().failCount[QStringLiteral("FileStat")] = 100;
  // 250 + 1000 + 2250 ms of back-off fit in 5 s; the next 4000 ms do not.
  const Millis began = clock.monotonic();
  Json answer = smoke(Json{{"maxDurationMs", 5000}, {"timeoutMs", 1000}});
  EXPECT_EQ(json::readQString(answer, "thrown"), QStringLiteral("file smoke stat timeout")) << answer.dump();
  EXPECT_EQ(requestTimes(QStringLiteral("FileStat")).size(), 4u);
  EXPECT_GE((clock.monotonic() - began).count(), 5000);
}

TEST_F(FileSmoke, AFailureAtTheDeadlineIsTheAnswer) {
  signIn();
  startSession();
  // The attempt's time-out is what is left of the budget, so the stalled request
  // fails as the deadline passes: its own failure ends the command, not a retry.
  files->faults().stallNext = QStringLiteral("FileMkdir");
  const Millis began = clock.monotonic();
  Json answer = smoke(Json{{"maxDurationMs", 5000}, {"timeoutMs", 60000}});
  const QString thrown = json::readQString(answer, "thrown").value_or(QString());
  EXPECT_FALSE(thrown.isEmpty()) << answer.dump();
  EXPECT_NE(thrown, QStringLiteral("file smoke mkdir timeout"));
  EXPECT_TRUE(thrown.contains(QStringLiteral("timeout"))) << thrown.toStdString();
  EXPECT_EQ(requestTimes(QStringLiteral("FileMkdir")).size(), 1u);
  const qint64 spent = (clock.monotonic() - began).count();
  EXPECT_GE(spent, 5000);
  EXPECT_LT(spent, 5200);
  EXPECT_TRUE(recoveriesFor(QStringLiteral("file-smoke-mkdir")).empty());
}

TEST_F(FileSmoke, WithoutADaemonTheServiceIsUnavailable) {
  signIn();
  // No session: the shared client is not connected, and the wait for it lasts the
  // clamped step time-out.
  const Millis began = clock.monotonic();
  Json answer = smoke(Json{{"timeoutMs", 100}});
  EXPECT_EQ(answer, testing::parseJson(
                        R"({"ok":false,"error":"daemon_unavailable","message":"daemon file service is not connected"})"));
  const qint64 spent = (clock.monotonic() - began).count();
  EXPECT_GE(spent, 1000) << "100 ms is raised to 1000";
  EXPECT_LT(spent, 1100);
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("FileMkdir")).empty());
}

// Seeded schedules of fileSmoke runs against random failure counts per step: after
// each run the answer, the requests per step and the recoveries match the model.
TEST_F(FileSmoke, SeededFaultSchedulesMatchTheModel) {
  signIn();
  startSession();
  const QStringList steps = {QStringLiteral("mkdir"), QStringLiteral("write"), QStringLiteral("stat"),
                             QStringLiteral("read"), QStringLiteral("list"), QStringLiteral("recent")};
  const QStringList types = {QStringLiteral("FileMkdir"), QStringLiteral("FileWrite"), QStringLiteral("FileStat"),
                             QStringLiteral("FileRead"), QStringLiteral("FileList"), QStringLiteral("FileRecent")};
  // WENDRAKE_FILE_SMOKE_SEED replays a schedule.
  const quint32 seed = qEnvironmentVariableIsSet("WENDRAKE_FILE_SMOKE_SEED")
                           ? quint32(qEnvironmentVariableIntValue("WENDRAKE_FILE_SMOKE_SEED"))
                           : QRandomGenerator::global()->generate();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (WENDRAKE_FILE_SMOKE_SEED replays it)");
  QRandomGenerator random(seed);
  for (int round = 0; round < 8; ++round) {
    const int attempts = random.bounded(1, 4);
    std::vector<int> failing(6, 0);
    for (int i = 0; i < 2; ++i) failing[random.bounded(6)] = random.bounded(0, 4);
    files->faults().failNext.clear();
    files->faults().failCount.clear();
    for (int i = 0; i < 6; ++i) {
      if (!failing[i]) continue;
      files->faults().failNext[types[i]] = 5;
      files->faults().failCount[types[i]] = failing[i];
    }
    std::vector<std::size_t> requestsBefore;
    std::vector<std::size_t> recoveriesBefore;
    for (int i = 0; i < 6; ++i) {
      requestsBefore.push_back(daemon.messagesOfType(types[i]).size());
      recoveriesBefore.push_back(recoveriesFor(QStringLiteral("file-smoke-") + steps[i]).size());
    }
    Json answer = smoke(Json{{"attempts", attempts}, {"maxDurationMs", 600000}});
    SCOPED_TRACE(::testing::Message() << "round " << round << " attempts " << attempts << " answer " << answer.dump());

    // The model: steps run in order; a step fails for good once its failures reach
    // the attempts, and nothing after it runs.
    int stoppedAt = -1;
    for (int i = 0; i < 6 && stoppedAt < 0; ++i)
      if (failing[i] >= attempts) stoppedAt = i;
    EXPECT_EQ(json::readBool(answer, "ok").value_or(false), stoppedAt < 0);
    EXPECT_EQ(answer.contains("thrown"), stoppedAt >= 0);
    for (int i = 0; i < 6; ++i) {
      const bool ran = stoppedAt < 0 || i <= stoppedAt;
      const std::size_t expectedRequests = !ran ? 0 : static_cast<std::size_t>(std::min(failing[i] + 1, attempts));
      const std::size_t expectedRecoveries = !ran ? 0 : static_cast<std::size_t>(std::min(failing[i], attempts - 1));
      EXPECT_EQ(daemon.messagesOfType(types[i]).size() - requestsBefore[i], expectedRequests) << steps[i].toStdString();
      EXPECT_EQ(recoveriesFor(QStringLiteral("file-smoke-") + steps[i]).size() - recoveriesBefore[i], expectedRecoveries)
          << steps[i].toStdString();
    }
    // A step that stopped short leaves its fault armed; the next round sets its own.
    ASSERT_TRUE(testing::driveClock(clock, [&] {
      return container->read(daemonClientProvider)->state() == DaemonConnectionState::authenticated;
    }, Millis(30000)));
  }
}

// Relayed by the hub, none of the file or wall commands runs, in any spelling, and
// the refusal carries none of the arguments.
TEST_F(FileSmoke, TheHubIsRefusedEverySpelling) {
  signIn();
  peers::HubDeviceCommands commands{hub};
  QStringList lines;
  LogSink previous = setConsoleSink([&lines](LogLevel, const QString& line) { lines << line; });
  const char* spellings[] = {"fileSmoke", "file-smoke", "fileSmokeDirect", "file-smoke-direct",
                             "uploadStateScenarios", "upload-state-scenarios", "wallShow", "wall-show",
                             "wallEnter", "wall-enter", "wallState", "wall-state", "wallPush", "wall-push",
                             "wallFocus", "wall-focus", "wallUndo", "wall-undo"};
  for (const char* name : spellings) {
    const QString id = commands.send(QString::fromLatin1(name),
                                     Json{{"token", "secret-daemon-token"}, {"daemonToken", "secret-daemon-token"},
                                          {"hubWsUrl", "ws://u:pw@127.0.0.1:1/ws"}});
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(testing::driveClock(clock, [&] { return commands.resultOf(id) != nullptr; }, Millis(10000))) << name;
    Json result = *commands.resultOf(id);
    EXPECT_EQ(result, Json({{"ok", false},
                            {"error", "command_not_allowed"},
                            {"message", QStringLiteral("command \"%1\" is not permitted on this device")
                                            .arg(QString::fromLatin1(name))
                                            .toStdString()}}))
        << name;
  }
  setConsoleSink(previous);
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("FileMkdir")).empty());
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("secret-daemon-token"))) << line.toStdString();
}

}  // namespace
}  // namespace wendrake
