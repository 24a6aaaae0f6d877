#pragma once
// What keystroke delivery needs of the terminal session service, which owns it: the
// session state, the queue length it mirrors, the fleet cursor of the session's
// machine, the hub path and the snapshot request. The session service implements it.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/session/session_state.h"
#include "runtime/json/json.h"

namespace wendrake {

class SessionServiceInputPort {
 public:
  virtual ~SessionServiceInputPort() = default;

  // The current session state, read at each moment of use.
  virtual const SessionState& sessionState() const = 0;
  // Publishes a copy of the state with this queue length when it differs.
  virtual void syncQueuedInputLength(qint64 length) = 0;
  // The pane of the fleet cursor of the session's machine; none without one.
  virtual std::optional<QString> fleetCursorPaneId() const = 0;
  // The hub node key of a saved connection (its nodeKey, else its name); none when
  // the connection is not saved.
  virtual std::optional<QString> hubNodeKey(const QString& connectionId) const = 0;
  // True only when the hub acknowledged "terminal_input" within 3 s.
  virtual QCoro::Task<bool> sendHubTerminalInput(QString nodeKey, QString paneId, QString data,
                                                 HubInputKind kind) = 0;
  // TerminalPollingNotifier::requestSnapshot.
  virtual void requestSnapshot(const QString& reason) = 0;
  // A telemetry warning and a phone diagnostic line.
  virtual void warn(const QString& source, const QString& event, const Json& context) = 0;
  virtual void phoneLog(const QString& source, const QString& message, const Json& context) = 0;
};

}  // namespace wendrake
