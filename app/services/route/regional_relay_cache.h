#pragma once
// Regional relay lists by relay cache key (hub URL | workspace id | daemon target),
// at most 32 keys, oldest evicted; an entry is fresh under 10 minutes and usable
// under 60. Also the hub's relay route list as it is read off the wire.

#include <list>
#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

class QUrl;

namespace wendrake {

struct RelayFetchResult {
  bool ok = false;
  QStringList urls;
  static RelayFetchResult failed() { return {}; }
};

struct RelayCacheHit {
  bool fresh = false;
  QStringList urls;
};

class RegionalRelayCache {
 public:
  static constexpr int kMaxEntries = 32;
  static constexpr Millis kFreshFor{10 * 60 * 1000};
  static constexpr Millis kUsableFor{60 * 60 * 1000};

  // Stamped with the current clock's wall time; the key becomes the newest.
  void put(const QString& key, const QStringList& urls);
  // A usable entry becomes the newest; one 60 minutes old or older is dropped.
  std::optional<RelayCacheHit> getUsable(const QString& key);
  int size() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    QString key;
    QStringList urls;
    qint64 storedAtMs = 0;
  };
  std::list<Entry> entries_;  // oldest first
};

// hub URL (empty when none) + "|" + workspace id (empty when none) + "|" + target.
QString relayCacheKey(const std::optional<QString>& hubUrl, const std::optional<QString>& workspaceId,
                      const QString& target);
// The hub HTTP base + "/v1/daemon-relays/" + the encoded target + "/routes", with
// "?workspace_id=" when one is selected.
QUrl relayRoutesUrl(const QString& httpBase, const QString& target, const std::optional<QString>& workspaceId);

// The "regional_relay" routes of a 200 answer by "priority" (100 when absent, lower
// first, answer order on ties), their "ws_url" trimmed; none when the body is not an
// object with a "routes" list. URLs that may not carry a daemon token (neither
// wss:// nor loopback ws://) are left out and named in `dropped`.
std::optional<QStringList> readRelayRoutes(const Json& body, QStringList* dropped = nullptr);

}  // namespace wendrake
