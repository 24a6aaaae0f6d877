#pragma once
// What remote device control sees of the desktop wall without holding its screen:
// the app-wide bridge through which the wall and the work feed screen offer their
// callbacks, the last snapshot the wall published after laying out, and that
// snapshot's JSON, the answer to wall requests.

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "runtime/async/completer.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PaneConnectionRegistry;

// One per application. Each callback belongs to the screen that installed it, and a
// screen clears only its own, so a newer screen's survives an older one's disposal.
// The text given to sendTextToFocused is terminal input: it is never logged or kept.
class WallDebugBridge {
 public:
  using SendText = std::function<std::optional<QString>(const QString& text)>;
  using SetWallMode = std::function<Future<bool>(bool showWall)>;

  // The wall is on screen.
  bool mounted = false;
  // Types into the focused tile; the pane's canonical key when the text was handed
  // to a live connection, none otherwise.
  SendText sendTextToFocused;
  // Shows (true) or leaves the wall on the work feed screen; whether the wall mode
  // is available.
  SetWallMode setWallMode;

  void installSendText(const void* owner, SendText callback);
  void clearSendText(const void* owner);
  void installSetWallMode(const void* owner, SetWallMode callback);
  void clearSetWallMode(const void* owner);

 private:
  const void* sendTextOwner_ = nullptr;
  const void* setWallModeOwner_ = nullptr;
};

extern WallDebugBridge appWallDebugBridge;

struct WallDebugTile {
  QString slotId;
  int index = 0;
  bool pinned = false;
  int depth = 0;
  bool hot = false;  // a live tile connection, not tombstoned
  bool tombstoned = false;
  QString paneCanonical;
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
  // The tile's rectangle as fractions of the wall; none when the slot has no tile.
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<int> cols;
  std::optional<int> rows;
  std::optional<QString> viewportId;
  std::optional<bool> following;
  std::optional<QString> followingOwner;
  std::optional<QString> tileState;

  bool rendered() const { return left && top && width && height; }
  Json toJson() const;
  bool operator==(const WallDebugTile&) const = default;
};

struct WallDebugSnapshot {
  QString deviceClass;
  double wallWidth = 0;
  double wallHeight = 0;
  int capacity = 0;
  int n = 0;
  int slotCount = 0;
  int archiveCount = 0;
  std::optional<QString> focusedSlotId;
  bool canUndo = false;
  QString workspaceId;
  QString workspaceName;
  QList<WallDebugTile> tiles;  // one per slot with a pane, in slot order

  // Tiles that are hot and rendered.
  int hotCount() const;
  // The first rendered tile of the focused slot, or none.
  std::optional<QString> leaseHolderPaneCanonical() const;
  // Every key always present, "mounted" true first.
  Json toJson() const;
  bool operator==(const WallDebugSnapshot&) const = default;
};

// The last snapshot the wall published; it outlives the wall (the bridge's
// `mounted` tells that it is stale).
class WallDebugController final : public Notifier<std::optional<WallDebugSnapshot>> {
 public:
  WallDebugController() : Notifier(std::nullopt) {}
  void publish(WallDebugSnapshot snapshot) { setState(std::move(snapshot)); }
};

// What device control answers a wall-state request: the snapshot's JSON while the
// wall is mounted and has published one, else {"mounted": false}.
Json wallStateJson(const WallDebugBridge& bridge, const std::optional<WallDebugSnapshot>& snapshot);

// The wall's sendTextToFocused: hands the text to the focused tile's connection and
// answers its key, only while that connection is attached (the text then goes out);
// none otherwise.
std::optional<QString> sendTextToFocusedTile(PaneConnectionRegistry& registry, const std::optional<QString>& focusedKey,
                                             const QString& text);

}  // namespace wendrake
