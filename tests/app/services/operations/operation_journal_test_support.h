#pragma once
// A journal over a memory preference store on the fake clock; restart() reopens
// both over the same stored contents, as a new run would.

#include <memory>

#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake::testing {

class JournalFixture {
 public:
  JournalFixture() { restart(); }

  OperationJournalNotifier& journal() { return *journal_; }
  PreferenceStore& prefs() { return *prefs_; }
  FakeClock& clock() { return clock_; }
  const std::shared_ptr<MemoryPreferenceBackend::Disk>& disk() const { return disk_; }

  void restart() {
    journal_.reset();
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk_)).value());
    journal_ = std::make_unique<OperationJournalNotifier>(*prefs_);
  }

  // The stored journal text, empty when the key is absent.
  QString storedText() const {
    const auto it = disk_->entries.find(QString::fromLatin1(kOperationJournalKey));
    if (it == disk_->entries.end()) return {};
    return std::get<QString>(it->second);
  }
  bool stored(const QString& id) const { return storedText().contains(QStringLiteral("\"") + id + u'"'); }
  void storeText(const char* text) {
    disk_->entries[QString::fromLatin1(kOperationJournalKey)] = QString::fromUtf8(text);
  }

  UserOperation status(const QString& id) { return *journal_->state().find(id); }

 private:
  FakeClock clock_;
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk_ = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<OperationJournalNotifier> journal_;
};

}  // namespace wendrake::testing
