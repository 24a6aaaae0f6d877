// The viewport's lease requests: hot resizes that wait for "ResizeAck" (retried once
// after a time-out, never after a refusal), the cold resize that asks no answer,
// releases that wait for "ViewportReleaseAck", and the lease time-out.

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace lease_requests {

constexpr int kResizeAttempts = 2;

QString disconnectedReason() { return QStringLiteral("daemon-disconnected"); }
// Also steers the retry: resizeViewport compares the result's reason with this text and tries
// again only on a match.
QString timeoutReason() { return QStringLiteral("timeout"); }

QString viewportTag(const DaemonClientImpl& d) { return QStringLiteral("viewport=") + d.viewportId; }

QCoro::Task<DaemonViewportResizeResult> resizeOnce(DaemonClientImpl& d, int cols, int rows, bool force,
                                                  QString paneId, DaemonClient::ResizeOptions options) {
  // Stored before the answer, so these fields hold the size last asked for, even when it is not
  // applied.
  d.viewportCols = cols;
  d.viewportRows = rows;
  d.lastResizeHot = true;
  const auto send = [&](qint64 id) {
    consoleLog(viewportTag(d), QStringLiteral("ResizeViewport request=%1 cols=%2 rows=%3 hot=true mode=%4")
                                   .arg(id)
                                   .arg(cols)
                                   .arg(rows)
                                   .arg(options.mode));
    daemon::ResizeRequest request;
    request.requestId = id;
    request.pane = paneId;
    request.cols = cols;
    request.rows = rows;
    request.viewportId = d.viewportId;
    request.mode = options.mode;
    request.force = force;
    if (options.anchorRowsFromBottom) request.anchorRowsFromBottom = *options.anchorRowsFromBottom;
    request.accent = d.ownerAccentHex;
    d.send.sendMessage(daemon::encode(request));
  };
  std::optional<DaemonResult<DaemonViewportResizeResult>> outcome =
      co_await awaitDaemonAnswer(d, d.requests.resizes, options.timeout, send);
  // An answer goes back unchanged, applied or not. No outcome and a failed one both become the
  // time-out reason, the one that resizeViewport retries.
  if (outcome && outcome->ok()) co_return outcome->value();
  co_return DaemonViewportResizeResult::notApplied(timeoutReason());
}

QCoro::Task<bool> releaseOnce(DaemonClientImpl& d, std::optional<QString> paneId, QString reason,
                              std::optional<QString> leaseId, Millis timeout) {
  std::optional<DaemonResult<bool>> outcome =
      co_await awaitDaemonAnswer(d, d.requests.viewportReleases, timeout, [&](qint64 id) {
        // Moves the pane and lease ids out of this coroutine's own parameters, so the lambda can
        // build a full message just once. releaseViewport passes copies on each attempt, which
        // keeps its own values for the next.
        d.send.sendMessage(daemon::encode(daemon::ViewportRelease{id, std::move(paneId), std::move(leaseId), reason}));
      });
  if (outcome && outcome->ok()) co_return outcome->value();
  co_return false;
}

}  // namespace lease_requests

void DaemonClient::resize(int cols, int rows) {
  DaemonClientImpl& d = *impl_;
  d.viewportCols = cols;
  d.viewportRows = rows;
  // The keepalive names this flag among the reasons for a cold ping; resizeOnce sets it back to
  // true.
  d.lastResizeHot = false;
  consoleLog(lease_requests::viewportTag(d),
             QStringLiteral("ResizeViewport cols=%1 rows=%2 hot=false mode=in-place").arg(cols).arg(rows));
  d.send.sendMessage(daemon::encode(daemon::ColdResize{cols, rows, d.viewportId}));
}

QCoro::Task<DaemonViewportResizeResult> DaemonClient::resizeViewport(int cols, int rows, bool force,
                                                                     std::optional<QString> paneId,
                                                                     ResizeOptions options) {
  DaemonClientImpl* d = impl_.get();
  const AliveToken alive = d->alive.token();
  // alive is tested first, because d dangles once the client is gone. Both coroutines here need
  // that order after a co_await.
  const auto authenticated = [&] { return alive && d->state == DaemonConnectionState::authenticated; };
  if (!authenticated()) co_return DaemonViewportResizeResult::notApplied(lease_requests::disconnectedReason());
  // The resize belongs to the Attach before it, so the daemon must see that first.
  co_await d->attach.awaitPendingAttach();
  // The link may have dropped, or the client gone, while the Attach was awaited.
  if (!authenticated()) co_return DaemonViewportResizeResult::notApplied(lease_requests::disconnectedReason());
  const QString pane = paneId.value_or(QString());
  DaemonViewportResizeResult last = DaemonViewportResizeResult::notApplied(lease_requests::timeoutReason());
  // A time-out followed by a refusal returns the refusal; two time-outs return the time-out. When
  // the link is lost after the first try, the loop ends with the time-out result, not the
  // disconnected one.
  for (int attempt = 0; attempt < lease_requests::kResizeAttempts; ++attempt) {
    if (attempt > 0 && !authenticated()) break;
    // Built outside the co_await: its argument copies must not be operand temporaries.
    QCoro::Task<DaemonViewportResizeResult> once = lease_requests::resizeOnce(*d, cols, rows, force, pane, options);
    last = co_await std::move(once);
    if (last.applied || last.reason != lease_requests::timeoutReason()) co_return last;
  }
  co_return last;
}

QCoro::Task<bool> DaemonClient::releaseViewport(std::optional<QString> paneId, QString reason,
                                                ReleaseOptions options) {
  DaemonClientImpl* d = impl_.get();
  const AliveToken alive = d->alive.token();
  if (d->state != DaemonConnectionState::authenticated) co_return false;
  // Listeners see the release at once; the daemon's answer comes later.
  const std::optional<DaemonLeaseState>& current = d->leaseState;
  const qint64 nowMs = Clock::current().wallMillis();
  DaemonLeaseState releasing;
  releasing.status = QStringLiteral("releasing");
  releasing.paneId = paneId ? *paneId : (current ? current->paneId : QString());
  // The fallback to the current lease is for listeners only: the request below carries
  // options.leaseId, and no lease id when that is absent.
  releasing.leaseId = options.leaseId ? *options.leaseId : (current ? current->leaseId : QString());
  releasing.viewportId = d->viewportId;
  releasing.reason = reason;
  if (current) {
    releasing.timeoutMs = current->timeoutMs;
    // Brought up to nowMs, the same moment that receivedAtMs gets below, so the two stay a
    // matching pair.
    releasing.remainingMs = current->currentRemainingMs(nowMs);
    releasing.ownerAccountId = current->ownerAccountId;
    releasing.ownerDeviceId = current->ownerDeviceId;
    releasing.ownerUsername = current->ownerUsername;
  }
  releasing.receivedAtMs = nowMs;
  d->emitLeaseState(releasing);
  // Unlike a resize, a release is tried again after any false result, whether a time-out, an error
  // or a negative answer. With attempts at 0 nothing is sent and the result is false, though
  // listeners have seen "releasing".
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    QCoro::Task<bool> once = lease_requests::releaseOnce(*d, paneId, reason, options.leaseId, options.timeout);
    // Success returns without touching d, so the alive test is needed only before another attempt.
    if (co_await std::move(once)) co_return true;
    if (!alive || d->state != DaemonConnectionState::authenticated) co_return false;
  }
  co_return false;
}

void DaemonClient::setLeaseTimeout(const QString& paneId) {
  DaemonClientImpl& d = *impl_;
  // Without an authenticated link the call does nothing and the caller is not told; the request is
  // not kept for later.
  if (d.state != DaemonConnectionState::authenticated) return;
  d.send.sendMessage(daemon::encode(daemon::SetLeaseTimeout{paneId}));
}

}  // namespace wendrake
