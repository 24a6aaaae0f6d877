#pragma once
// The listeners the terminal screen opens after its first frame beside the session
// ones: the fleet's attention items (for the session recorder), the offline input
// queue's overflow, the settings that reshape the pane, the network status, and the
// first registration of the pane in the current pane set. Owned by the screen state;
// every subscription ends with it.

#include <optional>
#include <vector>

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

class TerminalScreenState;
struct AttentionItem;

class TerminalFrameListeners {
 public:
  explicit TerminalFrameListeners(TerminalScreenState& state);
  ~TerminalFrameListeners();
  TerminalFrameListeners(const TerminalFrameListeners&) = delete;
  TerminalFrameListeners& operator=(const TerminalFrameListeners&) = delete;

  // The settings and network status listeners of the listener set-up.
  void listenSettingsAndNetwork();
  // The attention recorder and the input queue's overflow (first-frame start).
  void listenAttentionAndOverflow();
  // The pane in the current pane set and the navigation history, now or once the
  // machine cursor names it.
  void registerInitialPane();
  // Ends every subscription (disposal).
  void dispose();

  // The JSON text of the attention items and their panes' briefings; a new text is
  // what the recorder writes an event for.
  void onAttentionItems(const QList<AttentionItem>& items);
  const QString& attentionSignature() const { return attentionSignature_; }

 private:
  bool registerCurrentPane(const QString& reason);

  TerminalScreenState& s_;
  QString attentionSignature_;
  std::vector<ProviderSubscription> providerSubs_;
  Subscription overflowSub_;
};

}  // namespace wendrake
