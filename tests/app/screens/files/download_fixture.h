/*
 * Runs a real DownloadManagerNotifier inside a test. deps() supplies its connection factory,
 * downloads folder and preference store, and makeQueue() builds it and waits until it has restored
 * its stored tasks. A test then enqueues on `queue`, lets the fake clock run through settled(),
 * and reads the outcome from the task list, the folder and the stored text. Since prefs and folder
 * outlive the queue, resetting it and calling makeQueue() again acts as a restart.
 */
#pragma once
// A download queue over dedicated connections to the test daemon, which serves real
// files on the fake clock; its preferences in memory, its downloads folder under the
// test's application folder. `refuseConnects` makes the daemon unreachable.

#include <QDir>
#include <QFile>

#include "app/providers/download_manager_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/files/file_service_fixture.h"

namespace wendrake::testing {

inline constexpr qint64 kMiB = 1024 * 1024;

class DownloadFixture : public FileServiceFixture {
 public:
  void SetUp() override {
    FileServiceFixture::SetUp();
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // Works out the path only; the folder is made when the queue asks for it through
    // downloadsFolder.
    folder = AppFolders::applicationSupport() + "/downloads";
  }
  void TearDown() override {
    // The queue was given a raw pointer to prefs, so it must go before prefs.reset().
    queue.reset();
    // Transfers of a queue that went away end at their next read; let them.
    drive([&] { return std::all_of(handles.begin(), handles.end(), [](auto& h) { return h->disposed(); }); });
    handles.clear();
    prefs.reset();
    FileServiceFixture::TearDown();
  }

  DownloadManagerDeps deps() {
    DownloadManagerDeps d;
    d.createConnection = [this](const QString& id) {
      // The thrown text becomes the task's error: enqueueing on "gone" fails with "Connection not
      // found: gone".
      if (id != "c1") throw std::runtime_error(("Connection not found: " + id).toStdString());
      DaemonUploadConnector connector = [this](DaemonClient& client, QString, std::function<bool()>) -> QCoro::Task<bool> {
        // Counted before the refusal, so refused attempts count too. Once the count rises, that
        // attempt has passed the check below, and setting refuseConnects affects only later ones.
        ++connects;
        if (refuseConnects) co_return false;
        auto connecting = client.connectViaDirectWebSocket(QStringLiteral("cap"), daemon.url() + "/ws", Millis(5000), {},
                                                           DaemonIdentity::verified);
        co_return co_await std::move(connecting);
      };
      auto handle = std::make_shared<DaemonUploadFileServiceHandle>(id, connector);
      handles.push_back(handle);
      return handle;
    };
    d.downloadsFolder = [this] {
      QDir().mkpath(folder);
      return folder;
    };
    d.preferences = prefs.get();
    return d;
  }
  void makeQueue() {
    queue = std::make_unique<DownloadManagerNotifier>(deps());
    ASSERT_TRUE(drive([&] { return queue->restored(); }));
  }

  QString remote(const QString& name, qint64 size, int salt) {
    writeLocal(root + "/" + name, pattern(size, salt));
    return root + "/" + name;
  }
  // The lookup is dereferenced unchecked, so the id must be in the list. Copy the task to compare
  // it with a later state.
  const DownloadTask& task(const QString& id) const { return *queue->state().tasks.find(id); }
  QList<DownloadTask> tasks() const { return queue->state().tasks.values(); }
  // Gives the first match when one remote path was enqueued twice, and an empty id when there is
  // none.
  QString idOf(const QString& remotePath) const {
    for (const DownloadTask& t : tasks())
      if (t.fileSource.remotePath == remotePath) return t.id;
    return {};
  }
  // Waits for the transfers as well as the task states; false means the wait ran out.
  bool settled() {
    return drive([&] {
      for (const DownloadTask& t : tasks())
        if (t.state == DownloadTaskState::queued || t.state == DownloadTaskState::downloading) return false;
      return queue->transfersInFlight() == 0;
    });
  }
  int downloading() const { return queue->state().activeCount(); }
  QStringList localNames() const { return listing(folder); }
  std::optional<QList<DownloadTask>> stored() const {
    const std::optional<QString> text = prefs->getString(DownloadManagerNotifier::kStoreKey);
    if (!text) return std::nullopt;
    return downloadTasksFromJsonText(text->toUtf8(), LocalMicros::now());
  }

  std::unique_ptr<PreferenceStore> prefs;
  QString folder;
  std::unique_ptr<DownloadManagerNotifier> queue;
  std::vector<std::shared_ptr<DaemonUploadFileServiceHandle>> handles;
  int connects = 0;
  bool refuseConnects = false;
};

}  // namespace wendrake::testing
