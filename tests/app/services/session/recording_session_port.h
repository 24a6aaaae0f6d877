#pragma once
// The session side of keystroke delivery as the session service gives it: its state,
// the fleet cursor and a hub link whose acknowledgement the test decides.

#include <functional>
#include <vector>

#include <QStringList>

#include "app/services/session/session_input_port.h"

namespace wendrake::testing {

struct HubInputSent {
  QString node, pane, data;
  HubInputKind kind;
};

class RecordingSessionPort final : public SessionServiceInputPort {
 public:
  const SessionState& sessionState() const override { return state; }
  void syncQueuedInputLength(qint64 length) override { state.queuedInputLength = length; }
  std::optional<QString> fleetCursorPaneId() const override { return cursorPane; }
  std::optional<QString> hubNodeKey(const QString& connectionId) const override {
    return QStringLiteral("node-") + connectionId;
  }
  QCoro::Task<bool> sendHubTerminalInput(QString nodeKey, QString paneId, QString data, HubInputKind kind) override {
    hubSent.push_back({nodeKey, paneId, data, kind});
    if (onHubSend) co_return onHubSend(hubSent.back());
    co_return hubAcks;
  }
  void requestSnapshot(const QString& reason) override { snapshots << reason; }
  void warn(const QString& source, const QString& event, const Json&) override { warnings << source + "/" + event; }
  void phoneLog(const QString& source, const QString& message, const Json&) override {
    warnings << source + "/" + message;
  }

  void attachDaemon(const QString& conn, const QString& pane = QStringLiteral("%1")) {
    state.connectionId = conn;
    state.ioMode = TerminalIOMode::daemon;
    state.attach = AttachAttached{TerminalIOMode::daemon, conn, QStringLiteral("main"), 0, pane, 1};
  }

  SessionState state;
  std::optional<QString> cursorPane = QStringLiteral("%1");
  bool hubAcks = true;
  // When set, decides each hub acknowledgement instead of hubAcks.
  std::function<bool(const HubInputSent&)> onHubSend;
  std::vector<HubInputSent> hubSent;
  QStringList snapshots;
  QStringList warnings;
};

}  // namespace wendrake::testing
