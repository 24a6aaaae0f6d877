// fileSmokeDirect against the test daemon, on a connection of the command's own:
// straight to the daemon and through the test hub's proxy bridge, on the fake clock.
// The daemon's tree is a fresh folder, so every answer is checked against the bytes
// that really landed; faults come from the daemon's file server.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "app/providers/device_control_holders.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/device_checks/device_checks_support.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/test_hub.h"

namespace wendrake {
namespace {

const char kToken[] = "tok-simulation-7f3a";

QByteArray expectedPayload(qint64 size) {
  QByteArray out(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) out[i] = static_cast<char>((i * 17 + 11) % 256);
  return out;
}

class FileSmokeDirect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(daemon.listen(), 0);
    ASSERT_NE(hub.listen(), 0);
    hub.registerDaemon(daemon.daemonId(), daemon.url());
    root = testing::freshFolder(QStringLiteral("file-smoke-direct"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("home")));
    files = &daemon.serveFilesFrom(root, root + QStringLiteral("/home"));
    previousSink = setConsoleSink([this](LogLevel, const QString& line) { lines << line; });
  }
  void TearDown() override {
    setConsoleSink(previousSink);
    for (const QString& line : lines) EXPECT_FALSE(line.contains(QLatin1String(kToken))) << line.toStdString();
    runner.reset();
    (void)testing::runOutPendingTimers(clock);
  }

  Json direct(Json args) {
    args["command"] = "fileSmokeDirect";
    if (!args.contains("token")) args["token"] = kToken;
    args["host"] = "127.0.0.1";
    args["port"] = daemon.port();
    return finish(std::move(args));
  }
  Json proxied(Json args, const QString& hubUrl = {}) {
    args["command"] = "file-smoke-direct";
    args["daemonToken"] = kToken;
    args["hub"] = (hubUrl.isEmpty() ? hub.wsUrl() : hubUrl).toStdString();
    args["daemon"] = daemon.daemonId().toStdString();
    return finish(std::move(args));
  }
  Json finish(Json args) {
    Json answer = testing::runCommand(clock, *runner, std::move(args));
    EXPECT_EQ(json::dump(answer).find(kToken), std::string::npos) << "the token is never echoed";
    // The client goes on every path, closed in order (a client merely destroyed
    // would abort its socket, which the daemon records as 1006).
    EXPECT_TRUE(testing::waitFor([&] { return daemon.openConnectionCount() == 0; })) << answer.dump();
    if (!daemon.connections().empty()) {
      EXPECT_NE(daemon.connections().back().closeCode, 1006) << answer.dump();
    }
    return answer;
  }
  QByteArray onDisk(const Json& answer) const {
    const std::optional<QString> local = files->resolve(json::readQString(answer, "remotePath").value_or(QString()));
    if (!local) return QByteArray("<outside>");
    QFile f(*local);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QStringList partFiles() const {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.endsWith(QStringLiteral(".debug-upload.part"))) out << path;
    }
    return out;
  }

  FakeClock clock;
  peers::TestDaemon daemon;
  peers::TestHub hub;
  QString root;
  peers::DaemonFileServer* files = nullptr;
  LogSink previousSink;
  QStringList lines;
  ProviderContainer container;
  std::unique_ptr<DeviceCommandRunner> runner =
      std::make_unique<DeviceCommandRunner>(deviceControlHolders(container), DeviceControlUiPort{},
                                            QStringLiteral("default"), 17654);
};

TEST_F(FileSmokeDirect, BothRoutesWriteReadAndCompare) {
  using Route = std::function<Json(Json)>;
  const std::pair<const char*, Route> routes[] = {{"direct", [this](Json a) { return direct(std::move(a)); }},
                                                  {"proxy", [this](Json a) { return proxied(std::move(a)); }}};
  for (const auto& [name, run] : routes) {
    SCOPED_TRACE(name);
    Json whole = run(Json{{"bytes", 150000}, {"path", "~/direct-" + std::string(name)}});
    ASSERT_EQ(whole["ok"], true) << whole.dump();
    EXPECT_EQ(testing::keysOf(whole), QStringLiteral("ok,transport,hubWsUrl,target,streamed,chunkBytes,dir,remotePath,size,"
                                              "exists,listCount,recentCount,progressEvents"));
    EXPECT_EQ(whole["transport"], "ws");
    EXPECT_EQ(whole["streamed"], false);
    EXPECT_EQ(whole["chunkBytes"], 65536);
    EXPECT_EQ(whole["size"], 150000);
    EXPECT_EQ(whole["exists"], true);
    EXPECT_EQ(whole["listCount"], 1);
    EXPECT_EQ(whole["recentCount"], 1);
    EXPECT_EQ(whole["progressEvents"], 3) << "one per 64 KiB write";
    EXPECT_TRUE(json::readQString(whole, "remotePath").value_or(QString()).endsWith(QStringLiteral("/roundtrip.bin")));
    EXPECT_EQ(onDisk(whole), expectedPayload(150000));

    Json empty = run(Json{{"bytes", 0}, {"filename", "empty.bin"}});
    ASSERT_EQ(empty["ok"], true) << empty.dump();
    EXPECT_EQ(empty["size"], 0);
    EXPECT_EQ(onDisk(empty), QByteArray()) << "an empty file, read back as nothing";
    EXPECT_TRUE(json::readQString(empty, "dir").value_or(QString()).contains(QStringLiteral("wendrake-emulator-file-smoke/")))
        << "an absent path uses the default folder";

    const int renamesBefore = static_cast<int>(files->requestsOfType(QStringLiteral("FileRename")).size());
    Json streamed = run(Json{{"bytes", 300000}, {"stream", true}, {"chunk-bytes", 100000}, {"filename", "s.bin"}});
    ASSERT_EQ(streamed["ok"], true) << streamed.dump();
    EXPECT_EQ(streamed["streamed"], true);
    EXPECT_EQ(streamed["chunkBytes"], 100000);
    EXPECT_EQ(onDisk(streamed), expectedPayload(300000));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
    const std::vector<peers::DaemonFileRequest> renames = files->requestsOfType(QStringLiteral("FileRename"));
    ASSERT_EQ(static_cast<int>(renames.size()), renamesBefore + 1) << "written aside, then renamed";
    EXPECT_TRUE(renames.back().path.endsWith(QStringLiteral("/.s.bin.debug-upload.part"))) << renames.back().path.toStdString();

    Json text = run(Json{{"bytes", 1000}, {"stream", "true"}, {"filename", "t.bin"}});
    ASSERT_EQ(text["ok"], true) << text.dump();
    EXPECT_EQ(text["streamed"], false) << "only the boolean true streams";
    EXPECT_EQ(static_cast<int>(files->requestsOfType(QStringLiteral("FileRename")).size()), renamesBefore + 1);
    EXPECT_EQ(onDisk(text), expectedPayload(1000));
  }
  EXPECT_TRUE(hub.bridgeConnections().size() >= 4u) << "the proxy route went through the hub's bridge";
  for (const peers::HubBridgeConnection& bridge : hub.bridgeConnections()) {
    EXPECT_EQ(bridge.daemonId, daemon.daemonId());
    EXPECT_TRUE(testing::waitFor([&] {
      for (const peers::HubBridgeConnection& b : hub.bridgeConnections())
        if (b.id == bridge.id) return !b.open;
      return true;
    }));
  }
  for (const QString& token : daemon.authTokens()) EXPECT_EQ(token, QLatin1String(kToken));
}

TEST_F(FileSmokeDirect, TheAnswerShowsTheHubWithoutItsUserInfo) {
  QString withUser = hub.wsUrl();
  withUser.replace(QStringLiteral("ws://"), QStringLiteral("ws://probe:hunter2@"));
  Json answer = proxied(Json{{"bytes", 10}}, withUser);
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(json::readQString(answer, "hubWsUrl"), hub.wsUrl());
  EXPECT_EQ(answer["target"], daemon.daemonId().toStdString());
  EXPECT_EQ(json::dump(answer).find("hunter2"), std::string::npos);
}

TEST_F(FileSmokeDirect, TheLargestPayloadIsSixteenMiB) {
  Json answer = direct(Json{{"size", 20000000}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["size"], 16777216);
  EXPECT_EQ(answer["hubWsUrl"], nullptr);
  EXPECT_EQ(onDisk(answer), expectedPayload(16777216));
}

TEST_F(FileSmokeDirect, FailuresStillCloseTheOwnClient) {
  // A read that comes back altered.
  daemon.on(QStringLiteral("FileRead"), [this](const peers::DaemonMessage& m, const peers::DaemonReply& reply) {
    peers::DaemonFileOutcome out = files->serve(m.map);
    ASSERT_TRUE(out.answer.has_value());
    Json answer = *out.answer;
    if (answer.contains("data") && answer["data"].is_binary() && !answer["data"].get_binary().empty())
      answer["data"].get_binary()[0] ^= 0x5a;
    reply(answer);
  });
  Json mismatch = direct(Json{{"bytes", 5000}});
  EXPECT_EQ(mismatch["error"], "roundtrip_mismatch") << mismatch.dump();
  EXPECT_EQ(mismatch["message"], "read bytes did not match written bytes");
  EXPECT_EQ(mismatch["written"], 5000);
  EXPECT_EQ(mismatch["read"], 5000);
  EXPECT_TRUE(json::readQString(mismatch, "remotePath").value_or(QString()).endsWith(QStringLiteral("/roundtrip.bin")));
  daemon.on(QStringLiteral("FileRead"), {});

  // A permanent daemon error is thrown out of the command, after the disconnect.
  files->faults().failNext[QStringLiteral("FileMkdir")] = 13;
  Json thrown = direct(Json{{"bytes", 10}});
  EXPECT_TRUE(thrown.contains("thrown")) << thrown.dump();
  EXPECT_TRUE(json::readQString(thrown, "thrown").value_or(QString()).contains(QStringLiteral("os error 13")))
      << thrown.dump();

  daemon.setExpectedToken(QStringLiteral("some-other-token"));
  Json refused = direct(Json{{"bytes", 10}});
  EXPECT_EQ(refused, testing::parseJson(
                         R"({"ok":false,"error":"connect_failed","message":"could not connect to simulation daemon"})"));
  Json refusedProxy = proxied(Json{{"bytes", 10}});
  EXPECT_EQ(refusedProxy["error"], "connect_failed");
}

TEST_F(FileSmokeDirect, ADroppedLinkReconnectsThroughTheSameRoute) {
  files->faults().dropAfterWriteBytes = 200000;
  files->faults().failNext[QStringLiteral("FileStat")] = 5;
  files->faults().failCount[QStringLiteral("FileStat")] = 2;
  Json answer = direct(Json{{"bytes", 700000}});
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(onDisk(answer), expectedPayload(700000));
  EXPECT_EQ(daemon.authTokens().size(), 2u) << "one reconnect after the drop";
  EXPECT_EQ(files->requestsOfType(QStringLiteral("FileStat")).size(), 3u) << "the service retried the stat";
}

}  // namespace
}  // namespace wendrake
