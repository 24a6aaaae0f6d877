/*
 * Opens a WebRTC data channel to a daemon, using HTTP requests to the hub for signalling, and
 * carries frames over it. connect runs the set-up in a fixed order: ICE servers, peer and channel,
 * offer, gathering, answer, channel open. An exception in any of these steps ends in one "failed"
 * report, the closing of whatever was made, and an error result. On success the transport takes
 * over the peer and channel, passes received binary messages to bytes_, and sends frames one after
 * another through WebRtcFrameSendQueue. ICE server lists are cached per endpoint for the whole
 * process.
 */
#include "app/services/daemon/webrtc_daemon_transport.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <QUrl>

#include "app/services/daemon/webrtc_engine.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/await_within.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/net/http_client.h"

namespace wendrake {

namespace {

// A failure of the set-up, raised inside it and reported once as "failed".
class WebRtcSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list counts as stale from expiresAt itself onwards. Stale entries are not erased; the next
// successful load for that endpoint overwrites them.
struct CachedWebRtcIceServers {
  Millis expiresAt{0};  // monotonic
  std::vector<Json> servers;
  bool isFresh(Millis now) const { return now < expiresAt; }
};

// There is no lock on the map, so its users must share one thread.
std::map<QString, CachedWebRtcIceServers>& webRtcIceCache() {
  static std::map<QString, CachedWebRtcIceServers> cache;
  return cache;
}

Millis webRtcNow() { return Clock::current().monotonic(); }

// Cuts at whichever mark comes first, so "a/b#x?y" becomes "a/b". The result is the posting
// target, the cache key and the endpoint shown in diagnostics.
QString webRtcEndpointWithoutQuery(const QString& endpoint) {
  qsizetype cut = endpoint.size();
  for (const QChar mark : {QChar(u'?'), QChar(u'#')}) {
    const qsizetype at = endpoint.indexOf(mark);
    if (at >= 0) cut = std::min(cut, at);
  }
  return endpoint.left(cut);
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined.
QString webRtcErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Returns the reply object of a 2xx answer, or an empty object when the body is empty; a refusal,
// a transport error, a malformed reply or another status throws WebRtcSetupError. Parameters are
// taken by value because the coroutine reads them after it has suspended.
QCoro::Task<Json> webRtcPostJson(QString endpoint, QString accountToken, Json body, Millis timeout,
                                 std::optional<QString> workspaceId) {
  // The account bearer goes only where a token may travel: TLS, or a loopback hub.
  const QUrl url(endpoint);
  if (!mayCarryToken(url)) {
    throw WebRtcSetupError("P2P signaling refused: " + url.scheme().toStdString() +
                           " may not carry the account token to " + url.host().toStdString());
  }
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", "application/json"});
  request.bearerToken = accountToken;
  // A blank workspace id counts as none, and the header is left out.
  if (workspaceId && !workspaceId->trimmed().isEmpty()) {
    request.headers.push_back({"x-wendrake-workspace-id", workspaceId->trimmed().toUtf8()});
  }
  request.body = QByteArray::fromStdString(body.dump());
  request.responseTimeout = timeout;
  request.connectTimeout = timeout;
  request.usageTag = QStringLiteral("webrtc_signaling");
  HttpClient http;
  auto exchange = http.send(std::move(request));
  Result<HttpResponse, HttpError> result = co_await std::move(exchange);
  int status = 0;
  QByteArray raw;
  if (result) {
    status = result.value().status;
    raw = result.value().body;
  } else if (result.error().kind == HttpError::Kind::status) {
    status = result.error().status;
    raw = result.error().body;
  } else {
    throw WebRtcSetupError(result.error().describe().toStdString());
  }
  Json map = Json::object();
  if (!raw.isEmpty()) {
    std::optional<Json> parsed = json::parse(raw);
    if (!parsed || !parsed->is_object()) throw WebRtcSetupError("P2P signaling reply is not a JSON object");
    map = std::move(*parsed);
  }
  if (status >= 200 && status <= 299) co_return map;
  QString detail;
  if (const Json* error = json::member(map, "error"); error && error->is_string()) {
    detail = QString::fromStdString(error->get<std::string>());
  } else {
    // The body has parsed as an object or is empty by now, so the fallback text is that raw JSON
    // or nothing.
    detail = QString::fromUtf8(raw);
  }
  throw WebRtcSetupError(("P2P signaling failed: " + QString::number(status) + u' ' + detail).toStdString());
}

// Reports set-up events; copies share the phase, so the gathering watcher left on the
// peer keeps reporting with the last phase after the set-up has ended.
struct WebRtcSetupEmitter {
  QString endpoint;
  WebRtcDiagnosticSink diagnostics;
  Millis startedAt{0};
  std::shared_ptr<QString> phase = std::make_shared<QString>(QStringLiteral("prepare"));

  void operator()(const QString& event, const Json& own = Json::object()) const {
    if (!diagnostics) return;
    Json fields{{"phase", phase->toStdString()},
                {"elapsed_ms", (webRtcNow() - startedAt).count()},
                {"endpoint", endpoint.toStdString()}};
    // Merged last, so an event's own field replaces a common one of the same name.
    for (auto it = own.begin(); it != own.end(); ++it) fields[it.key()] = it.value();
    diagnostics(event, fields);
  }
};

// The set-up's running record: what it has made so far.
struct WebRtcSetup {
  WebRtcSetupEmitter report;
  QString endpoint;
  // The peer and channel stay null until their step has succeeded; connect relies on this to know
  // what to close after a failure.
  std::shared_ptr<WebRtcPeerConnection> peer;
  std::shared_ptr<WebRtcDataChannel> channel;

  void setPhase(const char* phase) const { *report.phase = QString::fromLatin1(phase); }
};

QCoro::Task<std::vector<Json>> webRtcLoadIceServers(std::shared_ptr<WebRtcSetup> setup, QString accountToken,
                                                    Millis timeout, std::optional<QString> workspaceId) {
  auto& cache = webRtcIceCache();
  const Millis now = webRtcNow();
  if (auto found = cache.find(setup->endpoint); found != cache.end() && found->second.isFresh(now)) {
    // The remaining life is only reported: with expiry at 600000 and now at 450000, it is 150000
    // ms.
    const qint64 ttl = std::clamp<qint64>((found->second.expiresAt - now).count(), 0,
                                          WebRtcDaemonTransport::kIceServerLifetime.count());
    // The caller moves elements out of the list it gets, so it needs its own copy to leave the
    // cached one intact.
    std::vector<Json> copy = found->second.servers;
    setup->report(QStringLiteral("prepare_ok"),
                Json{{"ice_servers", copy.size()}, {"from_cache", true}, {"cache_ttl_ms", ttl}});
    co_return copy;
  }
  // One endpoint serves both rounds: this body asks for ICE servers, and the later one with an
  // offer asks for the answer.
  Json body{{"prepare", true}};
  auto post = webRtcPostJson(setup->endpoint, std::move(accountToken), std::move(body), timeout,
                             std::move(workspaceId));
  const Json reply = co_await std::move(post);
  std::vector<Json> servers;
  if (const Json* list = json::member(reply, "ice_servers"); list && list->is_array()) {
    // Elements that are not objects are skipped. A reply without a list yields an empty one, which
    // is cached like any other.
    for (const Json& element : *list) {
      if (element.is_object()) servers.push_back(element);
    }
  }
  // The lifetime starts when the reply is in, so the wait for it costs nothing. A failed post
  // throws before this point and leaves the cache as it was.
  cache[setup->endpoint] = CachedWebRtcIceServers{webRtcNow() + WebRtcDaemonTransport::kIceServerLifetime, servers};
  setup->report(QStringLiteral("prepare_ok"),
              Json{{"ice_servers", servers.size()},
                   {"from_cache", false},
                   {"cache_ttl_ms", WebRtcDaemonTransport::kIceServerLifetime.count()}});
  co_return servers;
}

// A missing member and one that is not a string both give nullopt, while an empty string comes
// back as a value.
std::optional<QString> webRtcTextMember(const Json& map, const char* key) {
  const Json* value = json::member(map, key);
  if (!value || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get<std::string>());
}

}  // namespace

// ---- Chunking and the send queue ----

std::vector<QByteArrayView> chunkWebRtcDataChannelFrame(const QByteArray& frame) {
  // An empty frame also yields one piece. The pieces are views into the frame, so it must outlive
  // them unchanged.
  if (frame.size() <= kWebRtcDataChannelMessageBytes) return {QByteArrayView(frame)};
  std::vector<QByteArrayView> pieces;
  // Rounds up: if the limit were 10, 25 bytes would give (25 + 9) / 10 = 3 pieces, of 10, 10 and 5
  // bytes.
  pieces.reserve(static_cast<std::size_t>((frame.size() + kWebRtcDataChannelMessageBytes - 1) /
                                          kWebRtcDataChannelMessageBytes));
  for (qsizetype at = 0; at < frame.size(); at += kWebRtcDataChannelMessageBytes) {
    pieces.push_back(QByteArrayView(frame).sliced(at, std::min(kWebRtcDataChannelMessageBytes, frame.size() - at)));
  }
  return pieces;
}

// The tail starts out completed, so the first task has nothing to wait for.
WebRtcFrameSendQueue::WebRtcFrameSendQueue() {
  Completer<void> done;
  done.complete();
  tail_ = done.future();
}

// Chains tasks by two futures: outcome carries the task's result or exception to the caller, while
// settled only says that the task has ended. The next task waits for settled, so one failed frame
// does not stop those behind it.
Future<void> WebRtcFrameSendQueue::add(Task task) {
  Completer<void> outcome;
  Completer<void> settled;
  // All state comes in as parameters, which live in the coroutine frame. Captures would belong to
  // this lambda object, which is gone once add returns.
  auto step = [](Future<void> previous, Task run, Completer<void> out, Completer<void> after) -> QCoro::Task<void> {
    try {
      co_await previous;
    } catch (...) {
    }
    try {
      auto t = run();
      co_await std::move(t);
      out.complete();
    } catch (...) {
      out.completeError(std::current_exception());
    }
    // Reached after success and failure alike; without it the tasks queued behind would wait
    // forever.
    after.complete();
  };
  spawn(step(tail_, std::move(task), outcome, settled), "webrtc send step");
  // The step already holds the old tail, so replacing it here makes the next add wait for this
  // task.
  tail_ = settled.future();
  return outcome.future();
}

// ---- The open transport ----

WebRtcDaemonTransport::WebRtcDaemonTransport(std::shared_ptr<WebRtcPeerConnection> peer,
                                             std::shared_ptr<WebRtcDataChannel> channel, QString target,
                                             WebRtcDiagnosticSink diagnostics, Millis startedAt)
    : peer_(std::move(peer)),
      channel_(std::move(channel)),
      target_(std::move(target)),
      diagnostics_(std::move(diagnostics)),
      startedAt_(startedAt) {
  // Both handlers capture a bare this, which is why the destructor clears them.
  channel_->onMessage = [this](bool binary, const QByteArray& data) {
    const qint64 index = messagesReceived_++;
    // Only the first five messages, index 0 to 4, are reported, which keeps diagnostics short on a
    // busy channel. Text messages take an index too, with 0 bytes, but are not passed on.
    if (index < 5) {
      _emit(QStringLiteral("data_channel_recv"),
            Json{{"frame_index", index}, {"bytes", binary ? data.size() : 0}, {"binary", binary}});
    }
    if (binary && !bytes_.isClosed()) bytes_.add(data);
    runPendingMicrotasks();  // one message, one turn, as on the WebSocket transport
  };
  channel_->onStateChange = [this](WebRtcDataChannelState state) {
    _emit(QStringLiteral("data_channel_state"), Json{{"state", webRtcDataChannelStateName(state).toStdString()}});
    // Ends the byte stream when the channel closes from the other side; the isClosed check keeps
    // this and close() from ending it twice.
    if (state == WebRtcDataChannelState::closed && !bytes_.isClosed()) bytes_.close();
  };
}

// Only detaches the handlers, as the channel object may have other owners. Closing the connection
// is left to close or forceClose.
WebRtcDaemonTransport::~WebRtcDaemonTransport() {
  channel_->onMessage = nullptr;
  channel_->onStateChange = nullptr;
}

void WebRtcDaemonTransport::_emit(const QString& event, const Json& own) const {
  if (!diagnostics_) return;
  Json fields{{"phase", "data_channel_io"},
              {"elapsed_ms", (webRtcNow() - startedAt_).count()},
              {"endpoint", target_.toStdString()}};
  for (auto it = own.begin(); it != own.end(); ++it) fields[it.key()] = it.value();
  diagnostics_(event, fields);
}

// Runs as a queue task, so the pieces of one frame are all handed over before the next frame
// starts and cannot mix with it.
QCoro::Task<void> WebRtcDaemonTransport::_sendFrame(QByteArray frame) {
  const std::vector<QByteArrayView> pieces = chunkWebRtcDataChannelFrame(frame);
  const qint64 index = framesSent_++;
  const bool logged = index < 5;
  const qint64 size = frame.size();
  const auto chunks = static_cast<qint64>(pieces.size());
  if (logged) {
    _emit(QStringLiteral("data_channel_send_start"), Json{{"frame_index", index}, {"bytes", size}, {"chunks", chunks}});
  }
  try {
    for (const QByteArrayView piece : pieces) {
      // The engine takes its own bytes; the piece views the frame this frame keeps alive.
      QByteArray message = piece.toByteArray();
      auto handOff = channel_->send(std::move(message));
      // Waiting for each hand-over keeps the pieces in order and stops the frame at the first
      // failure.
      co_await std::move(handOff);
    }
    const qint64 buffered = channel_->bufferedAmount();
    if (logged) {
      _emit(QStringLiteral("data_channel_send_done"),
            Json{{"frame_index", index}, {"bytes", size}, {"chunks", chunks}, {"buffered_amount", buffered}});
    }
  } catch (...) {
    const QString error = webRtcErrorText(std::current_exception());
    _emit(QStringLiteral("data_channel_send_failed"),
          Json{{"frame_index", index}, {"bytes", size}, {"chunks", chunks}, {"error", error.toStdString()}});
    // The queue catches this and passes it to the waiting send, which turns it into an error
    // result.
    throw;
  }
}

QCoro::Task<Result<void, DaemonTransportError>> WebRtcDaemonTransport::send(QByteArray frame) {
  // The queued task holds only a bare this, so this reference keeps the transport alive while the
  // frame waits its turn and is sent.
  std::shared_ptr<DaemonDataTransport> keep = shared_from_this();
  WebRtcFrameSendQueue::Task task = [this, frame] { return _sendFrame(frame); };
  Future<void> done = queue_.add(std::move(task));
  try {
    co_await done;
  } catch (...) {
    co_return fail(DaemonTransportError{webRtcErrorText(std::current_exception())});
  }
  co_return Result<void, DaemonTransportError>{};
}

QCoro::Task<void> WebRtcDaemonTransport::close() {
  // Keeps the object alive across the waits below, even if the caller drops its last reference
  // meanwhile.
  std::shared_ptr<DaemonDataTransport> keep = shared_from_this();
  auto closeChannel = channel_->close();
  co_await std::move(closeChannel);
  auto closePeer = peer_->close();
  co_await std::move(closePeer);
  auto disposePeer = peer_->dispose();
  co_await std::move(disposePeer);
  // The channel's closed event may have ended the stream already.
  if (!bytes_.isClosed()) bytes_.close();
}

// Starts both closes without waiting for either and ignores their failures. Unlike close, it
// neither disposes the peer nor ends bytes_ itself.
void WebRtcDaemonTransport::forceClose() {
  spawn(ignoringFailure(channel_->close()), "webrtc force close channel");
  spawn(ignoringFailure(peer_->close()), "webrtc force close peer");
}

// ---- Signalling and set-up ----

QString WebRtcDaemonTransport::p2pEndpoint(const QString& hubUrl, const QString& daemonId) {
  QString base = hubUrl;
  // Turns the hub's socket address into its HTTP base: a trailing "/ws" goes, "wss" becomes
  // "https" and "ws" becomes "http". An address that already uses an HTTP scheme keeps it.
  if (base.endsWith(QLatin1String("/ws"))) base.chop(3);
  if (base.startsWith(QLatin1String("wss://"))) {
    base = QStringLiteral("https://") + base.mid(6);
  } else if (base.startsWith(QLatin1String("ws://"))) {
    base = QStringLiteral("http://") + base.mid(5);
  }
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
  return base + QStringLiteral("/v1/auth/daemons/") + QString::fromUtf8(QUrl::toPercentEncoding(daemonId)) +
         QStringLiteral("/p2p-session");
}

void WebRtcDaemonTransport::resetIceServerCacheForTesting() { webRtcIceCache().clear(); }

namespace {

// Builds the connection step by step, keeping the peer and channel in setup as they appear, so
// that connect can close them if a later step throws. Each phase is set before its step, so a
// failure is reported with the phase it happened in.
QCoro::Task<std::shared_ptr<WebRtcDaemonTransport>> runWebRtcSetup(std::shared_ptr<WebRtcSetup> setup,
                                                                   WebRtcDaemonTransport::ConnectArgs args) {
  setup->report(QStringLiteral("prepare_start"));
  auto load = webRtcLoadIceServers(setup, args.accountToken, args.timeout, args.workspaceId);
  std::vector<Json> servers = co_await std::move(load);

  setup->setPhase("peer_create");
  Json list = Json::array();
  for (Json& server : servers) list.push_back(std::move(server));
  Json configuration{{"iceServers", std::move(list)}};
  if (!args.engine) throw WebRtcSetupError("WebRTC is not available in this build");
  auto create = args.engine->createPeerConnection(std::move(configuration));
  setup->peer = co_await std::move(create);
  if (!setup->peer) throw WebRtcSetupError("WebRTC peer connection was not created");
  setup->report(QStringLiteral("peer_created"));

  setup->setPhase("data_channel_create");
  const WebRtcDataChannelInit init;
  // The channel has to exist before the offer is made, since an offer describes only what the peer
  // already has.
  setup->channel = setup->peer->createDataChannel(QStringLiteral("wendrake-daemon"), init);
  if (!setup->channel) throw WebRtcSetupError("WebRTC data channel was not created");
  setup->report(QStringLiteral("data_channel_created"));

  Completer<bool> opened;
  // The setup owns the channel, so a strong reference in the channel's handler would form a cycle
  // and keep both alive.
  std::weak_ptr<WebRtcSetup> weak = setup;
  setup->channel->onStateChange = [weak, opened](WebRtcDataChannelState state) mutable {
    auto s = weak.lock();
    if (!s) return;
    s->report(QStringLiteral("data_channel_state"), Json{{"state", webRtcDataChannelStateName(state).toStdString()}});
    if (state == WebRtcDataChannelState::open) opened.complete(true);
  };
  setup->setPhase("ice_gathering");
  Completer<bool> gathered;
  // The watcher stays on the peer after the hand-over, reporting with the last phase.
  setup->peer->onIceGatheringState = [report = setup->report, gathered](WebRtcIceGatheringState state) mutable {
    report(QStringLiteral("ice_gathering_state"), Json{{"state", webRtcIceGatheringStateName(state).toStdString()}});
    if (state == WebRtcIceGatheringState::complete) gathered.complete(true);
  };

  setup->setPhase("offer");
  auto makeOffer = setup->peer->createOffer();
  WebRtcSessionDescription offer = co_await std::move(makeOffer);
  auto setLocal = setup->peer->setLocalDescription(offer);
  co_await std::move(setLocal);
  setup->report(QStringLiteral("offer_set"));

  setup->setPhase("ice_gathering");
  Future<bool> gatheredFuture = gathered.future();
  // Running out of time is no failure here: the set-up goes on with the candidates found so far
  // and reports complete as false.
  const std::optional<bool> complete = co_await awaitWithin(gatheredFuture, WebRtcDaemonTransport::kIceGatheringWait);
  // Read after the wait because the peer's own description includes the gathered candidates, which
  // the first offer lacks; that offer serves only if the peer has none to give.
  const WebRtcSessionDescription local = setup->peer->localDescription().value_or(offer);
  setup->report(QStringLiteral("ice_gathering_done"),
              Json{{"complete", complete.has_value()}, {"local_sdp_bytes", local.sdp.toUtf8().size()}});

  setup->setPhase("answer");
  Json offerBody{{"offer", {{"type", local.type.toStdString()}, {"sdp", local.sdp.toStdString()}}}};
  auto post = webRtcPostJson(setup->endpoint, args.accountToken, std::move(offerBody), args.timeout, args.workspaceId);
  const Json reply = co_await std::move(post);
  const Json* answer = json::member(reply, "answer");
  const std::optional<QString> answerType = answer && answer->is_object() ? webRtcTextMember(*answer, "type") : std::nullopt;
  const std::optional<QString> answerSdp = answer && answer->is_object() ? webRtcTextMember(*answer, "sdp") : std::nullopt;
  // Both members must be present as strings, whatever the HTTP status said.
  if (!answerType || !answerSdp) throw WebRtcSetupError("P2P session response did not include an SDP answer");
  Json answerFields{{"answer_sdp_bytes", answerSdp->toUtf8().size()}};
  // These members are optional and only feed the diagnostics; one of the wrong type is left out.
  if (const Json* v = json::member(reply, "session_id"); v && v->is_string()) answerFields["session_id"] = *v;
  if (const Json* v = json::member(reply, "relayed"); v && v->is_boolean()) answerFields["relayed"] = *v;
  if (const Json* v = json::member(reply, "selected_candidate_type"); v && v->is_string()) {
    answerFields["selected_candidate_type"] = *v;
  }
  setup->report(QStringLiteral("answer_ok"), answerFields);

  setup->setPhase("remote_description");
  auto setRemote = setup->peer->setRemoteDescription(WebRtcSessionDescription{*answerType, *answerSdp});
  co_await std::move(setRemote);
  setup->report(QStringLiteral("remote_description_set"));

  setup->setPhase("data_channel_open");
  Future<bool> openedFuture = opened.future();
  // Covers a channel that is already open before the wait begins.
  if (setup->channel->state() == WebRtcDataChannelState::open) opened.complete(true);
  const std::optional<bool> open = co_await awaitWithin(openedFuture, args.timeout);
  // Unlike the gathering wait, this one must succeed, because a transport without an open channel
  // could not send.
  if (!open) {
    throw WebRtcSetupError("WebRTC data channel did not open within " + std::to_string(args.timeout.count()) + " ms");
  }
  setup->report(QStringLiteral("data_channel_open"));
  co_await delay(WebRtcDaemonTransport::kChannelSettle);
  setup->report(QStringLiteral("data_channel_ready"));
  // Removes the set-up's handler before the transport's constructor installs its own for the same
  // event.
  setup->channel->onStateChange = nullptr;
  // Passing on the start time lets elapsed_ms keep counting from the beginning of connect.
  co_return std::make_shared<WebRtcDaemonTransport>(setup->peer, setup->channel, setup->endpoint, args.diagnostics,
                                                    setup->report.startedAt);
}

}  // namespace

QCoro::Task<Result<std::shared_ptr<WebRtcDaemonTransport>, QString>> WebRtcDaemonTransport::connect(ConnectArgs args) {
  auto setup = std::make_shared<WebRtcSetup>();
  setup->endpoint = webRtcEndpointWithoutQuery(p2pEndpoint(args.hubUrl, args.daemonId));
  setup->report.endpoint = setup->endpoint;
  setup->report.diagnostics = args.diagnostics;
  setup->report.startedAt = webRtcNow();
  // The exception is kept for later because co_await is not allowed inside a catch block, and the
  // clean-up has to wait.
  std::exception_ptr failure;
  try {
    auto run = runWebRtcSetup(setup, std::move(args));
    std::shared_ptr<WebRtcDaemonTransport> transport = co_await std::move(run);
    co_return transport;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString error = webRtcErrorText(failure);
  // Reported before the clean-up, while the phase still names the step that failed.
  setup->report(QStringLiteral("failed"), Json{{"error", error.toStdString()}});
  if (setup->channel) {
    // Detached first, so that closing the channel sends no state report after "failed"; the
    // gathering watcher below is removed for the same reason.
    setup->channel->onStateChange = nullptr;
    auto closeChannel = ignoringFailure(setup->channel->close());
    co_await std::move(closeChannel);
  }
  if (setup->peer) {
    setup->peer->onIceGatheringState = nullptr;
    // Failures of the clean-up are ignored, so the caller gets the error that ended the set-up.
    auto closePeer = ignoringFailure(setup->peer->close());
    co_await std::move(closePeer);
    auto disposePeer = ignoringFailure(setup->peer->dispose());
    co_await std::move(disposePeer);
  }
  co_return fail(error);
}

}  // namespace wendrake
