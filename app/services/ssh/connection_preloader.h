#pragma once
// Last known screens of recent panes, served for up to 120 s so a screen can show a
// pane before its session is attached, a background preload of the panes that need
// attention (fetched from the hub), and two rate-limited tree refreshes for the
// command grid. Nothing is persisted.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/local_micros.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct AttentionItem;
struct Connection;
struct HubTreeSnapshot;
struct TerminalContent;

// What the preloader reads of the hub, the fleet and the display; the provider wires
// them to the application's holders.
struct ConnectionPreloaderSources {
  std::function<QList<Connection>()> connections;
  // The attention ranker's actionable list, in its order.
  std::function<QList<AttentionItem>()> actionableItems;
  std::function<QCoro::Task<std::optional<TerminalContent>>(QString nodeIp, QString paneId, int maxLines)>
      requestPaneContent;
  // Fetches, stores and applies the hub's tree; none on any failure.
  std::function<QCoro::Task<std::optional<HubTreeSnapshot>>()> fetchTreeSnapshot;
  std::function<std::optional<HubTreeSnapshot>()> pushedTreeSnapshot;
  // Applies a tree to the fleet with the current pane key resolver.
  std::function<void(const HubTreeSnapshot&)> applyTree;
  // The display's pane size in cells (width, height).
  std::function<std::pair<int, int>()> displaySize;
};

class ConnectionPreloader {
 public:
  static constexpr int kMaxEntries = 30;
  static constexpr int kMaxLines = 200;
  static constexpr int kMaxPreloadRequests = 6;
  static constexpr qint64 kMaxAgeMicros = 120'000'000;
  static constexpr qint64 kHttpRefreshSpacingMicros = 8'000'000;
  static constexpr qint64 kDiscoverSpacingMicros = 60'000'000;

  explicit ConnectionPreloader(ConnectionPreloaderSources sources);
  ~ConnectionPreloader();
  ConnectionPreloader(const ConnectionPreloader&) = delete;
  ConnectionPreloader& operator=(const ConnectionPreloader&) = delete;

  // Keeps the last 200 lines without scrollback, unless the screen is empty, the
  // placeholder of a pane held elsewhere, or does not fit the view that showed it.
  void putContent(const QString& connectionId, const QString& paneId, const TerminalContent& content, int viewCols,
                  int viewRows);
  // A copy marked as from the cache while at most 120 s old; an expired entry goes.
  std::optional<TerminalContent> getContent(const QString& connectionId, const QString& paneId);
  // Starts the background preload (single flight) and returns at once.
  QCoro::Task<void> updatePreloads();
  // At most once per 8 s, and never while a tree fetch runs.
  QCoro::Task<void> refreshTreeFromHttp();
  // Applies a pushed tree once per snapshot and set of saved machines; without one
  // fetches at most once per 60 s.
  QCoro::Task<void> discoverAllTrees();
  void dispose();

  std::size_t cachedCount() const { return entries_.size(); }
  bool refreshRunning() const { return contentRefreshRunning_; }

 private:
  struct Cached;
  struct PushedApplied;
  struct KeyHash {
    std::size_t operator()(const QString& key) const noexcept;
  };
  QCoro::Task<void> _refreshContent();
  void _store(const QString& key, TerminalContent content);

  ConnectionPreloaderSources sources_;
  std::list<QString> recency_;  // oldest first
  std::unordered_map<QString, std::unique_ptr<Cached>, KeyHash> entries_;
  bool contentRefreshRunning_ = false;
  bool treeFetchRunning_ = false;
  std::unique_ptr<PushedApplied> lastPushedApplied_;
  std::optional<LocalMicros> lastDiscoverFetch_;
  std::optional<LocalMicros> lastHttpFetch_;
  AliveFlag alive_;
};

}  // namespace wendrake
