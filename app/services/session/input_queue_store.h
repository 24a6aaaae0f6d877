#pragma once
// Where undelivered input is kept between runs: one file per connection, mode 0600,
// in a 0700 folder under application support, written through a temporary file and
// a rename. Typed text may be a password, so it never goes into the preference store;
// an older "input_queue:" preference value is moved into the file once and deleted.

#include <optional>

#include <QString>

namespace wendrake {

class PreferenceStore;
struct PurgeParticipant;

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

// The account purge's part for queued input: the queue folder, the legacy
// "input_queue:" keys and the session service's items in memory (defined with the
// session service's input wiring).
PurgeParticipant inputQueuePurgeParticipant();

}  // namespace wendrake
