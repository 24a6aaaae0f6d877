#pragma once
// The key-value preference store: typed entries, read from memory, written through
// to a backend. Every setter returns only after the backend committed; a failed
// write is reported and leaves the value in memory as it was. Reads never see a
// value of another type: getInt on a double or a string entry gives none.
// Single-threaded: use it on the event loop's thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runtime/async/stream.h"
#include "runtime/storage/preference_backend.h"

namespace wendrake {

class PreferenceStore {
 public:
  // Loads every entry once; fails when the backend cannot be read.
  static Result<std::unique_ptr<PreferenceStore>, PreferenceError> open(std::unique_ptr<PreferenceBackend> backend);
  // The SQLite file at defaultPath().
  static Result<std::unique_ptr<PreferenceStore>, PreferenceError> openDefault();
  // AppFolders::applicationSupport() + "/preferences.sqlite".
  static QString defaultPath();

  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  const PreferenceOpenReport& openReport() const { return report_; }

  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;
  std::optional<PreferenceValue> value(const QString& key) const;
  // The type the entry was stored with, or none when the key is absent.
  std::optional<PreferenceType> typeOf(const QString& key) const;
  bool contains(const QString& key) const;
  // In key order.
  QStringList keys() const;

  Result<void, PreferenceError> setBool(const QString& key, bool value);
  Result<void, PreferenceError> setInt(const QString& key, qint64 value);
  Result<void, PreferenceError> setDouble(const QString& key, double value);
  Result<void, PreferenceError> setString(const QString& key, const QString& value);
  Result<void, PreferenceError> setStringList(const QString& key, const QStringList& value);
  Result<void, PreferenceError> setValue(const QString& key, const PreferenceValue& value);
  // Removing an absent key is ok and touches nothing.
  Result<void, PreferenceError> remove(const QString& key);
  Result<void, PreferenceError> clear();

  // While set, a write (any set*) to a key the fence accepts fails with writeFailed
  // and `reason`; removes and clear pass. Used to hold writers off keys that are
  // being wiped. An empty function lifts the fence.
  void setWriteFence(std::function<bool(const QString& key)> fenced, QString reason = {});

  // The key of every entry whose stored value changed (set to a different value,
  // removed, cleared), after the change was committed.
  Stream<QString>& changes() { return changes_; }

 private:
  explicit PreferenceStore(std::unique_ptr<PreferenceBackend> backend);

  template <class T>
  std::optional<T> get(const QString& key) const;

  std::unique_ptr<PreferenceBackend> backend_;
  std::map<QString, PreferenceValue> entries_;
  PreferenceOpenReport report_;
  Stream<QString> changes_;
  std::function<bool(const QString&)> writeFence_;
  QString writeFenceReason_;
};

}  // namespace wendrake
