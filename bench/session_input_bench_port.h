/*
 * Keeps one SessionState in memory and answers the input port from it or from constants, so code
 * driven through the port gets the same replies on every run.
 */
#pragma once
// The session side of a daemon-mode session on "c1", pane "%1", for the keystroke
// delivery benchmarks: attached, or with its link down.

#include "app/services/session/session_input_port.h"

namespace wendrake::bench {

class SessionInputBenchPort final : public SessionServiceInputPort {
 public:
  explicit SessionInputBenchPort(bool attached) {
    state.connectionId = QStringLiteral("c1");
    state.ioMode = TerminalIOMode::daemon;
    if (attached) {
      // The pane id is the literal text "%1": no arg() is applied, so it stays as written and
      // equals what fleetCursorPaneId() returns.
      state.attach = AttachAttached{TerminalIOMode::daemon, QStringLiteral("c1"), QStringLiteral("main"), 0,
                                    QStringLiteral("%1"), 1};
    }
  }
  const SessionState& sessionState() const override { return state; }
  // Writes into the object sessionState() returns by reference, so a caller holding that reference
  // sees the new length at once.
  void syncQueuedInputLength(qint64 length) override { state.queuedInputLength = length; }
  std::optional<QString> fleetCursorPaneId() const override { return QStringLiteral("%1"); }
  std::optional<QString> hubNodeKey(const QString&) const override { return std::nullopt; }
  QCoro::Task<bool> sendHubTerminalInput(QString, QString, QString, HubInputKind) override { co_return false; }
  void requestSnapshot(const QString&) override {}
  void warn(const QString&, const QString&, const Json&) override {}
  void phoneLog(const QString&, const QString&, const Json&) override {}

  SessionState state;
};

}  // namespace wendrake::bench
