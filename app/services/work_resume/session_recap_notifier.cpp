/*
 * Publishes the recap of one conversation as state, first from an automatic load and later from a
 * requested build. The two can overlap: a build raises the generation counter, and a load that
 * finds the counter changed drops its result.
 */
#include "app/services/work_resume/session_recap_notifier.h"

#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"

namespace wendrake {

SessionRecapNotifier::SessionRecapNotifier(CurrentApi api, QString conversationId)
    : api_(std::move(api)), conversationId_(std::move(conversationId)) {
  if (conversationId_.isEmpty()) return;
  setState(SessionRecapState{.loading = true});
  // The token is captured beside `this` and tested first, because the notifier may be destroyed
  // before the microtask runs.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) spawn(_load(), "session recap load");
  });
}

QCoro::Task<void> SessionRecapNotifier::_load() {
  const AliveToken alive = alive_.token();
  const int generation = generation_;
  std::optional<SessionRecap> recap;
  bool failed = false;
  try {
    recap = co_await api_().fetchRecap(conversationId_);
  } catch (const std::exception&) {
    // A failed load shows nothing: the page then offers the build.
    failed = true;
  }
  // A build started meanwhile owns the state now.
  if (!alive || generation != generation_) co_return;
  setState(failed ? SessionRecapState{} : SessionRecapState{.recap = std::move(recap)});
}

void SessionRecapNotifier::buildRecap() {
  if (conversationId_.isEmpty() || state().building) return;
  ++generation_;
  setState(SessionRecapState{.building = true});
  spawn(_build(), "session recap build");
}

QCoro::Task<void> SessionRecapNotifier::_build() {
  const AliveToken alive = alive_.token();
  SessionRecapState next;
  try {
    std::optional<SessionRecap> recap = co_await api_().buildRecap(conversationId_);
    // Set before the move below. A build that succeeds without a recap is reported as
    // noTranscript, not as an error.
    next.noTranscript = !recap;
    next.recap = std::move(recap);
  } catch (const std::exception& failure) {
    next = SessionRecapState{.error = workFailureText(failure)};
  }
  // No generation check is needed: buildRecap refuses to start while another build is running.
  if (!alive) co_return;
  setState(std::move(next));
}

}  // namespace wendrake
