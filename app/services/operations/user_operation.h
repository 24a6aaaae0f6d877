#pragma once
// One user action on a pane or a machine, from acceptance until its outcome is
// known, and the keystroke element that a held input buffer collects. Both are
// immutable values: a change is a new record that replaces the old one.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/models/local_micros.h"
#include "runtime/json/json.h"

namespace wendrake {

enum class UserOperationKind {
  terminalText,
  terminalSubmit,
  terminalSpecialKey,
  voiceCapture,
  voiceTranscript,
  fileSelection,
  fileUpload,
  fileDrop,
  pastePath,
  tmuxSessionRename,
  tmuxSessionMerge,
  tmuxPaneCreate,
  composite,
};

enum class UserOperationSource {
  modalInput,
  liveKeyboard,
  commandChip,
  asrQuick,
  asrDialog,
  asrTessarch,
  filePicker,
  shareSheet,
  system,
};

enum class UserOperationStatus {
  draft,
  accepted,
  queued,
  sending,
  sentUnconfirmed,
  confirmed,
  uncertain,
  blocked,
  failed,
  cancelled,
};

// The stored names ("sentUnconfirmed", "asrTessarch").
QString userOperationKindName(UserOperationKind kind);
QString userOperationSourceName(UserOperationSource source);
QString userOperationStatusName(UserOperationStatus status);
std::optional<UserOperationKind> userOperationKindFromName(const QString& name);
std::optional<UserOperationSource> userOperationSourceFromName(const QString& name);
std::optional<UserOperationStatus> userOperationStatusFromName(const QString& name);

// The fields copyWith may change; a field left out keeps its value.
struct UserOperationUpdate {
  std::optional<UserOperationStatus> status;
  std::optional<Json> payload;
  std::optional<QString> statusDetail;
  bool clearStatusDetail = false;  // wins over statusDetail
  std::optional<QString> parentId;
  std::optional<QStringList> childIds;
  std::optional<qint64> attemptCount;
  std::optional<LocalMicros> updatedAt;
};

struct UserOperation {
  QString id;  // UUID v4, canonical form
  UserOperationKind kind = UserOperationKind::terminalText;
  UserOperationSource source = UserOperationSource::system;
  UserOperationStatus status = UserOperationStatus::accepted;
  // Next to the status: passes over a whole journal read both and little else.
  LocalMicros updatedAt;
  QString connectionId;  // empty when unknown
  std::optional<QString> paneId;
  std::optional<QString> paneKey;
  Json payload = Json::object();  // always an object
  std::optional<QString> statusDetail;
  std::optional<QString> parentId;
  QStringList childIds;
  qint64 attemptCount = 0;
  LocalMicros createdAt;

  bool operator==(const UserOperation&) const = default;

  bool isTerminalInput() const;
  bool isCancellable() const;
  // Payload "text", empty when absent or null (or, defensively, of another type).
  QString textPayload() const;
  // Payload "pressEnter", false when absent or null (or of another type).
  bool pressEnter() const;

  UserOperation copyWith(const UserOperationUpdate& update) const;

  Json toJson() const;
  // None when the map is not a readable record (an "id" that is not text, a
  // wrong-typed optional text, list, count or time); `now` stands in for a missing
  // or unparsable time.
  static std::optional<UserOperation> fromJson(const Json& map, LocalMicros now);
};

enum class PaneInputEventType { literalText, specialKey, submit, rawBytes };

struct PaneInputEvent {
  PaneInputEventType type = PaneInputEventType::literalText;
  QString data;
  QString key;

  bool operator==(const PaneInputEvent&) const = default;

  static PaneInputEvent literalText(const QString& text) { return {PaneInputEventType::literalText, text, {}}; }
  static PaneInputEvent specialKey(const QString& key) { return {PaneInputEventType::specialKey, {}, key}; }
  static PaneInputEvent rawBytes(const QString& bytes) { return {PaneInputEventType::rawBytes, bytes, {}}; }
  static PaneInputEvent submit() { return {PaneInputEventType::submit, {}, {}}; }

  Json toJson() const;
  // None when "data" or "key" is present with a type other than text.
  static std::optional<PaneInputEvent> fromJson(const Json& map);
  static Json listToJson(const std::vector<PaneInputEvent>& events);
  // Not a list: empty. Elements that are not maps, or not readable, are skipped.
  static std::vector<PaneInputEvent> listFromJson(const Json& value);
};

}  // namespace wendrake
