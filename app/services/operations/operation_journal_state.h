#pragma once
// The journal's record: every user operation newest update first, and whether the
// stored journal has been read. Queries only; the holder changes it.

#include <optional>
#include <vector>

#include "app/services/operations/user_operation.h"

namespace wendrake {

inline constexpr int kOperationJournalCap = 200;

// A connection id (absent: any), a pane id and a pane key (absent or empty: not given).
struct OperationScope {
  std::optional<QString> connectionId;
  std::optional<QString> paneId;
  std::optional<QString> paneKey;

  bool matches(const UserOperation& op) const;
};

// Whether `op` is kept (in the store, across a read, through the stall pass) at `now`.
bool isOperationRetained(const UserOperation& op, LocalMicros now);
// True when the text, "finalText" or "draftText" is not blank.
bool operationCarriesUserContent(const UserOperation& op);

struct OperationJournalState {
  std::vector<UserOperation> operations;  // by updatedAt, newest first, at most 200
  bool hydrated = false;

  bool operator==(const OperationJournalState&) const = default;

  const UserOperation* find(const QString& id) const;

  // Open operations (accepted .. failed, not draft, confirmed or cancelled) of the scope.
  std::vector<UserOperation> operationsForScope(const std::optional<QString>& connectionId,
                                                const std::optional<QString>& paneId,
                                                const std::optional<QString>& paneKey) const;
  // Accepted, queued, sending and sentUnconfirmed operations of the scope.
  int pendingCountForScope(const std::optional<QString>& connectionId, const std::optional<QString>& paneId,
                           const std::optional<QString>& paneKey = std::nullopt) const;

  std::optional<UserOperation> terminalCommitForInputIntent(const QString& intentId) const;
  std::optional<UserOperation> voiceSubmitForCapture(const QString& captureId) const;
  // Accepted or queued voice transcripts of the pane, oldest creation first.
  std::vector<UserOperation> pendingVoiceSubmitsForPane(const QString& connectionId,
                                                        const std::optional<QString>& paneId) const;
  std::vector<UserOperation> terminalInputsWaitingForUpload(const QString& uploadId) const;
};

}  // namespace wendrake
