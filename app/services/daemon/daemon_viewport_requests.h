#pragma once
// What a viewport asks about position and history: the scroll offset it shows
// ("ViewportScroll", no reply), one screen-high slice at a distance from the bottom
// ("ViewportSlice") and a range of history lines ("Scrollback").

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct DaemonClientImpl;

class DaemonViewportRequests {
 public:
  static constexpr Millis kRequestTimeout{5000};
  static constexpr qint64 kMaxRowsFromBottom = 1000000;

  explicit DaemonViewportRequests(DaemonClientImpl& client) : d_(client) {}

  void syncViewportScroll(const QString& paneId, int rowsFromBottom);
  QCoro::Task<DaemonResult<DaemonViewportSlice>> viewportSlice(QString paneId, int paneHeight, int rowsFromBottom);
  QCoro::Task<DaemonResult<DaemonScrollbackChunk>> scrollback(QString paneId, int maxLines,
                                                              std::optional<qint64> startLine,
                                                              std::optional<qint64> endLine);

 private:
  DaemonClientImpl& d_;
  qint64 viewportScrollSeq_ = 0;
};

// The delivery id of a pane tile's input: "tile:" + connection + ":" + pane + ":" +
// viewport + ":" + counter (the tile's counter after its increment, so the first is 1).
QString tileDeliveryId(const QString& connectionId, const QString& paneId, const QString& viewportId,
                       qint64 counter);

}  // namespace wendrake
