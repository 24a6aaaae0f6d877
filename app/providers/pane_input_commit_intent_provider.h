#pragma once
// A one-shot request to commit text into whichever pane the terminal screen shows
// (posted by remote device control). Every request is a new intent, so two equal
// requests in a row both reach the screen; the screen that takes one clears it.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PaneInputCommitIntent {
  QString text;
  bool pressEnter = true;
  bool operator==(const PaneInputCommitIntent&) const = default;
};

// Shared pointers compare by identity: a repeated request publishes again.
class PaneInputCommitIntentNotifier final : public Notifier<std::shared_ptr<const PaneInputCommitIntent>> {
 public:
  void request(const QString& text, bool pressEnter = true) {
    setState(std::make_shared<const PaneInputCommitIntent>(PaneInputCommitIntent{text, pressEnter}));
  }
  void clear() { setState(nullptr); }
};

extern NotifierProvider<PaneInputCommitIntentNotifier> paneInputCommitIntentProvider;  // keepAlive

}  // namespace wendrake
