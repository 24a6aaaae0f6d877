#pragma once
// A one-shot request to commit text into a pane (posted by remote device control):
// into the given pane of the given machine, or without one into the pane the
// presented terminal screen shows. Every request is a new intent with its own id, so
// two equal requests in a row both reach a screen; the screen that takes one clears
// it and reports what became of it under that id.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

struct PaneInputCommitTarget {
  QString connectionId;
  QString paneId;
  bool operator==(const PaneInputCommitTarget&) const = default;
};

struct PaneInputCommitIntent {
  QString requestId;
  QString text;
  bool pressEnter = true;
  std::optional<PaneInputCommitTarget> target;
  bool operator==(const PaneInputCommitIntent&) const = default;
};

enum class PaneInputCommitStatus {
  delivered,    // the daemon wrote it (or there was nothing to send)
  queued,       // held until the pane's input path is back
  unconfirmed,  // sent, its delivery not confirmed yet
  failed,       // refused or lost; `message` says why
};

struct PaneInputCommitOutcome {
  QString requestId;
  PaneInputCommitStatus status = PaneInputCommitStatus::failed;
  QString message;
  bool operator==(const PaneInputCommitOutcome&) const = default;
};

// Shared pointers compare by identity: a repeated request publishes again.
class PaneInputCommitIntentNotifier final : public Notifier<std::shared_ptr<const PaneInputCommitIntent>> {
 public:
  // Posts the intent and returns its request id.
  QString request(const QString& text, bool pressEnter = true, std::optional<PaneInputCommitTarget> target = {});
  // Takes `intent` for one screen: true only while it is still the pending one, so of
  // several screens that want it exactly one gets it.
  bool take(const std::shared_ptr<const PaneInputCommitIntent>& intent);
  void clear() { setState(nullptr); }

  // What became of each taken request, published by the screen that took it.
  void report(PaneInputCommitOutcome outcome) { outcomes_.add(std::move(outcome)); }
  Stream<PaneInputCommitOutcome>& outcomes() { return outcomes_; }
  // The request id of each intent as a screen takes it. State changes alone cannot
  // tell a taken request from one replaced by a later request that was taken.
  Stream<QString>& takenIds() { return taken_; }

 private:
  quint64 serial_ = 0;
  Stream<PaneInputCommitOutcome> outcomes_;
  Stream<QString> taken_;
};

}  // namespace wendrake
