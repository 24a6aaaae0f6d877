#include "app/services/operations/user_operation.h"

#include <array>

#include "runtime/core/log.h"

namespace wendrake {
namespace {

constexpr std::array<const char*, 13> kUserOperationKindNames = {
    "terminalText", "terminalSubmit",    "terminalSpecialKey", "voiceCapture",   "voiceTranscript",
    "fileSelection", "fileUpload",       "fileDrop",           "pastePath",      "tmuxSessionRename",
    "tmuxSessionMerge", "tmuxPaneCreate", "composite"};
constexpr std::array<const char*, 9> kUserOperationSourceNames = {
    "modalInput", "liveKeyboard", "commandChip", "asrQuick", "asrDialog",
    "asrTessarch", "filePicker",  "shareSheet",  "system"};
constexpr std::array<const char*, 10> kUserOperationStatusNames = {
    "draft",     "accepted",  "queued",  "sending", "sentUnconfirmed",
    "confirmed", "uncertain", "blocked", "failed",  "cancelled"};
constexpr std::array<const char*, 4> kPaneInputEventTypeNames = {"literalText", "specialKey", "submit", "rawBytes"};

template <class E, std::size_t N>
std::optional<E> userOperationEnumFromName(const std::array<const char*, N>& names, const QString& name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A field that must be text when present: none when absent or null, failure (false)
// when of another type.
bool readOptionalOperationText(const Json& map, const char* key, std::optional<QString>& out) {
  const Json* v = json::member(map, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = json::toQString(v->get<std::string>());
  return true;
}

bool readOperationTime(const Json& map, const char* key, LocalMicros now, LocalMicros& out) {
  const Json* v = json::member(map, key);
  out = now;
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  if (const auto parsed = LocalMicros::parse(json::toQString(v->get<std::string>()))) out = *parsed;
  return true;
}

}  // namespace

QString userOperationKindName(UserOperationKind kind) {
  return QLatin1String(kUserOperationKindNames[static_cast<std::size_t>(kind)]);
}
QString userOperationSourceName(UserOperationSource source) {
  return QLatin1String(kUserOperationSourceNames[static_cast<std::size_t>(source)]);
}
QString userOperationStatusName(UserOperationStatus status) {
  return QLatin1String(kUserOperationStatusNames[static_cast<std::size_t>(status)]);
}
std::optional<UserOperationKind> userOperationKindFromName(const QString& name) {
  return userOperationEnumFromName<UserOperationKind>(kUserOperationKindNames, name);
}
std::optional<UserOperationSource> userOperationSourceFromName(const QString& name) {
  return userOperationEnumFromName<UserOperationSource>(kUserOperationSourceNames, name);
}
std::optional<UserOperationStatus> userOperationStatusFromName(const QString& name) {
  return userOperationEnumFromName<UserOperationStatus>(kUserOperationStatusNames, name);
}

bool UserOperation::isTerminalInput() const {
  switch (kind) {
    case UserOperationKind::terminalText:
    case UserOperationKind::terminalSubmit:
    case UserOperationKind::terminalSpecialKey:
    case UserOperationKind::voiceTranscript:
    case UserOperationKind::pastePath:
      return true;
    default:
      return false;
  }
}

bool UserOperation::isCancellable() const {
  switch (status) {
    case UserOperationStatus::accepted:
    case UserOperationStatus::queued:
    case UserOperationStatus::blocked:
    case UserOperationStatus::failed:
      return true;
    case UserOperationStatus::sending:
      return kind == UserOperationKind::voiceCapture || kind == UserOperationKind::fileUpload ||
             kind == UserOperationKind::fileDrop;
    default:
      return false;
  }
}

QString UserOperation::textPayload() const {
  const Json* v = json::member(payload, "text");
  if (v && !v->is_null() && !v->is_string()) reportInvariant(__FILE__, __LINE__, "payload text is not text");
  return json::readQString(payload, "text").value_or(QString());
}

bool UserOperation::pressEnter() const {
  const Json* v = json::member(payload, "pressEnter");
  if (v && !v->is_null() && !v->is_boolean()) reportInvariant(__FILE__, __LINE__, "payload pressEnter is not a boolean");
  return json::readBool(payload, "pressEnter").value_or(false);
}

UserOperation UserOperation::copyWith(const UserOperationUpdate& u) const {
  UserOperation next = *this;
  if (u.status) next.status = *u.status;
  if (u.payload) next.payload = u.payload->is_object() ? *u.payload : Json::object();
  if (u.clearStatusDetail) {
    next.statusDetail.reset();
  } else if (u.statusDetail) {
    next.statusDetail = u.statusDetail;
  }
  if (u.parentId) next.parentId = u.parentId;
  if (u.childIds) next.childIds = *u.childIds;
  if (u.attemptCount) next.attemptCount = *u.attemptCount;
  if (u.updatedAt) next.updatedAt = *u.updatedAt;
  return next;
}

Json UserOperation::toJson() const {
  Json out = Json::object();
  out["id"] = json::toStd(id);
  out["kind"] = json::toStd(userOperationKindName(kind));
  out["source"] = json::toStd(userOperationSourceName(source));
  out["status"] = json::toStd(userOperationStatusName(status));
  out["connectionId"] = json::toStd(connectionId);
  if (paneId) out["paneId"] = json::toStd(*paneId);
  if (paneKey) out["paneKey"] = json::toStd(*paneKey);
  out["payload"] = payload;
  if (statusDetail) out["statusDetail"] = json::toStd(*statusDetail);
  if (parentId) out["parentId"] = json::toStd(*parentId);
  out["childIds"] = json::fromStringList(childIds);
  out["attemptCount"] = attemptCount;
  out["createdAt"] = json::toStd(createdAt.toIso());
  out["updatedAt"] = json::toStd(updatedAt.toIso());
  return out;
}

std::optional<UserOperation> UserOperation::fromJson(const Json& map, LocalMicros now) {
  if (!map.is_object()) return std::nullopt;
  UserOperation op;
  const auto id = json::readQString(map, "id");
  if (!id) return std::nullopt;
  op.id = *id;
  const auto name = [&](const char* key) { return json::readQString(map, key).value_or(QString()); };
  op.kind = userOperationKindFromName(name("kind")).value_or(UserOperationKind::terminalText);
  op.source = userOperationSourceFromName(name("source")).value_or(UserOperationSource::system);
  op.status = userOperationStatusFromName(name("status")).value_or(UserOperationStatus::queued);
  // A connection id of another type is read as unknown rather than failing the record.
  op.connectionId = json::readQString(map, "connectionId").value_or(QString());
  if (!readOptionalOperationText(map, "paneId", op.paneId) || !readOptionalOperationText(map, "paneKey", op.paneKey) ||
      !readOptionalOperationText(map, "statusDetail", op.statusDetail) ||
      !readOptionalOperationText(map, "parentId", op.parentId)) {
    return std::nullopt;
  }
  if (const Json* payload = json::member(map, "payload"); payload && payload->is_object()) op.payload = *payload;
  if (const Json* children = json::member(map, "childIds"); children && !children->is_null()) {
    if (!children->is_array()) return std::nullopt;
    op.childIds = json::textItems(*children);
  }
  if (const Json* attempts = json::member(map, "attemptCount"); attempts && !attempts->is_null()) {
    if (!attempts->is_number()) return std::nullopt;
    op.attemptCount = attempts->is_number_float() ? static_cast<qint64>(attempts->get<double>())
                                                  : attempts->get<qint64>();
  }
  if (!readOperationTime(map, "createdAt", now, op.createdAt) || !readOperationTime(map, "updatedAt", now, op.updatedAt)) {
    return std::nullopt;
  }
  return op;
}

Json PaneInputEvent::toJson() const {
  Json out = Json::object();
  out["type"] = kPaneInputEventTypeNames[static_cast<std::size_t>(type)];
  if (!data.isEmpty()) out["data"] = json::toStd(data);
  if (!key.isEmpty()) out["key"] = json::toStd(key);
  return out;
}

std::optional<PaneInputEvent> PaneInputEvent::fromJson(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  PaneInputEvent event;
  event.type = userOperationEnumFromName<PaneInputEventType>(kPaneInputEventTypeNames,
                                                             json::readQString(map, "type").value_or(QString()))
                   .value_or(PaneInputEventType::literalText);
  std::optional<QString> data;
  std::optional<QString> key;
  if (!readOptionalOperationText(map, "data", data) || !readOptionalOperationText(map, "key", key)) return std::nullopt;
  event.data = data.value_or(QString());
  event.key = key.value_or(QString());
  return event;
}

Json PaneInputEvent::listToJson(const std::vector<PaneInputEvent>& events) {
  Json out = Json::array();
  for (const auto& e : events) out.push_back(e.toJson());
  return out;
}

std::vector<PaneInputEvent> PaneInputEvent::listFromJson(const Json& value) {
  std::vector<PaneInputEvent> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (auto event = fromJson(element)) out.push_back(std::move(*event));
  }
  return out;
}

}  // namespace wendrake
