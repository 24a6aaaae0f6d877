#pragma once
// The screen's side of the operation queue sheet: which operations it lists (the
// attached pane's, or every one of the connection's), and what Retry, Cancel and Hide
// do to each kind. A refusal is written into the operation itself, so its row shows
// why. Held by the screen's chrome concern; dies with the screen.

#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"

namespace wendrake {

class OperationQueueSheet;
class TerminalScreenState;
enum class SendResult;
struct UserOperation;

inline constexpr char kRetryOtherPaneDetail[] = "Select the original work item to retry safely";
inline constexpr char kRetryFilesGoneDetail[] = "Selected files are no longer available";
inline constexpr char kRetryUnsupportedDetail[] = "This operation cannot be retried";

class TerminalOperationQueue {
 public:
  explicit TerminalOperationQueue(TerminalScreenState& screen);
  ~TerminalOperationQueue();
  TerminalOperationQueue(const TerminalOperationQueue&) = delete;
  TerminalOperationQueue& operator=(const TerminalOperationQueue&) = delete;

  // Opens the sheet over the screen; it follows the journal while it is open.
  void _showOperationQueueSheet(bool allConnectionOperations = false);
  // What the sheet lists now: open operations of the scope, newest update first.
  std::vector<UserOperation> operationsForSheet(bool allConnectionOperations) const;
  OperationQueueSheet* openSheet() const;

  // ---- The row actions ----
  QCoro::Task<void> _retryJournalOperation(UserOperation op);
  QCoro::Task<void> _retryFileUploadOperation(UserOperation op);
  void cancelOperation(const UserOperation& op);
  void hideOperation(const UserOperation& op);
  void _markJournalOperationFromSendResult(const QString& operationId, SendResult result);
  // Deletes the upload's local copies and then their folders when empty; never raises.
  static QCoro::Task<void> _cleanupUploadOutbox(UserOperation op);

 private:
  // Its pane is the focused (else the attached) pane, or either is unknown.
  bool onCurrentPane(const UserOperation& op) const;
  QCoro::Task<void> retryTerminalInput(UserOperation op);
  QCoro::Task<void> retryInTypedOrder(UserOperation op);
  // The pane's terminal inputs made before `op` that failed or were blocked, oldest first.
  std::vector<UserOperation> earlierFailedInputs(const UserOperation& op) const;
  // A held input buffer: its events replayed in order; confirmed only once every
  // event that sends was sent.
  QCoro::Task<void> retryHeldInputBuffer(UserOperation op);
  QCoro::Task<void> retryCompositeChild(UserOperation child, UserOperation parent);

  TerminalScreenState& s_;
  QPointer<OperationQueueSheet> sheet_;
  AliveFlag alive_;  // last: continuations check it first
};

}  // namespace wendrake
