#include "app/services/operations/operation_journal_state.h"

#include <algorithm>

#include "runtime/core/same_units.h"

namespace wendrake {
namespace {

constexpr qint64 kJournalMicrosPerSecond = 1'000'000;

bool journalScopeHasText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

bool journalOpenForQueue(UserOperationStatus s) {
  return s != UserOperationStatus::draft && s != UserOperationStatus::confirmed && s != UserOperationStatus::cancelled;
}

bool journalPendingForBadge(UserOperationStatus s) {
  return s == UserOperationStatus::accepted || s == UserOperationStatus::queued || s == UserOperationStatus::sending ||
         s == UserOperationStatus::sentUnconfirmed;
}

bool journalPayloadTextEquals(const UserOperation& op, const char* key, const QString& value) {
  const auto text = json::readQString(op.payload, key);
  return text && *text == value;
}

bool journalPayloadTextNotBlank(const UserOperation& op, const char* key) {
  const auto text = json::readQString(op.payload, key);
  return text && !text->trimmed().isEmpty();
}

}  // namespace

bool OperationScope::matches(const UserOperation& op) const {
  if (connectionId && !sameUnits(op.connectionId, *connectionId)) return false;
  if (journalScopeHasText(paneKey)) {
    if (sameUnits(op.paneKey, *paneKey)) return true;
    return journalScopeHasText(paneId) && sameUnits(op.paneId, *paneId);
  }
  return !journalScopeHasText(paneId) || sameUnits(op.paneId, *paneId);
}

bool isOperationRetained(const UserOperation& op, LocalMicros now) {
  const qint64 age = now.microsSince(op.updatedAt);
  switch (op.status) {
    case UserOperationStatus::confirmed:
    case UserOperationStatus::cancelled:
      return false;
    case UserOperationStatus::accepted:
    case UserOperationStatus::sending:
      return age <= 600 * kJournalMicrosPerSecond;
    case UserOperationStatus::uncertain:
    case UserOperationStatus::sentUnconfirmed:
      return age <= 1800 * kJournalMicrosPerSecond;
    case UserOperationStatus::blocked:
    case UserOperationStatus::failed:
      return age <= 86'400 * kJournalMicrosPerSecond;
    case UserOperationStatus::draft:
    case UserOperationStatus::queued:
      return true;
  }
  return true;
}

bool operationCarriesUserContent(const UserOperation& op) {
  const Json* text = json::member(op.payload, "text");
  if (text && text->is_string() && !json::toQString(text->get<std::string>()).trimmed().isEmpty()) return true;
  return journalPayloadTextNotBlank(op, "finalText") || journalPayloadTextNotBlank(op, "draftText");
}

const UserOperation* OperationJournalState::find(const QString& id) const {
  for (const auto& op : operations) {
    if (op.id == id) return &op;
  }
  return nullptr;
}

std::vector<UserOperation> OperationJournalState::operationsForScope(const std::optional<QString>& connectionId,
                                                                     const std::optional<QString>& paneId,
                                                                     const std::optional<QString>& paneKey) const {
  const OperationScope scope{connectionId, paneId, paneKey};
  std::vector<UserOperation> out;
  for (const auto& op : operations) {
    if (journalOpenForQueue(op.status) && scope.matches(op)) out.push_back(op);
  }
  return out;
}

int OperationJournalState::pendingCountForScope(const std::optional<QString>& connectionId,
                                                const std::optional<QString>& paneId,
                                                const std::optional<QString>& paneKey) const {
  const OperationScope scope{connectionId, paneId, paneKey};
  return static_cast<int>(std::count_if(operations.begin(), operations.end(), [&](const UserOperation& op) {
    return journalPendingForBadge(op.status) && scope.matches(op);
  }));
}

std::optional<UserOperation> OperationJournalState::terminalCommitForInputIntent(const QString& intentId) const {
  for (const auto& op : operations) {
    if (op.isTerminalInput() && op.status != UserOperationStatus::cancelled &&
        journalPayloadTextEquals(op, "inputIntentId", intentId)) {
      return op;
    }
  }
  return std::nullopt;
}

std::optional<UserOperation> OperationJournalState::voiceSubmitForCapture(const QString& captureId) const {
  for (const auto& op : operations) {
    if (op.kind != UserOperationKind::voiceTranscript || op.status == UserOperationStatus::cancelled) continue;
    if (journalPayloadTextEquals(op, "captureOperationId", captureId) || op.parentId == captureId) return op;
  }
  return std::nullopt;
}

std::vector<UserOperation> OperationJournalState::pendingVoiceSubmitsForPane(const QString& connectionId,
                                                                             const std::optional<QString>& paneId) const {
  const OperationScope scope{connectionId, paneId, std::nullopt};
  std::vector<UserOperation> out;
  for (const auto& op : operations) {
    if (op.kind == UserOperationKind::voiceTranscript &&
        (op.status == UserOperationStatus::accepted || op.status == UserOperationStatus::queued) && scope.matches(op)) {
      out.push_back(op);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const UserOperation& a, const UserOperation& b) { return a.createdAt < b.createdAt; });
  return out;
}

std::vector<UserOperation> OperationJournalState::terminalInputsWaitingForUpload(const QString& uploadId) const {
  std::vector<UserOperation> out;
  for (const auto& op : operations) {
    if (op.isTerminalInput() && journalPayloadTextEquals(op, "dependsOnUploadId", uploadId) &&
        op.status != UserOperationStatus::cancelled && op.status != UserOperationStatus::confirmed) {
      out.push_back(op);
    }
  }
  return out;
}

}  // namespace wendrake
