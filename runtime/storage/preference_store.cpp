/*
 * Keeps the preferences in a map and writes changes through to a backend. open() fills the map
 * once from loadAll(), and the getters read only the map. The typed setters funnel into
 * setValue(), which, like remove() and clear(), calls the backend first, then updates the map,
 * then announces the key on changes_. A failed backend call returns before the map is touched, so
 * neither memory nor listeners run ahead of storage.
 */
#include "runtime/storage/preference_store.h"

#include "runtime/platform/app_folders.h"
#include "runtime/storage/sqlite_preference_backend.h"

namespace wendrake {

Result<std::unique_ptr<PreferenceStore>, PreferenceError> PreferenceStore::open(
    std::unique_ptr<PreferenceBackend> backend) {
  if (!backend) return fail(PreferenceError{PreferenceError::Kind::openFailed, QStringLiteral("no backend")});
  auto loaded = backend->loadAll();
  if (!loaded) return fail(loaded.error());
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<PreferenceStore> store(new PreferenceStore(std::move(backend)));
  PreferenceSnapshot& snapshot = loaded.value();
  // Filled directly, not through setValue(), so loading writes nothing back and announces no
  // changes. Should a key come twice, the later entry wins.
  for (auto& entry : snapshot.entries) store->entries_.insert_or_assign(std::move(entry.key), std::move(entry.value));
  store->report_ = std::move(snapshot.report);
  return store;
}

Result<std::unique_ptr<PreferenceStore>, PreferenceError> PreferenceStore::openDefault() {
  auto backend = SqlitePreferenceBackend::open(defaultPath());
  if (!backend) return fail(backend.error());
  return open(std::move(backend.value()));
}

QString PreferenceStore::defaultPath() {
  return AppFolders::applicationSupport() + QStringLiteral("/preferences.sqlite");
}

PreferenceStore::PreferenceStore(std::unique_ptr<PreferenceBackend> backend) : backend_(std::move(backend)) {}
PreferenceStore::~PreferenceStore() = default;

template <class T>
std::optional<T> PreferenceStore::get(const QString& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // get_if matches the exact alternative and converts nothing: an entry stored as the integer 5
  // gives none from getDouble(), not 5.0.
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const { return get<bool>(key); }
std::optional<qint64> PreferenceStore::getInt(const QString& key) const { return get<qint64>(key); }
std::optional<double> PreferenceStore::getDouble(const QString& key) const { return get<double>(key); }
std::optional<QString> PreferenceStore::getString(const QString& key) const { return get<QString>(key); }
std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const { return get<QStringList>(key); }

std::optional<PreferenceValue> PreferenceStore::value(const QString& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<PreferenceType> PreferenceStore::typeOf(const QString& key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return preferenceTypeOf(it->second);
}

bool PreferenceStore::contains(const QString& key) const { return entries_.count(key) != 0; }

QStringList PreferenceStore::keys() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(entries_.size()));
  for (const auto& [key, value] : entries_) out.push_back(key);
  return out;
}

Result<void, PreferenceError> PreferenceStore::setBool(const QString& key, bool value) {
  // Naming the alternative fixes the stored type, so no implicit conversion between bool, qint64
  // and double can select another one.
  return setValue(key, PreferenceValue(std::in_place_type<bool>, value));
}
Result<void, PreferenceError> PreferenceStore::setInt(const QString& key, qint64 value) {
  return setValue(key, PreferenceValue(std::in_place_type<qint64>, value));
}
Result<void, PreferenceError> PreferenceStore::setDouble(const QString& key, double value) {
  return setValue(key, PreferenceValue(std::in_place_type<double>, value));
}
Result<void, PreferenceError> PreferenceStore::setString(const QString& key, const QString& value) {
  return setValue(key, PreferenceValue(std::in_place_type<QString>, value));
}
Result<void, PreferenceError> PreferenceStore::setStringList(const QString& key, const QStringList& value) {
  return setValue(key, PreferenceValue(std::in_place_type<QStringList>, value));
}

void PreferenceStore::setWriteFence(std::function<bool(const QString& key)> fenced, QString reason) {
  writeFence_ = std::move(fenced);
  writeFenceReason_ = std::move(reason);
}

Result<void, PreferenceError> PreferenceStore::setValue(const QString& key, const PreferenceValue& value) {
  // The fence is asked before the backend, so a refused write reaches neither storage nor the map.
  if (writeFence_ && writeFence_(key)) return fail(PreferenceError{PreferenceError::Kind::writeFailed, writeFenceReason_});
  auto written = backend_->write(key, value);
  if (!written) return written;
  // try_emplace leaves an existing entry alone, so the old value is still there to compare. Over a
  // stored integer 3, setting 3 again writes to the backend but announces nothing, while setting
  // the double 3.0 is a change because the alternative differs.
  auto [it, inserted] = entries_.try_emplace(key, value);
  // NaN is never equal to itself, so rewriting one counts as a change; harmless.
  const bool changed = inserted || it->second != value;
  if (!inserted) it->second = value;
  // Announced last, so a listener that reads the store finds the new value.
  if (changed) changes_.add(key);
  return {};
}

Result<void, PreferenceError> PreferenceStore::remove(const QString& key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  auto removed = backend_->remove(key);
  if (!removed) return removed;
  entries_.erase(key);
  changes_.add(key);
  return {};
}

Result<void, PreferenceError> PreferenceStore::clear() {
  auto cleared = backend_->clear();
  if (!cleared) return cleared;
  // The keys are copied before the map is emptied, because they are announced afterwards. A
  // listener told of the first key already finds the other old entries gone.
  const QStringList gone = keys();
  entries_.clear();
  for (const QString& key : gone) changes_.add(key);
  return {};
}

}  // namespace wendrake
