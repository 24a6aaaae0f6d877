// The rules that tie journal operations to each other: input intents and their
// supersession, the upload barrier and the voice sending claim.

#include <algorithm>

#include "app/services/operations/operation_journal_notifier.h"

namespace wendrake {
namespace {

bool isIntentSupersedable(const UserOperation& op) {
  const bool openIntent = op.status == UserOperationStatus::draft || op.status == UserOperationStatus::accepted ||
                          op.status == UserOperationStatus::queued ||
                          (op.kind == UserOperationKind::voiceCapture && op.status == UserOperationStatus::sending);
  return openIntent && (op.isTerminalInput() || op.kind == UserOperationKind::voiceCapture) &&
         !operationCarriesUserContent(op);
}

bool isUncertainSupersedable(const UserOperation& op) {
  return (op.status == UserOperationStatus::uncertain || op.status == UserOperationStatus::sentUnconfirmed) &&
         (op.isTerminalInput() || op.kind == UserOperationKind::voiceCapture);
}

bool journalRulePayloadFlag(const UserOperation& op, const char* key) { return json::readBool(op.payload, key) == true; }

bool journalRulePayloadTextIs(const UserOperation& op, const char* key, const QString& value) {
  const auto text = json::readQString(op.payload, key);
  return text && *text == value;
}

}  // namespace

QStringList OperationJournalNotifier::supersedeOlderInputIntents(const QString& connectionId,
                                                                 const std::optional<QString>& targetPaneId,
                                                                 const std::optional<QString>& paneKey,
                                                                 const QString& commitId) {
  const auto* commitPtr = state().find(commitId);
  if (!commitPtr) return {};
  const UserOperation commit = *commitPtr;
  const auto intentId = json::readQString(commit.payload, "inputIntentId");
  const OperationScope scope{connectionId, targetPaneId, paneKey};
  const LocalMicros now = LocalMicros::now();
  QStringList superseded;
  _editRows([&](UserOperation& op) {
    if (op.id == commit.id || op.id == commit.parentId || op.id == intentId) return false;
    if (op.createdAt > commit.createdAt || !scope.matches(op) || !isIntentSupersedable(op)) return false;
    UserOperationUpdate u;
    u.status = UserOperationStatus::cancelled;
    u.clearStatusDetail = true;
    Json payload = op.payload;
    payload["supersededBy"] = json::toStd(commit.id);
    u.payload = std::move(payload);
    u.updatedAt = now;
    superseded.append(op.id);
    if (const auto ownIntent = json::readQString(op.payload, "inputIntentId"); ownIntent && !ownIntent->isEmpty()) {
      superseded.append(*ownIntent);
    }
    op = op.copyWith(u);
    return true;
  });
  return superseded;
}

QStringList OperationJournalNotifier::supersedeOlderUncertainItems(const QString& confirmedId) {
  const auto* confirmedPtr = state().find(confirmedId);
  if (!confirmedPtr || !confirmedPtr->isTerminalInput()) return {};
  const UserOperation confirmed = *confirmedPtr;
  const OperationScope scope{confirmed.connectionId, confirmed.paneId, confirmed.paneKey};
  const LocalMicros now = LocalMicros::now();
  QStringList superseded;
  _editRows([&](UserOperation& op) {
    if (op.id == confirmed.id || op.id == confirmed.parentId) return false;
    if (op.createdAt > confirmed.createdAt || !scope.matches(op) || !isUncertainSupersedable(op)) return false;
    UserOperationUpdate u;
    u.status = UserOperationStatus::cancelled;
    u.statusDetail = QStringLiteral("Superseded by a later confirmed operation");
    Json payload = op.payload;
    payload["supersededBy"] = json::toStd(confirmed.id);
    u.payload = std::move(payload);
    u.updatedAt = now;
    superseded.append(op.id);
    op = op.copyWith(u);
    return true;
  });
  return superseded;
}

UserOperation OperationJournalNotifier::acceptUploadThenTerminalInput(const QString& connectionId,
                                                                      const QString& inputIntentId,
                                                                      const std::optional<QString>& paneId,
                                                                      const std::optional<QString>& paneKey,
                                                                      UserOperationSource source,
                                                                      const QString& textTemplate) {
  Json payload = Json::object();
  payload["compositeKind"] = "uploadThenTerminalInput";
  payload["textTemplate"] = json::toStd(textTemplate);
  const UserOperation composite = _newOperation(UserOperationKind::composite, source, UserOperationStatus::accepted,
                                                connectionId, paneId, paneKey, std::move(payload));
  TerminalTextOptions child;
  child.kind = UserOperationKind::pastePath;
  child.parentId = composite.id;
  child.inputIntentId = inputIntentId;
  child.status = UserOperationStatus::blocked;
  child.extraPayload["dependencyKind"] = "fileUpload";
  child.extraPayload["textTemplate"] = json::toStd(textTemplate);
  child.extraPayload["resolvedRemotePaths"] = Json::array();
  const UserOperation text =
      acceptTerminalText(connectionId, paneId, paneKey, false, source, textTemplate, child);
  linkChild(composite.id, text.id);
  markConfirmed(inputIntentId);
  const auto* now = state().find(composite.id);
  return now ? *now : composite;
}

std::optional<UserOperation> OperationJournalNotifier::uploadThenTextChildForParent(const QString& compositeId) const {
  for (const auto& op : state().operations) {
    if (op.parentId == compositeId && journalRulePayloadTextIs(op, "dependencyKind", QStringLiteral("fileUpload")) &&
        op.isTerminalInput()) {
      return op;
    }
  }
  return std::nullopt;
}

void OperationJournalNotifier::attachUploadDependency(const QString& compositeId, const QString& uploadId) {
  if (!state().find(compositeId)) return;
  const auto waiting = uploadThenTextChildForParent(compositeId);
  Json compositeEntries = Json::object();
  compositeEntries["uploadOperationId"] = json::toStd(uploadId);
  updatePayload(compositeId, compositeEntries);
  linkChild(compositeId, uploadId);
  if (waiting) {
    Json childEntries = Json::object();
    childEntries["dependsOnUploadId"] = json::toStd(uploadId);
    updatePayload(waiting->id, childEntries);
    markBlocked(waiting->id, QStringLiteral("Waiting for image upload"));
  }
}

void OperationJournalNotifier::blockUploadDependents(const QString& uploadId, const QString& detail) {
  for (const auto& op : terminalInputsWaitingForUpload(uploadId)) {
    markBlocked(op.id, detail);
    if (op.parentId) markBlocked(*op.parentId, detail);
  }
}

std::optional<UserOperation> OperationJournalNotifier::heldInputBufferForBarrier(const QString& uploadId) const {
  for (const auto& op : state().operations) {
    if (journalRulePayloadFlag(op, "isHeldInputBuffer") && journalRulePayloadTextIs(op, "dependsOnUploadId", uploadId) &&
        op.status != UserOperationStatus::cancelled && op.status != UserOperationStatus::confirmed) {
      return op;
    }
  }
  return std::nullopt;
}

UserOperation OperationJournalNotifier::appendPaneInputEvent(const QString& uploadId, const QString& connectionId,
                                                             const PaneInputEvent& event,
                                                             const std::optional<QString>& paneId,
                                                             const std::optional<QString>& paneKey) {
  const auto buffer = heldInputBufferForBarrier(uploadId);
  if (!buffer) {
    Json payload = Json::object();
    payload["isHeldInputBuffer"] = true;
    payload["dependencyKind"] = "fileUpload";
    payload["dependsOnUploadId"] = json::toStd(uploadId);
    payload["events"] = PaneInputEvent::listToJson({event});
    payload["text"] = "";
    payload["pressEnter"] = false;
    const bool hasPane = paneId && !paneId->isEmpty();
    return _newOperation(UserOperationKind::terminalText, UserOperationSource::liveKeyboard,
                         UserOperationStatus::blocked, connectionId, paneId, hasPane ? paneKey : std::nullopt,
                         std::move(payload));
  }
  const Json* stored = json::member(buffer->payload, "events");
  auto events = stored ? PaneInputEvent::listFromJson(*stored) : std::vector<PaneInputEvent>{};
  events.push_back(event);
  Json entries = Json::object();
  entries["events"] = PaneInputEvent::listToJson(events);
  updatePayload(buffer->id, entries);
  markBlocked(buffer->id, QStringLiteral("Waiting for upload to finish"));
  const auto* now = state().find(buffer->id);
  return now ? *now : *buffer;
}

bool OperationJournalNotifier::claimForSending(const QString& id) {
  const auto* op = state().find(id);
  if (!op || !journalRulePayloadTextIs(*op, "phase", QStringLiteral("readyToSend"))) return false;
  const LocalMicros now = LocalMicros::now();
  _replace(id, [&](const UserOperation& current) {
    UserOperationUpdate u;
    Json payload = current.payload;
    payload["phase"] = "sending";
    u.payload = std::move(payload);
    u.status = UserOperationStatus::sending;
    u.clearStatusDetail = true;
    u.attemptCount = current.attemptCount + 1;
    u.updatedAt = now;
    return current.copyWith(u);
  });
  return true;
}

void OperationJournalNotifier::releaseSendingClaim(const QString& id) {
  Json entries = Json::object();
  entries["phase"] = "readyToSend";
  updatePayload(id, entries);
  markQueued(id, QStringLiteral("Waiting for terminal input"));
}

}  // namespace wendrake
