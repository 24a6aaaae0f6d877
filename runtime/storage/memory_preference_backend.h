#pragma once
// A preference backend in memory, for tests. Its contents live in a shared Disk, so a
// test can reopen a store over the same contents and inject failures after handing
// the backend to a store. Writes, removes and clears count as writes for injection;
// a failed one changes nothing.

#include <map>
#include <memory>

#include "runtime/storage/preference_backend.h"

namespace wendrake {

class MemoryPreferenceBackend final : public PreferenceBackend {
 public:
  struct Disk {
    std::map<QString, PreferenceValue> entries;
    int failNextWrites = 0;
    bool failAllWrites = false;
    bool failLoad = false;
    int committedWrites = 0;
    // Handed out by the next loadAll, as a SQLite backend would after moving a file aside.
    PreferenceOpenReport nextReport;
  };

  explicit MemoryPreferenceBackend(std::shared_ptr<Disk> disk = std::make_shared<Disk>());

  const std::shared_ptr<Disk>& disk() const { return disk_; }

  Result<PreferenceSnapshot, PreferenceError> loadAll() override;
  Result<void, PreferenceError> write(const QString& key, const PreferenceValue& value) override;
  Result<void, PreferenceError> remove(const QString& key) override;
  Result<void, PreferenceError> clear() override;

 private:
  // True when this write is to fail.
  bool takeWriteFailure();

  std::shared_ptr<Disk> disk_;
};

}  // namespace wendrake
