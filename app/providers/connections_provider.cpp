/*
 * Loads, changes and saves the list of saved connections. Changes go through mutate, which applies
 * them at once or queues them while a load runs; applyNow then publishes the new list and writes
 * it to the store. Records that cannot be read are carried along and written back with each save.
 * After a failed load nothing is written, so the stored text survives.
 */
#include "app/providers/connections_provider.h"

#include <algorithm>

#include <QSet>

#include "app/models/iso_date_time.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_records.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

void connectionsLog(const QString& message, LogLevel level = LogLevel::debug) {
  consoleLog(u"ConnectionsProvider", message, level);
}

QString connectionsKey() { return QString::fromLatin1(kConnectionsPreferenceKey); }

// Most recent first; the stable sort keeps entries of equal recency in their present order.
void sortByRecency(QList<Connection>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Connection& a, const Connection& b) { return a.recency() > b.recency(); });
}

// The trimmed ids of machines that are not revoked; blank ids are dropped.
QSet<QString> activeMachineIds(const std::vector<AccountMachineInfo>& machines) {
  QSet<QString> ids;
  for (const auto& m : machines) {
    const QString id = m.machineId.trimmed();
    if (!m.revokedAt && !id.isEmpty()) ids.insert(id);
  }
  return ids;
}

struct LoadFailure {
  QString message;
};

// Describes a damaged record as far as it can: id and name stay empty when the element is no
// object or the member is missing or not text.
SkippedConnectionRecord skippedConnectionRecordOf(int position, const Json& element, QString reason) {
  const auto textMember = [&element](const char* key) {
    if (!element.is_object()) return QString();
    const auto it = element.find(key);
    return it != element.end() ? json::asQString(*it).value_or(QString()) : QString();
  };
  return SkippedConnectionRecord{
      .position = position, .id = textMember("id"), .name = textMember("name"), .reason = std::move(reason)};
}

}  // namespace

ConnectionsNotifier::ConnectionsNotifier(PreferenceStore& prefs, QList<Json> defaults)
    : Notifier(ConnectionsState{.isLoading = true}), prefs_(prefs), defaults_(std::move(defaults)) {
  // The load runs after the constructor has returned, and the token keeps it from touching a
  // notifier destroyed in the meantime.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) loadNow();
  });
}

ConnectionsNotifier::~ConnectionsNotifier() {
  // Callers still waiting for a queued change or a reload would otherwise stay suspended; the
  // changes end with a disposed error.
  for (auto& q : queued_) {
    q.done.complete(fail(ConnectionsError{ConnectionsError::Kind::disposed, QStringLiteral("connections holder disposed")}));
  }
  for (auto& waiter : loadWaiters_) waiter.complete();
}

void ConnectionsNotifier::loadNow() {
  connectionsLog(QStringLiteral("_loadConnections() started"));
  loadFailed_ = false;
  // Cleared on each load, or a reload would add the same damaged records a second time.
  unreadable_.clear();
  QList<Connection> list;
  QList<SkippedConnectionRecord> skipped;
  std::optional<LoadFailure> failure;
  bool seeded = false;

  // Just a missing key brings the defaults. A stored empty list counts as present and loads as
  // empty, so removing the last connection does not bring them back.
  if (!prefs_.contains(connectionsKey())) {
    connectionsLog(QStringLiteral("JSON from storage: null"));
    connectionsLog(QStringLiteral("No saved connections, seeding defaults"));
    for (const Json& record : defaults_) {
      auto c = Connection::fromJson(record);
      // A default that cannot be parsed is left out without failing the load.
      if (c) list.push_back(std::move(c).value());
    }
    connectionsLog(QStringLiteral("Seeded %1 default connections").arg(list.size()));
    seeded = true;
  } else {
    connectionsLog(QStringLiteral("JSON from storage: exists"));
    const auto text = prefs_.getString(connectionsKey());
    const auto parsed = text ? json::parse(text->toUtf8()) : std::nullopt;
    if (!text) {
      failure = LoadFailure{QStringLiteral("the stored connections are not text")};
    } else if (!parsed || !parsed->is_array()) {
      failure = LoadFailure{QStringLiteral("the stored connections are not a JSON list")};
    } else {
      // Counts readable and damaged elements alike: in a list of good, bad, good the skipped
      // record gets position 1.
      int position = 0;
      for (const Json& element : *parsed) {
        auto c = Connection::fromJson(element);
        if (c) {
          list.push_back(std::move(c).value());
          ++position;
          continue;
        }
        // One damaged record must not cost the others; it is kept as stored.
        connectionsLog(QStringLiteral("Skipping unreadable stored connection: ") + c.error().describe(), LogLevel::warn);
        unreadable_.push_back(element);
        skipped.push_back(skippedConnectionRecordOf(position++, element, c.error().describe()));
      }
      sortByRecency(list);
      connectionsLog(QStringLiteral("Loaded %1 connections from storage").arg(list.size()));
    }
  }

  if (failure) {
    // The published list is now empty, and this flag keeps saveNow from writing that emptiness
    // over the stored text.
    loadFailed_ = true;
    connectionsLog(QStringLiteral("Error loading connections: ") + failure->message, LogLevel::error);
    setState(ConnectionsState{.connections = {}, .isLoading = false, .error = failure->message});
  } else {
    setState(ConnectionsState{
        .connections = list, .isLoading = false, .error = std::nullopt, .skippedRecords = std::move(skipped)});
    connectionsLog(QStringLiteral("State updated with %1 connections").arg(list.size()));
    if (seeded) {
      // Writes the key, so the next load reads the list instead of seeding again. A failed write
      // is logged and the seeded list stays in use.
      if (auto saved = saveNow(); !saved) connectionsLog(QStringLiteral("Saving the seeded list failed: ") + saved.error().message);
    }
  }

  // The flag falls once the loaded state is published; changes made from here on apply directly.
  loading_ = false;
  // Moved to a local first, because a resumed caller may start another change or reload and alter
  // the member list during the loop.
  auto queued = std::move(queued_);
  queued_.clear();
  // Runs in order of arrival on the loaded list, so changes made during the load are not
  // overwritten by it.
  for (auto& q : queued) q.done.complete(applyNow(q.mutation));
  auto waiters = std::move(loadWaiters_);
  loadWaiters_.clear();
  // Released after the queued changes, so whoever awaited a reload sees their effect too.
  for (auto& waiter : waiters) waiter.complete();
}

QCoro::Task<void> ConnectionsNotifier::reload() {
  // Starts from a copy of the state, so the present connections stay visible while isLoading is
  // set.
  auto loading = state();
  loading.isLoading = true;
  loading.error.reset();
  setState(std::move(loading));
  if (loading_) {
    // A load is already on its way and reads the store as it is now.
    Completer<void> done;
    loadWaiters_.push_back(done);
    co_await done.future();
    co_return;
  }
  // Set before loadNow so that a change triggered by its state update is queued, not applied
  // halfway through. The load runs to its end within this call.
  loading_ = true;
  loadNow();
}

ConnectionsResult ConnectionsNotifier::saveNow() {
  if (loadFailed_) {
    connectionsLog(QStringLiteral("Not saving: the stored connections failed to load and are kept as they are"),
           LogLevel::warn);
    return fail(ConnectionsError{ConnectionsError::Kind::notLoaded,
                                 QStringLiteral("the stored connections failed to load")});
  }
  Json list = Json::array();
  for (const Connection& c : state().connections) list.push_back(c.toJson());
  // Damaged records go after the readable ones, so their positions can differ at the next load.
  for (const Json& kept : unreadable_) list.push_back(kept);
  auto written = prefs_.setString(connectionsKey(), QString::fromUtf8(json::dumpBytes(list)));
  if (!written) return fail(ConnectionsError{ConnectionsError::Kind::writeFailed, written.error().message});
  connectionsLog(QStringLiteral("Connections saved. Final count: %1").arg(state().connections.size()));
  return {};
}

ConnectionsResult ConnectionsNotifier::applyNow(const Mutation& mutation) {
  QList<Connection> list = state().connections;
  // A mutation returning false means nothing changed: no state is published and nothing is
  // written, and the result is success.
  if (!mutation(list)) return {};
  // Published before the write. If saving fails, the caller gets the error but the new list stays
  // in memory.
  setState(ConnectionsState{.connections = std::move(list),
                            .isLoading = state().isLoading,
                            .error = std::nullopt,
                            .skippedRecords = state().skippedRecords});
  return saveNow();
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::mutate(Mutation mutation) {
  if (!loading_) co_return applyNow(mutation);
  Completer<ConnectionsResult> done;
  // The queue entry and this coroutine share the completer; loadNow or the destructor completes
  // it.
  queued_.push_back(Queued{std::move(mutation), done});
  co_return co_await done.future();
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::add(Connection connection) {
  connectionsLog(QStringLiteral("add() called: %1 (%2)").arg(connection.name, connection.id));
  return mutate([connection = std::move(connection)](QList<Connection>& list) {
    connectionsLog(QStringLiteral("Current connections count: %1").arg(list.size()));
    list.push_back(connection);
    connectionsLog(QStringLiteral("New connections count: %1").arg(list.size()));
    return true;
  });
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::update(Connection connection) {
  connectionsLog(QStringLiteral("update() called: %1 (%2)").arg(connection.name, connection.id));
  return mutate([connection = std::move(connection)](QList<Connection>& list) {
    // Replaces the entries with this id and adds nothing when there are none; the list is saved
    // either way.
    for (auto& c : list) {
      if (c.id == connection.id) c = connection;
    }
    return true;
  });
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::remove(QString id) {
  connectionsLog(QStringLiteral("remove() called: ") + id);
  return mutate([id = std::move(id)](QList<Connection>& list) {
    list.removeIf([&](const Connection& c) { return c.id == id; });
    connectionsLog(QStringLiteral("Connection removed. Remaining: %1").arg(list.size()));
    return true;
  });
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::updateLastConnected(QString id) {
  return mutate([id = std::move(id)](QList<Connection>& list) {
    // Taken when the mutation runs, so a change queued during a load gets the time it was applied.
    const QDateTime now = localNow();
    for (auto& c : list) {
      if (c.id == id) c.lastConnectedAt = now;
    }
    return true;
  });
}

// The id derives from the machine id, m1 giving account-machine-m1, and the machine id also serves
// as name, deep link, node and daemon.
Connection ConnectionsNotifier::accountMachineConnection(const QString& machineId) {
  return Connection{.id = QStringLiteral("account-machine-") + machineId,
                    .name = machineId,
                    .createdAt = localNow(),
                    .deepLinkId = machineId,
                    .daemonRoutePolicy = DaemonRoutePolicy::directWithHubFallback,
                    .hubNodeName = machineId,
                    .daemonId = machineId};
}

QCoro::Task<ConnectionsResult> ConnectionsNotifier::reconcileAccountMachines(std::vector<AccountMachineInfo> machines) {
  return mutate([machines = std::move(machines)](QList<Connection>& list) {
    QStringList active;
    for (const auto& m : machines) {
      const QString id = m.machineId.trimmed();
      if (!m.revokedAt && !id.isEmpty()) active.push_back(id);
    }
    // Without an active machine the list stays untouched. Connections of revoked machines are not
    // removed here either.
    if (active.isEmpty()) return false;
    const QSet<QString> ids(active.begin(), active.end());
    bool changed = false;

    for (auto& c : list) {
      const QString deepLink = c.deepLinkId.value_or(QString()).trimmed();
      if (deepLink.isEmpty()) continue;
      const QString pinned = c.hubNodeName.value_or(QString()).trimmed();
      // The connection's own node is its pinned hub node or, failing that, its name.
      const QString ownNode = pinned.isEmpty() ? c.name.trimmed() : pinned;
      // Drops a deep link that names a different active machine. With own node m1, the link m2
      // goes if m2 is active, while an unknown id stays. This runs before the matching below,
      // which then sees the corrected links.
      if (deepLink == ownNode || !ids.contains(deepLink)) continue;
      c.deepLinkId.reset();
      changed = true;
    }

    for (const QString& machineId : active) {
      // The first connection with the machine among its aliases is taken over; a new one is added
      // if there is none.
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const Connection& c) { return c.machineAliases().contains(machineId); });
      if (it == list.end()) {
        list.push_back(accountMachineConnection(machineId));
        changed = true;
      } else if (it->daemonId != machineId || it->hubNodeName != machineId) {
        // Once both fields hold the id, a later run finds nothing to change here and skips the
        // save.
        it->hubNodeName = machineId;
        it->daemonId = machineId;
        changed = true;
      }
    }

    if (!changed) return false;
    sortByRecency(list);
    connectionsLog(QStringLiteral("Reconciled %1 account machine connection(s)").arg(active.size()));
    return true;
  });
}

std::optional<Connection> ConnectionsNotifier::getById(const QString& id) const {
  for (const auto& c : state().connections) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

std::optional<Connection> ConnectionsNotifier::findByDeepLinkIdOrName(const QString& text) const {
  const auto& list = state().connections;
  // Three passes over the list, strictest first: a deep link on a late entry beats a name on an
  // early one, and an exact Mac beats an earlier mac.
  for (const auto& c : list) {
    if (c.deepLinkId && *c.deepLinkId == text) return c;
  }
  for (const auto& c : list) {
    if (c.name == text) return c;
  }
  const QString lowered = text.toLower();
  for (const auto& c : list) {
    if (c.name.toLower() == lowered) return c;
  }
  return std::nullopt;
}

std::optional<QString> ConnectionsNotifier::grantedMachineIdFor(const Connection& connection,
                                                                const std::vector<AccountMachineInfo>& machines) {
  const QSet<QString> ids = activeMachineIds(machines);
  if (ids.isEmpty()) return std::nullopt;
  // The order of the aliases decides when several are active. No match, or no active machine,
  // gives none.
  for (const QString& alias : connection.machineAliases()) {
    if (ids.contains(alias)) return alias;
  }
  return std::nullopt;
}

NotifierProvider<ConnectionsNotifier> connectionsProvider(
    "connections",
    [](Ref& ref) { return std::make_unique<ConnectionsNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

NotifierProvider<SelectedConnectionIdNotifier> selectedConnectionIdProvider(
    "selectedConnectionId", [](Ref&) { return std::make_unique<SelectedConnectionIdNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
