// Filing and opening a drop folder from a session that has never been on a machine:
// against the test hub and the test daemon on loopback, the drop itself moves the
// app's terminal session onto the drop's machine, which brings the daemon's file
// channel up, and a second drop on the same machine sets nothing up again.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "app/models/file_drop.h"
#include "app/providers/file_drop_services_provider.h"
#include "app/screens/file_drops/file_drop_home_screen.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "runtime/ui/navigator.h"
#include "tests/app/services/session/session_real_loop_fixture.h"
#include "tests/peers/hub_file_drops.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Hex SHA-256 of a whole file, or an empty array when it cannot be opened. A file that never
// reached the machine therefore differs from the 64 digits of its local source.
QByteArray sha(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// The base fixture brings the hub, the daemon, the container and the session service. This one
// adds a served folder for the daemon, a local folder for the files to share, and the hub's
// file-drop side.
class FileDropSessionTest : public testing::SessionRealLoopTest {
 protected:
  void SetUp() override {
    SessionRealLoopTest::SetUp();
    root = testing::freshFolder("drop-machine");
    // The daemon gets its folder here, before a test signs in, so there are files to serve as soon
    // as a drop brings the session up.
    daemon.serveFilesFrom(root);
    local = testing::freshFolder("drop-local");
  }

  // Writes a real file into the local folder and describes it as a share of one item. The id comes
  // from the name, so "receipt.pdf" gives "p-receipt.pdf" and two names never share an id.
  SharedDropPayload payloadOf(const QString& name, const QByteArray& bytes) {
    const QString path = local + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the buffered bytes, so the drop and the later digest read the whole file.
    f.close();
    SharedDropItem item;
    item.localPath = path;
    item.displayName = name;
    item.sizeBytes = bytes.size();
    SharedDropPayload p;
    p.payloadId = QStringLiteral("p-") + name;
    p.receivedAt = QDateTime::currentDateTime();
    p.items = {item};
    return p;
  }

  // Starts the drop as a task and turns the event loop until it has a result or 40 seconds pass.
  // Set-up of the session happens inside that wait, hence the long limit.
  Result<FileDropExecutionResult, QString> drop(const SharedDropPayload& payload) {
    std::shared_ptr<FileDropExecutionService> execution = container->read(fileDropExecutionServiceProvider);
    auto out = testing::start(execution->dropPayload(QStringLiteral("c1"), {}, payload, QStringLiteral("~/drops"),
                                                     QStringLiteral("tax-receipts"), FileDropSet::defaultTaxReceipts()));
    // An ASSERT cannot be used in a function that returns a value, so the test runs on after a
    // timeout and the next line has to supply a failed result.
    EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }, 40000)) << "the drop never ended";
    return out->has_value() ? std::move(**out) : Result<FileDropExecutionResult, QString>(fail(QStringLiteral("never ended")));
  }

  // The daemon's real path of a remote "~/..." path.
  QString onMachine(QString remote) const { return daemon.fileServer()->home() + remote.mid(1); }

  // Built on the base's hub, which is constructed before this member and destroyed after it.
  peers::HubFileDrops drops{hub};
  QString root;
  QString local;
};

TEST_F(FileDropSessionTest, FilingFromAFreshSessionSetsTheSessionUpOnTheDropsMachine) {
  signIn(daemon.url());
  // These two checks give the test its meaning: with a session already up, the later ones would
  // pass without the drop having moved anything.
  ASSERT_FALSE(service().state().connectionId.has_value());
  ASSERT_FALSE(client()->state() == DaemonConnectionState::authenticated);

  const SharedDropPayload first = payloadOf(QStringLiteral("receipt.pdf"), QByteArray(4096, 'r'));
  Result<FileDropExecutionResult, QString> dropped = drop(first);
  ASSERT_TRUE(dropped) << dropped.error().toStdString();
  ASSERT_EQ(dropped.value().remotePaths.size(), 1);
  EXPECT_EQ(dropped.value().remotePaths[0], QStringLiteral("~/drops/tax-receipts/receipt.pdf"));
  // The result holds a "~" path, so the daemon's home replaces the tilde before the file is read
  // from disk. Equal digests show that the content arrived, not just the name.
  EXPECT_EQ(sha(onMachine(dropped.value().remotePaths[0])), sha(*first.items[0].localPath));
  EXPECT_EQ(service().state().connectionId, QStringLiteral("c1"));
  EXPECT_TRUE(service().state().isSetupComplete);
  EXPECT_EQ(service().state().ioMode, TerminalIOMode::daemon);

  // On the machine already: the next drop goes over the same link.
  const std::size_t links = authenticatedLinks().size();
  const SharedDropPayload second = payloadOf(QStringLiteral("second.txt"), QByteArray("two"));
  dropped = drop(second);
  ASSERT_TRUE(dropped) << dropped.error().toStdString();
  EXPECT_EQ(sha(onMachine(dropped.value().remotePaths[0])), sha(*second.items[0].localPath));
  // The count was taken after the first drop, so an unchanged number means the second one
  // authenticated no further link.
  EXPECT_EQ(authenticatedLinks().size(), links);
}

TEST_F(FileDropSessionTest, OpeningADropFolderFromAFreshSessionShowsItOnTheDropsMachine) {
  signIn(daemon.url());
  ASSERT_FALSE(service().state().connectionId.has_value());
  // The folder and file are put straight on the daemon's disk. No drop runs in this test, so only
  // opening the folder can set the session up.
  QDir().mkpath(onMachine(QStringLiteral("~/drops/tax-receipts")));
  QFile f(onMachine(QStringLiteral("~/drops/tax-receipts/receipt.pdf")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("pdf");
  f.close();

  // The harness uses the fixture's own container, so the screen acts on the same session that
  // service() and client() report on.
  testing::WidgetHarness harness(*container, QSize(800, 600));
  auto* navigator = harness.mount(new Navigator(new QWidget, QStringLiteral("home")));
  auto* history = new FileDropHistoryScreen;
  (void)navigator->push(history, QStringLiteral("file-drop-history"));
  harness.settle();

  FileDropBatch batch;
  batch.batchId = QStringLiteral("b1");
  batch.selectedMachineId = QStringLiteral("c1");
  batch.selectedBasePath = QStringLiteral("~/drops");
  FileDropBatchItem item;
  item.itemId = QStringLiteral("i1");
  item.remotePath = QStringLiteral("~/drops/tax-receipts/receipt.pdf");
  item.status = FileDropItemStatus::dropped;
  batch.items = {item};
  history->openDropFolder(batch);
  // The call above is not awaited, so its outcome is polled. Each turn settles the widgets before
  // reading the current page's name.
  ASSERT_TRUE(testing::waitFor(
      [&] {
        harness.settle();
        return navigator->currentName() == QStringLiteral("files");
      },
      40000))
      << "no file browser; still on " << navigator->currentName().toStdString();
  EXPECT_EQ(service().state().connectionId, QStringLiteral("c1"));
  EXPECT_TRUE(client()->state() == DaemonConnectionState::authenticated);
  // The file browser and its loads end before the session's container goes.
  navigator->popUntilFirst();
  harness.settle();
  // Widgets released with deleteLater go only when this event is delivered. A null receiver
  // delivers it for all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  (void)testing::pumpEvents(200);
}

}  // namespace
}  // namespace wendrake
