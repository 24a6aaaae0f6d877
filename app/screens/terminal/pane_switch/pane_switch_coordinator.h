#pragma once
// An in-place switch to another pane of the same machine, carried out through three
// ports the terminal screen implements. Between its two waits (voice flush, pane
// selection) the screen may have moved on; the coordinator notices that only through
// the switch generation, the await target and the screen's usability.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>
#include "runtime/async/alive.h"

namespace wendrake {

enum class PaneSwitchKind { pane, address };

struct PaneSwitchIntent {
  PaneSwitchKind kind = PaneSwitchKind::pane;
  QString connectionId;
  QString paneId;
  std::optional<QString> sessionName;  // address only
  std::optional<int> windowIndex;      // address only
  QString via;                         // what asked for it: "history", "queue-dock", ...
  bool preview = false;

  static PaneSwitchIntent pane(const QString& connectionId, const QString& paneId, const QString& via);
  static PaneSwitchIntent address(const QString& connectionId, const QString& paneId, const QString& sessionName,
                                  const QString& via, int windowIndex);

  // "PaneSwitchIntent(pane, conn=c1, pane=%2, via=history, preview=false)".
  QString toString() const;
  bool operator==(const PaneSwitchIntent&) const = default;
};

struct PaneSwitchTransportResult {
  bool ok = false;
  std::optional<QString> reason;
  std::optional<QString> error;

  // "PaneSwitchTransportResult(ok=true, reason=null, error=null)".
  QString toString() const;
  bool operator==(const PaneSwitchTransportResult&) const = default;
};

enum class PaneSwitchOutcome { confirmed, superseded, detached, mismatch };

// "confirmed", "superseded", "detached", "mismatch".
QString paneSwitchOutcomeName(PaneSwitchOutcome outcome);
QString paneSwitchKindName(PaneSwitchKind kind);

class PaneSelector {
 public:
  virtual ~PaneSelector() = default;
  // Asks the session to select the pane.
  virtual QCoro::Task<PaneSwitchTransportResult> selectTransport(const PaneSwitchIntent& intent) = 0;
  // The pane the machine's tmux cursor reports as active.
  virtual std::optional<QString> confirmedActivePane(const QString& connectionId) = 0;
};

class PaneTransitionPresentation {
 public:
  virtual ~PaneTransitionPresentation() = default;
  virtual void acceptOutcome(const PaneSwitchIntent& intent) = 0;
  virtual void acceptFailure(const PaneSwitchIntent& intent, const std::optional<QString>& activePaneId,
                             const PaneSwitchTransportResult& transport) = 0;
};

class PaneSwitchInterlock {
 public:
  virtual ~PaneSwitchInterlock() = default;
  virtual void beginSwitch(const PaneSwitchIntent& intent) = 0;
  // The screen awaits a concrete pane other than `paneId`.
  virtual bool hasDivergentAwaitingTarget(const QString& paneId) = 0;
  // Incremented whenever the screen resets itself for a new pane.
  virtual qint64 switchGeneration() = 0;
  // The screen is still mounted and may read its state.
  virtual bool isScreenUsable() = 0;
  // Stops a running voice recording so dictation does not land in the new pane.
  virtual QCoro::Task<void> flushVoiceBeforeSwitch() = 0;
};

// The failure reason the screen logs: "state_mismatch" when the transport said ok,
// else its reason, "unknown" without one.
QString paneSwitchFailureReason(const PaneSwitchTransportResult& transport);

class PaneSwitchCoordinator {
 public:
  // The ports must outlive every switch the coordinator runs.
  PaneSwitchCoordinator(PaneSelector& selector, PaneTransitionPresentation& presentation,
                        PaneSwitchInterlock& interlock);

  // `portsAlive`, when given, says whether the ports' owner still lives after a wait:
  // a screen closed during the switch leaves it "detached" without touching them.
  QCoro::Task<PaneSwitchOutcome> switchInPlace(PaneSwitchIntent intent,
                                               std::optional<AliveToken> portsAlive = std::nullopt);

 private:
  // confirmed while the screen is usable, on generation `generation` and not awaiting another pane.
  static PaneSwitchOutcome _liveness(PaneSwitchInterlock& interlock, const PaneSwitchIntent& intent,
                                     qint64 generation);

  PaneSelector& selector_;
  PaneTransitionPresentation& presentation_;
  PaneSwitchInterlock& interlock_;
};

}  // namespace wendrake
