// The signed direct probe against the test daemon on loopback, and its checks of
// addresses and signatures.
#include "app/services/route/daemon_direct_reachability_probe.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;
using State = DaemonDirectReachabilityState;
using Fault = peers::DaemonProbeScript::Fault;

// Starts the coroutine and pumps events until it has finished. The wait is checked with EXPECT, so
// a probe that hangs is recorded as a failure while the caller carries on with a default result.
DaemonDirectReachabilityResult runProbe(const DaemonDirectReachabilityProbe& probe, std::optional<QString> url,
                                        DaemonProbeIdentity identity = {}) {
  auto out = start(probe.probe(std::move(url), std::move(identity)));
  EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
  // Keeps the dereference valid after a timed-out wait, when the optional is still empty.
  return out->value_or(DaemonDirectReachabilityResult{});
}

// Two outcomes are kept apart here: no usable URL gives notConfigured, while a URL that is present
// but refused gives invalid. A string of blanks counts as no URL.
TEST(DaemonDirectReachabilityProbeTest, AddressesThatAreNeverProbed) {
  const DaemonDirectReachabilityProbe probe;
  struct Case {
    std::optional<QString> url;
    State state;
    const char* reason;  // a part of it
  };
  const std::vector<Case> cases = {
      {std::nullopt, State::notConfigured, "No direct daemon WebSocket URL"},
      {QStringLiteral("   "), State::notConfigured, "No direct daemon WebSocket URL"},
      {QStringLiteral("http://10.0.0.2:8787"), State::invalid, ""},
      {QStringLiteral("ws://8.8.8.8:8787"), State::invalid, "public IP rejected for direct route"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.value_or(QStringLiteral("<none>")).toStdString());
    const DaemonDirectReachabilityResult r = runProbe(probe, c.url);
    EXPECT_EQ(r.state, c.state);
    // A refused address leaves the target unset, unlike the probes against the daemon below, which
    // report one even when they end unreachable.
    EXPECT_FALSE(r.target.has_value());
    // The reason is tested for presence before it is dereferenced, and only a part of it has to
    // match.
    EXPECT_TRUE(r.reason && r.reason->contains(QString::fromLatin1(c.reason)));
  }
}

// Each row pairs what the daemon does with what the caller expects of it. The same fault can end
// differently: a missing signature is wrongIdentity when a key is expected, but reachable when
// only the id is.
TEST(DaemonDirectReachabilityProbeTest, BannersAndFaultsAgainstTheTestDaemon) {
  struct Case {
    const char* name;
    Fault fault;
    bool binary;
    bool keyExpected;
    bool idExpected;
    State state;
    // Separate from the state: a daemon can be reachable yet unverified, as in the rows that
    // expect no key. The rows that expect true here all have a key and a true signature.
    bool verified;
    const char* reason;  // empty: none
  };
  const std::vector<Case> cases = {
      {"true signature", Fault::none, false, true, true, State::reachable, true, ""},
      {"true signature, binary banner", Fault::none, true, true, true, State::reachable, true, ""},
      {"key without id still checks the signature", Fault::otherKey, false, true, false, State::wrongIdentity, false,
       "identity signature failed to verify"},
      {"key without id, true signature", Fault::none, false, true, false, State::reachable, true, ""},
      {"another key", Fault::otherKey, false, true, true, State::wrongIdentity, false,
       "identity signature failed to verify"},
      {"signature over the raw nonce bytes", Fault::rawNonceBytes, false, true, true, State::wrongIdentity, false,
       "identity signature failed to verify"},
      {"no sig with a key", Fault::noSig, false, true, true, State::wrongIdentity, false,
       "identity signature failed to verify"},
      {"no sig without a key", Fault::noSig, false, false, true, State::reachable, false, ""},
      {"another daemon id", Fault::otherDaemonId, false, false, true, State::wrongIdentity, false,
       "daemon_id mismatch (got \"other-daemon\")"},
      {"silence without a key", Fault::silence, false, false, true, State::reachable, false, ""},
      {"silence with a key", Fault::silence, false, true, true, State::wrongIdentity, false,
       "identity signature failed to verify"},
      {"close without a key", Fault::close, false, false, true, State::reachable, false, ""},
      {"not JSON", Fault::notJson, false, false, true, State::unreachable, false, "banner is not JSON"},
  };
  const DaemonDirectReachabilityProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new daemon for each row, so the probe count checked below starts afresh and no script
    // carries over.
    peers::TestDaemon daemon;
    ASSERT_NE(daemon.listen(), 0);
    daemon.setDaemonId(QStringLiteral("daemon-1"));
    // Must be set before the probe starts, since the script decides how the daemon answers it.
    daemon.setProbeScript({c.fault, c.binary});
    DaemonProbeIdentity identity;
    // An expectation left unset is a check not asked for. With the key alone the signature is
    // still verified, and with the id alone a banner without a signature is accepted.
    if (c.idExpected) identity.expectedDaemonId = QStringLiteral("daemon-1");
    if (c.keyExpected) identity.expectedPublicKeyBase64 = daemon.publicKeyBase64();
    const DaemonDirectReachabilityResult r = runProbe(probe, daemon.url(), identity);
    EXPECT_EQ(r.state, c.state) << r.reason.value_or(QString()).toStdString();
    EXPECT_EQ(r.identityVerified, c.verified);
    EXPECT_EQ(r.target, QStringLiteral("127.0.0.1:") + QString::number(daemon.port()));
    // Looks at the first character: a row with text demands exactly that reason, any other row
    // demands that there is none.
    if (*c.reason) {
      EXPECT_EQ(r.reason, QString::fromLatin1(c.reason));
    } else {
      EXPECT_FALSE(r.reason.has_value());
    }
    // Exactly one probe per call: silence, a close or a broken banner does not lead to a second
    // try.
    EXPECT_EQ(daemon.probeCount(), 1);
    EXPECT_TRUE(daemon.connections().empty()) << "the probe never opens a protocol connection";
  }
}

TEST(DaemonDirectReachabilityProbeTest, PlainProbeOpensAndClosesWithoutABanner) {
  peers::TestDaemon daemon;
  ASSERT_NE(daemon.listen(), 0);
  const DaemonDirectReachabilityProbe probe;
  // The default identity expects neither key nor id, so opening the socket is enough for
  // reachable, and nothing can be verified.
  const DaemonDirectReachabilityResult r = runProbe(probe, daemon.url());
  EXPECT_EQ(r.state, State::reachable);
  EXPECT_FALSE(r.identityVerified);
  // The daemon did not count this connection as a probe, whereas the calls with an expected
  // identity above each count as one.
  EXPECT_EQ(daemon.probeCount(), 0);
}

TEST(DaemonDirectReachabilityProbeTest, SignatureCheckTakesBothAlphabetsAndExactSizes) {
  // sodium_init returns 0 the first time and 1 when the library is already initialised; only a
  // negative value is a failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const QString nonce = newDaemonProbeNonce();
  EXPECT_EQ(nonce.size(), 22);
  // The signature covers the nonce's text as UTF-8, not bytes decoded from it. The rawNonceBytes
  // row above is refused for that difference.
  const QByteArray message = nonce.toUtf8();
  // Sized beforehand because libsodium writes straight into the buffer. The null length pointer in
  // the next call is allowed, as a detached signature has a fixed size.
  QByteArray sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<unsigned long long>(message.size()), sk);
  const QByteArray key(reinterpret_cast<const char*>(pk), crypto_sign_PUBLICKEYBYTES);
  const auto b64 = [](const QByteArray& b) { return QString::fromLatin1(b.toBase64()); };
  // Uses - and _ in place of + and / and drops the padding: a 64-byte signature takes 86
  // characters here and 88 in the standard form.
  const auto b64url = [](const QByteArray& b) {
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  struct Case {
    const char* name;
    QString key;
    QString sig;
    bool ok;
  };
  // The short rows are one byte under the 64 and 32 that are required. The last row passes 64
  // bytes of 'x', so its size is right and the refusal has to come from the verification itself.
  const std::vector<Case> cases = {
      {"standard", b64(key), b64(sig), true},
      {"url-safe unpadded", b64url(key), b64url(sig), true},
      {"63-byte signature", b64(key), b64(sig.left(63)), false},
      {"31-byte key", b64(key.left(31)), b64(sig), false},
      {"not Base64", QStringLiteral("***"), b64(sig), false},
      {"another nonce", b64(key), b64(QByteArray(crypto_sign_BYTES, 'x')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verifyDaemonIdentitySignature(nonce, c.key, c.sig), c.ok);
  }
}

TEST(DaemonDirectReachabilityProbeTest, ProbeWithinRetriesARefusingPortUntilItsBudget) {
  // A port that takes the connection and drops it at once: every try fails fast.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int tries = 0;
  // One signal may stand for several queued connections, so the handler takes them until
  // nextPendingConnection returns null.
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++tries;
      s->abort();
      s->deleteLater();
    }
  });
  FakeClock clock;
  const DaemonDirectReachabilityProbe probe;
  auto out = start(probe.probeWithin(QStringLiteral("ws://127.0.0.1:") + QString::number(server.serverPort()),
                                     Millis(2500), {.expectedDaemonId = QStringLiteral("d")}));
  // Bounds the test if the probe never ends: 400 steps of 20 ms reach 8000 ms on the fake clock,
  // far beyond the 2500 ms budget.
  for (int step = 0; step < 400 && !out->has_value(); ++step) {
    // The predicate never holds, so this only pumps events for a short while. The sockets are real
    // and need that time between the steps of the fake clock.
    waitFor([&] { return false; }, 5);
    clock.advance(Millis(20));
  }
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->state, State::unreachable);
  EXPECT_GE(clock.monotonic(), Millis(2500));
  // Leaves 900 ms after the budget for the last try and for the coarse clock steps.
  EXPECT_LE(clock.monotonic(), Millis(3400));
  // About one try per 200 ms pause plus the time each try took.
  EXPECT_GE(tries, 5);
  // Twelve whole pauses of 200 ms fit into 2500 ms, which with the first try makes 13.
  EXPECT_LE(tries, 13);
}

}  // namespace
}  // namespace wendrake
