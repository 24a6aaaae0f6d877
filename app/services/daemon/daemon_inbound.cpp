#include "app/services/daemon/daemon_inbound.h"

#include <QHash>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "runtime/core/log.h"

namespace wendrake {

void DaemonInbound::onFrame(const QByteArray& payload) {
  Result<daemon::DecodedFrame, daemon::DecodeError> decoded = daemon::decodeInbound(payload);
  if (!decoded.ok()) {
    consoleLog(u"DaemonClient", QStringLiteral("Frame decode error: %1 (%2 bytes)")
                                    .arg(decoded.error().message)
                                    .arg(payload.size()));
    return;
  }
  const daemon::DecodedFrame& frame = decoded.value();
  recordIncomingUsage(frame.type, payload.size() + kDaemonFrameHeaderBytes);

  if (const auto* ok = std::get_if<daemon::AuthOk>(&frame.message)) {
    if (d_.pendingAuth && !d_.pendingAuth->isCompleted()) d_.pendingAuth->complete(DaemonAuthReply(*ok));
  } else if (const auto* refused = std::get_if<daemon::AuthFail>(&frame.message)) {
    if (d_.pendingAuth && !d_.pendingAuth->isCompleted()) d_.pendingAuth->complete(DaemonAuthReply(*refused));
  } else if (const auto* pong = std::get_if<daemon::Pong>(&frame.message)) {
    d_.keepalive.notePong(pong->seq);
  }
}

void DaemonInbound::recordIncomingUsage(const std::optional<QString>& type, qint64 wireBytes) {
  if (wireBytes <= 0) return;
  if (const std::optional<UsageCategory> category = incomingUsageCategory(type)) {
    d_.sinks.recordUsage(*category, wireBytes, 0);
  }
}

std::optional<UsageCategory> DaemonInbound::incomingUsageCategory(const std::optional<QString>& type) {
  if (!type) return UsageCategory::daemonControl;
  static const QHash<QString, std::optional<UsageCategory>> table = {
      {QStringLiteral("Output"), std::nullopt},
      {QStringLiteral("TerminalCheckpoint"), std::nullopt},
      {QStringLiteral("TerminalPatch"), std::nullopt},
      {QStringLiteral("TerminalJournal"), std::nullopt},
      {QStringLiteral("VtBytes"), std::nullopt},
      {QStringLiteral("Tree"), UsageCategory::sessionTreeDaemon},
      {QStringLiteral("ScrollbackChunk"), UsageCategory::terminalHistory},
      {QStringLiteral("ViewportSlice"), UsageCategory::terminalHistory},
      {QStringLiteral("FileReadResult"), UsageCategory::fileRead},
      {QStringLiteral("FilePreviewResult"), UsageCategory::fileRead},
      {QStringLiteral("FileWriteResult"), UsageCategory::fileWrite},
      {QStringLiteral("FileListResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileStatResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRenameResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileDeleteResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileMkdirResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRecentResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileError"), UsageCategory::fileMetadata},
      {QStringLiteral("AuthOk"), UsageCategory::auth},
      {QStringLiteral("AuthFail"), UsageCategory::auth},
      {QStringLiteral("InputAck"), UsageCategory::terminalInput},
      {QStringLiteral("ResizeAck"), UsageCategory::daemonResize},
      {QStringLiteral("ViewportReleaseAck"), UsageCategory::daemonLease},
      {QStringLiteral("LeaseState"), UsageCategory::daemonLease},
      {QStringLiteral("CommandResult"), UsageCategory::daemonCommand},
      {QStringLiteral("SessionCreated"), UsageCategory::daemonCommand},
      {QStringLiteral("Pong"), UsageCategory::daemonKeepalive},
  };
  const auto it = table.constFind(*type);
  return it == table.constEnd() ? std::optional<UsageCategory>(UsageCategory::daemonControl) : it.value();
}

}  // namespace wendrake
