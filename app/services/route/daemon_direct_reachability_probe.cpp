/*
 * Probes a direct daemon address over a WebSocket and sorts what happens into a reachability state
 * with a reason. A URL without an expected identity only has to accept the connection; with an
 * expected id or key, identityProbe sends a fresh nonce to "/probe", takes the first message and
 * checks its form, then the id, then the signature. probeWithin wraps probe and repeats it only
 * for unreachable, so the choice between unreachable and wrongIdentity also decides whether a
 * failure is tried again.
 */
#include "app/services/route/daemon_direct_reachability_probe.h"

#include <sodium.h>

#include <QUrlQuery>

#include "app/services/daemon/websocket_daemon_transport.h"
#include "mesh_route/direct_endpoint.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"
#include "runtime/net/host_resolver.h"

namespace wendrake {
namespace {

using State = DaemonDirectReachabilityState;

// Shared by a daemon that stays silent although its key is known and by a signature that does not
// verify; the two cases look the same in the result.
const QString kSignatureFailed = QStringLiteral("identity signature failed to verify");

// Leaves identityVerified false and verifiedAddress empty; only the branch of identityProbe that
// has verified a signature fills them in.
DaemonDirectReachabilityResult probeResultOf(State state, std::optional<QString> target,
                                             std::optional<QString> reason = std::nullopt) {
  return {.state = state, .target = std::move(target), .reason = std::move(reason)};
}

QString probeConnectErrorReason(const WebSocketConnectError& error) {
  if (error.kind == WebSocketConnectError::Kind::timeout) return QStringLiteral("Timed out");
  return error.message.isEmpty() ? QStringLiteral("connection failed") : error.message;
}

// Maps the URL-safe alphabet to the standard one and drops the padding, so one strict decoder
// handles all variants: "_-8=" becomes "/+8" and decodes to the two bytes FF EF. Any other foreign
// character gives none. The length is left to the caller, and an empty text decodes to no bytes.
std::optional<QByteArray> decodeEitherBase64(const QString& text) {
  QByteArray bytes = text.trimmed().toLatin1();
  bytes.replace('-', '+').replace('_', '/');
  while (bytes.endsWith('=')) bytes.chop(1);
  auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// The peer upgraded and then closed with a close frame of its own; a socket that broke
// or was dropped before the upgrade reports no code or 1006.
bool closedAfterUpgrade(const WebSocketConnectError& error) {
  // A close with 1000 therefore goes on to the silent-daemon case in identityProbe, while 1006 or
  // a missing code ends as unreachable.
  return error.kind == WebSocketConnectError::Kind::closed && error.closeCode >= 1000 && error.closeCode != 1006;
}

// The first non-empty message, a channel error, or the end (or the time-out) as none.
struct FirstProbeMessage {
  // At most one of the two fields is set. Both empty means silence, which identityProbe judges
  // differently from an error.
  std::optional<QByteArray> bytes;
  std::optional<QString> error;
};

// Four events compete for one completer: the time-out, a non-empty chunk, an error and the end of
// the stream. The callbacks hold copies of the completer, and the timer and subscription stay in
// the coroutine's frame while it waits, so the first event decides the outcome.
QCoro::Task<FirstProbeMessage> firstProbeMessage(DaemonDataTransport& transport, Millis timeout) {
  Completer<FirstProbeMessage> done;
  Timer timer;
  timer.start(timeout, [done]() mutable { done.complete(FirstProbeMessage{}); });
  Subscription sub = transport.bytes().listen(
      [done](const QByteArray& chunk) mutable {
        // An empty chunk is no answer, so the wait goes on until the time-out.
        if (!chunk.isEmpty()) done.complete(FirstProbeMessage{.bytes = chunk});
      },
      [done](const QString& error) mutable { done.complete(FirstProbeMessage{.error = error}); },
      [done]() mutable { done.complete(FirstProbeMessage{}); });
  FirstProbeMessage out = co_await done.future();
  co_return out;
}

QCoro::Task<DaemonDirectReachabilityResult> identityProbe(mesh_route::DirectEndpoint endpoint,
                                                          DaemonProbeIdentity identity, Millis timeout,
                                                          std::shared_ptr<const HostResolver> resolver) {
  // Taken before the host is replaced by an address, so results show the endpoint as configured
  // and not the resolved address.
  const QString target = endpoint.target();
  const QString nonce = newDaemonProbeNonce();
  QUrl uri = endpoint.uri;
  // A plain ws:// socket has no identity of its own: the name is resolved once, the
  // proof is asked of that address, and the result names it, so the socket that later
  // carries the token goes to the very address that proved itself.
  std::optional<QString> address;
  if (uri.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0) {
    QCoro::Task<std::optional<QString>> resolving = resolver->resolve(uri.host());
    address = co_await std::move(resolving);
    if (!address) co_return probeResultOf(State::unreachable, target, QStringLiteral("host not found"));
    uri = withHostAddress(uri, *address);
  }
  // Replaces the configured path and query for the probe only. The nonce is Base64url text and
  // needs no escaping in a query.
  uri.setPath(QStringLiteral("/probe"));
  uri.setQuery(QStringLiteral("nonce=") + nonce);
  // A blank key counts as no key, the same test that probe uses to decide whether an identity is
  // wanted. The id below is only checked for being empty and is otherwise compared exactly, spaces
  // included.
  const std::optional<QString> key =
      identity.expectedPublicKeyBase64 && !identity.expectedPublicKeyBase64->trimmed().isEmpty()
          ? std::optional<QString>(identity.expectedPublicKeyBase64->trimmed())
          : std::nullopt;
  const std::optional<QString> expectedId =
      identity.expectedDaemonId && !identity.expectedDaemonId->isEmpty() ? identity.expectedDaemonId : std::nullopt;

  // Connects without credentials, because at this point the peer has proved nothing.
  auto opened = co_await WebSocketDaemonTransport::connect(uri, timeout, std::nullopt, WebSocketCredentials::none);
  FirstProbeMessage message;
  if (opened) {
    std::shared_ptr<WebSocketDaemonTransport> transport = opened.value();
    // The time-out starts afresh for the message: with 900 ms, connecting and waiting may together
    // take up to about 1800 ms, besides the name lookup.
    message = co_await firstProbeMessage(*transport, timeout);
    // Closed before the message is judged, so none of the early returns below leaves an open
    // socket behind.
    co_await transport->close();
  } else if (!closedAfterUpgrade(opened.error())) {
    // A close handshake right after the upgrade is a daemon that said nothing (below).
    co_return probeResultOf(State::unreachable, target, probeConnectErrorReason(opened.error()));
  }

  // Has to come before the test for missing bytes: an error carries no bytes either and would
  // otherwise pass for a silent but reachable daemon.
  if (message.error) co_return probeResultOf(State::unreachable, target, *message.error);
  if (!message.bytes) {
    // Silence or a close: a daemon whose key is known has to prove it; any other stays
    // reachable but unverified.
    if (key) co_return probeResultOf(State::wrongIdentity, target, kSignatureFailed);
    // An expected id without a key ends here too: with no banner there is nothing to compare it
    // with.
    co_return probeResultOf(State::reachable, target);
  }
  const QString text = QString::fromUtf8(*message.bytes);
  // Decoding replaces malformed bytes with U+FFFD, so encoding the text again shows the damage: a
  // lone byte FF comes back as EF BF BD and the banner is refused.
  if (text.toUtf8() != *message.bytes) {
    co_return probeResultOf(State::unreachable, target, QStringLiteral("banner is not UTF-8"));
  }
  const std::optional<Json> banner = json::parse(*message.bytes);
  if (!banner) co_return probeResultOf(State::unreachable, target, QStringLiteral("banner is not JSON"));
  // Valid JSON of another kind means that something else answered, hence wrongIdentity, which
  // probeWithin does not retry; unreadable bytes above give unreachable and are retried.
  if (!banner->is_object() || json::readQString(*banner, "type") != QStringLiteral("daemon_identity")) {
    co_return probeResultOf(State::wrongIdentity, target, QStringLiteral("not a daemon identity banner"));
  }
  if (expectedId) {
    const auto idIt = banner->find("daemon_id");
    const bool matches = idIt != banner->end() && idIt->is_string() && json::readQString(*banner, "daemon_id") == *expectedId;
    if (!matches) {
      // The reason quotes what was received: a missing id reads as "null", a text as itself, and
      // another kind as its JSON form, so the number 7 reads as "7".
      const QString got = idIt == banner->end() ? QStringLiteral("null")
                          : idIt->is_string()   ? json::readQString(*banner, "daemon_id").value_or(QString())
                                                : QString::fromStdString(idIt->dump());
      co_return probeResultOf(State::wrongIdentity, target,
                              QStringLiteral("daemon_id mismatch (got \"") + got + QStringLiteral("\")"));
    }
  }
  if (key) {
    const std::optional<QString> sig = json::readQString(*banner, "sig");
    // The signature is checked against the nonce made for this very call, so an answer recorded
    // from an earlier probe does not verify.
    if (!sig || !verifyDaemonIdentitySignature(nonce, *key, *sig)) {
      co_return probeResultOf(State::wrongIdentity, target, kSignatureFailed);
    }
    DaemonDirectReachabilityResult verified = probeResultOf(State::reachable, target);
    verified.identityVerified = true;
    verified.verifiedAddress = address;
    co_return verified;
  }
  // Reached only without a key: the id, if one was expected, has matched, but identityVerified
  // stays false because a matching id is no proof.
  co_return probeResultOf(State::reachable, target);
}

}  // namespace

QString daemonDirectReachabilityStateName(DaemonDirectReachabilityState state) {
  switch (state) {
    case State::reachable: return QStringLiteral("reachable");
    case State::unreachable: return QStringLiteral("unreachable");
    case State::wrongIdentity: return QStringLiteral("wrongIdentity");
    case State::invalid: return QStringLiteral("invalid");
    case State::notConfigured: return QStringLiteral("notConfigured");
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return QStringLiteral("unreachable");
}

// A null resolver is replaced here, so resolver_ is never null and identityProbe can use it
// without a check.
DaemonDirectReachabilityProbe::DaemonDirectReachabilityProbe(std::shared_ptr<const HostResolver> resolver)
    : resolver_(resolver ? std::move(resolver) : std::make_shared<const HostResolver>()) {}

QString newDaemonProbeNonce() {
  // Without working random bytes the nonce could be predictable, so a failure ends the process;
  // verifyDaemonIdentitySignature merely returns false in the same case. Repeated initialisation
  // is harmless.
  if (sodium_init() < 0) qFatal("[DaemonDirectReachabilityProbe] libsodium failed to initialise");
  QByteArray raw(16, '\0');
  randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool verifyDaemonIdentitySignature(const QString& nonce, const QString& publicKeyBase64,
                                   const QString& signatureBase64) {
  if (sodium_init() < 0) return false;
  const std::optional<QByteArray> key = decodeEitherBase64(publicKeyBase64);
  const std::optional<QByteArray> sig = decodeEitherBase64(signatureBase64);
  // libsodium takes the key and signature as bare pointers and reads fixed lengths from them, so
  // shorter input must be turned away here or it would read past the end.
  if (!key || !sig || key->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES) return false;
  // The signed message is the nonce as text, so for a nonce from newDaemonProbeNonce it is 22
  // bytes and not the 16 random bytes behind it.
  const QByteArray message = nonce.toUtf8();
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->constData()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     static_cast<unsigned long long>(message.size()),
                                     reinterpret_cast<const unsigned char*>(key->constData())) == 0;
}

QCoro::Task<DaemonDirectReachabilityResult> DaemonDirectReachabilityProbe::probe(std::optional<QString> url,
                                                                                 DaemonProbeIdentity identity,
                                                                                 Millis timeout) const {
  if (!url || url->trimmed().isEmpty()) {
    co_return probeResultOf(State::notConfigured, std::nullopt, QStringLiteral("No direct daemon WebSocket URL"));
  }
  auto [endpoint, error] = mesh_route::parseDirectEndpoint(url, /*allowLoopback=*/true);
  if (!endpoint) co_return probeResultOf(State::invalid, std::nullopt, error.value_or(QStringLiteral("Invalid direct URL")));
  // Uses the same tests for emptiness as identityProbe, so a blank key with no id takes the plain
  // path below.
  const bool wantsIdentity = (identity.expectedDaemonId && !identity.expectedDaemonId->isEmpty()) ||
                             (identity.expectedPublicKeyBase64 && !identity.expectedPublicKeyBase64->trimmed().isEmpty());
  if (wantsIdentity) {
    DaemonDirectReachabilityResult out = co_await identityProbe(*endpoint, identity, timeout, resolver_);
    co_return out;
  }
  const QString target = endpoint->target();
  // Without an identity the configured URL is used unchanged, and a successful connection is the
  // whole test; no message is awaited.
  auto opened = co_await WebSocketDaemonTransport::connect(endpoint->uri, timeout, std::nullopt, WebSocketCredentials::none);
  if (!opened) co_return probeResultOf(State::unreachable, target, probeConnectErrorReason(opened.error()));
  std::shared_ptr<WebSocketDaemonTransport> transport = opened.value();
  co_await transport->close();
  co_return probeResultOf(State::reachable, target);
}

QCoro::Task<DaemonDirectReachabilityResult> DaemonDirectReachabilityProbe::probeWithin(std::optional<QString> url,
                                                                                       Millis budget,
                                                                                       DaemonProbeIdentity identity) const {
  Clock& clock = Clock::current();
  // Monotonic time keeps a change of the wall clock from moving the deadline. If every try times
  // out while connecting, the default 2500 ms give tries at 0 and 1000 ms of 800 ms each and one
  // at 2000 ms with the remaining 500 ms. The first try gets its full 800 ms even when the budget
  // is smaller.
  const Millis deadline = clock.monotonic() + budget;
  // Named tasks: GCC 12 frees owning temporaries of a co_await operand twice, and the
  // url and identity parameters are copies.
  QCoro::Task<DaemonDirectReachabilityResult> first = probe(url, identity, kWithinTryTimeout);
  DaemonDirectReachabilityResult last = co_await std::move(first);
  // Any other state is a final answer that waiting would not change, such as a bad URL or a wrong
  // identity.
  while (last.state == State::unreachable) {
    Millis remaining = deadline - Clock::current().monotonic();
    if (remaining <= Millis(0)) break;
    co_await delay(std::min(remaining, kWithinRetryPause));
    // Measured again because the pause may have used up what was left; otherwise a try could start
    // with a zero or negative time-out.
    remaining = deadline - Clock::current().monotonic();
    if (remaining <= Millis(0)) break;
    QCoro::Task<DaemonDirectReachabilityResult> again = probe(url, identity, std::min(remaining, kWithinTryTimeout));
    last = co_await std::move(again);
  }
  co_return last;
}

Provider<std::shared_ptr<const HostResolver>> hostResolverProvider(
    "hostResolver", [](Ref&) { return std::make_shared<const HostResolver>(); }, Lifetime::keepAlive);

}  // namespace wendrake
