// The machine transport pool, the cached-screen file store, file requests against the
// test daemon's folder, and the small tables of the shared client.
#include <QDir>
#include <QFile>

#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/daemon/daemon_screen_cache_store.h"
#include "app/services/daemon/machine_transport_pool.h"
#include "app/services/daemon/websocket_daemon_transport.h"
#include "app/services/files/daemon_file_service.h"
#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

class DaemonPoolTest : public testing::DaemonLinkFixture {
 protected:
  std::shared_ptr<DaemonDataTransport> openTransport() {
    auto out = start(WebSocketDaemonTransport::connect(daemon.url(), Millis(5000), {}));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    return (*out)->ok() ? std::shared_ptr<DaemonDataTransport>((*out)->value()) : nullptr;
  }
  void park(MachineTransportPool& pool, const QString& id, qint64 epoch = 0) {
    pool.park({}, id, 1, "v", epoch, 1, QStringLiteral("direct"), openTransport());
  }
  bool closedWith(const QString& id, const QString& reason) const {
    return lines.contains(QStringLiteral("[MachineTransportPool] closing %1 (%2)").arg(id, reason));
  }
};

TEST_F(DaemonPoolTest, KeepsTheNewestTwoAndClosesByReason) {
  MachineTransportPool pool(2, Millis(90000));
  park(pool, "A");
  clock.advance(Millis(10));
  park(pool, "B");
  clock.advance(Millis(10));
  park(pool, "C");
  EXPECT_TRUE(closedWith("A", "capacity"));
  EXPECT_FALSE(pool.contains("A"));
  EXPECT_TRUE(pool.contains("B") && pool.contains("C"));
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 2; }));

  park(pool, "B");
  EXPECT_TRUE(closedWith("B", "replaced"));
  EXPECT_FALSE(pool.take("C", 1).has_value());
  EXPECT_TRUE(closedWith("C", "stale_epoch"));
  clock.advance(Millis(90000));
  clock.advance(Millis(15000));
  EXPECT_TRUE(closedWith("B", "idle_ttl"));
  EXPECT_EQ(pool.size(), 0);
  EXPECT_FALSE(pool.isSweeping());
  ASSERT_TRUE(waitFor([&] { return daemon.openConnectionCount() == 0; }));
}

TEST_F(DaemonPoolTest, ParkingDetachesAndKeepsTheDaemonLinkAuthenticated) {
  MachineTransportPool pool(2, Millis(90000));
  client->setTransportPool(&pool);
  ASSERT_TRUE(connectAs("A"));
  auto alive = start(client->verifyConnectionAlive(Millis(5000)));
  daemon.setFaults({.noPongs = true});
  ASSERT_TRUE(connectAs("B"));  // A is parked, not closed
  ASSERT_TRUE(waitFor([&] { return alive->has_value(); }));
  ASSERT_TRUE(received("Detach", 1));
  EXPECT_EQ(sent("Detach")[0].map.dump(), R"({"type":"Detach"})");
  EXPECT_TRUE(pool.contains("A"));
  EXPECT_TRUE(daemon.isAuthenticated(1));
  EXPECT_EQ(client->transportConnectionId(), "B");
  pool.dropAll("network_epoch_changed");
  ASSERT_TRUE(waitFor([&] { return !daemon.isAuthenticated(1); }));
  client->setTransportPool(nullptr);
}

TEST(DaemonScreenCacheStoreTest, FilesAreOwnerOnlyAndTheSweepKeepsTheNewest) {
  const QString folder = testing::freshFolder("terminal-cache") + "/terminal-cache";
  DaemonScreenCacheStore store(folder);
  EXPECT_EQ(DaemonScreenCacheStore::fileNameForCacheKey("c1::%3"), "YzE6OiUz");
  EXPECT_EQ(DaemonScreenCacheStore::fileNameForCacheKey("c::%1"), "Yzo6JTE=");
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(store.save(QStringLiteral("c::%%1").arg(i), Json{{"content", "x"}, {"cached_at_ms", 1000 + i}}).ok());
  }
  EXPECT_EQ(store.sweep(), 0);
  ASSERT_TRUE(store.save("c::old", Json{{"cached_at_ms", 5}}).ok());
  QFile broken(folder + "/" + DaemonScreenCacheStore::fileNameForCacheKey("c::broken") + ".json");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not json");
  broken.close();
  EXPECT_EQ(store.sweep(), 2);  // the unreadable one and the oldest valid one
  EXPECT_EQ(store.fileNames().size(), 16);
  EXPECT_FALSE(store.load("c::old").has_value());
  EXPECT_FALSE(store.load("c::broken").has_value());
  ASSERT_TRUE(store.load("c::%0").has_value());
  EXPECT_EQ((*store.load("c::%0"))["content"], "x");

  const QFileInfo file(folder + "/" + DaemonScreenCacheStore::fileNameForCacheKey("c::%0") + ".json");
  EXPECT_EQ(file.permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
  const QFileInfo dir(folder);
  EXPECT_FALSE(dir.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
  ASSERT_TRUE(store.forget("c::%0").ok());
  EXPECT_FALSE(store.load("c::%0").has_value());
}

TEST_F(DaemonPoolTest, FileRequestsAgainstTheDaemonsFolder) {
  const QString root = testing::freshFolder("daemon-files");
  daemon.serveFilesFrom(root);
  auto early = start(client->fileList(root));
  ASSERT_TRUE(early->has_value());
  EXPECT_EQ((*early)->error().message, "daemon is not connected");
  ASSERT_TRUE(connected());

  const auto run = [](auto task) {
    auto out = start(std::move(task));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
    return **out;
  };
  EXPECT_EQ(run(client->fileWrite(root + "/a/b.txt", "hello", 0)).value().bytesWritten, 5);
  EXPECT_EQ(sent("FileWrite")[0].map["request_id"], 1);
  const DaemonFileReadResult read = run(client->fileRead(root + "/a/b.txt", 3, 1)).value();
  EXPECT_EQ(read.bytes, "ell");
  EXPECT_FALSE(read.eof);
  EXPECT_EQ(read.size, 5);
  EXPECT_TRUE(run(client->fileStat(root + "/a/b.txt")).value().exists);
  const DaemonFileListResult list = run(client->fileList(root + "/a")).value();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, "b.txt");
  EXPECT_EQ(run(client->fileMkdir(root + "/c")).value(), root + "/c");
  EXPECT_EQ(run(client->fileRename(root + "/a/b.txt", root + "/c/d.txt")).value(), root + "/c/d.txt");
  EXPECT_EQ(run(client->fileRecent(root + "/c", 2, 10)).value().size(), 1u);
  EXPECT_TRUE(run(client->fileDelete(root + "/c/d.txt")).value());
  EXPECT_EQ(run(client->fileList("/etc")).error().message, "file-list failed: Permission denied (os error 13)");

  daemon.send(Json{{"type", "FileError"}, {"request_id", 999}});
  daemon.on("FileStat", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  auto silent = start(client->fileStat(root));
  ASSERT_TRUE(received("FileStat", 2));
  daemon.send(Json{{"type", "FileError"}, {"request_id", sent("FileStat")[1].map["request_id"]}});
  ASSERT_TRUE(waitFor([&] { return silent->has_value(); }));
  EXPECT_EQ((*silent)->error().message, "file-file failed: unknown error");
  auto timed = start(client->fileStat(root));
  ASSERT_TRUE(received("FileStat", 3));
  clock.advance(Millis(5000));
  ASSERT_TRUE(waitFor([&] { return timed->has_value(); }));
  EXPECT_EQ((*timed)->error().message, "daemon fileStat timeout");
}

TEST_F(DaemonPoolTest, AFileRequestWhileConnectingFailsAtOnceAndSendsNothing) {
  const QString root = testing::freshFolder("daemon-files-connecting");
  daemon.serveFilesFrom(root);
  // The daemon holds its answer to "Auth": the link stays `connecting`.
  daemon.setAuthResult({peers::DaemonAuthResult::Kind::silent, std::nullopt});
  auto connecting = start(client->connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + "/ws", Millis(5000),
                                                            {}, DaemonIdentity::verified));
  ASSERT_TRUE(received("Auth", 1));
  ASSERT_EQ(client->state(), DaemonConnectionState::connecting);

  auto list = start(client->fileList(root));
  auto read = start(client->fileRead(root + "/a.txt", 10, 0));
  ASSERT_TRUE(list->has_value() && read->has_value()) << "no wait for the link";
  EXPECT_EQ((*list)->error().message, "daemon is not connected");
  EXPECT_EQ((*read)->error().message, "daemon is not connected");
  settle();
  EXPECT_TRUE(sent("FileList").empty());
  EXPECT_TRUE(sent("FileRead").empty());

  clock.advance(Millis(5000));
  ASSERT_TRUE(waitFor([&] { return connecting->has_value(); }));
  EXPECT_FALSE(**connecting);
}

// A file request whose client goes away is answered, on no clock time: a disposed
// client is not retried after the service's pause, and one destroyed before its
// teardown finished still answers the waiters of its tables.
TEST_F(DaemonPoolTest, FileRequestsOfAClientThatGoesAreAnsweredWithoutWaiting) {
  const QString root = testing::freshFolder("daemon-files-gone");
  daemon.serveFilesFrom(root);
  daemon.on("FileStat", [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  ASSERT_TRUE(connected());

  auto shared = std::shared_ptr<DaemonClient>(client.get(), [](DaemonClient*) {});
  DaemonFileService service(shared, {});
  auto viaService = start(service.stat(root));
  ASSERT_TRUE(received("FileStat", 1));
  client->dispose();
  ASSERT_TRUE(waitFor([&] { return viaService->has_value(); })) << "the service waits on a disposed client";
  EXPECT_EQ((*viaService)->error().message, "daemon disconnected");
  EXPECT_EQ(sent("FileStat").size(), 1u);

  client = std::make_unique<DaemonClient>();
  ASSERT_TRUE(connected());
  auto direct = start(client->fileStat(root));
  ASSERT_TRUE(received("FileStat", 2));
  client.reset();
  ASSERT_TRUE(waitFor([&] { return direct->has_value(); }));
  EXPECT_EQ((*direct)->error().message, "daemon disconnected");
}

TEST(DaemonClientTablesTest, AccentsAndTileDeliveryIds) {
  EXPECT_EQ(daemonAccentHex(0xFF00C0D1), "00c0d1");
  struct Case {
    QString text;
    std::optional<QString> stored;
  };
  const std::vector<Case> cases = {{"#00C0D1", "00c0d1"}, {"0x00c0d1", "00c0d1"}, {"FF00C0D1", "00c0d1"},
                                   {" 00c0d1 ", "00c0d1"}, {"blue", std::nullopt}, {"#00C0D", std::nullopt}};
  DaemonClient client;
  for (const Case& c : cases) {
    client.setOwnerAccentHex(c.text);
    EXPECT_EQ(client.ownerAccentHex(), c.stored) << c.text.toStdString();
  }
  EXPECT_EQ(tileDeliveryId("c1", "%3", "v", 3), QStringLiteral("tile:c1:%3:v:3"));
  EXPECT_EQ(DaemonSendPath::outgoingUsageCategory(QStringLiteral("Detach")), UsageCategory::daemonLease);
  EXPECT_EQ(DaemonSendPath::outgoingUsageCategory(QStringLiteral("RenderAck")), UsageCategory::daemonControl);
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(QStringLiteral("Output")), std::nullopt);
  EXPECT_EQ(DaemonInbound::incomingUsageCategory(QStringLiteral("LeaseState")), UsageCategory::daemonLease);
}

TEST_F(DaemonPoolTest, TermGapDiagnosticsAreSpacedPerKey) {
  impl().recordTermGapDiag("sup:coalesced", "k");
  clock.advance(Millis(500));
  impl().recordTermGapDiag("sup:coalesced", "k");
  clock.advance(Millis(300));
  impl().recordTermGapDiag("sup:coalesced", "k");
  EXPECT_EQ(recorder, (QStringList{"termgap.sup:coalesced", "termgap.sup:coalesced"}));
}

}  // namespace
}  // namespace wendrake
