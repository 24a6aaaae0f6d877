#pragma once
// Checks that a direct daemon address answers and, when its identity is known, that
// the party answering is that daemon: a WebSocket to "/probe" with a random nonce,
// answered by a "daemon_identity" banner whose Ed25519 signature covers the nonce
// text. Stateless; no call raises, every failure is a result.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/route/daemon_direct_reachability.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class HostResolver;

struct DaemonProbeIdentity {
  std::optional<QString> expectedDaemonId;
  std::optional<QString> expectedPublicKeyBase64;
};

class DaemonDirectReachabilityProbe {
 public:
  static constexpr Millis kDefaultTimeout{900};
  static constexpr Millis kDefaultBudget{2500};
  static constexpr Millis kWithinTryTimeout{800};
  static constexpr Millis kWithinRetryPause{200};

  // Names of plain ws:// addresses are resolved through `resolver` (the system's when
  // none), once per probe.
  explicit DaemonDirectReachabilityProbe(std::shared_ptr<const HostResolver> resolver = nullptr);
  virtual ~DaemonDirectReachabilityProbe() = default;

  // With an expected id or key the identity banner is read; with a key its signature
  // must verify, with an id alone the id must match.
  virtual QCoro::Task<DaemonDirectReachabilityResult> probe(std::optional<QString> url,
                                                            DaemonProbeIdentity identity = {},
                                                            Millis timeout = kDefaultTimeout) const;
  // Repeats probe (800 ms each, less near the deadline) about every 200 ms while it
  // gives unreachable and the budget lasts; the last result.
  virtual QCoro::Task<DaemonDirectReachabilityResult> probeWithin(std::optional<QString> url,
                                                                  Millis budget = kDefaultBudget,
                                                          DaemonProbeIdentity identity = {}) const;

 private:
  std::shared_ptr<const HostResolver> resolver_;
};

// 16 random bytes as unpadded Base64url (22 characters).
QString newDaemonProbeNonce();
// Key and signature in either Base64 alphabet, padded or not; exactly 32 and 64 bytes.
bool verifyDaemonIdentitySignature(const QString& nonce, const QString& publicKeyBase64,
                                   const QString& signatureBase64);

// The resolver of direct addresses (keepAlive); tests inject their own.
extern Provider<std::shared_ptr<const HostResolver>> hostResolverProvider;
// The shared probe over that resolver (keepAlive); tests override it with a scripted one.
extern Provider<std::shared_ptr<const DaemonDirectReachabilityProbe>> daemonDirectReachabilityProbeProvider;

}  // namespace wendrake
