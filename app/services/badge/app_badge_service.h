#pragma once
// The app icon badge: the number of unread panes. The platform's badge plugin
// answers on its plugin channel ("isSupported", "updateBadgeCount"); where the
// plugin registry lists it as unavailable (the desktop host), nothing is written.
// Failures go to the developer log only.

#include <optional>

#include <qcoro/qcorotask.h>

namespace wendrake {

class Messenger;
class PluginRegistry;

class AppBadgeService {
 public:
  // Where badge calls go; the start-up gives the engine's. Null: unsupported.
  static void configure(Messenger* messenger, PluginRegistry* registry);

  // A negative count counts as 0; the count last written is not written again.
  static QCoro::Task<void> setUnreadCount(int count);
  static QCoro::Task<void> clear() { return setUnreadCount(0); }

  static int lastCount();
  // Tests only: back to "nothing written, support unknown", with no channels.
  static void resetForTests();
};

}  // namespace wendrake
