#pragma once
// Direct daemon URLs the device has learned, by daemon target (trimmed, lower-cased),
// persisted under "direct_daemon_url_cache_v1". No size limit, no expiry; the
// account purge removes the key and invalidates the provider.

#include <map>
#include <optional>

#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
struct Connection;
struct HubTreeMachine;

inline constexpr const char* kDirectDaemonUrlCacheKey = "direct_daemon_url_cache_v1";

struct DirectDaemonUrlCacheState {
  std::map<QString, QString> urls;
  bool operator==(const DirectDaemonUrlCacheState&) const = default;
};

class DirectDaemonUrlCache final : public Notifier<DirectDaemonUrlCacheState> {
 public:
  // Restores from `store` (when given) before returning: a stored map whose entries are
  // not non-blank texts loses those entries.
  explicit DirectDaemonUrlCache(PreferenceStore* store);

  // The restore is synchronous, so this is always done; kept for callers that await it.
  bool ensureLoaded() const { return true; }
  std::optional<QString> urlFor(const QString& target) const;
  // Writes the whole map when the URL for the key changed; a failed write is ignored.
  void remember(const QString& target, const QString& url);

  static QString keyFor(const QString& target) { return target.trimmed().toLower(); }

 private:
  PreferenceStore* store_;
};


// Accepted by the direct-endpoint parser: ws/wss, a LAN, mesh or named host, a valid
// port. Loopback and wildcard hosts only with `allowLoopback` (end-to-end tests).
bool isUsableDirectWebSocketUrl(const QString& url, bool allowLoopback = false);

// The saved machine and the hub machine are one: the hub's node name (trimmed, any
// case) equals the connection's name, hub node name or daemon id, or its node IP
// equals the host of the connection's direct URL.
bool connectionMatchesHubMachine(const Connection& connection, const HubTreeMachine& machine);

}  // namespace wendrake
