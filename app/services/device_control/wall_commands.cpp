// The wall commands: show or leave the desktop wall, report it, push a pane onto it,
// focus a slot and undo. Changes go through the workspace store; the wall reflects
// them on a later turn, so each changing command waits until the published snapshot
// shows its change. A change the wall does not show in time stays in the store.
#include "app/models/connection.h"
#include "app/models/workspace_pane_key.h"
#include "app/services/workspace/wall_debug_controller.h"
#include "app/services/device_control/device_command_runner.h"

namespace wendrake {

namespace {

constexpr qint64 kWallShowTimeoutMs = 8000;
constexpr qint64 kWallChangeTimeoutMs = 6000;

Json wallGone() { return DeviceCommandRunner::_err(QStringLiteral("dispatcher_unavailable"), QStringLiteral("the dispatcher went away")); }

Json wallNotMounted() {
  return DeviceCommandRunner::_err(QStringLiteral("wall_not_mounted"), QStringLiteral("wall is not mounted; call wall-show"));
}

Json wallField(const char* key, Json value) {
  Json out = Json::object();
  out[key] = std::move(value);
  return out;
}

// The command's own key first, then every key of the snapshot.
Json withSnapshot(Json fields, const WallDebugSnapshot& snapshot) {
  const Json map = snapshot.toJson();
  for (auto it = map.begin(); it != map.end(); ++it) fields[it.key()] = it.value();
  return fields;
}

}  // namespace

std::optional<DeviceClass> DeviceCommandRunner::_deviceClassFromKey(const QString& key) { return deviceClassFromKey(key); }

std::optional<DeviceClass> DeviceCommandRunner::_liveWallCls() const {
  const std::optional<WallDebugSnapshot>& snapshot = holders_.wallSnapshot();
  if (!appWallDebugBridge.mounted || !snapshot) return std::nullopt;
  return _deviceClassFromKey(snapshot->deviceClass);
}

QCoro::Task<std::optional<WallDebugSnapshot>> DeviceCommandRunner::_awaitWallSnapshot(
    std::function<bool(const WallDebugSnapshot&)> predicate, qint64 timeoutMs) {
  const Millis deadline = Clock::current().monotonic() + Millis(std::max<qint64>(0, timeoutMs));
  while (Clock::current().monotonic() < deadline) {
    auto pausing = _pause(kWallSnapshotPoll);
    if (!co_await std::move(pausing)) co_return std::nullopt;
    const std::optional<WallDebugSnapshot>& snapshot = holders_.wallSnapshot();
    if (snapshot && appWallDebugBridge.mounted && predicate(*snapshot)) co_return snapshot;
  }
  // The last look takes a matching snapshot even from a wall that has just gone.
  const std::optional<WallDebugSnapshot>& last = holders_.wallSnapshot();
  if (last && predicate(*last)) co_return last;
  co_return std::nullopt;
}

QCoro::Task<Json> DeviceCommandRunner::_wallShow(Json args) {
  const AliveToken alive = alive_.token();
  const bool enabled = _boolArg(args, {"enabled", "on"}, true);
  const qint64 timeoutMs = _intArg(args, {"timeoutMs"}).value_or(kWallShowTimeoutMs);
  if (!appWallDebugBridge.setWallMode) {
    // The work feed screen offers the wall mode; it lives on the home page's first tab.
    if (ui_.popToRoot) ui_.popToRoot();
    holders_.setCurrentTab(0);
    for (int i = 0; i < kWallModeChecks && !appWallDebugBridge.setWallMode; ++i) {
      auto pausing = _pause(kWallPoll);
      if (!co_await std::move(pausing)) co_return wallGone();
    }
  }
  if (!appWallDebugBridge.setWallMode) {
    co_return _err(QStringLiteral("no_command_grid"), QStringLiteral("command grid did not mount after popping to home"));
  }
  Future<bool> answer = appWallDebugBridge.setWallMode(enabled);
  const bool supported = co_await answer;
  if (!alive) co_return wallGone();
  if (!supported) {
    co_return _err(QStringLiteral("tiles_unsupported"), QStringLiteral("tiles wall is desktop/tablet only on this device"));
  }
  if (!enabled) {
    Json off = wallField("mounted", false);
    off["tilesView"] = false;
    co_return _ok(std::move(off));
  }
  const Millis deadline = Clock::current().monotonic() + Millis(timeoutMs);
  while (Clock::current().monotonic() < deadline) {
    auto pausing = _pause(kWallPoll);
    if (!co_await std::move(pausing)) co_return wallGone();
    const std::optional<WallDebugSnapshot>& snapshot = holders_.wallSnapshot();
    if (appWallDebugBridge.mounted && snapshot) co_return _ok(snapshot->toJson());
  }
  co_return _err(QStringLiteral("wall_mount_timeout"), QStringLiteral("wall did not publish a snapshot"));
}

QCoro::Task<Json> DeviceCommandRunner::_wallState(Json) {
  co_return _ok(wallStateJson(appWallDebugBridge, holders_.wallSnapshot()));
}

QCoro::Task<Json> DeviceCommandRunner::_wallPush(Json args) {
  const AliveToken alive = alive_.token();
  std::optional<DeviceClass> deviceClass = _liveWallCls();
  if (!deviceClass) {
    if (!ui_.navigatorReady || !ui_.navigatorReady()) {
      co_return _err(QStringLiteral("no_context"), QStringLiteral("app has no navigator context yet"));
    }
    if (ui_.popToRoot) ui_.popToRoot();
    holders_.setCurrentTab(0);
    auto pausing = _pause(kWallPoll);
    if (!co_await std::move(pausing)) co_return wallGone();
    deviceClass = DeviceClass::desktop;
  }
  auto resolving = _resolveConnection(args);
  const Connection connection = co_await std::move(resolving);
  if (!alive) co_return wallGone();
  const std::optional<QString> session = _stringArg(args, {"session", "sessionName"});
  const std::optional<qint64> window = _intArg(args, {"window", "windowIndex"});
  const std::optional<QString> pane = _stringArg(args, {"pane", "paneId"});
  if (!session || !window || !pane) {
    co_return _err(QStringLiteral("missing_address"), QStringLiteral("wall-push requires session/window/pane"));
  }
  const WorkspacePaneKey key{connection.id, *session, static_cast<int>(*window), *pane};
  const int capacity =
      std::max<int>(1, static_cast<int>(_intArg(args, {"capacity"}).value_or(holders_.wallOpenCapacity(*deviceClass))));
  auto pushing = holders_.wallPushPane(*deviceClass, key, capacity);
  co_await std::move(pushing);
  if (!alive) co_return wallGone();
  const QString canonical = key.canonical();
  auto waiting = _awaitWallSnapshot(
      [canonical](const WallDebugSnapshot& s) {
        for (const WallDebugTile& tile : s.tiles)
          if (tile.paneCanonical == canonical) return true;
        return false;
      },
      _intArg(args, {"timeoutMs"}).value_or(kWallChangeTimeoutMs));
  const std::optional<WallDebugSnapshot> shown = co_await std::move(waiting);
  if (!shown) co_return _err(QStringLiteral("push_not_reflected"), QStringLiteral("pane did not appear in wall state"));
  co_return _ok(withSnapshot(wallField("pushed", canonical.toStdString()), *shown));
}

QCoro::Task<Json> DeviceCommandRunner::_wallFocus(Json args) {
  const AliveToken alive = alive_.token();
  const std::optional<DeviceClass> deviceClass = _liveWallCls();
  if (!deviceClass) co_return wallNotMounted();
  std::optional<QString> slotId = _stringArg(args, {"slotId", "slot-id"});
  if (!slotId) {
    if (const std::optional<qint64> index = _intArg(args, {"slot", "index"})) {
      const std::optional<WallDebugSnapshot>& snapshot = holders_.wallSnapshot();
      if (snapshot) {
        for (const WallDebugTile& tile : snapshot->tiles) {
          if (tile.index == *index) {
            slotId = tile.slotId;
            break;
          }
        }
      }
      if (!slotId) co_return _err(QStringLiteral("no_such_slot"), QStringLiteral("no slot at index ") + QString::number(*index));
    }
  }
  if (!slotId) co_return _err(QStringLiteral("missing_slot"), QStringLiteral("wall-focus requires slot or slotId"));
  auto focusing = holders_.wallFocusSlot(*deviceClass, *slotId);
  co_await std::move(focusing);
  if (!alive) co_return wallGone();
  const QString wanted = *slotId;
  auto waiting = _awaitWallSnapshot([wanted](const WallDebugSnapshot& s) { return s.focusedSlotId == wanted; },
                                    _intArg(args, {"timeoutMs"}).value_or(kWallChangeTimeoutMs));
  const std::optional<WallDebugSnapshot> shown = co_await std::move(waiting);
  if (!shown) co_return _err(QStringLiteral("focus_not_reflected"), QStringLiteral("focus did not update"));
  co_return _ok(withSnapshot(wallField("focusedSlotId", wanted.toStdString()), *shown));
}

QCoro::Task<Json> DeviceCommandRunner::_wallUndo(Json) {
  const AliveToken alive = alive_.token();
  const std::optional<DeviceClass> deviceClass = _liveWallCls();
  if (!deviceClass) co_return wallNotMounted();
  auto undoing = holders_.wallUndo(*deviceClass);
  const bool undone = co_await std::move(undoing);
  if (!alive) co_return wallGone();
  auto waiting = _awaitWallSnapshot([](const WallDebugSnapshot&) { return true; }, kWallUndoWaitMs);
  const std::optional<WallDebugSnapshot> shown = co_await std::move(waiting);
  Json fields = wallField("undone", undone);
  if (shown) fields = withSnapshot(std::move(fields), *shown);
  co_return _ok(std::move(fields));
}

}  // namespace wendrake
