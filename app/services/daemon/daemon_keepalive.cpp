/*
 * Drives one periodic timer that sends pings, counts missing answers and polls a quiet pane. start
 * binds the timer to a connection generation; a tick of that generation either counts a miss or
 * sends the next ping, and notePong clears the count. The counters live in the shared client
 * state, where lastPongSeq below lastPingSeq means that a ping is unanswered.
 */
#include "app/services/daemon/daemon_keepalive.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr qint64 kFollowingReclaimMs = 8000;
constexpr qint64 kMaxQuietPollMs = 8000;

}  // namespace

void DaemonKeepalive::start(qint64 generation) {
  stop();
  d_.pingTimer.startPeriodic(kPingInterval, [this, generation] { tick(generation); });
}

void DaemonKeepalive::stop() {
  d_.pingTimer.stop();
  d_.pingSeq = 0;
  // Both numbers start at -1, so no ping counts as unanswered and the first tick sends ping 0.
  d_.lastPingSeq = -1;
  d_.lastPongSeq = -1;
  d_.missedPongs = 0;
}

void DaemonKeepalive::cancelTimer() { d_.pingTimer.stop(); }

void DaemonKeepalive::notePong(std::optional<qint64> seq) {
  // A pong without a number clears the missed count but leaves an unanswered ping unanswered.
  d_.lastPongSeq = seq.value_or(d_.lastPongSeq);
  d_.missedPongs = 0;
  d_.requests.pings.complete(d_.lastPongSeq, true);
}

bool DaemonKeepalive::pingIsHot() const { return d_.attach.claimsControlNow(d_.attachedPaneId.value_or(QString())); }

void DaemonKeepalive::reconcilePresentedFollower() {
  DaemonClientImpl& d = d_;
  if (!d.attachedPaneId || !d.followingPaneIds.contains(*d.attachedPaneId) || !d.attach.presentingIntent()) return;
  // At 7999 ms the pane still follows, at 8000 ms it leaves the set; without a start time it
  // leaves at once.
  if (d.followingSinceMs && Clock::current().wallMillis() - *d.followingSinceMs < kFollowingReclaimMs) return;
  d.followingPaneIds.remove(*d.attachedPaneId);
}

void DaemonKeepalive::reportColdPingWhileAttached() {
  DaemonClientImpl& d = d_;
  if (!d.attachedPaneId) return;
  QStringList conjuncts;
  if (d.sinks.lifecycleDetached && d.sinks.lifecycleDetached()) conjuncts << QStringLiteral("foreground(detached)");
  if (!d.lastResizeHot) conjuncts << QStringLiteral("lastResizeHot");
  if (!d.presentingSinceMs) {
    conjuncts << QStringLiteral("presenting(never)");
  } else if (const qint64 age = Clock::current().wallMillis() - *d.presentingSinceMs;
             age >= DaemonAttach::kPresentingFreshMs) {
    conjuncts << QStringLiteral("presenting(stale %1s)").arg(age / 1000);
  }
  if (conjuncts.isEmpty()) return;
  const QString joined = conjuncts.join(QLatin1Char(','));
  if (d.lastColdPingReport == joined) return;
  d.lastColdPingReport = joined;
  Telemetry::instance().info(QStringLiteral("daemon.lease"), QStringLiteral("cold_ping_while_attached"),
                             Json{{"paneId", d.attachedPaneId->toStdString()}, {"staleConjuncts", joined.toStdString()}});
}

void DaemonKeepalive::quietPoll() {
  DaemonClientImpl& d = d_;
  if (d.lastStateAppliedMs == 0 || !d.attachedPaneId || d.attachedPaneId->isEmpty()) return;
  if (Clock::current().wallMillis() - d.lastStateAppliedMs < d.quietPollIntervalMs) return;
  d.attach.requestAttachSnapshot(*d.attachedPaneId, QStringLiteral("push_quiet_poll"));
  // The wait doubles up to the cap: 1500 becomes 3000, while 6000 becomes 8000 and not 12000.
  d.quietPollIntervalMs = std::min<qint64>(2 * d.quietPollIntervalMs, kMaxQuietPollMs);
}

void DaemonKeepalive::tick(qint64 generation) {
  DaemonClientImpl& d = d_;
  // A tick left from an earlier connection must not count misses against the present one.
  if (d.connectGeneration != generation) {
    d.pingTimer.stop();
    return;
  }
  // Ping 0 goes out at 2 s. Without an answer the ticks from 4 s to 20 s raise the count from 1 to
  // 9, and the one at 22 s makes it 10, above the limit, and ends the link.
  if (d.lastPongSeq < d.lastPingSeq) {
    ++d.missedPongs;
    if (d.missedPongs > kMaxMissedPongs) {
      consoleLog(u"DaemonClient", QStringLiteral("Pong timeout; treating daemon as disconnected"));
      Json ctx = Json::object();
      ctx["transport"] = d.transportName.value_or(QStringLiteral("ws")).toStdString();
      ctx["target"] = d.routeTarget ? Json(d.routeTarget->toStdString()) : Json();
      ctx.update(d.connContext());
      ctx["last_ping"] = d.lastPingSeq;
      ctx["last_pong"] = d.lastPongSeq;
      ctx["missed"] = d.missedPongs;
      Telemetry::instance().warn(QStringLiteral("daemon.transport"), QStringLiteral("pong_timeout"), ctx);
      if (d.transport) d.transport->forceClose();
      d.teardown.handleDisconnect(generation, QStringLiteral("pong_timeout"));
      return;
    }
  } else {
    const qint64 seq = d.pingSeq++;
    d.lastPingSeq = seq;
    // Runs before pingIsHot, so a pane that stops following now is already off the set when this
    // ping's flag is computed.
    reconcilePresentedFollower();
    const bool hot = pingIsHot();
    if (!hot) reportColdPingWhileAttached();
    d.send.sendMessage(daemon::encode(daemon::Ping{seq, hot}));
  }
  quietPoll();
}

}  // namespace wendrake
