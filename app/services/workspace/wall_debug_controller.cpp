#include "app/services/workspace/wall_debug_controller.h"

#include "app/services/daemon/pane_connection_registry.h"

namespace wendrake {

namespace {

template <class T>
Json orNull(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, QString>) {
    return json::toStd(*value);
  } else {
    return *value;
  }
}

}  // namespace

WallDebugBridge appWallDebugBridge;

void WallDebugBridge::installSendText(const void* owner, SendText callback) {
  sendTextToFocused = std::move(callback);
  sendTextOwner_ = owner;
}

void WallDebugBridge::clearSendText(const void* owner) {
  if (sendTextOwner_ != owner) return;
  sendTextToFocused = nullptr;
  sendTextOwner_ = nullptr;
}

void WallDebugBridge::installSetWallMode(const void* owner, SetWallMode callback) {
  setWallMode = std::move(callback);
  setWallModeOwner_ = owner;
}

void WallDebugBridge::clearSetWallMode(const void* owner) {
  if (setWallModeOwner_ != owner) return;
  setWallMode = nullptr;
  setWallModeOwner_ = nullptr;
}

Json WallDebugTile::toJson() const {
  Json out = Json::object();
  out["slotId"] = json::toStd(slotId);
  out["index"] = index;
  out["pinned"] = pinned;
  out["depth"] = depth;
  out["hot"] = hot;
  out["tombstoned"] = tombstoned;
  out["paneCanonical"] = json::toStd(paneCanonical);
  out["connectionId"] = json::toStd(connectionId);
  out["sessionName"] = json::toStd(sessionName);
  out["windowIndex"] = windowIndex;
  out["paneId"] = json::toStd(paneId);
  out["rendered"] = rendered();
  if (rendered()) {
    Json rect = Json::object();
    rect["left"] = *left;
    rect["top"] = *top;
    rect["width"] = *width;
    rect["height"] = *height;
    out["rect"] = std::move(rect);
  }
  if (cols) out["cols"] = *cols;
  if (rows) out["rows"] = *rows;
  out["viewportId"] = orNull(viewportId);
  out["following"] = orNull(following);
  out["followingOwner"] = orNull(followingOwner);
  out["tileState"] = orNull(tileState);
  return out;
}

int WallDebugSnapshot::hotCount() const {
  int count = 0;
  for (const WallDebugTile& tile : tiles) count += tile.hot && tile.rendered() ? 1 : 0;
  return count;
}

std::optional<QString> WallDebugSnapshot::leaseHolderPaneCanonical() const {
  if (!focusedSlotId) return std::nullopt;
  for (const WallDebugTile& tile : tiles) {
    if (tile.rendered() && tile.slotId == *focusedSlotId) return tile.paneCanonical;
  }
  return std::nullopt;
}

Json WallDebugSnapshot::toJson() const {
  Json out = Json::object();
  out["mounted"] = true;
  out["deviceClass"] = json::toStd(deviceClass);
  out["wallWidth"] = wallWidth;
  out["wallHeight"] = wallHeight;
  out["capacity"] = capacity;
  out["n"] = n;
  out["slotCount"] = slotCount;
  out["archiveCount"] = archiveCount;
  out["focusedSlotId"] = orNull(focusedSlotId);
  out["canUndo"] = canUndo;
  out["workspaceId"] = json::toStd(workspaceId);
  out["workspaceName"] = json::toStd(workspaceName);
  out["leaseHolderPane"] = orNull(leaseHolderPaneCanonical());
  out["hotCount"] = hotCount();
  Json list = Json::array();
  for (const WallDebugTile& tile : tiles) list.push_back(tile.toJson());
  out["tiles"] = std::move(list);
  return out;
}

Json wallStateJson(const WallDebugBridge& bridge, const std::optional<WallDebugSnapshot>& snapshot) {
  if (bridge.mounted && snapshot) return snapshot->toJson();
  Json out = Json::object();
  out["mounted"] = false;
  return out;
}

std::optional<QString> sendTextToFocusedTile(PaneConnectionRegistry& registry, const std::optional<QString>& focusedKey,
                                             const QString& text) {
  if (!focusedKey) return std::nullopt;
  DaemonTileController* controller = registry[*focusedKey];
  // A controller that is not attached drops the text; answering the key then would
  // report a send that never happened.
  if (!controller || controller->state() != DaemonTileState::attached) return std::nullopt;
  controller->sendInput(text);
  return focusedKey;
}

}  // namespace wendrake
