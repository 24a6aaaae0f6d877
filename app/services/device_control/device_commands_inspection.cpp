// The inspection commands: status, frame statistics, the canvas stage and focus, the
// panes of a machine, and a screenshot of the window.
#include <stdexcept>

#include <QBuffer>
#include <QImage>

#include "app/models/app_settings.h"
#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/chaos/chaos_service.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/diagnostics/canvas_stage_probe.h"
#include "app/services/diagnostics/frame_stats.h"
#include "app/services/session/session_service.h"
#include "app/services/version_info.h"
#include "runtime/async/completer.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

QCoro::Task<Json> DeviceCommandRunner::_status(Json) {
  const SessionState& session = holders_.sessionService().state();
  const AppSettings& settings = holders_.settings();
  const ChaosService& chaos = ChaosService::instance();
  const Json terminal = _terminalStateJson(std::nullopt);
  const std::optional<qint64> build = VersionInfo::buildNumber();

  Json out = Json::object();
  out["instance"] = instance_.toStdString();
  out["port"] = port_;
  out["version"] = VersionInfo::version().toStdString();
  out["build"] = build ? Json(*build) : Json(nullptr);
  out["hubUrl"] = holders_.hubUrl().toStdString();
  out["hubUrlOverride"] = json::textOrNull(settings.hubUrlOverride);
  out["connectionId"] = json::textOrNull(session.connectionId);
  out["ioMode"] = terminalIOModeName(session.ioMode).toStdString();
  out["chaosAvailable"] = chaos.available();
  out["chaosEnabled"] = chaos.enabled();
  out["chaosProfile"] = chaosProfileName(chaos.profile()).toStdString();
  for (const char* key : {"isSettingUp", "setupError", "attach", "attachDebug", "daemon", "session", "windowIndex", "paneId"})
    out[key] = terminal[key];
  out["auth"] = _authJson();
  out["tessarch"] = _tessarchJson();
  // Keys above keep their place; the rest of the terminal state follows in its order.
  for (auto it = terminal.begin(); it != terminal.end(); ++it) out[it.key()] = it.value();
  co_return _ok(std::move(out));
}

QCoro::Task<Json> DeviceCommandRunner::_frameStats(Json args) {
  const Json* reset = json::member(args, "reset");
  const bool clear = reset && reset->is_boolean() && reset->get<bool>();
  co_return _ok(FrameStats::instance().snapshot(clear));
}

QCoro::Task<Json> DeviceCommandRunner::_canvasStage(Json) { co_return _ok(CanvasStageProbe::instance().snapshot()); }

QCoro::Task<Json> DeviceCommandRunner::_canvasFocus(Json args) {
  const Json* id = json::member(args, "id");
  if (!id || id->is_null()) co_return _err(QStringLiteral("bad_request"), QStringLiteral("id required"));
  if (!id->is_string()) throw std::runtime_error("canvasFocus: id must be a string");
  const std::optional<QString> project = holders_.canvasStage().state().space;
  if (!project) co_return _err(QStringLiteral("no_colony"), QStringLiteral("no active colony"));
  const QString itemId = QString::fromStdString(id->get<std::string>());
  holders_.canvasStage().focus(*project, itemId);
  co_return _ok(Json{{"focused", itemId.toStdString()}, {"colony", project->toStdString()}});
}

QCoro::Task<Json> DeviceCommandRunner::_panes(Json args) {
  const Connection connection = co_await _resolveConnection(std::move(args));
  Json panes = Json::array();
  if (const MachineState* machine = holders_.meshState().machine(connection.id);
      machine && machine->sessionTree) {
    const std::optional<QString> cursorPane = machine->cursor ? machine->cursor->paneId : std::nullopt;
    for (const TmuxSession& session : *machine->sessionTree) {
      for (const TmuxWindow& window : session.windows) {
        for (const TmuxPane& pane : window.panes) {
          Json p = Json::object();
          p["connectionId"] = connection.id.toStdString();
          p["connectionName"] = connection.name.toStdString();
          p["session"] = session.name.toStdString();
          p["windowIndex"] = window.index;
          p["windowName"] = window.name.toStdString();
          p["paneId"] = pane.id.toStdString();
          p["paneIndex"] = pane.index;
          p["active"] = cursorPane == std::optional<QString>(pane.id);
          p["title"] = json::textOrNull(pane.title);
          p["command"] = json::textOrNull(pane.currentCommand);
          panes.push_back(std::move(p));
        }
      }
    }
  }
  co_return _ok(Json{{"panes", std::move(panes)}});
}

QCoro::Task<Json> DeviceCommandRunner::_screenshot(Json) {
  const AliveToken alive = alive_.token();
  // What is grabbed is the window as its next paint leaves it.
  Completer<bool> painted;
  FrameScheduler::instance().addPostFrameCallback([painted]() mutable { painted.complete(true); });
  co_await painted.future();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QStringLiteral("the dispatcher went away"));
  std::optional<QImage> image = ui_.grabWindow ? ui_.grabWindow() : std::nullopt;
  if (!image || image->isNull())
    co_return _err(QStringLiteral("screenshot_unavailable"), QStringLiteral("screenshot boundary is not ready"));
  co_return _screenshotJson(std::move(*image));
}

Json DeviceCommandRunner::_screenshotJson(QImage image) {
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  image = QImage();
  if (png.isEmpty())
    return _err(QStringLiteral("screenshot_failed"), QStringLiteral("the renderer returned no PNG bytes"));
  Json out = Json::object();
  out["mime"] = "image/png";
  out["encoding"] = "base64";
  out["bytes"] = png.size();
  const QByteArray base64 = png.toBase64();
  out["data"] = std::string(base64.constData(), static_cast<std::size_t>(base64.size()));
  return _ok(std::move(out));
}

}  // namespace wendrake
