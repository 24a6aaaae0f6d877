/*
 * Keeps recent pane screens in a map whose size is bounded by a recency list, and fills it from
 * the screens shown and from a background preload of panes needing attention. The map and list
 * must change together, because each entry holds its position in the list. The preload starts its
 * requests side by side, then awaits them one after another and stores each result through the
 * same checks as a shown screen. The two tree refreshes share one running flag but keep separate
 * time stamps. Every coroutine checks its alive token after a wait before it touches members
 * again.
 */
#include "app/services/ssh/connection_preloader.h"

#include <vector>

#include <QHashFunctions>

#include "app/models/attention_item.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/hub/pane_key_resolver.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr QStringView kPreloaderTag = u"Preloader";

QString preloaderKey(const QString& connectionId, const QString& paneId) { return connectionId + u':' + paneId; }


}  // namespace

// The last pushed tree together with the machines it was applied to; both must match for a later
// call to skip the work.
struct ConnectionPreloader::PushedApplied {
  HubTreeSnapshot snapshot;
  QList<Connection> connections;
};

// recentAt points at this entry's key in recency_. List iterators survive inserts, splices and the
// removal of other nodes, so it stays valid until its own node is erased.
struct ConnectionPreloader::Cached {
  TerminalContent content;
  LocalMicros cachedAt;
  std::list<QString>::iterator recentAt;
};

std::size_t ConnectionPreloader::KeyHash::operator()(const QString& key) const noexcept { return qHash(key, 0); }

ConnectionPreloader::ConnectionPreloader(ConnectionPreloaderSources sources) : sources_(std::move(sources)) {}

ConnectionPreloader::~ConnectionPreloader() = default;

void ConnectionPreloader::dispose() {
  entries_.clear();
  recency_.clear();
}

void ConnectionPreloader::_store(const QString& key, TerminalContent content) {
  // An existing entry goes first so that a key is never in recency_ twice; a stale duplicate
  // reaching the front would evict the newer screen.
  if (auto found = entries_.find(key); found != entries_.end()) {
    recency_.erase(found->second->recentAt);
    entries_.erase(found);
  }
  auto cached = std::make_unique<Cached>(Cached{std::move(content), LocalMicros::now(), {}});
  cached->recentAt = recency_.insert(recency_.end(), key);
  entries_.emplace(key, std::move(cached));
  // With 30 entries held, storing a 31st drops the front one. The new key sits at the back, so it
  // cannot evict itself. The map entry goes before the list node because the key used for the
  // lookup lives in that node.
  while (entries_.size() > static_cast<std::size_t>(kMaxEntries)) {
    entries_.erase(recency_.front());
    recency_.pop_front();
  }
}

void ConnectionPreloader::putContent(const QString& connectionId, const QString& paneId,
                                     const TerminalContent& content, int viewCols, int viewRows) {
  if (content.content().isEmpty() || content.isLeasePlaceholderScreen()) return;
  // The fit is judged by the pane's full size, before the text is cut to its last lines.
  if (!TerminalReflowPolicy::canCacheDisplayContent(content.paneWidth(), viewCols, viewRows, content.paneHeight())) {
    return;
  }
  TerminalContentUpdate update;
  update.content = keepLastLines(content.content(), kMaxLines, content.lineBreakCount());
  update.scrollbackHistory = std::nullopt;
  _store(preloaderKey(connectionId, paneId), content.copyWith(update));
}

std::optional<TerminalContent> ConnectionPreloader::getContent(const QString& connectionId, const QString& paneId) {
  const QString key = preloaderKey(connectionId, paneId);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  const Cached& cached = *found->second;
  // Exactly 120,000,000 microseconds still counts as fresh; one more drops the entry.
  const bool fresh = LocalMicros::now().microsSince(cached.cachedAt) <= kMaxAgeMicros;
  if (!fresh || cached.content.isLeasePlaceholderScreen()) {
    // The list node must go first: cached refers into the map entry, which the next line destroys.
    recency_.erase(cached.recentAt);
    entries_.erase(found);
    return std::nullopt;
  }
  // Moves the key to the newest end without copying it. Only the eviction order changes; cachedAt
  // stays, so reading a screen does not extend its life.
  recency_.splice(recency_.end(), recency_, cached.recentAt);
  TerminalContentUpdate update;
  update.fromCache = true;
  return cached.content.copyWith(update);
}

QCoro::Task<void> ConnectionPreloader::updatePreloads() {
  // The caller's await ends without waiting for the screens; they turn up later through
  // getContent.
  spawn(_refreshContent(), "preloader content refresh");
  co_return;
}

QCoro::Task<void> ConnectionPreloader::_refreshContent() {
  // A call during a running refresh is dropped, not queued.
  if (contentRefreshRunning_) co_return;
  contentRefreshRunning_ = true;
  const AliveToken alive = alive_.token();
  struct Started {
    QString connectionId;
    QString paneId;
    Completer<std::optional<TerminalContent>> done;
  };
  std::vector<std::shared_ptr<Started>> started;
  try {
    const QList<Connection> connections = sources_.connections ? sources_.connections() : QList<Connection>{};
    const QList<AttentionItem> items = sources_.actionableItems ? sources_.actionableItems() : QList<AttentionItem>{};
    // Read once before the first wait, so that all results of this run are checked against the
    // same view, 80 by 24 when no source is set.
    const std::pair<int, int> view = sources_.displaySize ? sources_.displaySize() : std::pair<int, int>{80, 24};
    const PaneKeyResolver resolver(connections);
    for (const AttentionItem& item : items) {
      // Only started requests count towards the limit. If the first 2 of 10 items resolve to no
      // machine, items 3 to 8 are requested.
      if (started.size() >= static_cast<std::size_t>(kMaxPreloadRequests)) break;
      const std::optional<Connection> connection = resolver.resolveConnection(item.node, item.nodeIp);
      if (!connection || !sources_.requestPaneContent) continue;
      // Shared by this coroutine and the request, so a request that ends after this coroutine has
      // left still has a valid place for its result.
      auto one = std::make_shared<Started>(Started{connection->id, item.paneId, {}});
      started.push_back(one);
      // The lambda captures nothing and takes all it needs as parameters, which are copied into
      // the coroutine frame; captures would be gone once the lambda object is destroyed.
      auto request = [](ConnectionPreloaderSources* sources, QString nodeIp, QString paneId,
                        std::shared_ptr<Started> out) -> QCoro::Task<void> {
        try {
          auto task = sources->requestPaneContent(std::move(nodeIp), std::move(paneId), kMaxLines);
          std::optional<TerminalContent> content = co_await std::move(task);
          out->done.complete(std::move(content));
        } catch (...) {
          // A failed request still completes, with nothing, or the loop below would wait on it
          // forever.
          out->done.complete(std::nullopt);
        }
      };
      spawn(request(&sources_, item.nodeIp, item.paneId, one), "preloader pane request");
    }
    // Results are stored in start order, whatever order they arrive in, so the last stored one
    // becomes the newest in the recency list.
    for (const std::shared_ptr<Started>& one : started) {
      Future<std::optional<TerminalContent>> future = one->done.future();
      std::optional<TerminalContent> content = co_await future;
      // The preloader may have been destroyed during the wait; its members, the running flag
      // included, must not be touched then.
      if (!alive) co_return;
      if (!content) continue;
      TerminalContentUpdate update;
      update.connectionId = one->connectionId;
      putContent(one->connectionId, one->paneId, content->copyWith(update), view.first, view.second);
    }
  } catch (...) {
    if (alive) contentRefreshRunning_ = false;
    throw;
  }
  contentRefreshRunning_ = false;
}

QCoro::Task<void> ConnectionPreloader::refreshTreeFromHttp() {
  const LocalMicros now = LocalMicros::now();
  if (treeFetchRunning_) co_return;
  if (lastHttpFetch_ && now.microsSince(*lastHttpFetch_) < kHttpRefreshSpacingMicros) co_return;
  if (!sources_.fetchTreeSnapshot) co_return;
  treeFetchRunning_ = true;
  // Stamped before the fetch, so the 8 seconds run from its start and a failed fetch uses up the
  // interval too.
  lastHttpFetch_ = now;
  const AliveToken alive = alive_.token();
  try {
    auto fetch = sources_.fetchTreeSnapshot();
    co_await std::move(fetch);
  } catch (...) {
  }
  if (alive) treeFetchRunning_ = false;
}

QCoro::Task<void> ConnectionPreloader::discoverAllTrees() {
  // While a pushed tree is available, this branch always returns and the fetch below is not
  // reached.
  if (sources_.pushedTreeSnapshot) {
    if (std::optional<HubTreeSnapshot> pushed = sources_.pushedTreeSnapshot()) {
      // Applying a snapshot once more to the same machines cannot bring a missing
      // tree; a screen that asks on every build must not set off another build.
      QList<Connection> connections = sources_.connections ? sources_.connections() : QList<Connection>{};
      if (lastPushedApplied_ && lastPushedApplied_->snapshot == *pushed && lastPushedApplied_->connections == connections)
        co_return;
      if (sources_.applyTree) sources_.applyTree(*pushed);
      consoleLog(kPreloaderTag,
                 QStringLiteral("Preloader: using pushed hub tree snapshot gen=") + QString::number(pushed->generation));
      // Recorded only after applyTree has returned, so if it throws, the next call tries again.
      // The snapshot is moved away here, which is why the log line reads its generation first.
      lastPushedApplied_ = std::make_unique<PushedApplied>(PushedApplied{std::move(*pushed), std::move(connections)});
      co_return;
    }
  }
  const LocalMicros now = LocalMicros::now();
  if (treeFetchRunning_) co_return;
  if (lastDiscoverFetch_ && now.microsSince(*lastDiscoverFetch_) < kDiscoverSpacingMicros) co_return;
  if (!sources_.fetchTreeSnapshot) co_return;
  treeFetchRunning_ = true;
  lastDiscoverFetch_ = now;
  const AliveToken alive = alive_.token();
  std::optional<HubTreeSnapshot> fetched;
  try {
    auto fetch = sources_.fetchTreeSnapshot();
    // The result only decides the log text; storing and applying the tree is the work of the
    // source.
    fetched = co_await std::move(fetch);
  } catch (...) {
  }
  if (!alive) co_return;
  consoleLog(kPreloaderTag, fetched ? QStringLiteral("Preloader: hub tree snapshot refreshed")
                                    : QStringLiteral("Preloader: hub tree snapshot unavailable"));
  treeFetchRunning_ = false;
}

}  // namespace wendrake
