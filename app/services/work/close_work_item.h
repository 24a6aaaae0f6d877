#pragma once
// Closing a work item: kills its tmux pane on its machine through the hub routine
// "kill_tmux_pane", marking the pane as closing while the kill travels. Never raises:
// every failure is an outcome with a message for the user.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class ProviderContainer;
struct Connection;

struct CloseOutcome {
  bool ok = false;
  QString message;

  bool operator==(const CloseOutcome&) const = default;
};

// `machineName` is the name the row knows the machine by; `expectConversationId`, when
// given, makes the hub refuse a pane that no longer holds that conversation.
QCoro::Task<CloseOutcome> closeWorkItem(ProviderContainer& container, Connection connection, QString machineName,
                                        QString paneId, QString title,
                                        std::optional<QString> expectConversationId = std::nullopt);

}  // namespace wendrake
