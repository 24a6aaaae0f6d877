/*
 * Keeps one controller per pane key and decides when it is connected, resized, cooled and
 * disposed. Each declare call creates or refreshes the demanded keys, starts a grace timer for
 * keys the pass left out, and then trims the surplus. A map entry and its nodes in the two key
 * lists are added and removed together, which keeps the iterators stored in the entry valid.
 * Eviction and clear hand the controller to a background task, so neither waits for the
 * disconnect.
 */
#include "app/services/daemon/pane_connection_registry.h"

#include <QHashFunctions>

#include "runtime/async/spawn.h"

namespace wendrake {

std::size_t PaneConnectionRegistry::KeyHash::operator()(const QString& key) const noexcept { return qHash(key, 0); }

PaneConnectionRegistry::PaneConnectionRegistry(Factory factory) : factory_(std::move(factory)) {}

PaneConnectionRegistry::~PaneConnectionRegistry() { clear(); }

void PaneConnectionRegistry::_disposeInBackground(std::shared_ptr<DaemonTileController> controller) {
  if (!controller) return;
  // The task holds the controller until its lease release and disconnect are done.
  spawn(
      [](std::shared_ptr<DaemonTileController> c) -> QCoro::Task<void> { co_await c->dispose(); }(
          std::move(controller)),
      "tile dispose");
}

void PaneConnectionRegistry::declare(const std::vector<PaneDemand>& demands, int capacity, bool drivesGeometry) {
  // An entry whose declaredPass differs from this number was left out of the current pass.
  const quint64 pass = ++pass_;
  for (const PaneDemand& demand : demands) {
    auto found = entries_.find(demand.key);
    if (found == entries_.end()) {
      std::shared_ptr<DaemonTileController> controller = factory_(demand);
      // A null controller leaves no entry behind, so the factory is asked again on the next pass
      // that demands the key.
      if (!controller) continue;
      Entry entry;
      entry.controller = controller;
      entry.liveAt = liveOrder_.insert(liveOrder_.end(), demand.key);
      entry.recentAt = recency_.insert(recency_.end(), demand.key);
      entry.declaredPass = pass;
      entries_.emplace(demand.key, std::move(entry));
      // The task keeps the controller alive while it connects, even if it is evicted meanwhile.
      spawn(
          [](std::shared_ptr<DaemonTileController> c, int cols, bool hot, int rows) -> QCoro::Task<void> {
            co_await c->connectAndAttach(cols, hot, rows);
          }(std::move(controller), demand.cols, drivesGeometry, demand.rows),
          "tile connect");
      continue;
    }
    Entry& entry = found->second;
    // A pane that returns while cooling keeps its connection, and gets a full grace period again
    // when it is next dropped.
    entry.grace.reset();
    entry.controller->resize(demand.cols, demand.rows, drivesGeometry);
    // Splicing relinks the same node, so recentAt stays valid; liveOrder_ is left alone and keeps
    // insertion order.
    recency_.splice(recency_.end(), recency_, entry.recentAt);
    entry.declaredPass = pass;
  }

  const AliveToken alive = alive_.token();
  for (const QString& key : liveOrder_) {
    Entry& entry = entries_.find(key)->second;
    // A key already cooling keeps its first timer, so frequent layout passes do not prolong its
    // stay.
    if (entry.declaredPass == pass || entry.grace) continue;
    DaemonTileController& controller = *entry.controller;
    // The size is unchanged; the call only tells the controller that this pane no longer drives
    // the geometry.
    controller.resize(controller.cols(), controller.rows(), false);
    entry.grace = std::make_unique<Timer>();
    entry.grace->start(kGracePeriod, [this, alive, key] {
      if (alive) _evict(key);
    });
  }
  _enforceCapacity(capacity);
}

void PaneConnectionRegistry::_enforceCapacity(int capacity) {
  // Capacity 6 gives a limit of 10, and capacity 0 counts as 1 and gives 5.
  const std::size_t limit = static_cast<std::size_t>(std::max(capacity, 1) + kWarmAllowance);
  if (entries_.size() <= limit) return;
  for (auto it = recency_.begin(); it != recency_.end() && entries_.size() > limit;) {
    const QString key = *it;
    ++it;  // _evict erases this key's node
    // Panes of the current pass are exempt, so the limit can be exceeded: 12 demanded panes at a
    // limit of 10 all stay.
    if (entries_.find(key)->second.declaredPass == pass_) continue;
    _evict(key);
  }
}

void PaneConnectionRegistry::_evict(const QString& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  liveOrder_.erase(entry.liveAt);
  recency_.erase(entry.recentAt);
  // The key may belong to this timer's callback, so it must not be read from here on.
  entry.grace.reset();  // a timer may destroy itself from its own callback
  _disposeInBackground(std::move(entry.controller));
}

void PaneConnectionRegistry::clear() {
  // Controllers are taken out and the containers emptied before any disposal starts, so a call
  // back into the registry meets an empty one.
  std::vector<std::shared_ptr<DaemonTileController>> controllers;
  controllers.reserve(entries_.size());
  for (const QString& key : liveOrder_) controllers.push_back(std::move(entries_.find(key)->second.controller));
  entries_.clear();
  liveOrder_.clear();
  recency_.clear();
  for (auto& controller : controllers) _disposeInBackground(std::move(controller));
}

QStringList PaneConnectionRegistry::liveKeys() const {
  QStringList keys;
  keys.reserve(static_cast<qsizetype>(liveOrder_.size()));
  for (const QString& key : liveOrder_) keys << key;
  return keys;
}

bool PaneConnectionRegistry::isCooling(const QString& key) const {
  auto found = entries_.find(key);
  return found != entries_.end() && found->second.grace != nullptr;
}

DaemonTileController* PaneConnectionRegistry::operator[](const QString& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second.controller.get();
}

std::shared_ptr<DaemonTileController> PaneConnectionRegistry::shared(const QString& key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second.controller;
}

}  // namespace wendrake
