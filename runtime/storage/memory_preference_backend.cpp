/*
 * Serves preferences from the shared Disk. Each mutation first asks takeWriteFailure() and, when
 * let through, changes the entries and counts one committed write.
 */
#include "runtime/storage/memory_preference_backend.h"

namespace wendrake {
namespace {

PreferenceError injectedWriteFailure() {
  return PreferenceError{PreferenceError::Kind::writeFailed, QStringLiteral("injected write failure")};
}

}  // namespace

// A null disk is replaced by a fresh one, so the methods can use disk_ unchecked.
MemoryPreferenceBackend::MemoryPreferenceBackend(std::shared_ptr<Disk> disk)
    : disk_(disk ? std::move(disk) : std::make_shared<Disk>()) {}

Result<PreferenceSnapshot, PreferenceError> MemoryPreferenceBackend::loadAll() {
  if (disk_->failLoad) {
    return fail(PreferenceError{PreferenceError::Kind::loadFailed, QStringLiteral("injected load failure")});
  }
  PreferenceSnapshot snapshot;
  for (const auto& [key, value] : disk_->entries) snapshot.entries.push_back({key, value});
  // The exchange leaves an empty report behind, so a second load reports nothing. A failed load
  // returns earlier and keeps it.
  snapshot.report = std::exchange(disk_->nextReport, PreferenceOpenReport{});
  return snapshot;
}

bool MemoryPreferenceBackend::takeWriteFailure() {
  // The blanket switch is tested first and uses up no count: with failNextWrites at 2, both are
  // still due once the switch is off.
  if (disk_->failAllWrites) return true;
  if (disk_->failNextWrites > 0) {
    --disk_->failNextWrites;
    return true;
  }
  return false;
}

Result<void, PreferenceError> MemoryPreferenceBackend::write(const QString& key, const PreferenceValue& value) {
  if (takeWriteFailure()) return fail(injectedWriteFailure());
  disk_->entries.insert_or_assign(key, value);
  ++disk_->committedWrites;
  return {};
}

Result<void, PreferenceError> MemoryPreferenceBackend::remove(const QString& key) {
  if (takeWriteFailure()) return fail(injectedWriteFailure());
  disk_->entries.erase(key);
  // Counts even when the key was absent.
  ++disk_->committedWrites;
  return {};
}

Result<void, PreferenceError> MemoryPreferenceBackend::clear() {
  if (takeWriteFailure()) return fail(injectedWriteFailure());
  disk_->entries.clear();
  ++disk_->committedWrites;
  return {};
}

}  // namespace wendrake
