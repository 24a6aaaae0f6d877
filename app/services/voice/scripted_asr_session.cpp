/*
 * Replays scripted recogniser events through timers: start arms one timer per step, play turns a
 * fired step into a notifier call, and stop swaps the outstanding steps for one final. All of
 * these timers live in timers_, so a new start or stop also drops a final still waiting.
 */
#include "app/services/voice/scripted_asr_session.h"

#include <stdexcept>

#include "runtime/clock/timer.h"

namespace wendrake {

ScriptedAsrSession::ScriptedAsrSession(std::vector<ScriptedAsrStep> script) : script_(std::move(script)) {}

ScriptedAsrSession::~ScriptedAsrSession() = default;

void ScriptedAsrSession::cancelSteps() { timers_.clear(); }

void ScriptedAsrSession::play(AsrNotifier& notifier, const ScriptedAsrStep& step) {
  switch (step.kind) {
    case ScriptedAsrStep::Kind::partial:
      lastPartial_ = step.text;
      notifier.reportPartial(step.text);
      break;
    case ScriptedAsrStep::Kind::final:
      cancelSteps();
      notifier.receiveFinalTranscript(step.text);
      break;
    case ScriptedAsrStep::Kind::mode: notifier.reportMode(step.mode); break;
    case ScriptedAsrStep::Kind::transport: notifier.reportTransport(step.connected); break;
  }
}

QCoro::Task<bool> ScriptedAsrSession::start(AsrNotifier& notifier, std::optional<QString> context) {
  ++starts;
  lastContext = context;
  cancelSteps();
  lastPartial_.clear();
  // Steps are armed after this wait, so their times add to it: with startDelay 100, a step at 50
  // plays at 150. A failed start arms none.
  if (startDelay.count() > 0) co_await delay(startDelay);
  if (startThrows) throw std::runtime_error("scripted recogniser failed to start");
  if (!startSucceeds) co_return false;
  notifier.reportTransport(true);
  AsrNotifier* target = &notifier;
  for (const ScriptedAsrStep& step : script_) {
    auto timer = std::make_unique<Timer>();
    // The step is captured by value but the notifier only by pointer, so the notifier must outlive
    // the armed timers.
    timer->start(step.at, [this, target, step] { play(*target, step); });
    timers_.push_back(std::move(timer));
  }
  co_return true;
}

void ScriptedAsrSession::stop(AsrNotifier& notifier) {
  ++stops;
  cancelSteps();
  // A finalOnStop set to an empty string still wins over the last partial.
  const QString final = finalOnStop.value_or(lastPartial_);
  AsrNotifier* target = &notifier;
  // The state is read at delivery, not at stop, because it can change during stopDelay.
  auto deliver = [target, final] {
    // An abandoned or already finished dictation has nothing left to end.
    if (target->state().recording || target->state().mode == AsrCaptureMode::stopping) {
      target->receiveFinalTranscript(final);
    }
  };
  if (stopDelay.count() <= 0) {
    deliver();
    return;
  }
  auto timer = std::make_unique<Timer>();
  timer->start(stopDelay, deliver);
  timers_.push_back(std::move(timer));
}

QCoro::Task<std::optional<QString>> ScriptedAsrSession::transcribe(QString, std::optional<QString> context) {
  lastContext = context;
  co_return savedTranscript;
}

}  // namespace wendrake
