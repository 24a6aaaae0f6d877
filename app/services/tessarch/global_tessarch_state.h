#pragma once
// What the assistant panel shows, in memory only: a new run starts empty.

#include <optional>

#include <QList>
#include <QString>

#include "app/services/tessarch/tessarch_models.h"

namespace wendrake {

struct GlobalTessarchState {
  bool panelOpen = false;
  bool sending = false;  // a request was sent and its turn has not ended
  QList<TessarchConversationMessage> messages;  // oldest first, at most 200
  std::optional<TessarchThinkingState> thinkingState;
  std::optional<TessarchPendingQuestion> pendingQuestion;
  TessarchActivityMap activities;  // all turns, at most 600
  std::optional<QString> currentRootGroup;
  bool pressToTalkActive = false;
  std::optional<QString> voiceError;

  bool operator==(const GlobalTessarchState&) const = default;
};

// The same list when it holds at most 200 messages, else its last 200.
QList<TessarchConversationMessage> retainRecentTessarchMessages(const QList<TessarchConversationMessage>& messages);

}  // namespace wendrake
