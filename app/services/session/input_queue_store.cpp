/*
 * Stores one queue text per connection as a file with owner-only permissions and moves the saving
 * onto a worker thread. InputQueueStore does the disk work on the calling thread, and its load
 * first brings over a value left in the preferences. InputQueueWriter queues jobs under a mutex,
 * lets its thread serialize and save them one at a time, and posts the outcome back to the thread
 * that made it. The store is held by reference and must outlive the writer.
 */
#include "app/services/session/input_queue_store.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QSaveFile>

#include "app/services/session/input_queue.h"

#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr QFileDevice::Permissions kInputQueueFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kInputQueueFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString legacyInputQueueKey(const QString& connectionId) {
  return QLatin1String(kLegacyInputQueueKeyPrefix) + connectionId;
}

}  // namespace

InputQueueStore::InputQueueStore(QString folder, PreferenceStore* prefs) : folder_(std::move(folder)), prefs_(prefs) {}

QString InputQueueStore::defaultFolder() {
  return QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("input-queue"));
}

QString InputQueueStore::pathFor(const QString& connectionId) const {
  // Base64url keeps any connection id a plain file name.
  const QString name = QString::fromLatin1(connectionId.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
  return QDir(folder_).filePath(name + QStringLiteral(".json"));
}

bool InputQueueStore::exists(const QString& connectionId) const { return QFile::exists(pathFor(connectionId)); }

QString InputQueueStore::load(const QString& connectionId) {
  // Runs first so that the read below finds text just moved out of the preferences. A missing or
  // unreadable file gives an empty text, the same as an empty queue.
  migrateLegacy(connectionId);
  QFile file(pathFor(connectionId));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool InputQueueStore::save(const QString& connectionId, const QString& text) {
  const QString path = pathFor(connectionId);
  if (text.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
  if (!QDir().mkpath(folder_) || !QFile::setPermissions(folder_, kInputQueueFolderMode)) return false;
  // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
  // leaves the previous file in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The temporary file is restricted before any text reaches it.
  if (!file.setPermissions(kInputQueueFileMode)) {
    file.cancelWriting();
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// The preference value is removed once a file holds the text, or when the value is empty or cannot
// be read as a string. If the save fails it stays, and the next call tries again.
void InputQueueStore::migrateLegacy(const QString& connectionId) {
  if (!prefs_) return;
  const QString key = legacyInputQueueKey(connectionId);
  const std::optional<QString> legacy = prefs_->getString(key);
  if (!legacy) {
    if (prefs_->contains(key)) (void)prefs_->remove(key);
    return;
  }
  // A file already written by this version is newer than the legacy value.
  if (!exists(connectionId) && !legacy->isEmpty() && !save(connectionId, *legacy)) return;
  (void)prefs_->remove(key);
}

void InputQueueStore::purge() {
  QDir(folder_).removeRecursively();
  if (!prefs_) return;
  for (const QString& key : prefs_->keys()) {
    if (key.startsWith(QLatin1String(kLegacyInputQueueKeyPrefix))) (void)prefs_->remove(key);
  }
}

struct InputQueueWriter::Impl {
  struct Job {
    QString connectionId;
    std::vector<QueuedInput> items;
    Done done;
  };

  explicit Impl(InputQueueStore& s) : store(s) {}

  // Posts a result to the thread that made the writer; dropped once it is gone.
  void tell(Done done, bool written) {
    if (!done) return;
    QMetaObject::invokeMethod(&context, [done = std::move(done), written] { done(written); }, Qt::QueuedConnection);
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      // `stopping` alone does not end the loop: remaining jobs are saved first, and the return
      // comes when the list is empty.
      changed.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping with nothing left
      Job job = std::move(jobs.front());
      jobs.pop_front();
      // Set before the lock is released, so that cancelPending and waitIdle still see the job that
      // has left the list. The save then runs unlocked, and write does not wait for the disk.
      running = true;
      lock.unlock();
      const bool written = store.save(job.connectionId, InputQueue::serializeItems(job.items));
      job.items.clear();  // the texts go before the lock is taken again
      tell(std::move(job.done), written);
      lock.lock();
      running = false;
      changed.notify_all();
    }
  }

  InputQueueStore& store;
  QObject context;  // lives on the making thread: results are delivered there
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool running = false;
  bool stopping = false;
  std::thread thread;
};

InputQueueWriter::InputQueueWriter(InputQueueStore& store) : impl_(std::make_unique<Impl>(store)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// Pending jobs are still saved, and join keeps Impl alive until the thread is done. Results posted
// but not yet delivered are dropped with `context`.
InputQueueWriter::~InputQueueWriter() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->thread.join();
}

void InputQueueWriter::write(QString connectionId, std::vector<QueuedInput> items, Done done) {
  std::vector<Done> replaced;
  {
    std::lock_guard lock(impl_->mutex);
    // Jobs waiting for the same connection give way to the new one, which goes to the back: A1, B1
    // plus A2 becomes B1, A2. A job already running is not in this list and finishes first.
    for (auto it = impl_->jobs.begin(); it != impl_->jobs.end();) {
      if (it->connectionId == connectionId) {
        replaced.push_back(std::move(it->done));
        it = impl_->jobs.erase(it);
      } else {
        ++it;
      }
    }
    // A replaced write is done when the newer one is: its content is part of it.
    Done both = [replaced = std::move(replaced), done = std::move(done)](bool written) {
      for (const Done& each : replaced) {
        if (each) each(written);
      }
      if (done) done(written);
    };
    impl_->jobs.push_back(Impl::Job{std::move(connectionId), std::move(items), std::move(both)});
  }
  impl_->changed.notify_all();
}

void InputQueueWriter::cancelPending() {
  std::deque<Impl::Job> dropped;
  {
    std::unique_lock lock(impl_->mutex);
    dropped.swap(impl_->jobs);
    // After this no earlier save is in progress, so files removed next are not written again
    // unless a new write is queued.
    impl_->changed.wait(lock, [&] { return !impl_->running; });
  }
  for (Impl::Job& job : dropped) impl_->tell(std::move(job.done), false);
}

void InputQueueWriter::waitIdle() {
  std::unique_lock lock(impl_->mutex);
  // The results are posted by then but may still wait in the receiving thread's event loop.
  impl_->changed.wait(lock, [&] { return impl_->jobs.empty() && !impl_->running; });
}

}  // namespace wendrake
