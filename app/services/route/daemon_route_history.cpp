/*
 * Keeps a short list of used routes per connection and saves it as JSON in the preference store.
 * The states are immutable: recording copies the map when there is something new and otherwise
 * returns a state that shares the old one, so the notifier detects a change by comparing pointers.
 * The notifier starts with the current topology, merges the stored history beneath it in a
 * microtask, and from then on each real change updates the state first and is then written out.
 */
#include "app/services/route/daemon_route_history.h"

#include <stdexcept>

#include "app/models/iso_date_time.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace route_history_detail {

using Map = std::map<QString, DaemonRouteHistoryState::Entries>;

QDateTime historyNow() { return QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis(), Qt::UTC); }

// Absent and null read as none; another kind abandons the restore.
std::optional<QString> optionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // Passes through both fromJson functions and is caught in restore. A "target" of 5 therefore
  // discards the whole stored history, while an unknown route name drops just its own entry.
  if (!it->is_string()) throw std::invalid_argument(std::string("route history: ") + key + " is not a text");
  return json::toQString(it->get<std::string>());
}

}  // namespace route_history_detail

namespace rhd = route_history_detail;

// connectionName is left out as well, so renaming a machine does not add an entry.
bool DaemonRouteHistoryEntry::sameSelectionAs(const DaemonRouteHistoryEntry& other) const {
  return connectionId == other.connectionId && route == other.route && target == other.target &&
         fallbackReason == other.fallbackReason;
}

Json DaemonRouteHistoryEntry::toJson() const {
  Json j = Json::object();
  j["connectionId"] = json::toStd(connectionId);
  j["connectionName"] = json::textOrNull(connectionName);
  j["route"] = json::toStd(daemonTopologyRouteName(route));
  j["target"] = json::textOrNull(target);
  j["fallbackReason"] = json::textOrNull(fallbackReason);
  j["selectedAt"] = json::toStd(selectedAt.toUTC().toString(Qt::ISODateWithMs));
  return j;
}

std::optional<DaemonRouteHistoryEntry> DaemonRouteHistoryEntry::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  DaemonRouteHistoryEntry e;
  // The optional texts are read before the required fields, so a text of the wrong kind throws
  // even in an entry that would be dropped anyway for lacking an id.
  e.connectionName = rhd::optionalText(json, "connectionName");
  e.target = rhd::optionalText(json, "target");
  e.fallbackReason = rhd::optionalText(json, "fallbackReason");
  auto id = json.find("connectionId");
  if (id == json.end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  e.connectionId = json::toQString(id->get<std::string>());
  auto route = json.find("route");
  if (route == json.end() || !route->is_string()) return std::nullopt;
  const std::optional<DaemonTopologyRoute> parsed = daemonTopologyRouteFromName(json::toQString(route->get<std::string>()));
  // A route stored as unknown is refused like an unreadable name, in keeping with
  // daemonRouteHistoryEntryFrom, which never makes such an entry.
  if (!parsed || *parsed == DaemonTopologyRoute::unknown) return std::nullopt;
  e.route = *parsed;
  auto at = json.find("selectedAt");
  if (at == json.end() || !at->is_string()) return std::nullopt;
  const std::optional<QDateTime> when = parseIso8601(json::toQString(at->get<std::string>()));
  if (!when || !when->isValid()) return std::nullopt;
  e.selectedAt = *when;
  return e;
}

const DaemonRouteHistoryState::Entries& DaemonRouteHistoryState::entriesFor(
    const std::optional<QString>& connectionId) const {
  // Static so that a reference can be returned when nothing is found. A reference to a found list
  // is valid only as long as some state still holds that map.
  static const Entries kNone;
  if (!connectionId) return kNone;
  auto it = connections->find(*connectionId);
  return it == connections->end() ? kNone : it->second;
}

std::optional<DaemonRouteHistoryEntry> DaemonRouteHistoryState::latestFor(const QString& connectionId) const {
  const Entries& entries = entriesFor(connectionId);
  if (entries.empty()) return std::nullopt;
  return entries.front();
}

DaemonRouteHistoryState DaemonRouteHistoryState::recordEntry(const DaemonRouteHistoryEntry& entry) const {
  const Entries& current = entriesFor(entry.connectionId);
  // Only the newest entry is compared, so direct, hubProxy, direct gives three entries, while
  // direct twice in a row keeps the first with its original time.
  if (!current.empty() && current.front().sameSelectionAs(entry)) return *this;
  // The current map may be shared with other states, so the change goes into a copy and those
  // states stay as they were.
  auto next = std::make_shared<rhd::Map>(*connections);
  Entries& list = (*next)[entry.connectionId];
  list.insert(list.begin(), entry);
  // Newest entries stand in front, so cutting the tail drops the oldest: a sixth entry pushes out
  // the first one recorded.
  if (list.size() > kMaxEntries) list.resize(kMaxEntries);
  DaemonRouteHistoryState out;
  out.connections = std::move(next);
  return out;
}

DaemonRouteHistoryState DaemonRouteHistoryState::record(const DaemonTopologyState& topology,
                                                        const QDateTime& now) const {
  const std::optional<DaemonRouteHistoryEntry> entry = daemonRouteHistoryEntryFrom(topology, now);
  return entry ? recordEntry(*entry) : *this;
}

Json DaemonRouteHistoryState::toJson() const {
  Json byConnection = Json::object();
  for (const auto& [id, entries] : *connections) {
    Json list = Json::array();
    for (const DaemonRouteHistoryEntry& e : entries) list.push_back(e.toJson());
    byConnection[json::toStd(id)] = std::move(list);
  }
  Json j = Json::object();
  // Written for readers of the stored text; fromJson does not look at it.
  j["version"] = 1;
  j["connections"] = std::move(byConnection);
  return j;
}

DaemonRouteHistoryState DaemonRouteHistoryState::fromJson(const Json& json) {
  DaemonRouteHistoryState out;
  if (!json.is_object()) return out;
  auto connections = json.find("connections");
  if (connections == json.end() || !connections->is_object()) return out;
  auto map = std::make_shared<rhd::Map>();
  for (auto it = connections->begin(); it != connections->end(); ++it) {
    if (!it.value().is_array()) continue;
    Entries entries;
    for (const Json& element : it.value()) {
      // Counts only the entries accepted so far, so two invalid elements followed by five valid
      // ones still give five.
      if (entries.size() >= kMaxEntries) break;
      if (auto entry = DaemonRouteHistoryEntry::fromJson(element)) entries.push_back(std::move(*entry));
    }
    // A connection without a valid entry gets no key, which keeps isEmpty, a test of the map
    // alone, equal to "no entries at all".
    if (!entries.empty()) (*map)[json::toQString(it.key())] = std::move(entries);
  }
  out.connections = std::move(map);
  return out;
}

std::optional<DaemonRouteHistoryEntry> daemonRouteHistoryEntryFrom(const DaemonTopologyState& topology,
                                                                  const QDateTime& now) {
  if (!topology.connectionId || topology.connectionId->isEmpty()) return std::nullopt;
  // A route counts as used only once the daemon has authenticated; an attempt still under way
  // leaves no trace in the history.
  if (topology.connectionState != DaemonConnectionState::authenticated) return std::nullopt;
  switch (topology.activeRoute) {
    case DaemonTopologyRoute::webRtc:
    case DaemonTopologyRoute::direct:
    case DaemonTopologyRoute::regionalRelay:
    case DaemonTopologyRoute::hubProxy: break;
    case DaemonTopologyRoute::hub:
    case DaemonTopologyRoute::unknown: return std::nullopt;
  }
  return DaemonRouteHistoryEntry{*topology.connectionId, topology.connectionName, topology.activeRoute,
                                 topology.activeTarget, topology.fallbackReason(), now};
}

std::optional<QString> preferredRecoveryRouteFrom(const std::optional<DaemonRouteHistoryEntry>& latest) {
  if (!latest) return std::nullopt;
  switch (latest->route) {
    case DaemonTopologyRoute::direct: return QStringLiteral("direct");
    case DaemonTopologyRoute::hubProxy: return QStringLiteral("hub_proxy");
    case DaemonTopologyRoute::webRtc: return QStringLiteral("webrtc");
    // regionalRelay can be recorded but names no preferred route, so it ends here like a missing
    // entry.
    default: return std::nullopt;
  }
}

DaemonRouteHistoryNotifier::DaemonRouteHistoryNotifier(PreferenceStore* store, const DaemonTopologyState& current)
    : Notifier(DaemonRouteHistoryState{}.record(current, rhd::historyNow())), store_(store) {
  // restore runs after the constructor has finished, and the token keeps it from touching a
  // notifier destroyed in the meantime.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) restore();
  });
}

void DaemonRouteHistoryNotifier::onTopology(const DaemonTopologyState& topology) {
  DaemonRouteHistoryState next = state().record(topology, rhd::historyNow());
  // record returns a state with the same map when nothing is new, so repeated topology updates
  // cause neither a notification nor a write.
  if (next.isSameObject(state())) return;
  setState(std::move(next));
  // Has to follow setState, because persist writes whatever state() holds.
  persist();
}

void DaemonRouteHistoryNotifier::restore() {
  if (!store_) return;
  try {
    const std::optional<QString> stored = store_->getString(QString::fromLatin1(kDaemonRouteHistoryKey));
    if (!stored || stored->isEmpty()) return;
    const std::optional<Json> parsed = json::parse(stored->toUtf8());
    if (!parsed || !parsed->is_object()) return;
    DaemonRouteHistoryState merged = DaemonRouteHistoryState::fromJson(*parsed);
    // An empty stored history would add nothing, so the state in memory is kept without a
    // notification.
    if (merged.isEmpty()) return;
    for (const auto& [id, entries] : *state().connections) {
      // Replays the entries in memory from oldest to newest on top of the stored ones, so the
      // newest ends in front. Stored hubProxy, direct with direct in memory gives direct,
      // hubProxy, direct; if the stored front already matches, it stays with its earlier time.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) merged = merged.recordEntry(*it);
    }
    // Written back only with the next change.
    setState(std::move(merged));
  } catch (const std::exception&) {
    // A malformed store leaves the history in memory as it is.
  }
}

void DaemonRouteHistoryNotifier::persist() {
  if (!store_) return;
  const QString key = QString::fromLatin1(kDaemonRouteHistoryKey);
  // An empty history removes the key instead of storing an empty object; restore treats a missing
  // key as nothing to merge.
  if (state().isEmpty()) {
    (void)store_->remove(key);
    return;
  }
  (void)store_->setString(key, QString::fromUtf8(json::dumpBytes(state().toJson())));
}

}  // namespace wendrake
