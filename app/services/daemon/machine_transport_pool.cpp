/*
 * Parks open transports in a map keyed by connection id; park puts one in and take hands it back
 * to the caller still open. Each other exit, whether replacement, stale epoch, capacity, idleness,
 * stream end or drop, goes through closeAndRemove, which erases the entry first and then closes
 * its transport in a background task. Parking starts a periodic sweep for idle entries, and take,
 * sweepIdle and dropAll stop it once the map is empty.
 */
#include "app/services/daemon/machine_transport_pool.h"

#include <algorithm>
#include <vector>

#include "app/services/daemon/daemon_data_transport.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kPoolTag = u"MachineTransportPool";

Millis poolNow() { return Clock::current().monotonic(); }

}  // namespace

MachineTransportPool::MachineTransportPool(int capacity, Millis idleTtl) : capacity_(capacity), idleTtl_(idleTtl) {}

MachineTransportPool::~MachineTransportPool() { dispose(); }

void MachineTransportPool::park(QSet<QString> capabilities, const QString& connectionId, qint64 daemonBuild,
                                QString daemonVersion, qint64 networkEpoch, int protocolVersion,
                                std::optional<QString> route, std::shared_ptr<DaemonDataTransport> transport) {
  // Closes an older transport under the same id; overwriting the map entry alone would drop it
  // without a close.
  closeAndRemove(connectionId, QStringLiteral("replaced"));
  ParkedTransport entry;
  entry.connectionId = connectionId;
  entry.transport = transport;
  entry.capabilities = std::move(capabilities);
  entry.protocolVersion = protocolVersion;
  entry.daemonVersion = std::move(daemonVersion);
  entry.daemonBuild = daemonBuild;
  entry.networkEpoch = networkEpoch;
  entry.route = route;
  // Neither time moves while the entry stays parked, so the idle and capacity rules both measure
  // time since parking.
  entry.parkedAt = entry.lastUsedAt = poolNow();
  // The pool removes entries only from its own calls, so the listener may call back
  // into it; it never runs after the entry is gone (the subscription ends with it).
  entry.subscription = std::make_shared<Subscription>(transport->bytes().listen(
      [](const QByteArray&) {},
      [this, connectionId](const QString&) { closeAndRemove(connectionId, QStringLiteral("transport_error")); },
      [this, connectionId] { closeAndRemove(connectionId, QStringLiteral("transport_closed")); }));
  entries_.insert_or_assign(connectionId, std::move(entry));
  // Runs after the insert so that the new entry counts too; with a capacity of 0 it is closed
  // again at once.
  enforceCapacity();
  ensureSweeping();
  consoleLog(kPoolTag, QStringLiteral("parked %1 route=%2 epoch=%3 (%4/%5)")
                           .arg(connectionId, route.value_or(QStringLiteral("null")))
                           .arg(networkEpoch)
                           .arg(entries_.size())
                           .arg(capacity_));
}

std::optional<ParkedTransport> MachineTransportPool::take(const QString& connectionId, qint64 networkEpoch) {
  const auto it = entries_.find(connectionId);
  if (it == entries_.end()) return std::nullopt;
  if (it->second.networkEpoch != networkEpoch) {
    closeAndRemove(connectionId, QStringLiteral("stale_epoch"));
    return std::nullopt;
  }
  ParkedTransport entry = std::move(it->second);
  entries_.erase(it);
  if (entry.subscription) entry.subscription->cancel();
  entry.subscription.reset();
  entry.lastUsedAt = poolNow();
  stopSweepingIfEmpty();
  return entry;
}

void MachineTransportPool::closeAndRemove(const QString& connectionId, const QString& reason) {
  const auto it = entries_.find(connectionId);
  if (it == entries_.end()) return;
  // The entry leaves the map before anything is cancelled or closed, so a listener call that
  // arrives meanwhile finds no key and returns.
  ParkedTransport entry = std::move(it->second);
  entries_.erase(it);
  consoleLog(kPoolTag, QStringLiteral("closing %1 (%2)").arg(connectionId, reason));
  if (entry.subscription) entry.subscription->cancel();
  if (std::shared_ptr<DaemonDataTransport> transport = entry.transport) {
    // The task owns its own reference, which keeps the transport alive until close finishes, and a
    // failed close goes no further.
    spawn(ignoringFailure([](std::shared_ptr<DaemonDataTransport> t) -> QCoro::Task<void> {
            co_await t->close();
          }(std::move(transport))),
          "parked transport close");
  }
}

void MachineTransportPool::enforceCapacity() {
  if (static_cast<int>(entries_.size()) <= capacity_) return;
  std::vector<std::pair<Millis, QString>> byUse;
  // Ids are copied out because closeAndRemove erases from the map. With capacity 2 and uses at
  // 100, 200 and 300, only the entry of 100 is closed.
  for (const auto& [id, entry] : entries_) byUse.emplace_back(entry.lastUsedAt, id);
  std::stable_sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [usedAt, id] : byUse) {
    if (static_cast<int>(entries_.size()) <= capacity_) break;
    closeAndRemove(id, QStringLiteral("capacity"));
  }
}

void MachineTransportPool::ensureSweeping() {
  // Restarting an active timer on each park would keep pushing the next sweep back.
  if (!sweepTimer_.isActive()) sweepTimer_.startPeriodic(kSweepInterval, [this] { sweepIdle(); });
}

void MachineTransportPool::sweepIdle() {
  const Millis now = poolNow();
  std::vector<QString> idle;
  for (const auto& [id, entry] : entries_) {
    // The limit is inclusive: with a TTL of 60000, an entry used at 1000 is due from 61000 on and
    // goes at the first sweep after that, so it can stay up to one sweep interval longer.
    if (now - entry.lastUsedAt >= idleTtl_) idle.push_back(id);
  }
  for (const QString& id : idle) closeAndRemove(id, QStringLiteral("idle_ttl"));
  stopSweepingIfEmpty();
}

void MachineTransportPool::stopSweepingIfEmpty() {
  if (entries_.empty()) sweepTimer_.stop();
}

void MachineTransportPool::dropAll(const QString& reason) {
  if (entries_.empty()) return;
  consoleLog(kPoolTag, QStringLiteral("dropping %1 parked (%2)").arg(entries_.size()).arg(reason));
  std::vector<QString> ids;
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  for (const QString& id : ids) closeAndRemove(id, reason);
  stopSweepingIfEmpty();
}

// May be called before destruction; the destructor's own call then finds nothing left to drop.
void MachineTransportPool::dispose() {
  dropAll(QStringLiteral("dispose"));
  sweepTimer_.stop();
}

}  // namespace wendrake
