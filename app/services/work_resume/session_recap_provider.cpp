/*
 * Holds the recap state of one conversation and registers the provider family that creates one
 * notifier per conversation id. Creation starts a deferred load, and buildRecap starts a build
 * that takes precedence over it. Both coroutines take an alive token before waiting and test it
 * before touching members again.
 */
#include "app/providers/session_recap_provider.h"

#include "app/services/work_resume/work_resume_api.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

SessionRecapNotifier::SessionRecapNotifier(ProviderContainer& container, QString conversationId)
    : container_(container), conversationId_(std::move(conversationId)) {
  if (conversationId_.isEmpty()) return;
  setState(SessionRecapState{.loading = true});
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) spawn(_load(), "session recap load");
  });
}

// Resolved anew for each call, so a load and a later build each use the client current at that
// moment.
WorkResumeApi SessionRecapNotifier::_api() const { return WorkResumeApi::current(container_); }

QCoro::Task<void> SessionRecapNotifier::_load() {
  const AliveToken alive = alive_.token();
  // Remembers which build count the load started under. If buildRecap moves it from 0 to 1 during
  // the wait, the comparison below fails and the building state stays in place.
  const int generation = generation_;
  std::optional<SessionRecap> recap;
  bool failed = false;
  try {
    recap = co_await _api().fetchRecap(conversationId_);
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
    std::optional<SessionRecap> recap = co_await _api().buildRecap(conversationId_);
    next.noTranscript = !recap;
    // An empty recap is stored as well, so state.recap and noTranscript agree.
    next.recap = std::move(recap);
  } catch (const std::exception& failure) {
    next = SessionRecapState{.error = workFailureText(failure)};
  }
  // Must come before setState, since the notifier may have been destroyed during the wait.
  if (!alive) co_return;
  setState(std::move(next));
}

NotifierProviderFamily<SessionRecapNotifier, QString> sessionRecapProvider(
    "sessionRecap",
    [](Ref& ref, const QString& conversationId) {
      return std::make_unique<SessionRecapNotifier>(ref.container(), conversationId);
    },
    Lifetime::keepAlive);

}  // namespace wendrake
