#pragma once
// Stands in for a preference file that could not be opened: the store starts empty,
// and every write, remove and clear fails with the reason, so that no caller takes
// a change for saved when it is gone at exit. The open report carries the reason for
// the one message the user gets.

#include "runtime/storage/preference_backend.h"

namespace wendrake {

class UnavailablePreferenceBackend final : public PreferenceBackend {
 public:
  // `reason`: why the storage could not be opened, in words fit for the user.
  explicit UnavailablePreferenceBackend(QString reason);

  const QString& reason() const { return reason_; }

  Result<PreferenceSnapshot, PreferenceError> loadAll() override;
  Result<void, PreferenceError> write(const QString& key, const PreferenceValue& value) override;
  Result<void, PreferenceError> remove(const QString& key) override;
  Result<void, PreferenceError> clear() override;

 private:
  PreferenceError refusal() const;

  QString reason_;
};

}  // namespace wendrake
