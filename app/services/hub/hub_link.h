#pragma once
// The machinery behind HubNotifier: one WebSocket to the hub with its connect
// attempts, phases, protocol proof, reconnect schedule, close codes, network and
// sign-in reactions and warm-resume window. It owns the send path, the heartbeat,
// the registration and the inbound dispatch, which share the bookkeeping below.
// Everything runs on the event loop; results of an older connection are told apart
// by the channel generation and dropped.

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/auth_state.h"
#include "app/services/hub/hub_dispatch_host.h"
#include "app/services/hub/hub_heartbeat.h"
#include "app/services/hub/hub_link_deps.h"
#include "app/services/hub/hub_link_seams.h"
#include "app/services/hub/hub_message_dispatch.h"
#include "app/services/hub/hub_registration.h"
#include "app/services/hub/hub_send_path.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

class QWebSocket;

namespace wendrake {

inline constexpr Millis kHubReconnectStep{2'000};
inline constexpr Millis kHubReconnectMax{30'000};
inline constexpr Millis kHubWarmResumeWindow{30'000};
inline constexpr Millis kHubNetworkDebounce{2'000};
inline constexpr Millis kHubPaneStatesDelay{8'000};
// A peer that accepts TCP and never finishes the upgrade must not hold the link.
inline constexpr Millis kHubDialTimeout{15'000};

inline constexpr int kHubCloseSessionRevoked = 4401;
inline constexpr int kHubCloseAccessTokenRejected = 4402;
inline constexpr int kHubCloseAccountRequired = 4403;

// The link's bookkeeping, shared by its collaborators. Times are monotonic readings.
struct HubLinkBook {
  int channelGen = 0;  // +1 at every connect attempt
  bool connectInFlight = false;
  // +1 at every attempt started and at every attempt abandoned; an attempt that
  // finds it moved on was replaced and stops without any effect.
  int connectSerial = 0;
  std::optional<QString> hubUrl;  // address of the latest attempt
  QString instanceId;             // fixed for the holder's life
  int reconnectAttempt = 0;
  std::optional<int> lastNetworkEpoch;
  // The network reading the latest connect attempt started on; none before the
  // monitor's first reading.
  std::optional<QString> networkSignatureAtConnect;
  bool backoffResetThisConnect = false;
  std::optional<Millis> lastProtocolProofAt;
  // The pane followed over the hub, and the cursor of its last applied frame.
  std::optional<QString> terminalConnectionId;
  std::optional<QString> terminalNodeIp;
  std::optional<QString> terminalPaneId;
  std::optional<QString> terminalStreamEpoch;
  qint64 terminalLastSeq = 0;
  // The warm-resume window: when and why the transport was last lost.
  std::optional<Millis> terminalLossAt;
  std::optional<QString> terminalLossReason;
  // The n of every request id "<ms>_<n>": one counter for all kinds that only grows,
  // so no two open requests share an id.
  qint64 requestSerial = 0;

  bool paneSubscribed() const { return terminalConnectionId && terminalNodeIp && terminalPaneId; }
};

class HubChannel;
class HubHttpFallbacks;
class HubRequests;
class HubTerminalStream;
class PhoneLogUpload;

// The named arguments of a phase change.
struct HubPhaseExtras {
  bool clearProof = false;
  std::optional<QString> error;
  std::optional<QString> proofKind;
};

class HubLink final : public HubDispatchHost {
 public:

  // `deps.publish` belongs to the holder that owns the link.
  explicit HubLink(HubLinkDeps deps);
  ~HubLink() override;
  HubLink(const HubLink&) = delete;
  HubLink& operator=(const HubLink&) = delete;

  // Listens to sign-in and network changes and connects on the next turn.
  void start();

  // --- phases and health ---
  // The only writer of phase, generation and proof.
  void enterHubPhase(HubPhase phase, const QString& reason, const HubPhaseExtras& extras = {});
  bool isProtocolHealthFresh() const;
  HubHealthSnapshot protocolHealthSnapshot() const;
  std::optional<QString> currentHubUrl() const;

  // --- connecting ---
  // Resets the backoff and connects now, replacing an attempt still in flight.
  void reconnect();
  // Starts an attempt unless one is in flight; closes the previous channel silently.
  void connect();
  void scheduleReconnect(bool warm, const QString& reason);
  bool canWarmResume() const;
  void markTransportLoss(const QString& reason);
  void resumeOrSubscribeTerminalAfterConnect();
  // After a registration that went out late (auth restore, identity load).
  void afterLateRegistration();
  bool linkOpen() const;

  // "[WD_DIAG] hub." + event and the context, to the console under "HubProvider".
  void diag(const QString& event, const Json& ctx);

  // "<Unix ms>_<n>" with n from the link's one request counter.
  QString nextRequestId();

  HubLinkBook& book() { return book_; }
  const HubLinkBook& book() const { return book_; }
  HubLinkSeams& seams() { return seams_; }
  HubHeartbeat& heartbeat() { return heartbeat_; }
  HubSendPath& sendPath() { return sendPath_; }
  HubMessageDispatch& dispatch() { return dispatch_; }
  HubRegistration& registration() { return registration_; }
  HubRequests& requests() { return *requests_; }
  HubTerminalStream& terminalStream() { return *terminalStream_; }
  HubHttpFallbacks& fallbacks() { return *fallbacks_; }
  PhoneLogUpload& phoneLogUpload() { return *phoneLogUpload_; }
  bool reconnectScheduled() const { return reconnectTimer_.isActive(); }

  // --- HubDispatchHost ---
  int currentChannelGeneration() const override { return book_.channelGen; }
  const HubState& currentHubState() const override;
  void replaceHubState(HubState next) override;
  void recordIncoming(const std::optional<QString>& type, qint64 bytes) override;
  void markProtocolHealthy(const QString& kind, int generation) override;
  void handlePong(const Json& frame) override { heartbeat_.onPong(frame); }
  void handleTerminalResumeAck(const Json& frame) override;
  void cancelCommandsFallback() override { seams_.cancelCommandsFallback(); }
  void cancelPaneStatesFetch() override { paneStatesTimer_.stop(); }
  bool send(const Json& message) override { return sendPath_.send(message); }
  const HubLinkDeps& deps() const { return deps_; }

 private:
  QCoro::Task<void> discoverAndConnect();
  void failConnect(const QString& error);
  void attachChannel(std::unique_ptr<QWebSocket> socket, int generation);
  void onChannelError(int generation, const QString& error);
  void onChannelClosed(int generation, std::optional<int> code, const QString& reason);
  void handleCloseCode(std::optional<int> code, const QString& reason);
  void closeChannelSilently();
  void armPaneStatesFetch();
  void onAuthChanged(const AuthState& previous, const AuthState& next);
  void onNetworkSettled();
  int currentNetworkEpoch() const;
  std::optional<QString> currentNetworkSignature() const;
  void recordWsDiag(const QString& label, qint64 value);
  void wirePeriphery();
  void dispose();

  HubLinkDeps deps_;
  HubLinkSeams seams_;
  HubLinkBook book_;
  HubSendPath sendPath_;
  HubHeartbeat heartbeat_;
  HubRegistration registration_;
  HubMessageDispatch dispatch_;
  std::unique_ptr<HubTerminalStream> terminalStream_;
  std::unique_ptr<HubRequests> requests_;
  std::unique_ptr<HubHttpFallbacks> fallbacks_;
  std::unique_ptr<PhoneLogUpload> phoneLogUpload_;
  // The channel must go before the send path that points at it.
  std::unique_ptr<HubChannel> channel_;
  Timer reconnectTimer_;
  Timer networkDebounceTimer_;
  Timer paneStatesTimer_;
  AuthState lastAuth_;
  Subscription authSub_;
  Subscription networkSub_;
  bool disposed_ = false;
  AliveFlag alive_;
};

}  // namespace wendrake
