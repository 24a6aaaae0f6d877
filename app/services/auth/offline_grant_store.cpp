/*
 * Keeps offline grants as one JSON array in the secure store and works on it as a map keyed by
 * daemon id. Both store operations take a turn at the gate, load the whole array, change the map
 * and write it back whole, so the turn has to be held until the write has finished. Text crosses
 * between the two forms through toJson and fromJson, and store errors come back as failures of the
 * store kind.
 */
#include "app/services/auth/offline_grant_store.h"

#include <map>

#include "runtime/clock/clock.h"
#include "runtime/storage/secure_store_bridge.h"

namespace wendrake {
namespace {

using Grants = std::map<QString, OfflineGrant>;

AuthFailure grantStoreFailure(const SecureStoreError& error) {
  return AuthFailure::of(AuthFailure::Kind::store, error.message);
}

// Missing, empty, unparsable or non-array text gives an empty map, so none of these is an error to
// the caller.
Grants parseAll(const std::optional<QString>& stored) {
  Grants out;
  if (!stored || stored->isEmpty()) return out;
  const std::optional<Json> list = json::parse(stored->toUtf8());
  if (!list || !list->is_array()) return out;
  for (const Json& element : *list) {
    // An element that fromJson refuses is skipped and so disappears with the next write. When two
    // elements name the same daemon, the later one wins.
    if (auto grant = OfflineGrant::fromJson(element)) out.insert_or_assign(grant->daemonId, std::move(*grant));
  }
  return out;
}

QCoro::Task<AuthResult<Grants>> readAll(SecureStoreBridge& store) {
  const QString key = QString::fromLatin1(kOfflineGrantsKey);
  auto stored = co_await store.read(key);
  // A failed read must stay distinct from an absent value: taken as empty, it would let put
  // overwrite grants that are still stored.
  if (!stored) co_return fail(grantStoreFailure(stored.error()));
  co_return parseAll(stored.value());
}

QCoro::Task<AuthResult<void>> writeGrants(SecureStoreBridge& store, const Grants& grants) {
  const QString key = QString::fromLatin1(kOfflineGrantsKey);
  // The last grant going removes the key instead of storing an empty array; readAll gives an empty
  // map for an absent value.
  if (grants.empty()) {
    auto removed = co_await store.remove(key);
    if (!removed) co_return fail(grantStoreFailure(removed.error()));
    co_return AuthResult<void>();
  }
  Json list = Json::array();
  for (const auto& [daemon, grant] : grants) list.push_back(grant.toJson());
  const QString text = QString::fromStdString(json::dump(list));
  auto written = co_await store.write(key, text);
  if (!written) co_return fail(grantStoreFailure(written.error()));
  co_return AuthResult<void>();
}

}  // namespace

Json OfflineGrant::toJson() const {
  return Json{{"daemon_id", json::toStd(daemonId)},
              {"account_id", json::toStd(accountId)},
              {"token", json::toStd(token)},
              {"expires_at", expiresAt}};
}

std::optional<OfflineGrant> OfflineGrant::fromJson(const Json& json) {
  auto daemon = json::readQString(json, "daemon_id");
  auto account = json::readQString(json, "account_id");
  auto token = json::readQString(json, "token");
  auto expires = json::readInt(json, "expires_at");
  if (!daemon || daemon->isEmpty() || !account || account->isEmpty() || !token || token->isEmpty() || !expires) {
    return std::nullopt;
  }
  return OfflineGrant{.daemonId = *daemon, .accountId = *account, .token = *token, .expiresAt = *expires};
}

OfflineGrantStore::OfflineGrantStore(SecureStoreBridge& store) : store_(store) {}

QCoro::Task<AuthResult<std::optional<OfflineGrant>>> OfflineGrantStore::get(QString daemonId, QString accountId) {
  // Bound before the first suspension, so the steps after it reach the store without reading a
  // member again.
  SecureStoreBridge& store = store_;
  // Held to the end of the coroutine, which keeps other operations from reading between this read
  // and its write.
  const SerialGate::Ticket turn = co_await gate_.enter();
  // Taken after the wait for the turn, so time spent queueing counts towards expiry.
  const qint64 now = Clock::current().wallSeconds();
  auto all = co_await readAll(store);
  if (!all) co_return fail(all.error());
  Grants grants = std::move(all).value();
  // A grant expiring at 1000 is kept when now is 999 and dropped when it is 1000.
  const auto dropped = std::erase_if(grants, [now](const auto& entry) { return !entry.second.isUsableAt(now); });
  // Writing only after a drop keeps an ordinary lookup free of writes. If this write fails the
  // lookup fails too, even when the wanted grant is usable.
  if (dropped > 0) {
    auto written = co_await writeGrants(store, grants);
    if (!written) co_return fail(written.error());
  }
  auto it = grants.find(daemonId);
  // An empty account id never matches, and a grant of another account is answered like a missing
  // one but stays stored.
  if (it == grants.end() || accountId.isEmpty() || it->second.accountId != accountId) {
    co_return std::optional<OfflineGrant>();
  }
  co_return std::optional<OfflineGrant>(it->second);
}

QCoro::Task<AuthResult<void>> OfflineGrantStore::put(OfflineGrant grant) {
  SecureStoreBridge& store = store_;
  const SerialGate::Ticket turn = co_await gate_.enter();
  auto all = co_await readAll(store);
  if (!all) co_return fail(all.error());
  Grants grants = std::move(all).value();
  // Replaces by daemon alone, so a grant for a second account on the same daemon displaces the
  // first.
  grants.insert_or_assign(grant.daemonId, grant);
  co_return co_await writeGrants(store, grants);
}

}  // namespace wendrake
