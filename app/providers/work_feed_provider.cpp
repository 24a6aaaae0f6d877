/*
 * Keeps the feed state and decides when to fetch it. Construction, a sign-in and the refresh timer
 * all go through _startFetch, which runs _fetch as a detached coroutine; _fetch asks the hub, may
 * add daemon candidates, and publishes items or an error. After its awaits two guards apply: the
 * alive token tells whether the notifier still exists, and generation_ whether a newer fetch or a
 * sign-out has replaced this one. Tree snapshots reach the timer only while a screen is mounted;
 * otherwise they leave one pending flag, which the next mount turns into a single refresh.
 */
#include "app/providers/work_feed_provider.h"

#include <algorithm>
#include <exception>
#include <QSet>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/providers/work_hub_access.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// A wrong type anywhere spoils the whole candidate list of a fetch.
struct FeedCandidateTypeError {};

std::optional<QString> feedWireText(const Json& candidate, std::string_view key) {
  const Json* value = json::member(candidate, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw FeedCandidateTypeError{};
  return QString::fromStdString(value->get<std::string>());
}

QString feedFailureText(const std::exception_ptr& error) { return QString::fromUtf8(describeException(error)); }

}  // namespace

WorkFeedState WorkFeedState::copyWith(bool loading, std::optional<std::vector<ResumeItem>> items,
                                      std::optional<bool> atBound, bool keepError,
                                      std::optional<QString> error) const {
  WorkFeedState next = *this;
  next.loading = loading;
  if (items) next.items = std::move(*items);
  if (atBound) next.atBound = *atBound;
  if (!keepError) next.error = std::move(error);
  return next;
}

WorkFeedNotifier::WorkFeedNotifier(ProviderContainer& container)
    : Notifier(WorkFeedState::signedOut()), container_(container) {
  if (container.state(authProvider).status != AuthStatus::authenticated) return;
  _publish(WorkFeedState::signedIn());
  // The first fetch counts as timed from here, so a snapshot arriving 1 s later waits 9 s rather
  // than the 5 s minimum.
  lastTimedFetch_ = Clock::current().monotonic();
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _startFetch(true);
  });
}

// The timer callback captures this without an alive token, so it must not fire after destruction.
WorkFeedNotifier::~WorkFeedNotifier() { refreshTimer_.stop(); }

void WorkFeedNotifier::setScreenMounted(bool mounted) {
  // Only the edges matter: going from 1 to 2 screens does nothing, 0 to 1 may start a pending
  // refresh, 1 to 0 cancels the timer. Clamping keeps a surplus false from cancelling out a later
  // true.
  const bool wasVisible = _visible();
  mountedScreens_ = std::max(0, mountedScreens_ + (mounted ? 1 : -1));
  if (wasVisible == _visible()) return;
  if (!_visible()) {
    // A refresh that was waiting is dropped, not kept as pending.
    refreshTimer_.stop();
    return;
  }
  _onBecameVisible();
}

void WorkFeedNotifier::_onTreeSnapshotChanged() {
  if (_visible()) {
    _scheduleLiveRefresh();
  } else {
    refreshPending_ = true;
  }
}

void WorkFeedNotifier::_onAuthStatusChanged(bool wasAuthenticated, bool isAuthenticated) {
  if (!wasAuthenticated && isAuthenticated) {
    // No loading state is published here, and lastTimedFetch_ is left alone, so this fetch does
    // not push back the next live refresh.
    _startFetch(false);
  } else if (wasAuthenticated && !isAuthenticated) {
    // The previous account's strands must not stay listed, nor be published by a
    // fetch still in flight.
    ++generation_;
    refreshTimer_.stop();
    refreshPending_ = false;
    _publish(WorkFeedState::signedOut());
  }
}

void WorkFeedNotifier::_onBecameVisible() {
  if (!_visible() || !refreshPending_) return;
  refreshPending_ = false;
  _scheduleLiveRefresh();
}

// The wait is max(10 s - elapsed, 5 s): 3 s after the last timed fetch gives 7 s, 8 s after gives
// 5 s, and with no timed fetch yet elapsed counts as 10 s, again giving 5 s. An active timer is
// left running, so a stream of snapshots shares one refresh and cannot keep postponing it.
void WorkFeedNotifier::_scheduleLiveRefresh() {
  if (refreshTimer_.isActive()) return;
  const Millis now = Clock::current().monotonic();
  const Millis elapsed = lastTimedFetch_ ? now - *lastTimedFetch_ : kWorkFeedRefreshSpacing;
  const Millis delay = std::max(kWorkFeedRefreshSpacing - elapsed, kWorkFeedRefreshMinDelay);
  refreshTimer_.start(delay, [this] {
    if (!_visible()) {
      refreshPending_ = true;
      return;
    }
    lastTimedFetch_ = Clock::current().monotonic();
    _startFetch(false);
  });
}

// The lambda takes everything as parameters, which live in the coroutine frame; captures would be
// gone once the temporary lambda is destroyed.
void WorkFeedNotifier::_startFetch(bool withLoading) {
  // Whatever escapes the fetch still ends the loading state, with its text.
  spawn(
      [](WorkFeedNotifier* self, AliveToken alive, bool withLoading) -> QCoro::Task<void> {
        std::exception_ptr escaped;
        try {
          co_await self->_fetch(withLoading);
        } catch (...) {
          escaped = std::current_exception();
        }
        if (escaped && alive) {
          self->_publish(self->state().copyWith(false, std::nullopt, std::nullopt, false, feedFailureText(escaped)));
        }
      }(this, alive_.token(), withLoading),
      "work feed fetch");
}

QCoro::Task<void> WorkFeedNotifier::_fetch(bool withLoading) {
  const AliveToken alive = alive_.token();
  const quint64 generation = ++generation_;
  if (withLoading) _publish(state().copyWith(true, std::nullopt, std::nullopt, false, std::nullopt));
  // The error is held until after the guard below, so a superseded fetch cannot overwrite newer
  // results with its failure.
  std::exception_ptr failure;
  std::vector<ResumeItem> items;
  try {
    const WorkResumeApi api = currentWorkResumeApi(container_);
    items = co_await api.search(kWorkFeedLimit, QString(), kWorkFeedSearchTimeout);
    // The token is tested first because generation_ is a member and cannot be read once the
    // notifier is gone.
    if (!alive || generation != generation_) co_return;
    const bool localOnly = container_.state(privacyPrefsProvider).localOnlyMode;
    if (localOnly || items.empty()) {
      std::vector<ResumeItem> local = co_await _daemonLocalCandidates();
      if (!alive || generation != generation_) co_return;
      // With no local candidates the hub's list keeps its own order, as the merge is the only
      // place that sorts and cuts.
      if (!local.empty()) items = _mergeByRecency(items, local);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive || generation != generation_) co_return;
  if (failure) {
    _publish(state().copyWith(false, std::nullopt, std::nullopt, false, feedFailureText(failure)));
    co_return;
  }
  // Counted after the merge, so 30 hub items plus 30 new local ones, cut to 50, also set atBound.
  const bool atBound = static_cast<int>(items.size()) >= kWorkFeedLimit;
  _publish(state().copyWith(false, std::move(items), atBound, false, std::nullopt));
}

// Best effort: no authenticated client, a thrown error or one malformed candidate yields an empty
// list, so the hub's result still publishes. No member is touched after the await, so the caller's
// check on return is enough; the local shared_ptr keeps the client alive meanwhile.
QCoro::Task<std::vector<ResumeItem>> WorkFeedNotifier::_daemonLocalCandidates() {
  std::vector<ResumeItem> out;
  try {
    const std::shared_ptr<DaemonClient> client = container_.read(daemonClientProvider);
    if (!client || client->state() != DaemonConnectionState::authenticated) co_return out;
    const std::vector<Json> candidates = co_await client->resumeList();
    for (const Json& candidate : candidates) {
      std::optional<ResumeItem> item = _resumeItemFromWire(candidate);
      if (!item) co_return std::vector<ResumeItem>{};
      out.push_back(std::move(*item));
    }
  } catch (...) {
    co_return std::vector<ResumeItem>{};
  }
  co_return out;
}

// With hub A, B and local B plus an item without an id, the result holds A, the hub's B and the
// item without an id. The hub's copy wins even if the local one is newer, and repeats within the
// hub list are not removed.
std::vector<ResumeItem> WorkFeedNotifier::_mergeByRecency(const std::vector<ResumeItem>& hub,
                                                          const std::vector<ResumeItem>& local) {
  std::vector<ResumeItem> merged = hub;
  QSet<QString> ids;
  for (const ResumeItem& item : hub) ids.insert(item.conversationId);
  for (const ResumeItem& item : local) {
    if (!item.conversationId.isEmpty()) {
      if (ids.contains(item.conversationId)) continue;
      ids.insert(item.conversationId);
    }
    merged.push_back(item);
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const ResumeItem& a, const ResumeItem& b) { return a.lastActivityMs > b.lastActivityMs; });
  if (merged.size() > static_cast<std::size_t>(kWorkFeedLimit)) merged.resize(kWorkFeedLimit);
  return merged;
}

std::optional<ResumeItem> WorkFeedNotifier::_resumeItemFromWire(const Json& candidate) {
  if (!candidate.is_object()) return std::nullopt;
  try {
    ResumeItem item;
    item.conversationId = feedWireText(candidate, "conversation_id").value_or(QString());
    item.rowId = QString();
    item.title = feedWireText(candidate, "title").value_or(QString());
    item.machine = feedWireText(candidate, "machine").value_or(QString());
    item.cwd = feedWireText(candidate, "cwd");
    item.paneBinding = QString();
    // An absent or null time keeps the item's default; a fractional one is truncated, so 1500.9
    // becomes 1500.
    if (const Json* last = json::member(candidate, "last_activity_ms"); last && !last->is_null()) {
      if (!last->is_number()) return std::nullopt;
      item.lastActivityMs = last->is_number_float() ? static_cast<std::int64_t>(last->get<double>())
                                                    : last->get<std::int64_t>();
    }
    item.liveness = QStringLiteral("dormant");
    item.action = QStringLiteral("resume-fresh");
    item.resumeCommand = feedWireText(candidate, "resume_command");
    item.agent = feedWireText(candidate, "agent");
    item.sessionId = feedWireText(candidate, "session_id");
    item.forkCommand = feedWireText(candidate, "fork_command");
    if (item.forkCommand && item.forkCommand->isEmpty()) item.forkCommand.reset();
    item.runState = QStringLiteral("none");
    item.unread = false;
    item.kind = QStringLiteral("match");
    return item;
  } catch (const FeedCandidateTypeError&) {
    return std::nullopt;
  }
}

NotifierProvider<WorkFeedNotifier> workFeedProvider(
    "workFeed",
    [](Ref& ref) {
      auto notifier = std::make_unique<WorkFeedNotifier>(ref.container());
      WorkFeedNotifier* raw = notifier.get();
      // The listener also hears hub changes that leave the tree alone, so the last snapshot is
      // kept to react only when the tree itself differs.
      auto lastSnapshot = std::make_shared<std::optional<HubTreeSnapshot>>(ref.read(hubProvider).state().treeSnapshot);
      ref.listen(hubProvider, [raw, lastSnapshot](const HubState& hub) {
        if (hub.treeSnapshot == *lastSnapshot) return;
        *lastSnapshot = hub.treeSnapshot;
        raw->_onTreeSnapshotChanged();
      });
      // Read after the notifier is built: a user already signed in starts as true here, so the
      // constructor's fetch is not doubled by a false sign-in edge.
      auto wasAuthenticated =
          std::make_shared<bool>(ref.read(authProvider).state().status == AuthStatus::authenticated);
      ref.listen(authProvider, [raw, wasAuthenticated](const AuthState& auth) {
        const bool now = auth.status == AuthStatus::authenticated;
        const bool before = std::exchange(*wasAuthenticated, now);
        if (before != now) raw->_onAuthStatusChanged(before, now);
      });
      return notifier;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
