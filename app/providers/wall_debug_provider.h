#pragma once
// The application's one bridge between remote device control and the wall: whether
// the wall is on screen, and the callbacks the wall and the work feed screen offer
// (sending text to the focused tile, switching the feed into the wall). A callback
// is cleared by its owner only while it is still the owner's own.

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

struct WallDebugBridge {
  using SetWallMode = std::function<QCoro::Task<bool>(bool on)>;
  using SendText = std::function<std::optional<QString>(const QString& text)>;

  bool mounted = false;
  std::shared_ptr<SendText> sendTextToFocused;
  // Shows (true) or leaves (false) the wall on the work feed screen; answers whether
  // the wall mode is available there.
  std::shared_ptr<SetWallMode> setWallMode;
};

WallDebugBridge& appWallDebugBridge();

}  // namespace wendrake
