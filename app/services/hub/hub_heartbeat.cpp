#include "app/services/hub/hub_heartbeat.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/telemetry/telemetry_service.h"

namespace wendrake {
namespace {

// A pong field: none when missing or null; anything but a number fails the frame.
std::optional<qint64> pongNumber(const Json& frame, const char* key) {
  const Json* value = json::member(frame, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_number()) throw std::runtime_error(std::string("pong ") + key + " is not a number");
  if (value->is_number_integer()) return value->get<qint64>();
  return static_cast<qint64>(value->get<double>());
}

Json percentile(const std::vector<qint64>& sorted, double p) {
  if (sorted.empty()) return nullptr;
  const double n = static_cast<double>(sorted.size());
  const double index = std::floor(std::min(std::max(n * p, 0.0), n - 1));
  return sorted[static_cast<std::size_t>(index)];
}

}  // namespace

HubHeartbeat::HubHeartbeat(Hooks hooks) : hooks_(std::move(hooks)) {}

void HubHeartbeat::start() {
  stop();
  scheduleNext();
  aggregateTimer_.startPeriodic(kHubRttAggregatePeriod, [this] { emitAggregate(); });
  sendPing();
}

void HubHeartbeat::stop() {
  pingTimer_.stop();
  aggregateTimer_.stop();
  outstanding_.clear();
  rttSamples_.clear();
  missedSinceAggregate_ = 0;
  consecutiveMissed_ = 0;
  pingSeq_ = 0;
  interval_ = kHubPingInterval;
}

void HubHeartbeat::scheduleNext() {
  // The interval is read at each arming, so a change takes effect at the next ping.
  pingTimer_.start(interval_, [this] {
    sendPing();
    if (hooks_.linkOpen()) scheduleNext();
  });
}

void HubHeartbeat::sendPing() {
  if (!hooks_.linkOpen()) return;
  const qint64 now = Clock::current().wallMillis();
  const QString hubUrl = hooks_.hubUrl();

  for (auto it = outstanding_.begin(); it != outstanding_.end();) {
    if (it->second >= now - kHubPingMissedAfterMs) {
      ++it;
      continue;
    }
    const qint64 seq = it->first;
    it = outstanding_.erase(it);
    ++missedSinceAggregate_;
    ++consecutiveMissed_;
    Json ctx = Json::object();
    ctx["seq"] = seq;
    ctx["outstanding"] = outstanding_.size();
    ctx["consecutive"] = consecutiveMissed_;
    ctx["hub_url"] = json::toStd(hubUrl);
    Telemetry::instance().warn(QStringLiteral("hub.rtt"), QStringLiteral("ping_missed"), ctx);
    hooks_.recordDiag(QStringLiteral("miss:c=%1:out=%2").arg(consecutiveMissed_).arg(outstanding_.size()),
                      kHubPingMissedAfterMs);
  }

  if (consecutiveMissed_ < kHubMissesForDeadLink) {
    if (outstanding_.size() > 1) interval_ = kHubPingIntervalBusy;
    ++pingSeq_;
    outstanding_[pingSeq_] = now;
    hooks_.send(pingMessage(now, pingSeq_));
    return;
  }

  Json ctx = Json::object();
  ctx["consecutive_misses"] = consecutiveMissed_;
  ctx["hub_url"] = json::toStd(hubUrl);
  Telemetry::instance().error(QStringLiteral("hub.ws"), QStringLiteral("zombie_detected"), ctx);
  hooks_.recordDiag(QStringLiteral("zombie:c=%1").arg(consecutiveMissed_), interval_.count());
  consecutiveMissed_ = 0;
  // The timers keep running: the next ping finds the link down and stops re-arming,
  // and the next start resets the rest.
  hooks_.linkDead();
}

void HubHeartbeat::onPong(const Json& frame) {
  const std::optional<qint64> seq = pongNumber(frame, "seq");
  const std::optional<qint64> ts = pongNumber(frame, "ts");
  if (!seq || !ts) return;
  // Late, duplicate or from before a restart: not ours to count.
  if (outstanding_.erase(*seq) == 0) return;
  consecutiveMissed_ = 0;
  const qint64 rtt = Clock::current().wallMillis() - *ts;
  if (rtt < 0) return;
  rttSamples_.push_back(rtt);
  while (rttSamples_.size() > kHubRttSamplesKept) rttSamples_.pop_front();
  if (outstanding_.empty()) interval_ = kHubPingInterval;
}

void HubHeartbeat::emitAggregate() {
  if (rttSamples_.empty() && missedSinceAggregate_ == 0) return;
  std::vector<qint64> sorted(rttSamples_.begin(), rttSamples_.end());
  std::sort(sorted.begin(), sorted.end());
  const Json p50 = percentile(sorted, 0.5);
  const Json p95 = percentile(sorted, 0.95);

  Json ctx = Json::object();
  ctx["hub_url"] = json::toStd(hooks_.hubUrl());
  ctx["count"] = sorted.size();
  ctx["miss"] = missedSinceAggregate_;
  ctx["min"] = sorted.empty() ? Json(nullptr) : Json(sorted.front());
  ctx["p50"] = p50;
  ctx["p95"] = p95;
  ctx["max"] = sorted.empty() ? Json(nullptr) : Json(sorted.back());
  Telemetry::instance().info(QStringLiteral("hub.rtt"), QStringLiteral("aggregate"), ctx);

  const qint64 p95Value = p95.is_null() ? -1 : p95.get<qint64>();
  const qint64 p50Value = p50.is_null() ? -1 : p50.get<qint64>();
  hooks_.recordDiag(QStringLiteral("health:n=%1:miss=%2:p95=%3").arg(sorted.size()).arg(missedSinceAggregate_).arg(p95Value),
                    p50Value);
  // The samples stay: each aggregate describes the last round-trips, however old.
  missedSinceAggregate_ = 0;
}

void HubHeartbeat::startFaultInjectionTick() {
  faultTimer_.stop();
  lastFaultTickAt_ = Clock::current().monotonic();
  faultTimer_.startPeriodic(kHubFaultInjectionTick, [this] {
    const Millis now = Clock::current().monotonic();
    const Millis since = now - lastFaultTickAt_;
    lastFaultTickAt_ = now;
    hooks_.faultInjectionTick(since);
  });
}

}  // namespace wendrake
