#pragma once
// Closes the gap between "handed to the transport" and "reached the pane": a sent
// operation is tracked until the next fresh frame of its pane confirms it, the user
// leaves the pane, or 12 s pass (then it is uncertain). Also runs the journal's
// stall pass every 5 s. The state carries no data; the tracking lives here.

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class OperationJournalNotifier;
struct TerminalContent;
class Timer;

inline constexpr Millis kOperationConfirmationDeadline{12'000};
inline constexpr Millis kOperationStallPassInterval{5'000};

struct OperationConfirmationState {
  bool operator==(const OperationConfirmationState&) const = default;
};

class OperationConfirmationNotifier final : public Notifier<OperationConfirmationState> {
 public:
  // Listens to `content` (every frame the polling service publishes) and drives the
  // journal; both must outlive the holder.
  OperationConfirmationNotifier(OperationJournalNotifier& journal, Stream<TerminalContent>& content);
  ~OperationConfirmationNotifier() override;

  // Tracks a sent operation; tracking it again restarts its 12 s.
  void trackSentUnconfirmed(const QString& operationId, const QString& connectionId, const QString& paneId);
  // Confirms what was sent to the pane the user is leaving.
  void confirmSentUnconfirmedOnPaneSwitch(const QString& connectionId, const QString& paneId);

  bool isTracked(const QString& operationId) const;

 private:
  void _onContent(const TerminalContent& content);
  // Confirms the tracked operations of the tag, then the sentUnconfirmed terminal
  // inputs whose connection and pane match.
  void _confirmPane(const QString& tag, const QString& connectionId, const QString& paneId);
  void _confirmOne(const QString& operationId);
  void _onDeadline(QString operationId);  // by value: its timer dies inside
  void _forget(const QString& operationId);

  OperationJournalNotifier& journal_;
  std::vector<std::pair<QString, QString>> tracked_;  // operation id, pane tag; in tracking order
  std::map<QString, std::unique_ptr<Timer>> timers_;
  std::unique_ptr<Timer> stallTimer_;
  Subscription contentSubscription_;  // last: ends before the tracking it feeds
};

}  // namespace wendrake
