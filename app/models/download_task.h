#pragma once
// One remote file on its way to this device, and the queue of them. Records are
// values: a change is a copy through copyWith. The queue's map keeps insertion order
// and shares its records in blocks, so replacing one task (a progress step) copies
// one block and the block list, never every record.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/local_micros.h"

namespace wendrake {

enum class DownloadTaskState { queued, downloading, completed, failed };
enum class DownloadKind { userFile };

// "queued", "downloading", "completed", "failed".
QString downloadTaskStateName(DownloadTaskState state);
std::optional<DownloadTaskState> downloadTaskStateFromName(const QString& name);

struct DaemonFileSource {
  QString connectionId;
  QString remotePath;
  bool operator==(const DaemonFileSource&) const = default;
};

struct DownloadTaskUpdate {
  std::optional<DownloadTaskState> state;
  std::optional<double> progress;
  std::optional<QString> localPath;
  std::optional<QString> partialPath;
  std::optional<qint64> receivedBytes;
  std::optional<QString> error;
  bool clearLocalPath = false;  // wins over localPath
  bool clearError = false;      // wins over error
};

struct DownloadTask {
  QString id;  // connection id "_" remote path "_" enqueue time in microseconds
  QString filename;
  qint64 totalBytes = 0;
  DownloadTaskState state = DownloadTaskState::queued;
  double progress = 0.0;
  std::optional<QString> localPath;    // set on completion only
  std::optional<QString> partialPath;  // the hidden file being written, once started
  qint64 receivedBytes = 0;
  std::optional<QString> error;
  LocalMicros enqueuedAt;
  DownloadKind kind = DownloadKind::userFile;
  DaemonFileSource fileSource;

  bool operator==(const DownloadTask&) const = default;
  DownloadTask copyWith(const DownloadTaskUpdate& update) const;
};

// Insertion-ordered id -> task map, shared in blocks of kBlock records.
class DownloadTaskMap {
 public:
  static constexpr int kBlock = 32;

  const DownloadTask* find(const QString& id) const;
  bool contains(const QString& id) const { return find(id) != nullptr; }
  qsizetype size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Replaces a task with the same id in place, else appends it.
  void insert(DownloadTask task);
  bool remove(const QString& id);
  // Every task in order.
  QList<DownloadTask> values() const;
  template <class F>
  void forEach(F&& f) const {
    for (const auto& block : blocks_)
      for (int i = 0; i < block->size; ++i) f(*block->tasks[i]);
  }

  bool operator==(const DownloadTaskMap& other) const;

 private:
  struct Block {
    std::array<std::shared_ptr<const DownloadTask>, kBlock> tasks;
    int size = 0;
  };
  QList<std::shared_ptr<const Block>> blocks_;
  // id -> position; shared until the set of ids changes.
  std::shared_ptr<const QHash<QString, qsizetype>> index_;
  qsizetype count_ = 0;
};

struct DownloadManagerState {
  DownloadTaskMap tasks;
  // Tasks now downloading.
  int activeCount() const;
  bool operator==(const DownloadManagerState&) const = default;
};

// The stored queue: a JSON array of task objects in the given order.
QByteArray downloadTasksToJsonText(const QList<DownloadTask>& tasks);
// Restores a stored queue: entries without their required texts are skipped; none
// when the text is not an array or an entry holds a wrongly typed optional value
// (the whole stored queue is then left alone). `now` stands in for a missing time.
std::optional<QList<DownloadTask>> downloadTasksFromJsonText(const QByteArray& text, LocalMicros now);

// The last "/"-separated segment of a name, the whole name when that is empty.
QString downloadDisplayName(const QString& filename);

}  // namespace wendrake
