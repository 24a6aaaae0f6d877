#pragma once
// The one road by which composed text reaches a pane: the commit (journal, send,
// outcome), the send primitive, what waits behind an upload of the same pane, the
// voice submit of a commit made while dictating, and the composer's drafts per pane.
// Owned by the terminal screen's state and dies with it; runs on the event loop.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/operations/user_operation.h"
#include "runtime/async/alive.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class TerminalScreenState;
class Timer;
enum class SendResult;

// Text as a program that asked for bracketed paste reads a paste: between the start
// and end markers, with any markers inside the text taken out, so pasted text can
// never end the paste early and have the rest run as typed keys.
QString bracketedPasteText(const QString& text);

enum class InputCommitStatus { noop, confirmed, queued, uncertain, failed };
QString inputCommitStatusName(InputCommitStatus status);  // "queued"

// What became of one commit, in one status and the sentence a caller shows.
struct InputCommitResult {
  InputCommitStatus status = InputCommitStatus::noop;
  QString message;
  QString messageKey;

  bool operator==(const InputCommitResult&) const = default;

  static InputCommitResult noop() { return {}; }
  static InputCommitResult confirmed() { return {InputCommitStatus::confirmed, {}, {}}; }
  static InputCommitResult queued();
  static InputCommitResult queuedAfterUpload();
  static InputCommitResult uncertain();
  static InputCommitResult failed(const QString& message) { return {InputCommitStatus::failed, message, {}}; }
};

struct InputCommitOptions {
  bool clearDraft = true;
  std::optional<QString> inputIntentId;
  // None: the journal picks terminalSubmit with Enter, terminalText without.
  std::optional<UserOperationKind> kind;
  UserOperationSource source = UserOperationSource::modalInput;
  std::optional<QString> targetPaneId;
};

struct AsrFlushOutcome {
  bool queued = false;
  std::optional<QString> finalText;
};

// The composer's merge of a final transcript into its text; none keeps the transcript.
using MergeFinalAsrText = std::function<std::optional<QString>(const QString& finalText)>;

// The sends the commit path makes. The default reaches the session service; a test
// overrides it only to make a send raise.
struct TerminalInputSends {
  std::function<QCoro::Task<SendResult>(QString paneId, QString data, QString connectionId,
                                        std::optional<QString> operationId, bool paste)>
      sendKeyDataToPane;
  std::function<QCoro::Task<SendResult>(QString data, std::optional<QString> operationId)> sendKeyData;
  std::function<QCoro::Task<SendResult>(QString literalText, std::optional<QString> operationId)> sendLiteral;
  std::function<QCoro::Task<SendResult>(std::optional<QString> paneId, std::optional<QString> operationId)>
      sendCarriageReturn;
  std::function<QCoro::Task<SendResult>(std::optional<QString> paneId, QString keyName)> sendSpecialKey;
  std::function<QCoro::Task<void>(QString operationId)> removeQueuedOperation;
  std::function<bool(const QString& operationId)> hasQueuedOperation;
};

class ProviderContainer;
TerminalInputSends sessionInputSends(ProviderContainer& container);
extern Provider<TerminalInputSends> terminalInputSendsProvider;

// Where each draft is stored: "command_drafts:" + pane key.
inline constexpr char kCommandDraftPrefix[] = "command_drafts:";

class TerminalInputCommit {
 public:
  explicit TerminalInputCommit(TerminalScreenState& screen);
  ~TerminalInputCommit();
  TerminalInputCommit(const TerminalInputCommit&) = delete;
  TerminalInputCommit& operator=(const TerminalInputCommit&) = delete;

  // The screen's reactions: a commit intent from elsewhere commits into the shown
  // pane; journal and voice changes deliver the pane's ready voice submits.
  void listenForScreen();

  // ---- Commit ----
  QCoro::Task<InputCommitResult> _commitTerminalInput(QString text, QString paneKey, bool pressEnter,
                                                      InputCommitOptions options = {});
  static InputCommitResult _commitResultForExistingOperation(const UserOperation& op);
  // True when every part was sent; stops at the first part that was dropped.
  QCoro::Task<bool> _sendMultilineText(QString text, bool pressEnter, std::optional<QString> paneId,
                                       bool allowBracketedPaste = true,
                                       std::optional<QString> operationId = std::nullopt);
  bool _reconcileUnconfirmedSend(const QString& operationId, const QString& paneId);
  // A journalled send: the steps typed keys take first (copy-mode exit, scroll to
  // the bottom), then the text; a thrown send comes back as `error`.
  struct JournalledSend {
    bool screenGone = false;
    bool sent = false;
    std::optional<QString> error;
  };
  QCoro::Task<JournalledSend> _sendJournalledText(QString text, bool pressEnter, std::optional<QString> paneId,
                                                  bool allowBracketedPaste, QString operationId);

  // ---- Behind an upload ----
  std::optional<UserOperation> _activeInputBarrierForPane(const std::optional<QString>& paneId,
                                                          const QString& paneKey) const;
  InputCommitResult _deferTerminalInputBehindUpload(const std::optional<QString>& inputIntentId,
                                                    const std::optional<QString>& paneId, const QString& paneKey,
                                                    bool pressEnter, const QString& text, const QString& uploadId);
  std::optional<UserOperation> _acceptUploadThenTextIntent(const QString& inputIntentId,
                                                           const std::optional<QString>& paneId,
                                                           const QString& paneKey, UserOperationSource source,
                                                           const QString& text);
  // Remote paths are quoted for the shell; a path with a control character is dropped.
  QCoro::Task<void> _sendUploadDependentTerminalInputs(QString uploadId, QStringList remotePaths);
  QCoro::Task<InputCommitResult> _deliverExistingTerminalInput(UserOperationKind kind, UserOperation op, QString text);
  // `operationId` tags what the session queues when the event cannot go now.
  QCoro::Task<bool> _replayPaneInputEvent(PaneInputEvent event, std::optional<QString> paneId,
                                          std::optional<QString> operationId = std::nullopt);

  // ---- Voice ----
  QCoro::Task<InputCommitResult> _commitTerminalInputAfterAsrFinalization(
      QString text, std::optional<QString> inputIntentId, MergeFinalAsrText merge, QString paneKey, bool pressEnter,
      UserOperationSource source, std::optional<QString> targetPaneId);
  AsrFlushOutcome _resolveDialogAsrForFlush(const std::optional<QString>& inputIntentId,
                                            const MergeFinalAsrText& merge, const QString& paneKey, bool pressEnter,
                                            const std::optional<QString>& targetPaneId, const QString& text);
  QCoro::Task<void> _deliverNextVoiceSubmitForPane();
  QCoro::Task<void> _deliverReadyVoiceSubmit(QString operationId);
  bool voiceSubmitDeliveryActive() const { return _voiceSubmitDeliveryActive; }

  // ---- Drafts ----
  void _loadCommandDrafts();
  // Empty text removes the draft (and its preference) at once; other text is
  // written 400 ms after the key's last change.
  void _saveCommandDraft(const QString& key, const QString& text);
  void _writeCommandDraft(const QString& key, const QString& text);
  void _scheduleDraftJournalSync(const QString& inputIntentId, const QString& text);
  void _cancelDraftJournalSync();
  QString draftFor(const QString& key) const;
  const std::map<QString, QString>& commandDrafts() const { return _commandDrafts; }
  // At the screen's disposal: pending draft writes are written now, not dropped.
  void flushDraftWrites();

 private:
  QCoro::Task<SendResult> sendCarriageReturnFor(std::optional<QString> paneId, std::optional<QString> operationId);
  void requestSnapshot(const QString& reason);
  bool inputCapabilityUsable() const;  // input ready or degraded
  void addToCommandHistory(const QString& text, const QString& paneKey);

  TerminalScreenState& screen_;
  std::map<QString, QString> _commandDrafts;
  std::map<QString, std::unique_ptr<Timer>> _draftWriteTimers;
  std::unique_ptr<Timer> _draftJournalSyncTimer;
  std::optional<QString> _draftJournalSyncIntentId;
  std::optional<QString> _draftJournalSyncText;
  bool _voiceSubmitDeliveryActive = false;
  AliveFlag alive_;  // last: continuations check it first
};

}  // namespace wendrake
