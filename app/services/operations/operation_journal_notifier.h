#pragma once
// The holder of every user operation until its outcome is known: entry points that
// accept operations, transitions that advance them, the stall pass, the rules that
// tie operations to each other (input intents, uploads, voice sending claims), and
// the stored journal under "wendrake_operation_journal_v1".
//
// Status changes are written at once, payload updates 400 ms after the last one.
// Operations of live keyboard input (held input buffers among them) stay in memory
// only: what is typed at a prompt may be a password. No operation text is logged.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/operations/operation_journal_state.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

inline constexpr const char* kOperationJournalKey = "wendrake_operation_journal_v1";
inline constexpr Millis kOperationJournalPayloadDebounce{400};

// The arguments of acceptTerminalText past the required ones.
struct TerminalTextOptions {
  Json extraPayload = Json::object();  // merged over the standard keys
  std::optional<QString> inputIntentId;
  std::optional<UserOperationKind> kind;
  std::optional<QString> parentId;
  UserOperationStatus status = UserOperationStatus::accepted;
  // An id taken with newOperationId() before the text was handed on, so that what
  // the session queued under it confirms this record; a fresh one otherwise.
  std::optional<QString> id;
};

class OperationJournalNotifier final : public Notifier<OperationJournalState> {
 public:
  using IdGenerator = std::function<QString()>;

  // Reads the stored journal at once (the store answers from memory), so no write
  // can replace it before it was read. `newId` defaults to random UUID v4 texts.
  explicit OperationJournalNotifier(PreferenceStore& prefs, IdGenerator newId = {});
  ~OperationJournalNotifier() override;

  // An id as the journal mints them, for a record made only once a send has answered.
  QString newOperationId() const { return newId_(); }

  // --- entry points: each returns the new operation, written at once ---
  UserOperation acceptTerminalText(const QString& connectionId, const std::optional<QString>& paneId,
                                   const std::optional<QString>& paneKey, bool pressEnter, UserOperationSource source,
                                   const QString& text, const TerminalTextOptions& options = {});
  UserOperation acceptTerminalDraft(const QString& connectionId, const std::optional<QString>& paneId,
                                    const std::optional<QString>& paneKey, const QString& text);
  UserOperation acceptTerminalSpecialKey(const QString& connectionId, const QString& keyName,
                                         const std::optional<QString>& paneId, const std::optional<QString>& paneKey);
  UserOperation acceptVoiceCapture(const QString& audioPath, const QString& connectionId,
                                   const std::optional<QString>& contextText,
                                   const std::optional<QString>& inputIntentId, const std::optional<QString>& paneId,
                                   const std::optional<QString>& paneKey, UserOperationSource source);
  UserOperation acceptVoiceTranscript(const QString& connectionId, const std::optional<QString>& paneId,
                                      const std::optional<QString>& paneKey, const std::optional<QString>& parentId,
                                      UserOperationSource source, const QString& text);
  // `outboxFiles` is a list of maps describing the chosen files.
  UserOperation acceptFileUpload(const QString& connectionId, const QString& destination,
                                 const QStringList& fileNames, const Json& outboxFiles,
                                 const std::optional<QString>& paneId, const std::optional<QString>& paneKey,
                                 const std::optional<QString>& parentId, qint64 totalBytes);
  UserOperation acceptFileDrop(const QString& batchId, const QString& connectionId, const QString& destination,
                               const QStringList& itemNames, const Json& outboxItems, const QString& setId,
                               const QString& setName, qint64 totalBytes);
  UserOperation acceptTmuxSessionMerge(const QString& connectionId, const QString& sourceSession,
                                       const QString& targetSession);

  // --- transitions: from any status; an unknown id changes nothing ---
  void markQueued(const QString& id, const QString& detail);
  void markSending(const QString& id);
  void markSentUnconfirmed(const QString& id);
  void markConfirmed(const QString& id);
  void markUncertain(const QString& id, const QString& detail);
  void markBlocked(const QString& id, const QString& detail);
  void markFailed(const QString& id, const QString& detail);
  // Only when isCancellable; `detail` says why, when the caller knows.
  void cancel(const QString& id, const std::optional<QString>& detail = std::nullopt);
  void abandonDraft(const QString& id);  // only a draft
  void dismiss(const QString& id);
  void linkChild(const QString& parentId, const QString& childId);
  // Merges `entries` (a map) over the payload; written after a 400 ms quiet period.
  void updatePayload(const QString& id, const Json& entries);
  // Stalled operations become uncertain (updatedAt kept); expired uncertain, blocked
  // and failed ones are dropped.
  void reconcileStale();

  // --- rules between operations ---
  QStringList supersedeOlderInputIntents(const QString& connectionId, const std::optional<QString>& targetPaneId,
                                         const std::optional<QString>& paneKey, const QString& commitId);
  QStringList supersedeOlderUncertainItems(const QString& confirmedId);
  UserOperation acceptUploadThenTerminalInput(const QString& connectionId, const QString& inputIntentId,
                                              const std::optional<QString>& paneId,
                                              const std::optional<QString>& paneKey, UserOperationSource source,
                                              const QString& textTemplate);
  std::optional<UserOperation> uploadThenTextChildForParent(const QString& compositeId) const;
  void attachUploadDependency(const QString& compositeId, const QString& uploadId);
  void blockUploadDependents(const QString& uploadId, const QString& detail);
  std::optional<UserOperation> heldInputBufferForBarrier(const QString& uploadId) const;
  UserOperation appendPaneInputEvent(const QString& uploadId, const QString& connectionId, const PaneInputEvent& event,
                                     const std::optional<QString>& paneId, const std::optional<QString>& paneKey);
  std::vector<UserOperation> terminalInputsWaitingForUpload(const QString& uploadId) const {
    return state().terminalInputsWaitingForUpload(uploadId);
  }
  bool claimForSending(const QString& id);
  void releaseSendingClaim(const QString& id);

  // Forgets every operation and removes the stored journal (the account purge).
  void clear();

 private:
  UserOperation _newOperation(UserOperationKind kind, UserOperationSource source, UserOperationStatus status,
                              const QString& connectionId, const std::optional<QString>& paneId,
                              const std::optional<QString>& paneKey, Json payload,
                              const std::optional<QString>& parentId = std::nullopt,
                              const std::optional<QString>& id = std::nullopt);
  UserOperation _add(UserOperation op);
  // Replaces the operation by f(op) where it stands and moves it into order; false for
  // an unknown id. Publishes when it changed, and writes at once unless `debounced`.
  bool _replace(const QString& id, const std::function<UserOperation(const UserOperation&)>& f,
                bool debounced = false);
  // Lets `edit` change any rows in place (true: it changed that one), then re-sorts,
  // publishes and writes at once; false when nothing changed.
  bool _editRows(const std::function<bool(UserOperation&)>& edit);
  void _mark(const QString& id, UserOperationStatus status, const std::optional<QString>& detail);
  void _publishList(std::vector<UserOperation> list);
  void _restore();
  void _persistNow();
  void _persistSoon();

  PreferenceStore& prefs_;
  IdGenerator newId_;
  Timer persistTimer_;
  // Creation times only grow: inputs made within one tick of the clock keep the order
  // they were made in.
  LocalMicros lastCreatedAt_;
};

}  // namespace wendrake
