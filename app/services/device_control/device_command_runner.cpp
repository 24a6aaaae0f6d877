// The runner's frame: the process-wide slot, the remote gates, the command table's
// dispatch and the activity log line of every relayed command.
#include "app/services/device_control/device_command_runner.h"

#include "app/models/mesh_state.h"
#include "app/services/activity/activity_log_service.h"
#include "app/services/session/session_service.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"

namespace wendrake {

DeviceCommandRunner::DeviceCommandRunner(DeviceControlHolders holders, DeviceControlUiPort ui, QString instance,
                                         int port)
    : holders_(std::move(holders)), ui_(std::move(ui)), instance_(std::move(instance)), port_(port) {
  registerDeviceCommandDispatcher(this);
}

DeviceCommandRunner::~DeviceCommandRunner() {
  if (deviceCommandDispatcher() == this) registerDeviceCommandDispatcher(nullptr);
}

QCoro::Task<bool> DeviceCommandRunner::_pause(Millis wait) {
  const AliveToken alive = alive_.token();
  co_await delay(wait);
  co_return static_cast<bool>(alive);
}

QCoro::Task<Json> DeviceCommandRunner::handleRemote(Json command, QString requestId) {
  const AliveToken alive = alive_.token();
  const QString name = _commandName(command);
  Json result;
  if (!remotelyAllowed(name)) {
    result = _err(QStringLiteral("command_not_allowed"),
                  QStringLiteral("command \"%1\" is not permitted on this device").arg(name));
  } else if (name == QLatin1String("screenshot") && !holders_.fullCaptureEnabled()) {
    result = _err(QStringLiteral("screenshot_not_permitted"),
                  QStringLiteral("remote screenshots require the full-capture exemption for this account"));
  } else if ((name == QLatin1String("commitInput") || name == QLatin1String("commit-input")) &&
             !holders_.tessarchRelayEnabled()) {
    result = _err(QStringLiteral("relay_not_permitted"),
                  QStringLiteral("Tessarch relay is disabled on this device (Settings \u2192 Tessarch)"));
  } else {
    try {
      result = co_await _handleCommand(command);
    } catch (...) {
      if (alive) _logRelayed(name, requestId, command, _err(QStringLiteral("command_failed"), QString()));
      throw;
    }
    if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QStringLiteral("the dispatcher went away"));
    const bool ok = json::readBool(result, "ok").value_or(false);
    if (ok && (name == QLatin1String("commitInput") || name == QLatin1String("commit-input"))) {
      // Only a delivered commit answers ok, so only delivered text gets a receipt.
      const std::optional<QString> text = _stringArg(command, {"text", "data", "input"});
      if (text && !text->isEmpty()) holders_.recordTessarchRelay(*text);
    }
    if (ok && name == QLatin1String("screenshot") && ui_.showSnack) {
      ui_.showSnack(QStringLiteral("A screenshot of this window was sent to your hub"));
    }
  }
  _logRelayed(name, requestId, command, result);
  co_return result;
}

void DeviceCommandRunner::_logRelayed(const QString& name, const QString& requestId, const Json& args,
                                      const Json& result) {
  const bool ok = json::readBool(result, "ok").value_or(false);
  const QString code = ok ? QStringLiteral("ok") : json::readQString(result, "error").value_or(QStringLiteral("error"));
  // Argument values (typed text, passwords, tokens) never reach the log.
  Json ctx = Json::object();
  ctx["command"] = name.toStdString();
  ctx["request_id"] = requestId.toStdString();
  ctx["result"] = code.toStdString();
  QString detail;
  if (name == QLatin1String("commitInput") || name == QLatin1String("commit-input")) {
    const qsizetype length = _stringArg(args, {"text", "data", "input"}).value_or(QString()).size();
    const SessionState& session = holders_.sessionService().state();
    std::optional<QString> pane;
    if (const MachineState* machine = holders_.meshState()[session.connectionId]; machine && machine->cursor)
      pane = machine->cursor->paneId;
    ctx["length"] = length;
    ctx["pane"] = json::textOrNull(pane);
    detail = QStringLiteral(" (%1 characters for pane %2)").arg(length).arg(pane.value_or(QStringLiteral("none")));
  }
  if (ok && name == QLatin1String("screenshot")) {
    ctx["bytes"] = json::readInt(result, "bytes").value_or(0);
    detail = QStringLiteral(" (screenshot sent to the hub)");
  }
  const QString line = QStringLiteral("device command %1 [%2]: %3%4").arg(name, requestId, code, detail);
  consoleLog(u"device", line);
  // The row says which command ran and how it ended; a refusal or failure stands out.
  const QString title = QStringLiteral("Device command %1: %2").arg(name.isEmpty() ? QStringLiteral("<missing>") : name, code);
  ActivityLogService::instance().event(ok ? ActivityLevel::info : ActivityLevel::warn, ActivitySource::app, line,
                                       ActivityEventOptions{.title = title, .ctx = ctx});
}

QCoro::Task<Json> DeviceCommandRunner::_handleCommand(Json args) {
  const QString name = _commandName(args);
  const TableRow* row = _tableRow(name);
  if (!row) {
    co_return _err(QStringLiteral("unknown_command"),
                   QStringLiteral("unknown command: ") + (name.isEmpty() ? QStringLiteral("<missing>") : name));
  }
  co_return co_await (this->*(row->handler))(std::move(args));
}

}  // namespace wendrake
