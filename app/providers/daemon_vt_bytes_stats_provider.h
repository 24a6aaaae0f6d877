#pragma once
// App-wide statistics of the raw terminal bytes the shared daemon client receives,
// per pane. The root component keeps it alive for the life of the application, and
// it keeps the shared daemon client alive with it; nothing fills the map, so it
// stays empty.

#include <QHash>
#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct DaemonPaneVtStats {
  qint64 frames = 0;
  qint64 bytes = 0;
  bool operator==(const DaemonPaneVtStats&) const = default;
};

struct DaemonVtBytesStats {
  QHash<QString, DaemonPaneVtStats> panes;
  bool operator==(const DaemonVtBytesStats&) const = default;
};

class DaemonVtBytesStatsNotifier final : public Notifier<DaemonVtBytesStats> {
 public:
  DaemonVtBytesStatsNotifier() = default;
  ~DaemonVtBytesStatsNotifier() override;

 private:
  Subscription subscription_;
};

extern NotifierProvider<DaemonVtBytesStatsNotifier> daemonVtBytesStatsProvider;

}  // namespace wendrake
