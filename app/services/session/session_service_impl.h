#pragma once
// The private state of SessionServiceNotifier, shared by its .cpp files (assembly,
// daemon connect, attach and proof, resync and hydration, setup). Field names are the
// service's own throughout; the input, flush, wheel, selection and resize state
// belongs to the input delivery and selection code that fills it in.

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QString>

#include "app/models/connection.h"
#include "app/models/tmux_cursor.h"
#include "app/services/session/direct_upgrade_cutover.h"
#include "app/services/session/session_recovery_rules.h"
#include "app/services/session/pane_focus.h"
#include "app/services/session/session_service.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

enum class DaemonIdentity;

class DaemonClient;
class DaemonRoutePlanner;
struct DaemonRoutePlan;
struct DaemonRouteAttempt;
struct TmuxSession;
struct MachineState;
struct AuthState;
struct DaemonAttachConfirmation;
struct SessionInputWiring;
enum class DaemonConnectionState;
enum class HubPhase;

// Raised inside a setup or connect whose caller is no longer current; never published.
struct StaleSessionSetupException : std::runtime_error {
  StaleSessionSetupException() : std::runtime_error("stale session setup") {}
};
// A plain failure; its text form is "Exception: " + message.
struct SessionStateError : std::runtime_error {
  explicit SessionStateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
// A step limit passed; text "TimeoutException after " + limit + ": " + message.
struct SessionTimeoutError : std::runtime_error {
  SessionTimeoutError(qint64 limitMs, const QString& message)
      : std::runtime_error(message.toStdString()), limitMs(limitMs) {}
  qint64 limitMs;
};
// The text form of a failure caught by the service.
QString sessionFailureText(const std::exception_ptr& error);
// "0:00:15.000000", the way a duration reads in failure texts.
QString sessionDurationText(qint64 ms);
// Up to five routine names of a caller trace outside the session service, " <- " joined.
QString trimmedDiagCaller(const QString& trace);
// A setup connect that the authenticated direct link of the same connection already serves.
bool isRedundantDirectConnect(bool clientAuthenticated, bool isRecovery, const QString& requestedConnectionId,
                              const std::optional<QString>& clientRouteLabel,
                              const std::optional<QString>& transportConnectionId);
QString accountTerminalError(const AuthState& auth);
QString routeRaceHost(const std::optional<DaemonRouteAttempt>& attempt);

struct PendingDaemonAttach {
  qint64 serial = 0;
  QString connectionId;
  QString session;
  int windowIndex = 0;
  QString paneId;
  qint64 generation = 0;
  QString reason;
  qint64 startedAtMs = 0;
  bool snapshotRequested = false;
};

struct SessionServiceMembers {
  SessionServiceMembers(SessionServiceNotifier& self, SessionServiceDeps deps, SessionServiceSeams seams)
      : self(self), deps(std::move(deps)), seams(std::move(seams)) {}

  SessionServiceNotifier& self;
  SessionServiceDeps deps;
  SessionServiceSeams seams;
  std::shared_ptr<DaemonClient> client;  // the shared client; outlives the subscriptions below

  // Setup.
  qint64 _setupSerial = 0;
  // Attach generations and the frame proof.
  qint64 _genCounter = 0;
  bool _generationPrepared = false;
  qint64 _daemonAttachSerial = 0;
  std::optional<PendingDaemonAttach> _pendingDaemonAttach;
  std::unique_ptr<Timer> _daemonAttachProofTimer;
  // Resync.
  std::unique_ptr<Timer> _resyncTimeoutTimer;
  // Attach-to-focus reconciliation.
  std::map<QString, QString> _focusReissueMemo;
  // A focused pane the machine's tree did not hold yet, by connection: the tree that
  // brings it reconciles again.
  std::map<QString, QString> _focusAwaitingTree;
  // Daemon errors and stale panes.
  std::optional<QString> _lastStalePaneId;
  std::optional<qint64> _lastStalePaneAt;
  int _stalePaneBurst = 0;
  bool _stalePaneRecoveryInFlight = false;
  // Daemon connect over a plan: one pending connect per connection id.
  struct InFlightConnect {
    qint64 id = 0;
    Future<TerminalIOMode> operation;
  };
  std::map<QString, InFlightConnect> _daemonConnectsInFlight;
  qint64 connectOperationCounter = 0;
  bool _directCutoverActive = false;
  std::optional<QString> _cutoverRouteLabel;
  // Transport recovery.
  qint64 _recoveryEpoch = 0;
  std::optional<Future<bool>> _recoveryInFlight;
  std::unique_ptr<Timer> _recoveryRetryTimer;
  int _recoveryRetryCount = 0;
  std::unique_ptr<Timer> _networkChangeTimer;
  std::optional<qint64> _lastNetworkRecoveryAt;
  // The network reading the last notification was judged against.
  std::optional<QString> _networkSignature;
  // Real network changes seen: a resample that reads the same network (a window
  // activation makes one) is none.
  qint64 _networkChanges = 0;
  // Direct route upgrade and cut-over.
  std::optional<Connection> _upgradeConnection;
  std::optional<QString> _upgradeConnectionId;
  std::unique_ptr<Timer> _upgradeTimer;
  int _upgradeTick = 0;
  bool _lateralTried = false;
  DirectUpgradeCutover _cutover;
  std::shared_ptr<DaemonClient> _directCandidate;
  qint64 _cutoverGeneration = 0;
  // Keystroke delivery, its queue and store, and the undelivered wheel lines
  // (session_input_wiring.cpp); built after `client`, so it goes before it.
  std::shared_ptr<SessionInputWiring> input;
  // Selection and resize.
  qint64 _selectSerial = 0;
  // Set while a selection focuses the pane it is about to switch-attach itself, so the
  // focus listener does not send a second switch toward the same pane.
  bool _selectionAttachesFocus = false;
  qint64 _resizeSerial = 0;
  bool _resizeSuppressed = false;
  int _suppressedResizeCount = 0;
  std::optional<qint64> _lastStaleResizeRecoveryAtUs;  // wall microseconds

  std::vector<Subscription> streamSubs;
  std::vector<Subscription> providerSubs;
  std::optional<PaneFocusMap> lastFocus;
  std::optional<HubPhase> lastHubPhase;
  AliveFlag alive;

  // ---- Shared helpers ----
  const SessionState& state() const { return self.state(); }
  void publish(SessionState next) { self.publish(std::move(next)); }
  bool daemonAuthenticated() const;
  // The shared client's transport, if any, is the one opened for this machine: what is
  // sent over it or read from it belongs to that machine only.
  bool transportServes(const QString& connectionId) const;
  qint64 nowMs() const;
  void telemetry(SessionServiceSeams::Level level, const QString& source, const QString& event, const Json& ctx,
                 const std::optional<QString>& traceId = std::nullopt) const;
  void console(const QString& message) const;
  const MachineState* machine(const QString& connectionId) const;
  QList<TmuxSession> treeOf(const QString& connectionId) const;
  std::optional<Connection> connectionById(const QString& connectionId) const;

  // ---- Daemon connect ----
  QCoro::Task<TerminalIOMode> connectUncoalesced(Connection connection, QString connectionId,
                                                 std::function<bool()> isCurrent, qint64 hubTimeoutMs,
                                                 bool isRecovery, int maxAttempts, QString caller);
  // Tells the fleet whether the machine's daemon answered the connect just made.
  void noteDaemonAnswering(const QString& connectionId, bool answering);
  QCoro::Task<void> ensureAccountReadyForTerminal();
  QCoro::Task<DaemonRoutePlan> raceDaemonRouteWinner(DaemonRoutePlan plan, std::optional<QString> accessToken,
                                                     std::function<bool()> isCurrent,
                                                     std::optional<QString> workspaceId);
  QCoro::Task<QString> daemonAuthTokenForRoute(QString target, QString label, std::optional<QString> workspaceId);
  QCoro::Task<std::optional<QString>> offlineGrantForRoute(QString target, QString label);
  std::optional<QString> preferredRecoveryRouteLabel(const QString& connectionId) const;
  void configureDaemonInputIdentity(DaemonClient& client, const QString& connectionId);

  // ---- Attach and proof ----
  void prepareAttachGenerationForDaemon();
  void attachDaemonAndRequireFrame(const QString& connectionId, const QString& paneId, const QString& reason,
                                   QString session, int windowIndex, bool switchAttach = false);
  void scheduleDaemonAttachProofTimer(qint64 serial);
  void clearDaemonAttachProof();
  std::optional<PendingDaemonAttach> confirmDaemonAttachProof(qint64 generation, const QString& connectionId,
                                                              const std::optional<QString>& paneId,
                                                              TerminalIOMode mode);
  void onDaemonAttachConfirmed(const DaemonAttachConfirmation& confirmation);
  void finishAttach(const QString& connectionId, const QString& paneId, const QString& session, TerminalIOMode mode,
                    int windowIndex);
  void publishViewportFocusAfterAttach(const QString& connectionId, const QString& paneId, const QString& session,
                                       int windowIndex);

  // ---- Setup ----
  QCoro::Task<void> doSetup(QString connectionId, SessionServiceNotifier::SetupRequest request, qint64 serial);
  QCoro::Task<void> selectAttachAndFinalize(QString connectionId, SessionServiceNotifier::SetupRequest request,
                                            qint64 serial, bool warmReattach, bool adoptedTransport);
  QCoro::Task<TerminalIOMode> resolveIOMode(Connection connection, QString connectionId,
                                            std::function<bool()> isCurrent);
  QCoro::Task<QString> chooseSession(QString connectionId, SessionServiceNotifier::SetupRequest request,
                                     qint64 serial);
  QCoro::Task<void> createSession(QString connectionId, QString name);
  QCoro::Task<void> pointCursorAtRequestedPane(QString connectionId, std::optional<QString> lastPaneId,
                                               std::optional<int> lastWindowIndex, QString session);
  void restoreDeepLinkPosition(const std::optional<QString>& windowName, std::optional<int> paneIndex);
  void attachAtSetup(const QString& connectionId, const std::optional<TmuxCursor>& cursorAtEntry, bool warmReattach,
                     bool adoptedTransport);
  void advanceStep(SetupStep step);
  bool isCurrentSetup(qint64 serial, const QString& connectionId) const;
  void throwIfStaleSetup(qint64 serial, const QString& connectionId) const;
  QCoro::Task<bool> tryWarmReattach(QString connectionId, SessionServiceNotifier::SetupRequest request);
  bool canWarmReattach(const QString& connectionId) const;
  bool canAdoptParked(const QString& connectionId) const;

  // ---- Transport recovery ----
  QCoro::Task<bool> recoverDaemonTransportRun(QString reason, qint64 epoch);
  std::optional<DaemonAttachTarget> resolveDaemonRecoveryTarget(const QString& connectionId,
                                                                const std::optional<QString>& avoidPane,
                                                                const std::optional<AttachAttached>& attached) const;
  std::optional<DaemonAttachTarget> firstTreeAttachTarget(const QString& connectionId,
                                                          const std::optional<QString>& avoidPane,
                                                          const std::optional<QString>& sessionName,
                                                          std::optional<int> windowIndex) const;
  // The daemon-mode guard: daemon I/O, or resyncing from a daemon attach.
  bool inDaemonMode() const;
  void scheduleDaemonRecoveryRetry(const QString& reason, bool allowDuringInFlight = false);
  void clearDaemonRecoveryRetry();
  void invalidateDaemonRecovery();
  void markDisconnected();
  void onDaemonConnectionStateChanged(DaemonConnectionState next);
  // Whether the monitor's latest notification read another network than the last one
  // did (a resume resamples the same network); the first reading is no change.
  bool networkReadingChanged();
  void onNetworkChanged();
  void onHubHealthForRecovery(const std::optional<HubPhase>& previous, HubPhase next);
  void phoneLog(const QString& source, const QString& message, const Json& ctx) const;

  // ---- Daemon server errors and stale panes ----
  void handleDaemonServerError(const QString& text);
  void recordPaneStale(const std::optional<QString>& paneId);
  QCoro::Task<void> recoverStalePane(std::optional<QString> paneId);

  // ---- Attach-to-focus ----
  enum class FocusReissue { issued, held, paneNotInTree };
  FocusReissue reissueAttachTowardFocusIfSuperseded(const QString& connectionId, const QString& attachedPane);
  // Reconciles again a focus that waited for its pane, once the machine's tree holds it.
  void reconcileFocusAwaitingTree();

  // ---- Direct route upgrade and cut-over ----
  void maybeScheduleDirectUpgrade(const Connection& connection, const QString& connectionId, const QString& label);
  void scheduleDirectUpgradeTick();
  QCoro::Task<void> runDirectUpgradeTick(Connection connection, QString connectionId);
  // `identity` is what the direct probe proved about the address, `verifiedAddress`
  // the address that proved it (for a plain ws:// name).
  QCoro::Task<bool> qualifyAndCutoverDirect(Connection connection, QString connectionId, QString url,
                                            DaemonIdentity identity,
                                            std::optional<QString> verifiedAddress = std::nullopt);
  QCoro::Task<bool> qualifyAndCutoverTo(Connection connection, QString connectionId, DaemonRouteAttempt attempt,
                                        QString reason, std::optional<qint64> beatRttMs);
  QCoro::Task<void> maybeMoveLaterally(Connection connection, QString connectionId);
  bool abandonCandidate();
  QCoro::Task<void> disposeDirectCandidate();
  void cancelDirectUpgrade();
  void rearmDirectUpgrade();
  // What a cut-over is bound to: it is abandoned once the network really changed.
  qint64 networkGeneration() const { return _networkChanges; }

  // ---- Selection and resize ----
  void sendHubViewportBlur(const QString& paneId, const QString& reason);
  void recoverStaleDaemonResize(const QString& paneId, const QString& reason);
};

}  // namespace wendrake
