#include "app/providers/download_manager_provider.h"

#include <algorithm>
#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/providers/preferences_provider.h"
#include "app/providers/upload_providers.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/app_lifecycle.h"

namespace wendrake {

namespace {

constexpr int kDownloadNameTries = 100;
const QString kDownloadPartSuffix = QStringLiteral(".part");

void downloadLog(const QString& line) { consoleLog(u"DownloadManager", line); }

bool downloadCreateExclusively(const QString& path) {
  QFile f(path);
  // A download is its user's alone; the partial file keeps the mode when renamed.
  return f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

qint64 downloadFileSize(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.size() : -1;
}

// The claimed name a partial file stands for: "<folder>/.<name>.part" -> "<folder>/<name>".
QString downloadClaimedPathOf(const QString& partialPath) {
  const QFileInfo info(partialPath);
  QString name = info.fileName();
  if (!name.startsWith(u'.') || !name.endsWith(kDownloadPartSuffix)) return QString();
  name = name.mid(1, name.size() - 1 - kDownloadPartSuffix.size());
  return info.path() + u'/' + name;
}

// Deletes the claimed placeholder only while it is still the empty file the queue made.
void downloadReleaseEmptyClaim(const QString& claimed) {
  if (!claimed.isEmpty() && downloadFileSize(claimed) == 0) QFile::remove(claimed);
}

}  // namespace

QString defaultDownloadsFolder() {
  const QString folder = AppFolders::applicationSupport() + QStringLiteral("/downloads");
  return AppFolders::makeOwnerOnlyFolder(folder) ? folder : QString();
}

QString downloadCandidateName(const QString& name, int attempt, qint64 nowMillis) {
  if (attempt == 0) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  const QString n = attempt <= kDownloadNameTries ? QString::number(attempt) : QString::number(nowMillis);
  return stem + u'-' + n + ext;
}

QString downloadPartialPathFor(const QString& claimedPath) {
  const QFileInfo info(claimedPath);
  return info.path() + QStringLiteral("/.") + info.fileName() + kDownloadPartSuffix;
}

DownloadManagerNotifier::DownloadManagerNotifier(DownloadManagerDeps deps) : deps_(std::move(deps)) {
  if (deps_.onPause) pause_ = deps_.onPause([this] { flush(); });
  // The holder starts empty; the stored queue is merged in on a later turn.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _restore();
  });
}

DownloadManagerNotifier::~DownloadManagerNotifier() = default;

template <class F>
void DownloadManagerNotifier::_updateTask(const QString& id, F&& change) {
  const DownloadTask* current = state().tasks.find(id);
  if (!current) return;
  DownloadTask next = change(*current);
  if (next == *current) return;
  DownloadManagerState s = state();  // shares every block
  s.tasks.insert(std::move(next));   // copies one
  setState(std::move(s));
}

int DownloadManagerNotifier::enqueueFiles(const QString& connectionId, const QList<DownloadFileRequest>& files) {
  const LocalMicros now = LocalMicros::now();
  DownloadTaskMap made;
  for (const DownloadFileRequest& f : files) {
    DownloadTask t;
    t.id = connectionId + u'_' + f.remotePath + u'_' + QString::number(now.sinceEpoch);
    t.filename = f.filename;
    t.totalBytes = f.size;
    t.enqueuedAt = now;
    t.fileSource = DaemonFileSource{connectionId, f.remotePath};
    made.insert(std::move(t));
  }
  if (made.empty()) return 0;
  DownloadManagerState s = state();
  made.forEach([&](const DownloadTask& t) { s.tasks.insert(t); });
  setState(std::move(s));
  _persist();
  _processQueue();
  return static_cast<int>(made.size());
}

void DownloadManagerNotifier::_processQueue() {
  if (state().activeCount() >= kMaxConcurrentDownloads) return;
  QList<DownloadTask> queued;
  state().tasks.forEach([&](const DownloadTask& t) {
    if (t.state == DownloadTaskState::queued) queued.push_back(t);
  });
  std::stable_sort(queued.begin(), queued.end(),
                   [](const DownloadTask& a, const DownloadTask& b) { return a.enqueuedAt < b.enqueuedAt; });
  for (const DownloadTask& t : queued) {
    if (state().activeCount() >= kMaxConcurrentDownloads) return;
    // A transfer that ended at once may have moved the queue on meanwhile.
    const DownloadTask* now = state().tasks.find(t.id);
    if (!now || now->state != DownloadTaskState::queued) continue;
    _startDownload(t.id);
    spawn(_downloadFile(t.id), "downloads.transfer");
  }
}

void DownloadManagerNotifier::_startDownload(const QString& id) {
  _updateTask(id, [](const DownloadTask& t) { return t.copyWith({.state = DownloadTaskState::downloading}); });
}

QString DownloadManagerNotifier::_ensureDownloadDir() {
  if (downloadsFolder_.isEmpty() && deps_.downloadsFolder) downloadsFolder_ = deps_.downloadsFolder();
  return downloadsFolder_;
}

QString DownloadManagerNotifier::_resolveLocalCollision(const QString& folder, const QString& name, bool withPartial) {
  const qint64 nowMs = Clock::current().wallMillis();
  for (int attempt = 0; attempt <= kDownloadNameTries + 1; ++attempt) {
    const QString path = folder + u'/' + downloadCandidateName(name, attempt, nowMs);
    if (!downloadCreateExclusively(path)) continue;
    if (!withPartial) return path;
    // The partial sibling must be new too: another task may still be writing it.
    if (downloadCreateExclusively(downloadPartialPathFor(path))) return path;
    QFile::remove(path);
  }
  return QString();
}

QCoro::Task<void> DownloadManagerNotifier::_downloadFile(QString id) {
  AliveToken alive = alive_.token();
  ++inFlight_;
  std::shared_ptr<DaemonUploadFileServiceHandle> handle;
  std::optional<QString> failure;
  bool cancelled = false;
  QString partial;
  QString filename;
  try {
    const DownloadTask* found = state().tasks.find(id);
    if (!found) throw std::runtime_error("task gone");
    // A copy: every change below replaces the record the pointer names.
    const DownloadTask task = *found;
    filename = task.filename;
    if (!task.partialPath) {
      const QString folder = _ensureDownloadDir();
      if (folder.isEmpty()) throw std::runtime_error("Cannot create the downloads folder");
      QString name = downloadDisplayName(task.filename);
      if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("download");
      const QString claimed = _resolveLocalCollision(folder, name, true);
      if (claimed.isEmpty()) throw std::runtime_error(("Cannot create a file in " + folder).toStdString());
      partial = downloadPartialPathFor(claimed);
      _updateTask(id, [&](const DownloadTask& t) { return t.copyWith({.partialPath = partial}); });
      _persist();
    } else {
      partial = *task.partialPath;
      // A failed transfer gave its name back; take it again while it is free.
      if (const QString claimed = downloadClaimedPathOf(partial); !claimed.isEmpty() && !QFileInfo::exists(claimed))
        (void)downloadCreateExclusively(claimed);
      // Bytes the record does not account for are not trusted: start the file again.
      const qint64 length = downloadFileSize(partial);
      if (length >= 0 && length != task.receivedBytes) {
        QFile f(partial);
        if (!f.resize(0)) throw std::runtime_error(("Cannot write " + partial + ": " + f.errorString()).toStdString());
        _updateTask(id, [](const DownloadTask& t) { return t.copyWith({.receivedBytes = 0}); });
      }
    }
    handle = deps_.createConnection ? deps_.createConnection(task.fileSource.connectionId) : nullptr;
    if (!handle) throw std::runtime_error("No file connection");
    const QString remote = task.fileSource.remotePath;
    auto onProgress = [this, alive, id](qint64 received, qint64 total) {
      if (!alive) return;
      _updateTask(id, [&](const DownloadTask& t) {
        DownloadTaskUpdate u{.receivedBytes = received};
        if (total >= 1) u.progress = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
        return t.copyWith(u);
      });
    };
    auto shouldCancel = [this, alive, id] { return !alive || cancelRequests_.contains(id); };
    std::shared_ptr<DaemonFileService> service = handle->service();
    auto transfer = service->downloadResume(remote, partial, onProgress, shouldCancel);
    const DaemonResult<void> result = co_await std::move(transfer);
    if (!result.ok()) {
      if (result.error().isCancelled()) {
        cancelled = true;
      } else {
        failure = result.error().message;
      }
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (handle) handle->dispose();
  if (!alive) co_return;
  --inFlight_;
  cancelRequests_.remove(id);
  // The next transfers start on a later turn: a transfer that fails at once must
  // not start the rest of the queue from inside the loop that started it.
  auto next = [this, alive] {
    scheduleMicrotask([this, alive] {
      if (alive) _processQueue();
    });
  };
  if (!state().tasks.contains(id)) {
    next();
    co_return;
  }
  if (cancelled) {
    QFile::remove(partial);
    downloadReleaseEmptyClaim(downloadClaimedPathOf(partial));
    _updateTask(id, [](const DownloadTask& t) {
      return t.copyWith({.state = DownloadTaskState::failed, .error = QStringLiteral("Cancelled")});
    });
  } else if (failure) {
    downloadLog(QStringLiteral("Daemon file download failed: ") + filename + QStringLiteral(": ") + *failure);
    // Nothing stays under the final name of a file that did not arrive whole; the
    // hidden partial stays for a retry.
    downloadReleaseEmptyClaim(downloadClaimedPathOf(partial));
    _updateTask(id, [&](const DownloadTask& t) {
      return t.copyWith({.state = DownloadTaskState::failed, .error = *failure});
    });
  } else {
    QString target = downloadClaimedPathOf(partial);
    // A file put under the claimed name meanwhile is the user's: never replaced.
    if (target.isEmpty() || downloadFileSize(target) > 0) {
      target = _resolveLocalCollision(QFileInfo(partial).path(), downloadDisplayName(filename), false);
    }
    std::error_code ec;
    if (!target.isEmpty()) std::filesystem::rename(partial.toStdString(), target.toStdString(), ec);
    if (target.isEmpty() || ec) {
      const QString why = QStringLiteral("Cannot move the download into place: ") +
                          (ec ? QString::fromStdString(ec.message()) : QStringLiteral("no free name"));
      downloadLog(QStringLiteral("Daemon file download failed: ") + filename + QStringLiteral(": ") + why);
      _updateTask(id, [&](const DownloadTask& t) { return t.copyWith({.state = DownloadTaskState::failed, .error = why}); });
    } else {
      _updateTask(id, [&](const DownloadTask& t) {
        return t.copyWith({.state = DownloadTaskState::completed, .progress = 1.0, .localPath = target});
      });
      downloadLog(QStringLiteral("Daemon file download complete: ") + filename + QStringLiteral(" \u2192 ") + target);
    }
  }
  _persist();
  next();
}

void DownloadManagerNotifier::cancel(const QString& id) {
  const DownloadTask* t = state().tasks.find(id);
  if (!t) return;
  cancelRequests_.insert(id);
  if (t->state != DownloadTaskState::queued) return;
  _updateTask(id, [](const DownloadTask& task) {
    return task.copyWith({.state = DownloadTaskState::failed, .error = QStringLiteral("Cancelled")});
  });
  _persist();
}

void DownloadManagerNotifier::retry(const QString& id) {
  const DownloadTask* t = state().tasks.find(id);
  if (!t || t->state != DownloadTaskState::failed) return;
  cancelRequests_.remove(id);
  _updateTask(id, [](const DownloadTask& task) {
    return task.copyWith({.state = DownloadTaskState::queued, .progress = 0.0, .clearLocalPath = true, .clearError = true});
  });
  _persist();
  _processQueue();
}

void DownloadManagerNotifier::_deletePartialFile(const QString& id) {
  const DownloadTask* t = state().tasks.find(id);
  if (!t || !t->partialPath) return;
  QFile::remove(*t->partialPath);
  downloadReleaseEmptyClaim(downloadClaimedPathOf(*t->partialPath));
}

void DownloadManagerNotifier::remove(const QString& id) {
  const DownloadTask* t = state().tasks.find(id);
  if (!t || t->state == DownloadTaskState::queued || t->state == DownloadTaskState::downloading) return;
  if (t->state == DownloadTaskState::failed) _deletePartialFile(id);
  DownloadManagerState s = state();
  s.tasks.remove(id);
  setState(std::move(s));
  _persist();
}

void DownloadManagerNotifier::clearCompleted() {
  DownloadManagerState s;
  state().tasks.forEach([&](const DownloadTask& t) {
    if (t.state == DownloadTaskState::failed) _deletePartialFile(t.id);
    if (t.state != DownloadTaskState::completed && t.state != DownloadTaskState::failed) s.tasks.insert(t);
  });
  setState(std::move(s));
  _persist();
}

bool DownloadManagerNotifier::_shouldRetainPersisted(const DownloadTask& t, LocalMicros now) const {
  if (t.state != DownloadTaskState::completed && t.state != DownloadTaskState::failed) return true;
  return now.microsSince(t.enqueuedAt) <= kStoredFinishedDownloadMicros;
}

void DownloadManagerNotifier::_persist() {
  if (!deps_.preferences) return;
  const LocalMicros now = LocalMicros::now();
  QList<DownloadTask> kept;
  state().tasks.forEach([&](const DownloadTask& t) {
    if (_shouldRetainPersisted(t, now)) kept.push_back(t);
  });
  std::stable_sort(kept.begin(), kept.end(),
                   [](const DownloadTask& a, const DownloadTask& b) { return a.enqueuedAt > b.enqueuedAt; });
  if (kept.size() > kStoredDownloadTasks) kept.resize(kStoredDownloadTasks);
  const QString key = QString::fromLatin1(kStoreKey);
  if (kept.isEmpty()) {
    (void)deps_.preferences->remove(key);
    return;
  }
  (void)deps_.preferences->setString(key, QString::fromUtf8(downloadTasksToJsonText(kept)));
}

void DownloadManagerNotifier::_restore() {
  restored_ = true;
  if (!deps_.preferences) return;
  const std::optional<QString> text = deps_.preferences->getString(QString::fromLatin1(kStoreKey));
  if (!text || text->isEmpty()) return;
  const std::optional<QList<DownloadTask>> read = downloadTasksFromJsonText(text->toUtf8(), LocalMicros::now());
  if (!read || read->isEmpty()) return;
  DownloadTaskMap merged;
  for (DownloadTask t : *read) {
    if (t.state == DownloadTaskState::downloading) {
      t.state = DownloadTaskState::queued;
      t.error.reset();
    }
    merged.insert(std::move(t));
  }
  state().tasks.forEach([&](const DownloadTask& t) { merged.insert(t); });
  DownloadManagerState s;
  s.tasks = std::move(merged);
  setState(std::move(s));
  _processQueue();
}

NotifierProvider<DownloadManagerNotifier> downloadManagerProvider(
    "downloadManager",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      DownloadManagerDeps deps;
      deps.createConnection = [c](const QString& connectionId) {
        return c->read(daemonUploadFileServiceFactoryProvider)->create(connectionId);
      };
      deps.downloadsFolder = [] { return defaultDownloadsFolder(); };
      deps.preferences = c->read(preferenceStoreProvider);
      deps.onPause = [](std::function<void()> flush) {
        return AppLifecycle::instance().addObserver([flush = std::move(flush)](AppLifecycleState s) {
          if (s == AppLifecycleState::paused || s == AppLifecycleState::detached) flush();
        });
      };
      return std::make_unique<DownloadManagerNotifier>(std::move(deps));
    },
    Lifetime::keepAlive);

PurgeParticipant downloadManagerPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("downloadManager"),
      .keys = {QString::fromLatin1(DownloadManagerNotifier::kStoreKey)},
      // A rebuilt holder restores from the emptied store; transfers still running
      // see their holder gone and stop.
      .reset = [](ProviderContainer& container) { container.invalidate(downloadManagerProvider); },
  };
}

}  // namespace wendrake
