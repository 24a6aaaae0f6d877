#pragma once
// Starting and restarting the daemon's stream of screens for the one pane a client
// mirrors: attach, switch-attach and snapshot requests, each resent on a schedule
// until the first screen frame of the pane confirms it. Also the viewport's claims
// towards the daemon: presented or not, claiming control ("hot") or following.

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/json/json.h"

namespace wendrake {

struct DaemonClientImpl;

// Session, window and pane of the last attach, with its hot flag; snapshot requests reuse it.
struct DaemonClientAttachTarget {
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
  bool hot = true;
  bool operator==(const DaemonClientAttachTarget&) const = default;
};

class DaemonAttach {
 public:
  static constexpr qint64 kPresentingFreshMs = 25000;

  explicit DaemonAttach(DaemonClientImpl& client) : d_(client) {}

  struct Request {
    QString paneId;
    QString sessionName;
    int windowIndex = 0;
    std::optional<int> cols;
    std::optional<int> rows;
    bool hot = true;
    bool intent = true;
    ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
    bool switching = false;  // "SwitchAttach", not remembered as the pending attach
  };
  // Starts the request and returns at once.
  void attach(Request request);

  // The values of a gap that only telemetry reports, except cachedEpoch, which is sent.
  struct SnapshotContext {
    std::optional<qint64> baseSeq;
    std::optional<qint64> cachedSeq;
    std::optional<QString> frameEpoch;
    std::optional<QString> cachedEpoch;
  };
  void requestAttachSnapshot(const QString& paneId, const QString& reason, const SnapshotContext& context = {});

  std::optional<qint64> attachAttemptAgeMs() const;
  void noteViewportGeometry(int cols, int rows);
  qint64 notePresenting();
  void noteNotPresenting();

  bool presentingIntent() const;
  bool claimsControl(const QString& paneId, bool wants) const;
  bool claimsControlNow(const QString& paneId) const;
  // 700, 1800 and 3500 ms, stretched by a slow smoothed round trip (at most 6 times).
  std::vector<qint64> attachRetryDelays() const;
  void cancelAttachRetries();

  // The first screen frame of the attached pane confirms the latest request.
  void confirmAttachFrame(const QString& paneId);
  // Waits for the running attach, ignoring its failure.
  QCoro::Task<void> awaitPendingAttach();

  // What a disconnect forgets of the attach.
  void resetForDisconnect();

 private:
  QCoro::Task<bool> run(Request request, qint64 serial);
  void addViewportDims(Json& message, bool claims, const QString& paneId) const;
  bool mayResend(const QString& paneId, qint64 serial, bool unconfirmedOnly) const;
  void sendAttachWithRetry(const Json& message, const QString& paneId, qint64 serial);

  DaemonClientImpl& d_;
};

}  // namespace wendrake
