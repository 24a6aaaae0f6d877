/*
 * Keeps relay URL lists in memory, ordered by last use, and handles the hub's relay route request
 * and answer. relayCacheKey() builds the key, relayRoutesUrl() the address to ask, and
 * readRelayRoutes() turns the answer into a URL list ordered by priority. Ages are measured on the
 * wall clock, from put() and not from the last read.
 */
#include "app/services/route/regional_relay_cache.h"

#include <algorithm>

#include <QUrl>
#include <QUrlQuery>

#include "app/services/hub/hub_url.h"

namespace wendrake {

void RegionalRelayCache::put(const QString& key, const QStringList& urls) {
  // Removing the old entry first keeps one entry per key, so rewriting a key in a full cache
  // evicts nothing: 32 entries become 31, then 32 again.
  entries_.remove_if([&](const Entry& e) { return e.key == key; });
  entries_.push_back({key, urls, Clock::current().wallMillis()});
  while (static_cast<int>(entries_.size()) > kMaxEntries) entries_.pop_front();
}

std::optional<RelayCacheHit> RegionalRelayCache::getUsable(const QString& key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator; an expired entry simply stays out of
  // the list.
  Entry entry = *it;
  entries_.erase(it);
  const qint64 age = Clock::current().wallMillis() - entry.storedAtMs;
  if (age >= kUsableFor.count()) return std::nullopt;
  // An entry 10 minutes old is returned with fresh false, and one of 60 minutes is not returned.
  RelayCacheHit hit{.fresh = age < kFreshFor.count(), .urls = entry.urls};
  // Moving the entry to the back shields it from eviction, but storedAtMs is unchanged, so reading
  // does not prolong its life.
  entries_.push_back(std::move(entry));
  return hit;
}

QString relayCacheKey(const std::optional<QString>& hubUrl, const std::optional<QString>& workspaceId,
                      const QString& target) {
  return hubUrl.value_or(QString()) + QLatin1Char('|') + workspaceId.value_or(QString()) + QLatin1Char('|') + target;
}

QUrl relayRoutesUrl(const QString& httpBase, const QString& target, const std::optional<QString>& workspaceId) {
  // Encoding turns a "/" in the target into "%2F", which keeps the target a single path segment.
  QString text = httpBase + QStringLiteral("/v1/daemon-relays/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(target)) + QStringLiteral("/routes");
  if (workspaceId && !workspaceId->isEmpty()) {
    text += QStringLiteral("?workspace_id=") + QString::fromLatin1(QUrl::toPercentEncoding(*workspaceId));
  }
  return QUrl(text, QUrl::StrictMode);
}

std::optional<QStringList> readRelayRoutes(const Json& body, QStringList* dropped) {
  if (!body.is_object()) return std::nullopt;
  const auto routes = body.find("routes");
  if (routes == body.end() || !routes->is_array()) return std::nullopt;
  struct Route {
    qint64 priority;
    QString url;
  };
  std::vector<Route> kept;
  for (const Json& item : *routes) {
    if (!item.is_object() || json::readQString(item, "route") != QStringLiteral("regional_relay")) continue;
    const QString url = json::readQString(item, "ws_url").value_or(QString()).trimmed();
    if (url.isEmpty()) continue;
    qint64 priority = 100;
    if (const auto p = item.find("priority"); p != item.end() && !p->is_null()) {
      // Other malformed items are skipped, but a priority that is not a number throws and abandons
      // the whole answer.
      if (!p->is_number()) throw std::runtime_error("relay priority is not a number");
      priority = p->is_number_float() ? static_cast<qint64>(p->get<double>()) : p->get<qint64>();
    }
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // The daemon token travels on a relay link: only over TLS, or on this machine.
    const bool safe = parsed.isValid() && !parsed.host().isEmpty() &&
                      (scheme == QLatin1String("wss") || (scheme == QLatin1String("ws") && isLoopbackUrl(parsed)));
    if (!safe) {
      if (dropped) dropped->push_back(url);
      continue;
    }
    kept.push_back({priority, url});
  }
  // Priorities absent, 10 and 100 sort as 10 first, then the absent one (100) and the explicit 100
  // in answer order.
  std::stable_sort(kept.begin(), kept.end(), [](const Route& a, const Route& b) { return a.priority < b.priority; });
  QStringList out;
  for (const Route& r : kept) out.push_back(r.url);
  // The list may be empty when no route was kept, which differs from none, the result for a body
  // of the wrong shape.
  return out;
}

}  // namespace wendrake
