#pragma once
// Closing a work item: kills its tmux pane on its machine through the hub routine
// "kill_tmux_pane", marking the pane as closing while the kill travels. Never raises:
// every failure is an outcome with a message for the user.

#include <functional>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/work/hub_pane_calls.h"

namespace wendrake {

class ClosingPanes;
struct Connection;

struct CloseOutcome {
  bool ok = false;
  QString message;

  bool operator==(const CloseOutcome&) const = default;
};

// What a close reaches of the hub and the closing marks, each read when it is used.
struct CloseWorkItemDeps {
  HubPaneCalls hub;
  std::function<ClosingPanes&()> closingPanes;
};

// `machineName` is the name the row knows the machine by; `expectConversationId`, when
// given, makes the hub refuse a pane that no longer holds that conversation.
QCoro::Task<CloseOutcome> closeWorkItem(CloseWorkItemDeps deps, Connection connection, QString machineName,
                                        QString paneId, QString title,
                                        std::optional<QString> expectConversationId = std::nullopt);

}  // namespace wendrake
