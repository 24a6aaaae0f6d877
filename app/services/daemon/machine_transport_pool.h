#pragma once
// Open, authenticated daemon transports kept for a moment after the shared client
// switched machines, keyed by connection id: at most `capacity` (oldest use out
// first), closed after `idleTtl` unused, and never handed out under another network
// epoch. Parked transports are watched: one that fails or closes leaves the pool.
// Closing never raises.

#include <map>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class DaemonDataTransport;

struct ParkedTransport {
  QString connectionId;
  std::shared_ptr<DaemonDataTransport> transport;
  QSet<QString> capabilities;
  int protocolVersion = 1;
  QString daemonVersion;
  qint64 daemonBuild = 0;
  qint64 networkEpoch = 0;
  std::optional<QString> route;
  Millis parkedAt{0};  // monotonic
  Millis lastUsedAt{0};
  // The pool's own listener while parked; cancelled when taken.
  std::shared_ptr<Subscription> subscription;
};

class MachineTransportPool {
 public:
  static constexpr Millis kSweepInterval{15000};

  MachineTransportPool(int capacity, Millis idleTtl);
  ~MachineTransportPool();
  MachineTransportPool(const MachineTransportPool&) = delete;
  MachineTransportPool& operator=(const MachineTransportPool&) = delete;

  void park(QSet<QString> capabilities, const QString& connectionId, qint64 daemonBuild, QString daemonVersion,
            qint64 networkEpoch, int protocolVersion, std::optional<QString> route,
            std::shared_ptr<DaemonDataTransport> transport);
  // The entry parked under this epoch, removed from the pool; one of another epoch is
  // closed ("stale_epoch") and none is returned.
  std::optional<ParkedTransport> take(const QString& connectionId, qint64 networkEpoch);
  void dropAll(const QString& reason);
  void dispose();

  bool contains(const QString& connectionId) const { return entries_.count(connectionId) > 0; }
  int size() const { return static_cast<int>(entries_.size()); }
  int capacity() const { return capacity_; }
  bool isSweeping() const { return sweepTimer_.isActive(); }

 private:
  void closeAndRemove(const QString& connectionId, const QString& reason);
  void enforceCapacity();
  void ensureSweeping();
  void sweepIdle();
  void stopSweepingIfEmpty();

  int capacity_;
  Millis idleTtl_;
  std::map<QString, ParkedTransport> entries_;
  Timer sweepTimer_;
};

}  // namespace wendrake
