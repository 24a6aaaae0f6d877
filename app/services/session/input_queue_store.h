#pragma once
// Where undelivered input is kept between runs: one file per connection, mode 0600,
// in a 0700 folder under application support, written through a temporary file and
// a rename. Typed text may be a password, so it never goes into the preference store;
// an older "input_queue:" preference value is moved into the file once and deleted.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace wendrake {

class PreferenceStore;
struct QueuedInput;

inline constexpr const char* kLegacyInputQueueKeyPrefix = "input_queue:";

class InputQueueStore {
 public:
  // `prefs` (may be null) is only read for the legacy value and outlives the store.
  InputQueueStore(QString folder, PreferenceStore* prefs);

  // AppFolders::applicationSupport() + "/input-queue".
  static QString defaultFolder();

  // The stored text of the connection, "" when none. Moves a legacy value first.
  QString load(const QString& connectionId);
  // An empty text removes the connection's file. False when the write failed.
  bool save(const QString& connectionId, const QString& text);
  bool exists(const QString& connectionId) const;
  QString pathFor(const QString& connectionId) const;

  // The account purge: deletes the folder and every legacy key.
  void purge();

 private:
  void migrateLegacy(const QString& connectionId);

  QString folder_;
  PreferenceStore* prefs_;
};

// Writes the stored queues on a thread of its own, so that typing never waits for
// the disk. Writes run one at a time in the order they were handed over; a newer
// write of a connection replaces one of the same connection that has not started.
class InputQueueWriter {
 public:
  // Told on the thread that made the writer whether the write reached the disk.
  using Done = std::function<void(bool written)>;

  // `store` outlives the writer; its save() runs on the writer's thread only.
  explicit InputQueueWriter(InputQueueStore& store);
  // Finishes every write handed over first.
  ~InputQueueWriter();
  InputQueueWriter(const InputQueueWriter&) = delete;
  InputQueueWriter& operator=(const InputQueueWriter&) = delete;

  // The items (oldest first; none removes the file) are serialised on the writer's thread.
  void write(QString connectionId, std::vector<QueuedInput> items, Done done);
  // Forgets writes that have not started (told "not written") and waits for a running one.
  void cancelPending();
  // Blocks until every write handed over has finished.
  void waitIdle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake
