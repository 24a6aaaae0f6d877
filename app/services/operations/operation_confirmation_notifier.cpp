#include "app/services/operations/operation_confirmation_notifier.h"

#include <algorithm>

#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

QString confirmationPaneTag(const QString& connectionId, const QString& paneId) {
  return connectionId + u':' + paneId;
}

// A frame proves delivery only to operations that still wait for it; a failed or
// cancelled one keeps the outcome it was given meanwhile.
bool awaitsConfirmation(UserOperationStatus s) {
  return s == UserOperationStatus::accepted || s == UserOperationStatus::queued || s == UserOperationStatus::sending ||
         s == UserOperationStatus::sentUnconfirmed;
}

}  // namespace

OperationConfirmationNotifier::OperationConfirmationNotifier(OperationJournalNotifier& journal,
                                                             Stream<TerminalContent>& content)
    : journal_(journal), stallTimer_(std::make_unique<Timer>()) {
  contentSubscription_ = content.listen([this](const TerminalContent& c) { _onContent(c); });
  stallTimer_->startPeriodic(kOperationStallPassInterval, [this] { journal_.reconcileStale(); });
}

OperationConfirmationNotifier::~OperationConfirmationNotifier() {
  contentSubscription_.cancel();
  stallTimer_->stop();
  timers_.clear();
  tracked_.clear();
}

bool OperationConfirmationNotifier::isTracked(const QString& operationId) const {
  return std::any_of(tracked_.begin(), tracked_.end(), [&](const auto& e) { return e.first == operationId; });
}

void OperationConfirmationNotifier::trackSentUnconfirmed(const QString& operationId, const QString& connectionId,
                                                         const QString& paneId) {
  const QString tag = confirmationPaneTag(connectionId, paneId);
  auto it = std::find_if(tracked_.begin(), tracked_.end(), [&](const auto& e) { return e.first == operationId; });
  if (it != tracked_.end()) {
    it->second = tag;
  } else {
    tracked_.emplace_back(operationId, tag);
  }
  auto& timer = timers_[operationId];
  if (!timer) timer = std::make_unique<Timer>();
  timer->start(kOperationConfirmationDeadline, [this, operationId] { _onDeadline(operationId); });
}

void OperationConfirmationNotifier::confirmSentUnconfirmedOnPaneSwitch(const QString& connectionId,
                                                                       const QString& paneId) {
  _confirmPane(confirmationPaneTag(connectionId, paneId), connectionId, paneId);
}

void OperationConfirmationNotifier::_onContent(const TerminalContent& content) {
  if (content.fromCache()) return;
  const auto& paneId = content.paneId();
  if (!paneId || paneId->isEmpty()) return;
  _confirmPane(confirmationPaneTag(content.connectionId(), *paneId), content.connectionId(), *paneId);
}

void OperationConfirmationNotifier::_confirmPane(const QString& tag, const QString& connectionId,
                                                 const QString& paneId) {
  QStringList ids;
  for (const auto& [id, paneTag] : tracked_) {
    if (paneTag == tag) ids.append(id);
  }
  for (const auto& id : ids) {
    _forget(id);
    _confirmOne(id);
  }
  QStringList open;
  for (const auto& op : journal_.state().operations) {
    if (op.status == UserOperationStatus::sentUnconfirmed && op.isTerminalInput() && op.connectionId == connectionId &&
        op.paneId == paneId) {
      open.append(op.id);
    }
  }
  for (const auto& id : open) {
    timers_.erase(id);
    _confirmOne(id);
  }
}

void OperationConfirmationNotifier::_confirmOne(const QString& operationId) {
  const auto* op = journal_.state().find(operationId);
  if (!op || !awaitsConfirmation(op->status)) return;
  journal_.markConfirmed(operationId);
  journal_.supersedeOlderUncertainItems(operationId);
}

void OperationConfirmationNotifier::_onDeadline(QString operationId) {
  const bool wasTracked = isTracked(operationId);
  _forget(operationId);  // destroys the firing timer; nothing of it is touched after
  if (!wasTracked) return;
  const auto* op = journal_.state().find(operationId);
  if (op && awaitsConfirmation(op->status)) {
    journal_.markUncertain(operationId, QStringLiteral("Sent, but terminal output has not refreshed yet"));
  }
}

void OperationConfirmationNotifier::_forget(const QString& operationId) {
  std::erase_if(tracked_, [&](const auto& e) { return e.first == operationId; });
  timers_.erase(operationId);
}

}  // namespace wendrake
