// Files go where the user was told, and the user sees them go: a share lands in the
// folder its dialog names, a long upload shows its progress, its broken link and its
// going on, a folder on screen lists what was uploaded into it, uploads stay in the
// transfers list until hidden, and a download the machine cuts short fails with a
// message and leaves nothing under the final name.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include "runtime/platform/app_folders.h"
#include "tests/app/journeys/journey_fixture.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

constexpr qint64 kBigFileBytes = 20 * 1024 * 1024;

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every text a label paints that contains `part`, in order, while it lives: what was
// on screen, however briefly.
class PaintedTexts : public QObject {
 public:
  explicit PaintedTexts(QString part) : part_(std::move(part)) { qApp->installEventFilter(this); }
  ~PaintedTexts() override { qApp->removeEventFilter(this); }
  const QStringList& seen() const { return seen_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (const auto* label = qobject_cast<const QLabel*>(watched); label && label->text().contains(part_)) {
        if (seen_.isEmpty() || seen_.back() != label->text()) seen_ << label->text();
      }
    }
    return false;
  }

 private:
  QString part_;
  QStringList seen_;
};

class FilesJourney : public JourneyTest {
 protected:
  void SetUp() override {
    JourneyTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(outside_.isValid());
    home_ = daemon().tmux().homePath();
    files_ = &daemon().serveFilesFrom(home_, home_);
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/docs")));
  }

  // A file of the user's own, outside the app's folders.
  QString localFile(const QString& name, const QByteArray& bytes) {
    const QString path = outside_.path() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
  }

  static QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(20261219);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), static_cast<qsizetype>(size / 4));
    return bytes;
  }

  // The demo pane's card on the home screen ("<command> in <folder>, ...").
  QWidget* paneCard(const QString& folder) {
    QWidget* found = nullptr;
    (void)waitUntil([&] { return (found = findContaining(folder + QStringLiteral(", "))) != nullptr; });
    return found;
  }

  // The demo pane's shell works in `folder` (under the home), as after the user's `cd`.
  void paneWorksIn(const QString& folder) {
    daemon().tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), demoPane(), QStringLiteral("cd ") + folder,
                         QStringLiteral("Enter")});
    ASSERT_NE(paneCard(home_ + QLatin1Char('/') + folder), nullptr) << "the pane's card never named " << folder.toStdString();
  }

  // A widget reading `text` inside the open pane's terminal screen.
  QWidget* inTerminal(const QString& text) const {
    for (QWidget* w : findAll(text)) {
      for (const QWidget* up = w; up; up = up->parentWidget()) {
        if (up->objectName() == QLatin1String("terminal-screen")) return w;
      }
    }
    return nullptr;
  }

  // Clicks the tab that reads `text` on a visible tab bar.
  bool clickTab(const QString& text) {
    QTabBar* bar = nullptr;
    int index = -1;
    const bool shown = waitUntil([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QTabBar* b : top->findChildren<QTabBar*>()) {
          if (!b->isVisible()) continue;
          for (int i = 0; i < b->count(); ++i) {
            if (b->tabText(i) == text) {
              bar = b;
              index = i;
              return true;
            }
          }
        }
      }
      return false;
    });
    if (!shown) return false;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    return waitUntil([&] { return bar->currentIndex() == index; });
  }

  // The pane's shell works in `folder`; its files open on the Server tab there.
  void openServerFilesIn(const QString& folder) {
    ASSERT_NO_FATAL_FAILURE(paneWorksIn(folder));
    QWidget* card = paneCard(home_ + QLatin1Char('/') + folder);
    ASSERT_NE(card, nullptr);
    click(card);
    QWidget* filesButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (filesButton = inTerminal(QStringLiteral("Remote files"))) != nullptr; }))
        << "no files control on the pane";
    click(filesButton);
    ASSERT_TRUE(clickTab(QStringLiteral("Server")));
    ASSERT_NE(waitForWidget(folder), nullptr);
  }

  // The control reading `control` on the files row that reads `name`.
  QWidget* rowControl(const QString& name, const QString& control) const {
    for (QWidget* w : findAll(control)) {
      for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().startsWith(QLatin1String("files-row:"))) continue;
        const QList<QLabel*> labels = up->findChildren<QLabel*>();
        if (std::any_of(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == name; })) return w;
        break;
      }
    }
    return nullptr;
  }

  static QString downloadsFolder() { return AppFolders::applicationSupport() + QStringLiteral("/downloads"); }

  qint64 bytesWritten() const {
    qint64 sum = 0;
    for (const peers::DaemonFileRequest& r : files_->requestsOfType(QStringLiteral("FileWrite"))) sum += r.length;
    return sum;
  }

  QTemporaryDir outside_;
  QString home_;
  peers::DaemonFileServer* files_ = nullptr;
};

// Started again with a 20 MB file to share, the user sends it to the pane, whose
// folder the dialog names; the link breaks in the middle of the upload, and the
// upload sheet over the pane shows the progress, the break and the going on; the
// file lands whole, and the pane's folder lists it.
TEST_F(FilesJourney, AShareLandsWholeInThePanesFolderThroughABrokenLink) {
  signIn();
  paneWorksIn(QStringLiteral("docs"));
  const QByteArray bytes = randomBytes(kBigFileBytes);
  const QString local = localFile(QStringLiteral("survey.bin"), bytes);
  startAgain({QStringLiteral("--share"), local});

  // "Send to…" lists the pane; the dialog names the folder the pane works in.
  ASSERT_NE(waitForWidget(QStringLiteral("Search terminals")), nullptr) << "no share target page";
  QWidget* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = findContaining(QStringLiteral(" \u00B7 demo"))) != nullptr; }))
      << "Send to lists no pane";
  picture(QStringLiteral("send-to"));
  click(row);
  const QString folder = home_ + QStringLiteral("/docs");
  ASSERT_NE(waitForWidget(QStringLiteral("Destination: ") + folder), nullptr) << "the dialog does not name the pane's folder";
  picture(QStringLiteral("destination"));
  // A link of a couple of megabytes a second, so the upload takes a while.
  files_->faults().bytesPerSecond = 2 * 1024 * 1024;
  ASSERT_TRUE(click(QStringLiteral("Upload")));

  // The sheet shows the progress; the link breaks a fifth of the way in.
  ASSERT_TRUE(waitUntil([&] { return findContaining(QStringLiteral(" / 20.0 MB")) != nullptr; })) << "no progress shown";
  ASSERT_TRUE(waitUntil([&] { return bytesWritten() >= kBigFileBytes / 5; }, 4 * kStepMs)) << "the upload did not get going";
  picture(QStringLiteral("progress"));
  PaintedTexts painted(QStringLiteral("; retrying"));
  const qint64 before = bytesWritten();
  daemon().abortAll();
  QElapsedTimer broken;
  broken.start();
  // It goes on at once, not after a request's time-out, and said that it broke.
  ASSERT_TRUE(waitUntil([&] { return bytesWritten() > before; }, kStepMs)) << "the upload never went on";
  EXPECT_LT(broken.elapsed(), scaledMs(3000)) << "the upload went on only after " << broken.elapsed() << " ms";
  EXPECT_TRUE(waitUntil([&] { return !painted.seen().isEmpty(); })) << "the break was never shown";
  if (!painted.seen().isEmpty()) {
    EXPECT_TRUE(painted.seen().front().startsWith(QStringLiteral("Connection lost at ")))
        << painted.seen().front().toStdString();
  }
  picture(QStringLiteral("gone-on"));

  // Whole, under its own name, no part file left; the sheet closes with its summary.
  const QString landed = folder + QStringLiteral("/survey.bin");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(landed).size() == kBigFileBytes; }, 4 * kStepMs)) << "the file never landed";
  EXPECT_EQ(sha256(fileBytes(landed)), sha256(bytes));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.survey.bin.wendrake-upload.part")));
  EXPECT_TRUE(waitForText(QStringLiteral("1/1 files uploaded to ~/docs"))) << "no word of the finished upload";
  picture(QStringLiteral("uploaded"));

  // The pane's folder lists it.
  QWidget* filesButton = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (filesButton = inTerminal(QStringLiteral("Remote files"))) != nullptr; }))
      << "no files control on the pane";
  click(filesButton);
  // It opens on the recent files; the folder itself is the server tab.
  ASSERT_TRUE(clickTab(QStringLiteral("Server")));
  EXPECT_NE(waitForWidget(QStringLiteral("survey.bin")), nullptr) << "the pane's folder does not list the upload";
  picture(QStringLiteral("listed"));
}

// A download the machine cuts short: its reads end at 1 MiB of a 3 MiB file while
// every answer still gives the whole size. The transfers list says it failed and how
// far it got, and nothing lies under the file's name; once the machine reads whole
// again, Retry finishes it, equal to the remote file.
TEST_F(FilesJourney, ADownloadTheMachineCutsShortFailsAndSaysSo) {
  static constexpr qint64 kMiB = 1024 * 1024;
  const QByteArray bytes = randomBytes(3 * kMiB);
  {
    QFile remote(home_ + QStringLiteral("/docs/ledger.bin"));
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly) && remote.write(bytes) == bytes.size());
  }
  signIn();
  ASSERT_NO_FATAL_FAILURE(openServerFilesIn(QStringLiteral("docs")));
  ASSERT_NE(waitForWidget(QStringLiteral("ledger.bin")), nullptr) << "the folder does not list the file";

  // As `scripts/peers-control <address> file-reads cut 1048576`.
  files_->faults().readsEndAt = kMiB;
  QWidget* download = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (download = rowControl(QStringLiteral("ledger.bin"), QStringLiteral("Download to this phone"))) != nullptr; }))
      << "no download control on the file's row";
  click(download);
  const QString downloads = QDir::toNativeSeparators(downloadsFolder());
  EXPECT_TRUE(waitForText(QStringLiteral("Downloading ledger.bin to ") + downloads)) << "no word of where the download goes";
  picture(QStringLiteral("downloading"));

  // The transfers list says it failed, and how far it got.
  ASSERT_TRUE(click(QStringLiteral("Downloads to this phone")));
  EXPECT_TRUE(waitForText(QStringLiteral("download incomplete: received 1048576 of 3145728 bytes")))
      << "the transfers list does not say the download failed";
  picture(QStringLiteral("failed"));
  const QString final = downloadsFolder() + QStringLiteral("/ledger.bin");
  EXPECT_FALSE(QFileInfo::exists(final)) << "a cut-short download lies under the file's name";

  // Whole reads again; Retry resumes it to the end.
  files_->faults().readsEndAt.reset();
  ASSERT_TRUE(click(QStringLiteral("Retry")));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(final).size() == bytes.size(); })) << "the retried download never finished";
  EXPECT_EQ(sha256(fileBytes(final)), sha256(bytes));
  EXPECT_TRUE(waitForText(final)) << "the finished download does not say where it lies";
  picture(QStringLiteral("retried"));
}

// "Upload here" on the folder shown: the user picks a 20 MB file, the links break
// while it goes, it goes on within 3 s, and the folder on screen lists the file once
// it has landed, whole, without the user asking for the folder again.
TEST_F(FilesJourney, AnUploadIntoTheFolderOnScreenShowsThereWhenItLands) {
  const QByteArray bytes = randomBytes(kBigFileBytes);
  const QString local = localFile(QStringLiteral("atlas.bin"), bytes);
  signIn();
  ASSERT_NO_FATAL_FAILURE(openServerFilesIn(QStringLiteral("docs")));

  files_->faults().bytesPerSecond = 2 * 1024 * 1024;
  ASSERT_TRUE(click(QStringLiteral("Upload here")));
  picture(QStringLiteral("picker"));
  // The picker takes the file's path as typed.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLineEdit*>(keyboardFocus()) != nullptr; })) << "no picker";
  type(local);
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return bytesWritten() >= kBigFileBytes / 5; }, 4 * kStepMs)) << "the upload did not get going";
  picture(QStringLiteral("uploading"));
  const qint64 before = bytesWritten();
  daemon().abortAll();
  QElapsedTimer broken;
  broken.start();
  ASSERT_TRUE(waitUntil([&] { return bytesWritten() > before; }, kStepMs)) << "the upload never went on";
  EXPECT_LT(broken.elapsed(), scaledMs(3000)) << "the upload went on only after " << broken.elapsed() << " ms";

  const QString landed = home_ + QStringLiteral("/docs/atlas.bin");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(landed).size() == kBigFileBytes; }, 4 * kStepMs)) << "the file never landed";
  EXPECT_EQ(sha256(fileBytes(landed)), sha256(bytes));
  EXPECT_NE(waitForWidget(QStringLiteral("atlas.bin")), nullptr) << "the folder on screen does not list the upload";
  picture(QStringLiteral("listed"));
}

// Two files uploaded into the folder on screen show in the transfers list under
// "Recent" once they have landed; Hide takes one away and Clear the other.
TEST_F(FilesJourney, UploadsShowInTheTransfersListUntilHiddenOrCleared) {
  const QString first = localFile(QStringLiteral("first-notes.txt"), QByteArray(4096, 'a'));
  const QString second = localFile(QStringLiteral("second-notes.txt"), QByteArray(2048, 'b'));
  signIn();
  ASSERT_NO_FATAL_FAILURE(openServerFilesIn(QStringLiteral("docs")));
  for (const QString& local : {first, second}) {
    ASSERT_TRUE(click(QStringLiteral("Upload here")));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLineEdit*>(keyboardFocus()) != nullptr; })) << "no picker";
    type(local);
    press(Qt::Key_Return);
    const QString landed = home_ + QStringLiteral("/docs/") + QFileInfo(local).fileName();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(landed).size() == QFileInfo(local).size(); }, 4 * kStepMs))
        << "the file never landed: " << landed.toStdString();
  }

  ASSERT_TRUE(click(QStringLiteral("Downloads to this phone")));
  ASSERT_NE(waitForWidget(QStringLiteral("Transfers")), nullptr) << "no transfers sheet";
  const bool listed = waitUntil([&] {
    return find(QStringLiteral("\u2191 first-notes.txt")) && find(QStringLiteral("\u2191 second-notes.txt")) &&
           find(QStringLiteral("Recent"));
  });
  picture(QStringLiteral("uploads-listed"));
  ASSERT_TRUE(listed) << "the transfers list does not show the two uploads"
                      << (find(QStringLiteral("No transfers yet.")) ? " (it reads \"No transfers yet.\")" : "");

  ASSERT_TRUE(click(QStringLiteral("Hide")));
  EXPECT_TRUE(waitUntil([&] { return findAll(QStringLiteral("Hide")).size() == 1; })) << "Hide took no row away";
  ASSERT_TRUE(click(QStringLiteral("Clear")));
  EXPECT_NE(waitForWidget(QStringLiteral("No transfers yet.")), nullptr) << "Clear left delivered uploads behind";
  picture(QStringLiteral("cleared"));
}

}  // namespace
}  // namespace wendrake::testing
