/*
 * Answers loadAll() with a successful, otherwise default snapshot that carries the stored reason,
 * and turns write(), remove() and clear() into the same writeFailed error, built by refusal().
 */
#include "runtime/storage/unavailable_preference_backend.h"

namespace wendrake {

UnavailablePreferenceBackend::UnavailablePreferenceBackend(QString reason) : reason_(std::move(reason)) {}

Result<PreferenceSnapshot, PreferenceError> UnavailablePreferenceBackend::loadAll() {
  PreferenceSnapshot snapshot;
  // The reason travels in the report, not as an error: a caller that checks only the Result sees a
  // successful load.
  snapshot.report.unavailableReason = reason_;
  return snapshot;
}

PreferenceError UnavailablePreferenceBackend::refusal() const {
  return PreferenceError{PreferenceError::Kind::writeFailed,
                         QStringLiteral("settings cannot be saved in this run: ") + reason_};
}

Result<void, PreferenceError> UnavailablePreferenceBackend::write(const QString&, const PreferenceValue&) {
  return fail(refusal());
}

Result<void, PreferenceError> UnavailablePreferenceBackend::remove(const QString&) { return fail(refusal()); }

Result<void, PreferenceError> UnavailablePreferenceBackend::clear() { return fail(refusal()); }

}  // namespace wendrake
