/*
 * Loads the recorded session layouts from the hub, asks the hub to restore one, and matches node
 * names to saved connections. Both requests share one request template and go through the bearer
 * request helper, and their JSON answers are read by lenient member helpers that accept two
 * spellings of a key. An absent answer becomes an empty list when loading and no result when
 * restoring, while a member of the wrong type can throw. The free functions at the end turn nodes
 * and times into what a list can show.
 */
#include "app/providers/mesh_session_history_provider.h"

#include <cmath>
#include <stdexcept>

#include "app/providers/hub_bearer_access.h"
#include "app/utils/relative_age.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// A null member counts as missing, so {"paneCount": null, "pane_count": 4} falls through to the
// second spelling and finds 4. The returned pointer points into the given object and must not
// outlive it.
const Json* historyMember(const Json& object, const char* camel, const char* snake = nullptr) {
  auto it = object.find(camel);
  if (it != object.end() && !it->is_null()) return &*it;
  if (!snake) return nullptr;
  it = object.find(snake);
  if (it != object.end() && !it->is_null()) return &*it;
  return nullptr;
}

QString historyText(const Json& object, const char* camel, const char* snake = nullptr) {
  const Json* v = historyMember(object, camel, snake);
  if (!v) return QString();
  // Missing and null give an empty text, but a number or object is an error; the message names the
  // first spelling even when the second one was found.
  if (!v->is_string()) throw std::runtime_error(std::string("\"") + camel + "\" is not a text");
  return QString::fromStdString(v->get<std::string>());
}

// Integers as they are, other numbers truncated, anything else parsed from its text.
qint64 historyInt(const Json& object, const char* camel, const char* snake) {
  const Json* v = historyMember(object, camel, snake);
  if (!v) return 0;
  if (v->is_number_integer()) return v->get<qint64>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Casting a double outside the qint64 range is undefined behaviour, so anything from 9e18 up,
    // infinities and NaN become 0. In range, 3.9 gives 3 and -3.9 gives -3.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<qint64>(d) : 0;
  }
  // The text " 42 " gives 42. A boolean, array or object is turned into its JSON text, which does
  // not parse as a number and so ends as 0.
  const QString text = v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

bool historyConnectionMatches(const Connection& c, const QString& node) {
  // Both sides are trimmed and lower-cased, so "Build-Box " matches "build-box". A match on one of
  // the four identifiers is enough.
  const QString key = node.trimmed().toLower();
  for (const std::optional<QString>& candidate :
       {std::optional<QString>(c.name), c.directDaemonHost(), c.hubNodeName, c.daemonId}) {
    if (candidate.value_or(QString()).trimmed().toLower() == key) return true;
  }
  return false;
}

HubBearerRequest historyRequest(QByteArray method, QString path) {
  HubBearerRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.timeout = kMeshSessionRequestTimeout;
  r.logName = QStringLiteral("MeshSessionHistory");
  r.failedText = QStringLiteral("Mesh session request failed ");
  r.errorText = QStringLiteral("Mesh session request error ");
  return r;
}

}  // namespace

MeshSessionSnapshot MeshSessionSnapshot::fromJson(const Json& json) {
  MeshSessionSnapshot s;
  s.node = historyText(json, "node").trimmed();
  s.sessionName = historyText(json, "sessionName", "session_name").trimmed();
  const qint64 ms = historyInt(json, "observedAtMs", "observed_at_ms");
  // A missing time reads as 0, the 1970 epoch, which is still valid; only a value QDateTime cannot
  // hold is refused below. Going to local time keeps the instant, so atMs() returns the same
  // milliseconds for a later restore.
  s.observedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
  if (!s.observedAt.isValid()) throw std::runtime_error("observedAtMs is out of range");
  s.paneCount = historyInt(json, "paneCount", "pane_count");
  s.windowCount = historyInt(json, "windowCount", "window_count");
  return s;
}

QString MeshSessionSnapshot::layoutSummary() const {
  // Without panes the window count is ignored. Otherwise each count picks its own plural: 1 window
  // and 3 panes give "1 window · 3 panes".
  if (paneCount < 1) return QStringLiteral("No panes recorded");
  const QString windows = windowCount == 1 ? QStringLiteral("1 window") : QString::number(windowCount) + QStringLiteral(" windows");
  const QString panes = paneCount == 1 ? QStringLiteral("1 pane") : QString::number(paneCount) + QStringLiteral(" panes");
  return windows + QStringLiteral(" \u00b7 ") + panes;
}

MeshSessionRestoreResult MeshSessionRestoreResult::fromJson(const Json& json) {
  MeshSessionRestoreResult r;
  auto readReason = [](const Json& from) -> std::optional<QString> {
    auto it = from.find("reason");
    if (it == from.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error("\"reason\" is not a text");
    return QString::fromStdString(it->get<std::string>());
  };
  // Only a real JSON true counts; "true" as text, 1 or a missing member all read as not ok.
  auto isTrue = [](const Json& from) {
    auto it = from.find("ok");
    return it != from.end() && it->is_boolean() && it->get<bool>();
  };
  auto restored = json.find("restored");
  // A nested "restored" object takes over completely: {"ok": true, "restored": {"ok": false}}
  // gives false, and an outer reason is not looked at. The top level is used only when there is no
  // such object.
  if (restored != json.end() && restored->is_object()) {
    const Json& R = *restored;
    r.ok = isTrue(R);
    r.reason = readReason(R);
    auto verification = R.find("verification");
    if (verification != R.end() && verification->is_object()) {
      auto mismatches = verification->find("mismatches");
      if (mismatches != verification->end() && mismatches->is_array()) {
        for (const Json& m : *mismatches) {
          // An entry that is not text is kept as its JSON text, so no mismatch is lost from the
          // list.
          r.mismatches << (m.is_string() ? QString::fromStdString(m.get<std::string>()) : QString::fromStdString(m.dump()));
        }
      }
    }
    auto panes = R.find("restoredPanes");
    // The count is the length of the array; a member of another type leaves it at 0.
    if (panes != R.end() && panes->is_array()) r.restoredPanes = static_cast<qint64>(panes->size());
    return r;
  }
  r.ok = isTrue(json);
  r.reason = readReason(json);
  return r;
}

QCoro::Task<std::vector<MeshSessionSnapshot>> MeshSessionHistoryNotifier::build() {
  QCoro::Task<std::optional<Json>> asking =
      hubBearerRequestJson(container_, historyRequest("GET", QStringLiteral("/v1/mesh/session-history?limit=120")));
  const std::optional<Json> answer = co_await std::move(asking);
  std::vector<MeshSessionSnapshot> out;
  // No answer, or one without an "entries" array, ends as an empty list and not as an error.
  if (!answer) co_return out;
  auto entries = answer->find("entries");
  if (entries == answer->end() || !entries->is_array()) co_return out;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    MeshSessionSnapshot s = MeshSessionSnapshot::fromJson(entry);
    // Entries without a node or session name are left out, since restore() sends both to say which
    // session is meant. A throw from fromJson is not caught here and ends the whole load.
    if (!s.node.isEmpty() && !s.sessionName.isEmpty()) out.push_back(std::move(s));
  }
  co_return out;
}

QCoro::Task<std::optional<MeshSessionRestoreResult>> MeshSessionHistoryNotifier::restore(MeshSessionSnapshot snapshot) {
  HubBearerRequest request = historyRequest("POST", QStringLiteral("/v1/mesh/session-restore"));
  // The node, session and recorded time together tell the hub which snapshot to bring back, so the
  // time has to be the one the snapshot was loaded with.
  request.body = Json{{"node", json::toStd(snapshot.node)},
                      {"session", json::toStd(snapshot.sessionName)},
                      {"at_ms", snapshot.atMs()},
                      {"replace_existing", true}};
  QCoro::Task<std::optional<Json>> asking = hubBearerRequestJson(container_, std::move(request));
  const std::optional<Json> answer = co_await std::move(asking);
  if (!answer) co_return std::nullopt;
  co_return MeshSessionRestoreResult::fromJson(*answer);
}

NotifierProvider<MeshSessionHistoryNotifier> meshSessionHistoryProvider(
    "meshSessionHistoryProvider", [](Ref& ref) { return std::make_unique<MeshSessionHistoryNotifier>(ref.container()); },
    Lifetime::keepAlive);

QString meshNodeDisplayName(const QString& node, const QList<Connection>& connections) {
  // The first match in list order wins. The function below walks the list by the same rule, so the
  // name and the id belong to the same connection.
  for (const Connection& c : connections) {
    if (historyConnectionMatches(c, node)) return c.name;
  }
  return node;
}

std::optional<QString> connectionIdForMeshNode(const QString& node, const QList<Connection>& connections) {
  for (const Connection& c : connections) {
    if (historyConnectionMatches(c, node)) return c.id;
  }
  return std::nullopt;
}

QString formatMeshSnapshotTime(const QDateTime& time, const QDateTime& now) {
  // Positive for a time in the past. At 6 days 23 hours the age is 601200 s, below the limit of
  // 604800, and is shown as relative; at exactly 7 days the date is shown. A time ahead of now
  // gives a negative age and also takes the relative branch.
  const qint64 seconds = time.secsTo(now);
  if (seconds < 7 * 86400) return formatRelativeAge(seconds, kRelativeAgeActivity);
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace wendrake
