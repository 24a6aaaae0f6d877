/*
 * Dials the hub, watches the resulting socket and dials again after a loss. An attempt runs
 * through discovery, address check, dial, attaching the channel, heartbeat and registration;
 * inbound frames go to the dispatcher, which reaches the collaborators through the seams wired at
 * construction. Errors, closes and a dead heartbeat lead to a phase change and a scheduled
 * reconnect, except where a close must wait for sign-in. Two counters in the shared book keep
 * overlapping work apart: the serial stops a replaced attempt, the generation drops events of an
 * older channel. Both matter after each suspension, because the link may have moved on or been
 * destroyed.
 */
#include "app/services/hub/hub_link.h"

#include <algorithm>

#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

#include "app/config/hub_endpoints.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_http_fallbacks.h"
#include "app/services/hub/hub_requests.h"
#include "app/services/hub/hub_terminal_stream.h"
#include "app/services/hub/phone_log_upload.h"
#include "app/services/hub/hub_limits.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/usage/network_usage_diagnostics.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/net/websocket_connector.h"

namespace wendrake {
namespace {

constexpr auto kLinkLog = u"HubProvider";
const QString kTransport = QStringLiteral("hub_ws");

void hubLog(const QString& message) { consoleLog(kLinkLog, message); }

void telemetry(TelemetryLevel level, const char* source, const char* event, const Json& ctx) {
  Telemetry::instance().log(level, QString::fromLatin1(source), QString::fromLatin1(event), ctx);
}

NetworkUsageDiagnostics& network() { return NetworkUsageDiagnostics::instance(); }

// Monotonic, so proof ages, dial times and the warm-resume window are not disturbed when the wall
// clock is set.
Millis now() { return Clock::current().monotonic(); }

}  // namespace

// The open WebSocket of one attempt and the listeners on it. Destroying it ends the
// listeners first, so a replaced channel reports nothing more.
class HubChannel final : public HubFrameSink {
 public:
  // Ownership leaves the unique_ptr here because the socket must end through deleteLater(), not
  // through a direct delete.
  explicit HubChannel(std::unique_ptr<QWebSocket> socket) : socket_(socket.release()) {}
  ~HubChannel() override {
    // Must come before abort(), which can emit disconnected; with the listeners still attached,
    // that would reach a link that is replacing or destroying this channel.
    detach();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    // The socket may be inside one of its own signals.
    socket_->deleteLater();
  }

  QWebSocket* socket() const { return socket_; }
  QObject* context() const { return context_; }

  // The context object is the receiver of the link's connections to the socket, so one disconnect
  // call cuts them all. A null context marks the channel as already detached, which makes repeated
  // calls harmless. The context is deleted later because this can run inside a slot that uses it.
  void detach() {
    if (!context_) return;
    QObject::disconnect(socket_, nullptr, context_, nullptr);
    context_->deleteLater();
    context_ = nullptr;
  }

  // Closes without any of its events reaching the link; errors are of no interest.
  void closeSilently() {
    // The channel object stays in place after this and may still be the send path's sink; the
    // state test in sendTextFrame() then drops whatever is written to it.
    detach();
    if (socket_->state() == QAbstractSocket::ConnectedState) socket_->close();
  }

  // A frame for a socket that is closing or closed is dropped without a report to the caller.
  void sendTextFrame(const QString& text) override {
    if (socket_->state() == QAbstractSocket::ConnectedState) socket_->sendTextMessage(text);
  }

  // A close that began before any socket error is a handshake with a code.
  bool handshake = false;
  // An error and a disconnect can both be signalled for one loss. Whichever handler reports first
  // sets this, so the link runs its loss handling and schedules a reconnect once per channel.
  bool finished = false;

 private:
  QWebSocket* socket_;
  QObject* context_ = new QObject();
};

// Members are initialised in the order of the header, so the heartbeat exists before the timers
// and the other collaborators. Its hooks reach those through the captured link and must therefore
// not be called until construction has ended.
HubLink::HubLink(HubLinkDeps deps)
    : deps_(std::move(deps)),
      heartbeat_(HubHeartbeat::Hooks{
          .linkOpen = [this] { return linkOpen(); },
          .send = [this](const Json& message) { sendPath_.send(message); },
          .linkDead =
              [this] {
                // The loss is stamped first so that the reconnect scheduled below already sees the
                // warm-resume window. The dead socket is not closed here: connect() closes it,
                // with its listeners detached.
                markTransportLoss(QStringLiteral("zombie"));
                enterHubPhase(HubPhase::disconnected, QStringLiteral("zombie"), {.clearProof = true});
                scheduleReconnect(true, QStringLiteral("zombie"));
              },
          .hubUrl = [this] { return book_.hubUrl.value_or(QString()); },
          .recordDiag = [this](const QString& label, qint64 value) { recordWsDiag(label, value); },
          .faultInjectionTick = [this](Millis since) { seams_.faultInjectionTick(since); },
      }),
      registration_(*this),
      dispatch_(*this),
      terminalStream_(std::make_unique<HubTerminalStream>(*this)),
      requests_(std::make_unique<HubRequests>(*this)),
      fallbacks_(std::make_unique<HubHttpFallbacks>(*this)),
      phoneLogUpload_(std::make_unique<PhoneLogUpload>(*this)) {
  book_.instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  wirePeriphery();
}

// Connects the function seams to the collaborators, which must already exist. The coroutines are
// spawned because the callers of the seams are plain functions that cannot await them.
void HubLink::wirePeriphery() {
  seams_.fetchPaneStates = [this] { spawn(fallbacks_->fetchPaneStates(), "hub pane states fetch"); };
  seams_.scheduleCommandsFallback = [this](bool reset) {
    fallbacks_->scheduleCommandsFallback(kHubCommandsFallbackDelay, reset);
  };
  seams_.cancelCommandsFallback = [this] { fallbacks_->cancelCommandsFallback(); };
  seams_.fetchTreeSnapshot = [this] { spawn(fallbacks_->fetchTreeSnapshot(), "hub tree snapshot fetch"); };
  seams_.drainPendingRequests = [this] {
    // A lost connection is passed on as such here, whereas dispose() drains with the default
    // argument.
    requests_->drainAll(/*disconnected=*/true);
    terminalStream_->drainPending();
  };

  HubDispatchSeams& inbound = dispatch_.seams();
  inbound.requestReply = [this](const QString& type, const Json& frame) {
    // Pane content goes to the terminal stream; replies of other types go to the request table.
    if (type == QLatin1String("pane_content_response")) {
      terminalStream_->handlePaneContentResponse(frame);
      return;
    }
    requests_->handleReply(type, frame);
  };
  inbound.terminalFrame = [this](const QString& type, const Json& frame, qint64 wireBytes) {
    terminalStream_->handleFrame(type, frame, wireBytes);
  };
  inbound.deviceCommand = [this](const Json& frame) {
    spawn(fallbacks_->handleDeviceCommand(frame), "hub device command");
  };
  inbound.phoneLogRequest = [this](const Json& frame) {
    spawn(phoneLogUpload_->handleRequest(frame), "hub phone log request");
  };
  inbound.syncUnreadBadge = [this] { requests_->syncUnreadBadge(); };
}

// The counter is what separates ids: two requests in the same millisecond differ in their suffix,
// say "_4" and "_5", and a wall clock set back cannot make an earlier id return while the link
// lives.
QString HubLink::nextRequestId() {
  return QString::number(Clock::current().wallMillis()) + QLatin1Char('_') + QString::number(book_.requestSerial++);
}

HubLink::~HubLink() { dispose(); }

void HubLink::start() {
  // Read before listening, so the first notification has a real previous state to be compared
  // with.
  lastAuth_ = deps_.auth().state();
  authSub_ = deps_.listenAuth([this](const AuthState& next) {
    const AuthState previous = lastAuth_;
    // Stored before the handler runs: a further sign-in change raised from inside it then compares
    // against this state and not the one before.
    lastAuth_ = next;
    onAuthChanged(previous, next);
  });
  networkSub_ = deps_.networkMonitor()->changes().listen([this](const NetworkChange&) {
    networkDebounceTimer_.start(kHubNetworkDebounce, [this] { onNetworkSettled(); });
  });
  registration_.start();
  // The link may be destroyed or disposed before the microtask runs, so the token is tested before
  // any member is read.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive && !disposed_) connect();
  });
}

// Runs from the destructor body while all members still exist, and does nothing the second time.
void HubLink::dispose() {
  if (disposed_) return;
  // Set before anything is drained or cancelled: connect(), scheduleReconnect() and
  // onAuthChanged() test it, so a callback set off by the steps below cannot start the link again.
  disposed_ = true;
  reconnectTimer_.stop();
  networkDebounceTimer_.stop();
  heartbeat_.cancelFaultInjectionTick();
  paneStatesTimer_.stop();
  seams_.cancelCommandsFallback();
  requests_->drainAll();
  terminalStream_->drainPending();
  heartbeat_.stop();
  registration_.cancel();
  networkSub_.cancel();
  authSub_.cancel();
  closeChannelSilently();
  // The send path holds a plain pointer to the channel, so it has to let go before the channel is
  // destroyed.
  sendPath_.setSink(nullptr);
  channel_.reset();
}

// --- phases and health -------------------------------------------------------

const HubState& HubLink::currentHubState() const { return deps_.state(); }

void HubLink::replaceHubState(HubState next) { deps_.publish(std::move(next)); }

void HubLink::recordIncoming(const std::optional<QString>& type, qint64 bytes) {
  sendPath_.recordIncoming(type, bytes);
}

// Goes by the published phase, not the socket. Dialing does not count as open.
bool HubLink::linkOpen() const {
  const HubPhase phase = deps_.state().phase;
  return phase == HubPhase::transportOpen || phase == HubPhase::protocolHealthy;
}

// A missing monitor, a missing reading and an exception all come out as no signature, which
// onNetworkSettled() treats as a possible change.
std::optional<QString> HubLink::currentNetworkSignature() const {
  try {
    NetworkMonitor* monitor = deps_.networkMonitor();
    return monitor ? monitor->signature() : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

// Falls back to 0 when there is no epoch to read, so 0 does not prove that the monitor reported
// anything.
int HubLink::currentNetworkEpoch() const {
  try {
    NetworkMonitor* monitor = deps_.networkMonitor();
    return monitor ? monitor->epoch().value_or(0) : 0;
  } catch (...) {
    return 0;
  }
}

void HubLink::enterHubPhase(HubPhase phase, const QString& reason, const HubPhaseExtras& extras) {
  const HubState& current = deps_.state();
  // Copied before publishing, since the reference above belongs to the holder's state and the
  // telemetry below needs the old phase.
  const HubPhase from = current.phase;
  // Re-entering the same phase is skipped only when it carries nothing new. A second failed dial
  // in a row still publishes, because it brings clearProof and a new error.
  if (phase == from && !extras.clearProof && !extras.error && !extras.proofKind) return;
  const bool healthy = phase == HubPhase::protocolHealthy;
  // Proof belongs to the healthy phase alone. Entering any other phase drops it in the book, and
  // the changes below clear it in the published state as well.
  if (extras.clearProof || !healthy) book_.lastProtocolProofAt.reset();

  HubState::Changes changes;
  changes.phase = phase;
  changes.channelGeneration = book_.channelGen;
  if (healthy && !extras.clearProof) changes.protocolProofAt = now();
  changes.protocolProofKind = extras.proofKind;
  changes.clearProtocolProof = extras.clearProof || !healthy;
  changes.error = extras.error;
  deps_.publish(current.copyWith(changes));

  Json ctx = Json::object();
  ctx["gen"] = book_.channelGen;
  ctx["epoch"] = currentNetworkEpoch();
  ctx["from"] = json::toStd(hubPhaseName(from));
  ctx["to"] = json::toStd(hubPhaseName(phase));
  if (extras.proofKind) ctx["proof"] = json::toStd(*extras.proofKind);
  ctx["reason"] = json::toStd(reason);
  telemetry(TelemetryLevel::info, "hub.health", "phase", ctx);
}

// Called with the generation on which the proof arrived, so a late frame of an older channel
// cannot vouch for the current one. Each accepted call renews the proof time; the phase is
// published only on the step into healthy.
void HubLink::markProtocolHealthy(const QString& kind, int generation) {
  if (generation != book_.channelGen) return;
  book_.lastProtocolProofAt = now();
  if (deps_.state().phase == HubPhase::protocolHealthy) return;
  enterHubPhase(HubPhase::protocolHealthy, QStringLiteral("inbound:") + kind, {.proofKind = kind});
  // The backoff restarts on protocol proof, not on an open socket. A hub that accepts connections
  // and drops them before proving itself thus keeps meeting growing delays. The flag limits this
  // to once per attempt.
  if (book_.backoffResetThisConnect) return;
  book_.backoffResetThisConnect = true;
  book_.reconnectAttempt = 0;
  Json ctx = Json::object();
  ctx["gen"] = generation;
  ctx["proof"] = json::toStd(kind);
  telemetry(TelemetryLevel::info, "hub.health", "backoff_reset", ctx);
}

bool HubLink::isProtocolHealthFresh() const {
  return isHubProtocolHealthFresh(deps_.state().phase, book_.lastProtocolProofAt, now());
}

HubHealthSnapshot HubLink::protocolHealthSnapshot() const {
  return HubHealthSnapshot{.hubHealthFresh = isProtocolHealthFresh(),
                           .lastProofAt = book_.lastProtocolProofAt,
                           .proofKind = deps_.state().protocolProofKind};
}

// The address of the latest attempt wins over the configured one, which may have changed since. An
// empty address counts as none.
std::optional<QString> HubLink::currentHubUrl() const {
  if (book_.hubUrl && !book_.hubUrl->isEmpty()) return book_.hubUrl;
  const QString configured = deps_.hubUrl();
  if (configured.isEmpty()) return std::nullopt;
  return configured;
}

// --- connecting --------------------------------------------------------------

void HubLink::reconnect() {
  book_.reconnectAttempt = 0;
  if (book_.connectInFlight && !disposed_) {
    // Asked for explicitly: a dial that hangs must not keep the user waiting out its time-out.
    hubLog(QStringLiteral("Hub connect in-flight — replacing it"));
    // The abandoned coroutine compares its serial after each wait and stops on a mismatch. It also
    // leaves the in-flight flag alone, so the flag is cleared here; otherwise connect() would skip
    // the new attempt.
    ++book_.connectSerial;
    book_.connectInFlight = false;
  }
  connect();
}

void HubLink::connect() {
  // A direct call takes the place of a scheduled one. If an attempt is in flight the stopped timer
  // is not missed, because that attempt schedules its own retry when it fails.
  reconnectTimer_.stop();
  if (disposed_) return;
  if (book_.connectInFlight) {
    hubLog(QStringLiteral("Hub connect already in-flight — skipping"));
    return;
  }
  // Detaching the old socket first keeps its closing from being reported as a loss, which would
  // schedule a second reconnect beside this attempt.
  closeChannelSilently();
  spawn(discoverAndConnect(), "hub connect");
}

void HubLink::closeChannelSilently() {
  if (channel_) channel_->closeSilently();
}

QCoro::Task<void> HubLink::discoverAndConnect() {
  const AliveToken alive = alive_.token();
  const int serial = ++book_.connectSerial;
  book_.connectInFlight = true;
  // Read before discovery and dialing, so a network change during either still differs from this
  // reading once it settles.
  book_.networkSignatureAtConnect = currentNetworkSignature();
  (void)co_await discoverHub();
  // The alive token has to be tested first: after a wait the link may be gone, and the other two
  // tests read its members. A replaced attempt leaves without touching the in-flight flag, which
  // now belongs to its successor.
  if (!alive || disposed_ || serial != book_.connectSerial) co_return;

  const QString address = deps_.hubUrl();
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"ws" && scheme != u"wss")) {
    failConnect(QStringLiteral("invalid hub address: ") + address);
    co_return;
  }
  // Taken after discovery, so the elapsed time reported below covers the dial alone.
  const Millis startedAt = now();
  network().connectionEvent(QStringLiteral("connect_start"), address, kTransport);

  const int generation = ++book_.channelGen;
  book_.backoffResetThisConnect = false;
  book_.hubUrl = address;
  enterHubPhase(HubPhase::dialing, QStringLiteral("connect"));

  // No headers: credentials travel inside the registration.
  WebSocketConnector connector;
  connector.setMaxIncomingMessageBytes(kHubMaxMessageBytes);
  auto opened = co_await connector.connect(url, {}, kHubDialTimeout);
  if (!alive || disposed_) co_return;
  // Replaced meanwhile; the attempt that replaced it owns the in-flight flag.
  if (serial != book_.connectSerial) co_return;
  // The serial still matches, so the flag is this attempt's to clear. Left set, it would make
  // later connect() calls skip.
  if (generation != book_.channelGen) {
    book_.connectInFlight = false;
    co_return;
  }
  if (!opened.ok()) {
    failConnect(opened.error().message.isEmpty() ? QStringLiteral("connect failed") : opened.error().message);
    co_return;
  }

  // The channel becomes the sink before the open phase is published, so whoever reacts to that
  // phase by sending already has a socket to send on.
  attachChannel(std::move(opened).value(), generation);
  enterHubPhase(HubPhase::transportOpen, QStringLiteral("ready"));
  const Millis elapsed = now() - startedAt;
  network().connectionEvent(QStringLiteral("opened"), address, kTransport, {.elapsed = elapsed});
  Json ctx = Json::object();
  ctx["url"] = json::toStd(address);
  telemetry(TelemetryLevel::info, "hub.ws", "opened", ctx);
  recordWsDiag(QStringLiteral("opened"), elapsed.count());

  heartbeat_.startFaultInjectionTick();
  // The first ping goes out before the registration.
  heartbeat_.start();

  // False means the registration did not go out. The terminal, pane-state and command work is then
  // left to afterLateRegistration(), since it has to follow a registration.
  const bool registered = registration_.sendClientRegister(QStringLiteral("connect"));
  if (registered) resumeOrSubscribeTerminalAfterConnect();
  paneStatesTimer_.stop();
  if (registered) {
    armPaneStatesFetch();
    seams_.scheduleCommandsFallback(true);
  }
  // Cleared last, so a connect() call raised by one of the steps above is skipped and does not
  // tear down the channel being set up.
  book_.connectInFlight = false;
}

void HubLink::failConnect(const QString& error) {
  hubLog(QStringLiteral("Hub connect failed: ") + error);
  Json ctx = Json::object();
  ctx["error"] = json::toStd(error);
  telemetry(TelemetryLevel::warn, "hub.ws", "connect_failed", ctx);
  // Uses the configured address because an invalid one fails before it reaches the book.
  network().connectionEvent(QStringLiteral("connect_failed"), deps_.hubUrl(), kTransport,
                            {.ok = false, .reason = error});
  enterHubPhase(HubPhase::disconnected, QStringLiteral("connect_failed"), {.clearProof = true, .error = error});
  // The loss time is not renewed by a failed dial, so the warm-resume window keeps running from
  // the real loss.
  scheduleReconnect(canWarmResume(), QStringLiteral("connect_failed"));
  book_.connectInFlight = false;
}

void HubLink::attachChannel(std::unique_ptr<QWebSocket> socket, int generation) {
  // The assignment below destroys the previous channel, to which the send path may still point.
  sendPath_.setSink(nullptr);
  channel_ = std::make_unique<HubChannel>(std::move(socket));
  HubChannel* channel = channel_.get();
  QWebSocket* raw = channel->socket();
  QObject* context = channel->context();
  // The handlers keep the generation by value and the channel as a plain pointer. The pointer
  // stays valid because the channel cuts these connections before it goes.
  QObject::connect(raw, &QWebSocket::textMessageReceived, context,
                   [this, generation](const QString& text) { dispatch_.onMessage(text, generation); });
  QObject::connect(raw, &QWebSocket::binaryMessageReceived, context,
                   [this, generation](const QByteArray& bytes) { dispatch_.onMessage(bytes, generation); });
  QObject::connect(raw, &QWebSocket::aboutToClose, context, [channel] { channel->handshake = true; });
  QObject::connect(raw, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                   [this, channel, raw, generation](QAbstractSocket::SocketError) {
                     // After a close handshake the end of the stream reports it.
                     if (channel->handshake || channel->finished) return;
                     channel->finished = true;
                     onChannelError(generation, raw->errorString());
                   });
  QObject::connect(raw, &QWebSocket::disconnected, context, [this, channel, raw, generation] {
    if (channel->finished) return;
    channel->finished = true;
    std::optional<int> code;
    QString reason;
    // Without a close handshake the socket's code would not come from the peer, so none is passed
    // on; the log then shows "null" and the default branch of handleCloseCode() applies.
    if (channel->handshake) {
      code = static_cast<int>(raw->closeCode());
      reason = raw->closeReason();
    }
    onChannelClosed(generation, code, reason);
  });
  sendPath_.setSink(channel);
}

// Handles a loss in a fixed order: stamp the loss, stop the heartbeat, drain open requests,
// publish the phase, then schedule. Scheduling comes last because it reads the fresh loss time for
// its telemetry.
void HubLink::onChannelError(int generation, const QString& error) {
  if (generation != book_.channelGen) return;
  hubLog(QStringLiteral("Hub WS error: ") + error);
  Json ctx = Json::object();
  ctx["error"] = json::toStd(error);
  telemetry(TelemetryLevel::warn, "hub.ws", "error", ctx);
  network().connectionEvent(QStringLiteral("error"), book_.hubUrl, kTransport, {.ok = false, .reason = error});
  markTransportLoss(QStringLiteral("error"));
  heartbeat_.stop();
  seams_.drainPendingRequests();
  enterHubPhase(HubPhase::disconnected, QStringLiteral("error"), {.clearProof = true, .error = error});
  scheduleReconnect(true, QStringLiteral("error"));
}

// Follows the same order as onChannelError(), but leaves the next step to the close code, because
// some codes need sign-in work first.
void HubLink::onChannelClosed(int generation, std::optional<int> code, const QString& reason) {
  if (generation != book_.channelGen) return;
  hubLog(QStringLiteral("Hub WS closed (code=%1 reason=%2)")
             .arg(code ? QString::number(*code) : QStringLiteral("null"), reason));
  Json ctx = Json::object();
  if (code) ctx["code"] = *code;
  if (!reason.isEmpty()) ctx["reason"] = json::toStd(reason);
  telemetry(TelemetryLevel::info, "hub.ws", "closed", ctx);
  Json eventCtx = Json::object();
  if (code) eventCtx["code"] = *code;
  network().connectionEvent(QStringLiteral("closed"), book_.hubUrl, kTransport,
                            {.ctx = eventCtx, .ok = false, .reason = reason});
  markTransportLoss(QStringLiteral("closed"));
  heartbeat_.stop();
  seams_.drainPendingRequests();
  enterHubPhase(HubPhase::disconnected, QStringLiteral("closed"), {.clearProof = true});
  handleCloseCode(code, reason);
}

void HubLink::handleCloseCode(std::optional<int> code, const QString& closeReason) {
  // An empty reason is replaced by the code, so 4401 without text becomes "code_4401". With
  // neither code nor text it stays empty.
  const QString reason =
      closeReason.isEmpty() && code ? QStringLiteral("code_") + QString::number(*code) : closeReason;
  AuthNotifier& auth = deps_.auth();
  switch (code.value_or(0)) {
    case kHubCloseSessionRevoked:
      // The revocation runs on its own; the reconnect does not wait for it.
      spawn(ignoringFailure(auth.handleServerRevocation(reason)), "hub session revoked");
      scheduleReconnect(true, QStringLiteral("closed"));
      return;
    case kHubCloseAccessTokenRejected: {
      // The reconnect waits for the token handling, whatever its outcome.
      auto handled = [](HubLink* self, AliveToken alive, QCoro::Task<void> task) -> QCoro::Task<void> {
        // The lambda captures nothing and takes all it needs as parameters, which are copied into
        // the coroutine frame; captures would die with the lambda object when this function
        // returns. A failure is swallowed so that the reconnect still follows.
        try {
          co_await std::move(task);
        } catch (...) {
        }
        if (!alive || self->disposed_) co_return;
        // With the count back at 0, the warm reconnect below is attempt 1 and starts without
        // delay.
        self->book_.reconnectAttempt = 0;
        self->scheduleReconnect(true, QStringLiteral("access_token_rejected"));
      };
      spawn(handled(this, alive_.token(), auth.handleAccessTokenRejected(reason)), "hub token rejected");
      return;
    }
    case kHubCloseAccountRequired:
      // A token that is present now may have arrived after the registration the hub turned down,
      // so the link registers again at once.
      if (auth.state().hasAccessToken()) {
        hubLog(QStringLiteral("Ignoring stale account_required close; account token is available"));
        book_.reconnectAttempt = 0;
        scheduleReconnect(true, QStringLiteral("account_required_with_token"));
        return;
      }
      // No reconnect is scheduled here, as it would be refused again without an account. A later
      // sign-in change starts one through onAuthChanged().
      spawn(ignoringFailure(auth.handleAccountRequired(reason)), "hub account required");
      deps_.publish(deps_.state().copyWith(
          {.error = closeReason.isEmpty() ? QStringLiteral("account_required") : closeReason}));
      return;
    default:
      scheduleReconnect(true, QStringLiteral("closed"));
      return;
  }
}

void HubLink::scheduleReconnect(bool warm, const QString& reason) {
  reconnectTimer_.stop();
  if (disposed_) return;
  const int attempt = ++book_.reconnectAttempt;
  // Only a first warm attempt is immediate. A cold series waits 2 s, 4 s, 6 s and so on: attempt
  // 15 reaches 30 s, and attempt 16 would be 32 s but is capped at 30 s. If an immediate warm
  // attempt fails, the next is attempt 2 and waits 4 s.
  const Millis delay = warm && attempt == 1 ? Millis(0) : std::min(kHubReconnectStep * attempt, kHubReconnectMax);
  hubLog(QStringLiteral("Hub reconnecting in %1s (attempt %2)").arg(delay.count() / 1000).arg(attempt));
  Json ctx = Json::object();
  ctx["delay_s"] = delay.count() / 1000;
  ctx["delay_ms"] = delay.count();
  ctx["attempt"] = attempt;
  if (!reason.isEmpty()) ctx["reason"] = json::toStd(reason);
  // The caller's warm flag concerns the delay; the reported value also requires a followed pane
  // and an open window.
  ctx["warm_resume"] = warm && canWarmResume();
  telemetry(TelemetryLevel::info, "hub.ws", "reconnect_scheduled", ctx);
  reconnectTimer_.start(delay, [this] { connect(); });
}

// Needs a recorded loss, a followed pane and an age of at most 30 s, the limit included. Callers
// rely on a true result before they read the loss time.
bool HubLink::canWarmResume() const {
  return book_.terminalLossAt && book_.paneSubscribed() && now() - *book_.terminalLossAt <= kHubWarmResumeWindow;
}

// With no followed pane there is nothing to resume, so no window opens. A later loss overwrites
// the time and starts the window afresh.
void HubLink::markTransportLoss(const QString& reason) {
  if (!book_.paneSubscribed()) return;
  book_.terminalLossAt = now();
  book_.terminalLossReason = reason;
  Json ctx = Json::object();
  ctx["reason"] = json::toStd(reason);
  ctx["grace_ms"] = kHubWarmResumeWindow.count();
  ctx["node_ip"] = json::toStd(*book_.terminalNodeIp);
  ctx["pane_id"] = json::toStd(*book_.terminalPaneId);
  telemetry(TelemetryLevel::info, "hub.resume", "warm_window_open", ctx);
  recordWsDiag(QStringLiteral("loss:") + reason, 0);
}

// Inside the window the stream cursor is sent so that the hub can continue after the last applied
// frame; otherwise the pane is subscribed anew. A loss at 100 s and a registration at 112 s give
// an age of 12,000 ms and a resume, while one at 131 s is past 30,000 ms and subscribes. The loss
// is not cleared here but on a positive acknowledgement.
void HubLink::resumeOrSubscribeTerminalAfterConnect() {
  if (!book_.paneSubscribed()) return;
  const QString nodeIp = *book_.terminalNodeIp;
  const QString paneId = *book_.terminalPaneId;
  if (canWarmResume()) {
    Json ctx = Json::object();
    ctx["reason"] = json::toStd(book_.terminalLossReason.value_or(QString()));
    ctx["age_ms"] = (now() - *book_.terminalLossAt).count();
    ctx["node_ip"] = json::toStd(nodeIp);
    ctx["pane_id"] = json::toStd(paneId);
    telemetry(TelemetryLevel::info, "hub.resume", "attempt", ctx);
    sendPath_.send(resumeTerminalMessage(nodeIp, paneId, book_.terminalStreamEpoch, book_.terminalLastSeq));
    hubLog(QStringLiteral("Terminal warm-resume after WS reconnect: %1:%2").arg(nodeIp, paneId));
    return;
  }
  sendPath_.send(subscribeTerminalMessage(nodeIp, paneId));
  hubLog(QStringLiteral("Terminal re-subscribe after WS reconnect: %1:%2").arg(nodeIp, paneId));
}

void HubLink::afterLateRegistration() {
  resumeOrSubscribeTerminalAfterConnect();
  armPaneStatesFetch();
  seams_.scheduleCommandsFallback(true);
}

void HubLink::armPaneStatesFetch() {
  // Delayed by 8 s, during which the dispatcher can call the fetch off through
  // cancelPaneStatesFetch().
  paneStatesTimer_.start(kHubPaneStatesDelay, [this] { seams_.fetchPaneStates(); });
}

void HubLink::handleTerminalResumeAck(const Json& frame) {
  // An acknowledgement without a readable "ok" counts as a miss. A miss keeps the loss time, so
  // the window simply runs out; "hit" is only reported.
  const bool ok = json::readBool(frame, "ok").value_or(false);
  Json ctx = Json::object();
  ctx["node_ip"] = json::toStd(json::readQString(frame, "node_ip").value_or(QString()));
  ctx["pane_id"] = json::toStd(json::readQString(frame, "pane_id").value_or(QString()));
  ctx["hit"] = json::readBool(frame, "hit").value_or(false);
  telemetry(TelemetryLevel::info, "hub.resume", ok ? "ok" : "miss", ctx);
  if (!ok) return;
  book_.terminalLossAt.reset();
  book_.terminalLossReason.reset();
}

// --- sign-in and network -----------------------------------------------------

void HubLink::onAuthChanged(const AuthState& previous, const AuthState& next) {
  if (disposed_) return;
  // A start that finds no stored session (restoring to unauthenticated) ends no
  // session: purging there would wipe the saved machines at every signed-out start.
  const bool startWithoutSession =
      previous.status == AuthStatus::restoring && next.status == AuthStatus::unauthenticated;
  if (accountSessionChanged(previous, next) && !startWithoutSession) {
    // The old account's followed pane and its stream position must not carry over
    // to the next registration.
    if (book_.terminalConnectionId || book_.terminalPaneId) terminalStream_->unsubscribe();
    // Comes after the unsubscribe, which still needs the book's record of the followed pane.
    seams_.purgeAccountData();
    deps_.publish(deps_.state().afterAccountReset());
  }
  // Other changes to the sign-in state do not alter what the hub was told, so they cause no new
  // registration.
  if (previous.accessToken == next.accessToken && previous.status == next.status) return;
  if (linkOpen()) {
    // A registration the retry was waiting to send: it goes out here instead, and
    // takes the retry's late-registration work, the pane-state fetch included.
    const bool late = registration_.retryScheduled();
    // An open socket is kept and registered again with the new sign-in state; no reconnect is
    // needed.
    if (registration_.sendClientRegister(QStringLiteral("auth_changed"))) {
      if (late) {
        afterLateRegistration();
      } else {
        resumeOrSubscribeTerminalAfterConnect();
        seams_.scheduleCommandsFallback(true);
      }
    }
    return;
  }
  // Signed out also connects, without a token. While a session is still being restored without
  // one, the link waits for the outcome.
  if (next.hasAccessToken() || next.status == AuthStatus::unauthenticated) {
    book_.reconnectAttempt = 0;
    scheduleReconnect(true, QStringLiteral("auth_token_ready"));
  }
}

void HubLink::onNetworkSettled() {
  // A monitor notifies on every reading, an unchanged one too (a resume resamples it):
  // only a reading that differs from the one the link was opened on moves the link.
  const std::optional<QString> signature = currentNetworkSignature();
  // Without a signature nothing can be compared, so the code goes on as if the network had
  // changed.
  if (signature) {
    const std::optional<QString> openedOn = book_.networkSignatureAtConnect;
    // The first reading after a connect that had none is adopted as the baseline instead of being
    // taken for a change.
    if (!openedOn) book_.networkSignatureAtConnect = signature;
    if (!openedOn || *openedOn == *signature) {
      diag(QStringLiteral("network_unchanged"), Json{{"signature", json::toStd(*signature)},
                                                      {"epoch", currentNetworkEpoch()}});
      return;
    }
  }
  hubLog(QStringLiteral("Network changed — forcing hub reconnect"));
  const int epoch = currentNetworkEpoch();
  // A change already acted on is not repeated while its reconnect is still under way: after epoch
  // 3 was handled, another notification with epoch 3 stops here unless the link has become healthy
  // since.
  if (book_.lastNetworkEpoch == epoch && deps_.state().phase != HubPhase::protocolHealthy) return;
  book_.lastNetworkEpoch = epoch;
  reconnectTimer_.stop();
  connect();
}

// --- diagnostics -------------------------------------------------------------

void HubLink::recordWsDiag(const QString& label, qint64 value) {
  // Diagnostics must not disturb the link. This runs in the middle of an attempt, where an
  // escaping exception would skip the registration and leave the in-flight flag set.
  try {
    seams_.recordNetworkEvent(QStringLiteral("ws.") + label, value);
  } catch (...) {
  }
}

void HubLink::diag(const QString& event, const Json& ctx) {
  const QString line = QStringLiteral("[WD_DIAG] hub.") + event + QLatin1Char(' ') + QString::fromStdString(json::dump(ctx));
  consoleLog(kLinkLog, line);
}

}  // namespace wendrake
