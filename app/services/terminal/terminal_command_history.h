#pragma once
// The texts submitted into panes from the composer, newest first, at most 200,
// stored under "terminal_command_history_v1". Each use may create its own
// instance: every instance goes through one process-wide chain of serial
// read-modify-write steps on the store, so adds that overlap keep each other's
// entries and a read sees every add started before it.

#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class PreferenceStore;

inline constexpr const char* kTerminalCommandHistoryKey = "terminal_command_history_v1";
inline constexpr int kTerminalCommandHistoryLimit = 200;

struct TerminalHistoryEntry {
  QString command;
  QString paneKey;  // connection id ":" session name ":" pane id
  qint64 submittedAtMs = 0;  // milliseconds since the Unix epoch

  bool operator==(const TerminalHistoryEntry&) const = default;
};

class TerminalCommandHistory {
 public:
  // The store must outlive the work this instance starts.
  explicit TerminalCommandHistory(PreferenceStore& prefs) : prefs_(prefs) {}

  // Trimmed; a blank command is ignored. Replaces the same command of the same pane.
  QCoro::Task<void> add(QString command, QString paneKey);
  // Newest first, each command once (its newest entry).
  QCoro::Task<std::vector<TerminalHistoryEntry>> all();
  QCoro::Task<std::vector<TerminalHistoryEntry>> forPane(QString paneKey);
  QCoro::Task<void> clear();

  // The stored list, newest first; unreadable entries are skipped (logged).
  static std::vector<TerminalHistoryEntry> readStored(const PreferenceStore& prefs);

 private:
  PreferenceStore& prefs_;
};

}  // namespace wendrake
