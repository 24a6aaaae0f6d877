#include "app/services/daemon/daemon_send_path.h"

#include <QHash>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr QStringView kSendPathTag = u"DaemonClient";
// The drop line repeats for every message of a link that is down; once a second is enough.
constexpr qint64 kDropLogSpacingMs = 1000;

}  // namespace

void DaemonSendPath::sendMessage(Json message, StillCurrent stillCurrent, QByteArray data) {
  spawn(sendMessageAsync(std::move(message), std::move(stillCurrent), std::move(data)), "daemon send");
}

QCoro::Task<void> DaemonSendPath::sendMessageAsync(Json message, StillCurrent stillCurrent, QByteArray data) {
  if (stillCurrent && !stillCurrent()) co_return;
  const std::optional<QString> type = json::readQString(message, "type");
  const QString typeText = type.value_or(QString());
  // Framed as it is packed (the native framer gives the same bytes): a file chunk is
  // copied once here rather than three times.
  const QByteArray frame = data.isEmpty() ? daemon::packMessageFrame(message) : daemon::packMessageFrame(message, data);
  data = QByteArray();
  recordOutgoingUsage(type, frame.size());

  std::shared_ptr<DaemonDataTransport> transport = d_.transport;
  if (!transport) {
    if (d_.sinks.diagnosticsEnabled()) {
      Json ctx = Json::object();
      ctx["type"] = typeText.toStdString();
      ctx["viewport"] = d_.viewportId.toStdString();
      ctx["conn"] = d_.connectionId ? Json(d_.connectionId->toStdString()) : Json();
      ctx["state"] = daemonConnectionStateName(d_.state).toStdString();
      d_.sinks.phoneLog(QStringLiteral("daemon.send"), QStringLiteral("no_transport"), ctx);
    }
    const qint64 now = Clock::current().monotonic().count();
    if (lastDropLogMs_ < 0 || now - lastDropLogMs_ >= kDropLogSpacingMs) {
      lastDropLogMs_ = now;
      consoleLog(kSendPathTag, QStringLiteral("send dropped, no transport: type=") + typeText);
    }
    co_return;
  }

  const AliveToken alive = d_.alive.token();
  const QString viewport = d_.viewportId;
  const std::optional<QString> conn = d_.connectionId;
  DaemonClientSinks sinks = d_.sinks;
  const Result<void, DaemonTransportError> sent = co_await transport->send(frame);
  if (sent.ok()) co_return;
  // The client may be gone by now; what the lines need was taken before the wait.
  if (alive && sinks.diagnosticsEnabled()) {
    Json ctx = Json::object();
    ctx["type"] = typeText.toStdString();
    ctx["viewport"] = viewport.toStdString();
    ctx["conn"] = conn ? Json(conn->toStdString()) : Json();
    ctx["error"] = sent.error().message.toStdString();
    sinks.phoneLog(QStringLiteral("daemon.send"), QStringLiteral("error"), ctx);
  }
  consoleLog(kSendPathTag, QStringLiteral("Send error: ") + sent.error().message);
}

void DaemonSendPath::recordOutgoingUsage(const std::optional<QString>& type, qint64 bytes) {
  if (bytes <= 0) return;
  d_.sinks.recordUsage(outgoingUsageCategory(type), 0, bytes);
}

UsageCategory DaemonSendPath::outgoingUsageCategory(const std::optional<QString>& type) {
  if (!type) return UsageCategory::daemonControl;
  static const QHash<QString, UsageCategory> table = {
      {QStringLiteral("Input"), UsageCategory::terminalInput},
      {QStringLiteral("ListTree"), UsageCategory::sessionTreeDaemon},
      {QStringLiteral("Scrollback"), UsageCategory::terminalHistory},
      {QStringLiteral("FileRead"), UsageCategory::fileRead},
      {QStringLiteral("FilePreview"), UsageCategory::fileRead},
      {QStringLiteral("FileWrite"), UsageCategory::fileWrite},
      {QStringLiteral("FileList"), UsageCategory::fileMetadata},
      {QStringLiteral("FileStat"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRename"), UsageCategory::fileMetadata},
      {QStringLiteral("FileDelete"), UsageCategory::fileMetadata},
      {QStringLiteral("FileMkdir"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRecent"), UsageCategory::fileMetadata},
      {QStringLiteral("Auth"), UsageCategory::auth},
      {QStringLiteral("Attach"), UsageCategory::daemonAttach},
      {QStringLiteral("Resize"), UsageCategory::daemonResize},
      {QStringLiteral("ViewportRelease"), UsageCategory::daemonLease},
      {QStringLiteral("ViewportScroll"), UsageCategory::daemonLease},
      {QStringLiteral("Detach"), UsageCategory::daemonLease},
      {QStringLiteral("Ping"), UsageCategory::daemonKeepalive},
      {QStringLiteral("TmuxCommand"), UsageCategory::daemonCommand},
      {QStringLiteral("CreateSession"), UsageCategory::daemonCommand},
  };
  return table.value(*type, UsageCategory::daemonControl);
}

}  // namespace wendrake
