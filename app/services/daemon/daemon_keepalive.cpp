#include "app/services/daemon/daemon_keepalive.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {

void DaemonKeepalive::start(qint64 generation) {
  stop();
  d_.pingTimer.startPeriodic(kPingInterval, [this, generation] { tick(generation); });
}

void DaemonKeepalive::stop() {
  d_.pingTimer.stop();
  d_.pingSeq = 0;
  d_.lastPingSeq = -1;
  d_.lastPongSeq = -1;
  d_.missedPongs = 0;
}

void DaemonKeepalive::cancelTimer() { d_.pingTimer.stop(); }

void DaemonKeepalive::notePong(std::optional<qint64> seq) {
  d_.lastPongSeq = seq.value_or(d_.lastPongSeq);
  d_.missedPongs = 0;
  d_.requests.pings.complete(d_.lastPongSeq, true);
}

bool DaemonKeepalive::pingIsHot() const {
  // Control is claimed only for an attached pane that the screen presents.
  return false;
}

void DaemonKeepalive::tick(qint64 generation) {
  DaemonClientImpl& d = d_;
  if (d.connectGeneration != generation) {
    d.pingTimer.stop();
    return;
  }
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
    }
    return;
  }
  const qint64 seq = d.pingSeq++;
  d.lastPingSeq = seq;
  d.send.sendMessage(daemon::encode(daemon::Ping{seq, pingIsHot()}));
}

}  // namespace wendrake
