#pragma once
// The hub link's application-level heartbeat: a "ping" every 5 s (every 1500 ms
// while more than one is outstanding), round-trip times from the echoed "pong",
// pings without a pong for more than 8 s counted as missed, and two misses in a row
// reported as a dead link. Also the 30 s round-trip aggregate and the 5 s
// fault-injection tick. All timers run on the runtime clock.

#include <deque>
#include <functional>
#include <map>

#include <QString>

#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace wendrake {

inline constexpr Millis kHubPingInterval{5'000};
inline constexpr Millis kHubPingIntervalBusy{1'500};
inline constexpr qint64 kHubPingMissedAfterMs = 8'000;
inline constexpr int kHubMissesForDeadLink = 2;
inline constexpr std::size_t kHubRttSamplesKept = 40;
inline constexpr Millis kHubRttAggregatePeriod{30'000};
inline constexpr Millis kHubFaultInjectionTick{5'000};

class HubHeartbeat {
 public:
  struct Hooks {
    // True while the phase is transportOpen or protocolHealthy.
    std::function<bool()> linkOpen;
    // Out through the send path.
    std::function<void(const Json& message)> send;
    // Two pings in a row went unanswered; the heartbeat has already reset its count.
    std::function<void()> linkDead;
    // The address of the latest connect, or empty.
    std::function<QString()> hubUrl;
    // A session recorder line: "ws." is put before the label by the receiver.
    std::function<void(const QString& label, qint64 value)> recordDiag;
    std::function<void(Millis sinceLast)> faultInjectionTick;
  };

  explicit HubHeartbeat(Hooks hooks);
  HubHeartbeat(const HubHeartbeat&) = delete;
  HubHeartbeat& operator=(const HubHeartbeat&) = delete;

  // On every transport open: forgets the previous connection's pings, arms the next
  // ping and the aggregate, and pings at once.
  void start();
  // On channel close and error: cancels both timers and forgets every ping.
  void stop();
  // The hub's echo. Without "seq" or "ts" it is ignored; a non-number throws.
  void onPong(const Json& frame);
  // On every transport open; keeps running after the link drops.
  void startFaultInjectionTick();
  void cancelFaultInjectionTick() { faultTimer_.stop(); }

  Millis interval() const { return interval_; }
  std::size_t outstandingPings() const { return outstanding_.size(); }
  int consecutiveMissedPongs() const { return consecutiveMissed_; }
  const std::deque<qint64>& rttSamples() const { return rttSamples_; }

  // The aggregate, run by its 30 s timer.
  void emitAggregate();

 private:
  void scheduleNext();
  void sendPing();

  Hooks hooks_;
  Timer pingTimer_;
  Timer aggregateTimer_;
  Timer faultTimer_;
  Millis interval_ = kHubPingInterval;
  qint64 pingSeq_ = 0;
  std::map<qint64, qint64> outstanding_;  // seq -> send time, Unix ms
  std::deque<qint64> rttSamples_;         // oldest first
  int missedSinceAggregate_ = 0;
  int consecutiveMissed_ = 0;
  Millis lastFaultTickAt_{0};
};

}  // namespace wendrake
