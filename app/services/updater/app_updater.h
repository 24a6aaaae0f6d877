#pragma once
// The application's build number as the host reports it over the updater channel.

#include <qcoro/qcorotask.h>

namespace wendrake {

class Messenger;

class AppUpdater {
 public:
  // "getBuildNumber" on the updater channel. Any failure (no messenger, a host that
  // does not answer the channel, an answer that is not an integer) gives 0.
  static QCoro::Task<int> getCurrentBuildNumber(Messenger* messenger);
};

}  // namespace wendrake
