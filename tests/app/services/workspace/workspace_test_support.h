#pragma once
// Shared pieces of the wall model's tests: pane keys, entries and workspaces in a
// few words, a memory-backed preference store and a console capture.

#include <memory>

#include <QStringList>

#include "app/services/workspace/workspace_state.h"
#include "runtime/core/log.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake::testing {

inline WorkspacePaneKey paneKey(const char* paneId, const char* connection = "c1", const char* session = "main",
                                int window = 0) {
  return WorkspacePaneKey{QString::fromLatin1(connection), QString::fromLatin1(session), window,
                          QString::fromLatin1(paneId)};
}

// Seconds after a fixed point, so that tables read as small numbers.
inline LocalMicros at(qint64 seconds) { return LocalMicros{(1'767'225'600LL + seconds) * 1'000'000}; }

inline PileEntry entry(const char* paneId, qint64 focusedAt, std::optional<qint64> addedAt = std::nullopt,
                       bool tombstoned = false) {
  PileEntry e;
  e.pane = paneKey(paneId);
  e.lastFocusedAt = at(focusedAt);
  if (addedAt) e.addedAt = at(*addedAt);
  e.tombstoned = tombstoned;
  return e;
}

// A slot whose entries carry its id as affinity.
inline SlotState slot(const char* id, QList<PileEntry> pile, bool pinned = false) {
  SlotState s{QString::fromLatin1(id), pinned, {}};
  for (PileEntry& e : pile) e.affinitySlotId = s.slotId;
  s.pile = std::move(pile);
  return s;
}

inline WorkspaceState workspace(QList<SlotState> slotList, QList<PileEntry> archive = {},
                                std::optional<QString> focus = std::nullopt) {
  WorkspaceState w = WorkspaceState::defaultWorkspace();
  w.slotList = std::move(slotList);
  w.archive = std::move(archive);
  w.focusedSlotId = std::move(focus);
  return w;
}

// The pane ids of a pile or the archive, top first.
inline QStringList paneIds(const QList<PileEntry>& entries) {
  QStringList out;
  for (const PileEntry& e : entries) out << e.pane.paneId;
  return out;
}

inline QStringList slotIds(const WorkspaceState& w) {
  QStringList out;
  for (const SlotState& s : w.slotList) out << s.slotId;
  return out;
}

struct MemoryPrefs {
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> open() {
    return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  }
};

// Console lines written while it lives.
struct ConsoleCapture {
  QStringList lines;
  LogSink previous;
  ConsoleCapture() {
    previous = setConsoleSink([this](LogLevel, const QString& line) { lines.append(line); });
  }
  ~ConsoleCapture() { setConsoleSink(previous); }
  QStringList startingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& line : lines) {
      if (line.startsWith(prefix)) out << line;
    }
    return out;
  }
};

}  // namespace wendrake::testing
