#pragma once
// The application's one list of resumable agent conversations ("strands"): the hub's
// resume search, topped up with the current daemon's local candidates when the hub
// has none or the account keeps its work local. Fetched when first built for a
// signed-in user and on every sign-in; while a feed screen is mounted, each new hub
// tree snapshot refreshes it, at the earliest 10 s after the last timed fetch and no
// sooner than 5 s after the snapshot. Only the newest fetch publishes. Signing out
// publishes the signed-out state at once.

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/resume_item.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

inline constexpr int kWorkFeedLimit = 50;
inline constexpr Millis kWorkFeedSearchTimeout{18'000};
inline constexpr Millis kWorkFeedRefreshSpacing{10'000};
inline constexpr Millis kWorkFeedRefreshMinDelay{5'000};

struct WorkFeedState {
  std::vector<ResumeItem> items;  // newest activity first after a merge, at most 50
  bool loading = false;
  std::optional<QString> error;
  bool atBound = false;  // the last fetch reached the search limit

  static WorkFeedState signedOut() { return {}; }
  static WorkFeedState signedIn() { return {.loading = true}; }

  // `items` and `atBound` keep their values when none; `error` is kept only when
  // `keepError` is set, else replaced by `error` (none clears it).
  WorkFeedState copyWith(bool loading, std::optional<std::vector<ResumeItem>> items = std::nullopt,
                         std::optional<bool> atBound = std::nullopt, bool keepError = true,
                         std::optional<QString> error = std::nullopt) const;

  bool operator==(const WorkFeedState&) const = default;
};

class WorkFeedNotifier final : public Notifier<WorkFeedState> {
 public:
  // Reads the sign-in state now; a signed-in user gets a first fetch on the next turn.
  explicit WorkFeedNotifier(ProviderContainer& container);
  ~WorkFeedNotifier() override;

  // A feed screen (the canvas host) calls it with true after its first frame and with
  // false when it goes. The count never drops below 0.
  void setScreenMounted(bool mounted);
  // Whether a feed screen is on screen now.
  bool screenMounted() const { return mountedScreens_ > 0; }

  // The provider's listeners.
  void _onTreeSnapshotChanged();
  void _onAuthStatusChanged(bool wasAuthenticated, bool isAuthenticated);

  // Hub items first, local items appended unless their non-empty conversation id is
  // already listed; newest first (ties keep their order), at most 50.
  static std::vector<ResumeItem> _mergeByRecency(const std::vector<ResumeItem>& hub,
                                                 const std::vector<ResumeItem>& local);
  // One daemon candidate (snake-case keys); none when a present key has the wrong type.
  static std::optional<ResumeItem> _resumeItemFromWire(const Json& candidate);

 private:
  bool _visible() const { return mountedScreens_ > 0; }
  void _onBecameVisible();
  void _scheduleLiveRefresh();
  void _startFetch(bool withLoading);
  QCoro::Task<void> _fetch(bool withLoading);
  QCoro::Task<std::vector<ResumeItem>> _daemonLocalCandidates();
  void _publish(WorkFeedState next) { setState(std::move(next)); }

  ProviderContainer& container_;
  int mountedScreens_ = 0;
  Timer refreshTimer_;
  bool refreshPending_ = false;
  std::optional<Millis> lastTimedFetch_;  // monotonic
  quint64 generation_ = 0;
  AliveFlag alive_;
};

// One for the application (keepAlive).
extern NotifierProvider<WorkFeedNotifier> workFeedProvider;

}  // namespace wendrake
