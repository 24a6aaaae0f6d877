#include "app/services/daemon/daemon_viewport_requests.h"

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/telemetry/telemetry_service.h"

namespace wendrake {
namespace {

// A request about one pane, refused while the link is not authenticated or without a
// pane; a time-out error named after `what` when its answer does not come in time.
template <class T, class Send>
QCoro::Task<DaemonResult<T>> askAboutPane(DaemonClientImpl& d, PendingRequests<T>& table, QString paneId,
                                          QString what, Send send) {
  if (d.state != DaemonConnectionState::authenticated) {
    co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  }
  if (paneId.isEmpty()) co_return fail(DaemonError::argumentError(QStringLiteral("pane is required")));
  auto asking = awaitDaemonAnswer(d, table, DaemonViewportRequests::kRequestTimeout, std::move(send));
  std::optional<DaemonResult<T>> outcome = co_await std::move(asking);
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon ") + what + QStringLiteral(" timeout"),
                                           DaemonViewportRequests::kRequestTimeout));
}

}  // namespace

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
  return askAboutPane(d, d.requests.viewportSlices, paneId, QStringLiteral("viewportSlice"),
                      [&d, paneId, rowsFromBottom, paneHeight](qint64 id) {
                        d.send.sendMessage(
                            daemon::encode(daemon::ViewportSliceRequest{id, paneId, rowsFromBottom, paneHeight}));
                      });
}

QCoro::Task<DaemonResult<DaemonScrollbackChunk>> DaemonViewportRequests::scrollback(QString paneId, int maxLines,
                                                                                   std::optional<qint64> startLine,
                                                                                   std::optional<qint64> endLine) {
  DaemonClientImpl& d = d_;
  return askAboutPane(d, d.requests.scrollbacks, paneId, QStringLiteral("scrollback"),
                      [&d, paneId, maxLines, startLine, endLine](qint64 id) {
                        d.send.sendMessage(
                            daemon::encode(daemon::ScrollbackRequest{id, paneId, maxLines, startLine, endLine}));
                      });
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
