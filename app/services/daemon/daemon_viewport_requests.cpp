#include "app/services/daemon/daemon_viewport_requests.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/telemetry/telemetry_service.h"

namespace wendrake {

void DaemonViewportRequests::syncViewportScroll(const QString& paneId, int rowsFromBottom) {
  DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated || paneId.isEmpty()) return;
  if (!d.capabilities.contains(QStringLiteral("viewport-scroll-sync"))) return;
  Telemetry::instance().debug(QStringLiteral("daemon.terminal"), QStringLiteral("viewport_scroll_send"),
                              Json{{"pane_id", paneId.toStdString()},
                                   {"rows_from_bottom", rowsFromBottom},
                                   {"scrollback_mode", scrollbackModeName(d.attachScrollbackMode).toStdString()}});
  d.send.sendMessage(daemon::encode(daemon::ViewportScroll{paneId, d.viewportId, rowsFromBottom, ++viewportScrollSeq_}));
}

QCoro::Task<DaemonResult<DaemonViewportSlice>> DaemonViewportRequests::viewportSlice(QString paneId, int paneHeight,
                                                                                    int rowsFromBottom) {
  DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated) {
    co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  }
  if (paneId.isEmpty()) co_return fail(DaemonError::argumentError(QStringLiteral("pane is required")));
  std::optional<DaemonResult<DaemonViewportSlice>> outcome =
      co_await awaitDaemonAnswer(d, d.requests.viewportSlices, kRequestTimeout, [&](qint64 id) {
        d.send.sendMessage(daemon::encode(daemon::ViewportSliceRequest{id, paneId, rowsFromBottom, paneHeight}));
      });
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon viewportSlice timeout"), kRequestTimeout));
}

QCoro::Task<DaemonResult<DaemonScrollbackChunk>> DaemonViewportRequests::scrollback(QString paneId, int maxLines,
                                                                                   std::optional<qint64> startLine,
                                                                                   std::optional<qint64> endLine) {
  DaemonClientImpl& d = d_;
  if (d.state != DaemonConnectionState::authenticated) {
    co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  }
  if (paneId.isEmpty()) co_return fail(DaemonError::argumentError(QStringLiteral("pane is required")));
  std::optional<DaemonResult<DaemonScrollbackChunk>> outcome =
      co_await awaitDaemonAnswer(d, d.requests.scrollbacks, kRequestTimeout, [&](qint64 id) {
        d.send.sendMessage(daemon::encode(daemon::ScrollbackRequest{id, paneId, maxLines, startLine, endLine}));
      });
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon scrollback timeout"), kRequestTimeout));
}

QString tileDeliveryId(const QString& connectionId, const QString& paneId, const QString& viewportId,
                       qint64 counter) {
  // Pane ids hold "%", so the parts are joined, never substituted.
  return QStringLiteral("tile:") + connectionId + QLatin1Char(':') + paneId + QLatin1Char(':') + viewportId +
         QLatin1Char(':') + QString::number(counter);
}

void DaemonClient::syncViewportScroll(const QString& paneId, int rowsFromBottom) {
  impl_->viewport.syncViewportScroll(paneId, rowsFromBottom);
}

QCoro::Task<DaemonResult<DaemonViewportSlice>> DaemonClient::viewportSlice(QString paneId, int paneHeight,
                                                                          int rowsFromBottom) {
  return impl_->viewport.viewportSlice(std::move(paneId), paneHeight, rowsFromBottom);
}

QCoro::Task<DaemonResult<DaemonScrollbackChunk>> DaemonClient::scrollback(QString paneId, int maxLines,
                                                                         std::optional<qint64> startLine,
                                                                         std::optional<qint64> endLine) {
  return impl_->viewport.scrollback(std::move(paneId), maxLines, startLine, endLine);
}

}  // namespace wendrake
