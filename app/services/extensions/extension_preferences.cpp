/*
 * Converts extension preferences between JSON and the in-memory snapshot, and answers lookups on
 * that snapshot. The same fromJson reads hub replies and the local cache, so it skips unusable
 * entries instead of failing as a whole. The confirmed, pending and write state maps share the key
 * built by extensionSubjectKey, which lets a lookup move from one map to the next.
 */
#include "app/services/extensions/extension_preferences.h"

#include "app/services/project_plugins/plugin_json_read.h"

namespace wendrake {

namespace pj = plugin_json;

QString extensionSubjectKindWire(ExtensionSubjectKind kind) {
  return kind == ExtensionSubjectKind::nativeContribution ? QStringLiteral("native_contribution")
                                                          : QStringLiteral("plugin");
}

// Neither kind text contains a colon, so the first colon always ends the kind: "plugin:a:b" is the
// plugin "a:b". _flushPending splits keys by this rule.
QString extensionSubjectKey(ExtensionSubjectKind kind, const QString& subjectId) {
  return extensionSubjectKindWire(kind) + QLatin1Char(':') + subjectId;
}

std::optional<ExtensionPreference> ExtensionPreference::fromJson(const Json& value) {
  std::optional<QString> id = pj::text(value, "subject_id");
  if (!id || id->isEmpty()) return std::nullopt;
  ExtensionPreference p;
  p.subjectKind = pj::text(value, "subject_kind") == QStringLiteral("native_contribution")
                      ? ExtensionSubjectKind::nativeContribution
                      : ExtensionSubjectKind::plugin;
  p.subjectId = std::move(*id);
  p.enabled = pj::strictFlag(value, "enabled");
  p.explicitChoice = pj::strictFlag(value, "explicit");
  if (std::optional<QString> at = pj::text(value, "acknowledged_at")) {
    // An unreadable time is dropped but the preference is kept; the introduction then counts as
    // not acknowledged.
    QDateTime parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
    if (parsed.isValid()) p.acknowledgedAt = parsed;
  }
  return p;
}

Json ExtensionPreference::toJson() const {
  Json out = Json::object();
  out["subject_kind"] = json::toStd(extensionSubjectKindWire(subjectKind));
  out["subject_id"] = json::toStd(subjectId);
  out["enabled"] = enabled;
  out["explicit"] = explicitChoice;
  // Written in UTC so that the text names the same instant whatever the local time zone is when it
  // is read back.
  if (acknowledgedAt) out["acknowledged_at"] = json::toStd(acknowledgedAt->toUTC().toString(Qt::ISODateWithMs));
  return out;
}

ExtensionPreferenceSnapshot ExtensionPreferenceSnapshot::fromJson(const Json& value) {
  ExtensionPreferenceSnapshot s;
  if (!value.is_object()) return s;
  if (const Json* revision = pj::find(value, "revision")) s.revision = json::asInt(*revision).value_or(0);
  if (const Json* list = pj::find(value, "preferences"); list && list->is_array()) {
    for (const Json& element : *list) {
      if (!element.is_object()) continue;
      // An element without a usable id is skipped and the others still load.
      if (std::optional<ExtensionPreference> p = ExtensionPreference::fromJson(element)) s.confirmed.insert(p->key(), *p);
    }
  }
  return s;
}

Json ExtensionPreferenceSnapshot::toJson() const {
  Json list = Json::array();
  for (const auto& [key, pref] : confirmed) list.push_back(pref.toJson());
  Json out = Json::object();
  out["revision"] = revision;
  out["preferences"] = std::move(list);
  return out;
}

// A pending false beats a confirmed explicit true. A confirmed record that is not explicit gives
// none, even though it has an enabled value, so the caller's default applies.
std::optional<bool> ExtensionPreferenceSnapshot::choiceFor(ExtensionSubjectKind kind, const QString& subjectId) const {
  const QString key = extensionSubjectKey(kind, subjectId);
  // The pointer tells a pending false from no pending value at all.
  if (const bool* desired = pending.find(key)) return *desired;
  if (const ExtensionPreference* p = confirmed.find(key); p && p->explicitChoice) return p->enabled;
  return std::nullopt;
}

ExtensionWriteState ExtensionPreferenceSnapshot::writeStateFor(ExtensionSubjectKind kind,
                                                               const QString& subjectId) const {
  const ExtensionWriteState* state = writeStates.find(extensionSubjectKey(kind, subjectId));
  // No entry means settled, which is why _confirm removes the write state instead of storing one.
  return state ? *state : ExtensionWriteState::settled;
}

std::vector<ExtensionPreference> ExtensionPreferenceSnapshot::orphaned(const std::set<QString>& knownPluginIds) const {
  std::vector<ExtensionPreference> out;
  for (const auto& [key, p] : confirmed) {
    // Non-explicit records are left out: with only "a" known, an explicit "b" is returned, but a
    // "b" that is merely acknowledged is not.
    if (p.subjectKind == ExtensionSubjectKind::plugin && p.explicitChoice && !knownPluginIds.count(p.subjectId))
      out.push_back(p);
  }
  return out;
}

}  // namespace wendrake
