/*
 * Keeps learned direct daemon URLs in the notifier's state and mirrors the whole map to one
 * preference as a JSON object. The constructor fills the state from that preference, and
 * remember() replaces the state first and the stored text after it. Both remember() and urlFor()
 * go through keyFor(), so " Host " and "host" share one entry. The two free functions judge a
 * direct URL and match a saved connection to a hub machine; neither touches the cache.
 */
#include "app/services/route/direct_daemon_url_cache.h"

#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "mesh_route/direct_endpoint.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

DirectDaemonUrlCache::DirectDaemonUrlCache(PreferenceStore* store) : store_(store) {
  if (!store_) return;
  const std::optional<QString> stored = store_->getString(QString::fromLatin1(kDirectDaemonUrlCacheKey));
  if (!stored || stored->isEmpty()) return;
  // Text that does not parse, or is not an object, leaves the state as it was; the next changed
  // URL then overwrites it.
  const std::optional<Json> parsed = json::parse(stored->toUtf8());
  if (!parsed || !parsed->is_object()) return;
  DirectDaemonUrlCacheState next;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_string()) continue;
    const QString url = QString::fromStdString(value.get<std::string>());
    if (url.trimmed().isEmpty()) continue;
    next.urls[QString::fromStdString(key)] = url;
  }
  // Entries already in the state win over stored ones with the same key.
  for (const auto& [key, url] : state().urls) next.urls[key] = url;
  setState(std::move(next));
}

std::optional<QString> DirectDaemonUrlCache::urlFor(const QString& target) const {
  const QString key = keyFor(target);
  if (key.isEmpty()) return std::nullopt;
  const auto it = state().urls.find(key);
  if (it == state().urls.end() || it->second.trimmed().isEmpty()) return std::nullopt;
  return it->second;
}

void DirectDaemonUrlCache::remember(const QString& target, const QString& url) {
  const QString key = keyFor(target);
  const QString trimmed = url.trimmed();
  if (key.isEmpty() || trimmed.isEmpty()) return;
  const auto it = state().urls.find(key);
  // Compared after trimming, so learning the same URL again neither sets the state nor writes the
  // preference.
  if (it != state().urls.end() && it->second == trimmed) return;
  DirectDaemonUrlCacheState next = state();
  next.urls[key] = trimmed;
  setState(next);
  if (!store_) return;
  Json object = Json::object();
  for (const auto& [k, v] : next.urls) object[json::toStd(k)] = json::toStd(v);
  (void)store_->setString(QString::fromLatin1(kDirectDaemonUrlCacheKey), QString::fromUtf8(json::dumpBytes(object)));
}

bool isUsableDirectWebSocketUrl(const QString& url, bool allowLoopback) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) return false;
  return mesh_route::parseDirectEndpoint(trimmed, allowLoopback).first.has_value();
}

bool connectionMatchesHubMachine(const Connection& connection, const HubTreeMachine& machine) {
  const auto norm = [](const std::optional<QString>& text) { return text.value_or(QString()).trimmed().toLower(); };
  const QString node = machine.node.trimmed().toLower();
  // An empty node name would equal every absent hub node name or daemon id.
  if (!node.isEmpty() &&
      (node == norm(connection.name) || node == norm(connection.hubNodeName) || node == norm(connection.daemonId))) {
    return true;
  }
  const QString ip = machine.nodeIp.trimmed();
  // An absent direct host normalises to empty text, so an empty node IP must not be compared.
  return !ip.isEmpty() && ip == norm(connection.directDaemonHost());
}

}  // namespace wendrake
