#pragma once
// The daemon connections of the panes a many-pane screen shows (the wall's tiles, the
// canvas's staged panes). Every layout pass declares the panes wanted now; the
// registry connects new ones, resizes kept ones, lets dropped ones cool down for 15 s
// before closing them and bounds how many stay live.

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/services/daemon/daemon_tile_controller.h"

namespace wendrake {

struct PaneDemand {
  QString key;  // unique per pane within one registry
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
  int cols = 80;
  int rows = 24;
  std::optional<QString> directHost;
  std::optional<int> directPort;
  std::optional<DaemonTileRouteConnector> routeConnector;
};

class PaneConnectionRegistry {
 public:
  using Factory = std::function<std::shared_ptr<DaemonTileController>(const PaneDemand&)>;
  static constexpr Millis kGracePeriod{15'000};
  static constexpr int kWarmAllowance = 4;

  explicit PaneConnectionRegistry(Factory factory);
  ~PaneConnectionRegistry();
  PaneConnectionRegistry(const PaneConnectionRegistry&) = delete;
  PaneConnectionRegistry& operator=(const PaneConnectionRegistry&) = delete;

  // The screen's demand for this pass; `capacity` is how many tiles its layout shows.
  void declare(const std::vector<PaneDemand>& demands, int capacity, bool drivesGeometry = true);
  // Disposes every controller and forgets every key.
  void clear();

  // Keys of the live controllers, in insertion order.
  QStringList liveKeys() const;
  std::size_t liveCount() const { return entries_.size(); }
  bool isCooling(const QString& key) const;
  // The live controller of the key, or null.
  DaemonTileController* operator[](const QString& key) const;
  // The same, shared: a view that may outlive the key's declaration (a tile fading
  // out) keeps the disposed controller readable instead of dangling.
  std::shared_ptr<DaemonTileController> shared(const QString& key) const;

 private:
  struct KeyHash {
    std::size_t operator()(const QString& key) const noexcept;
  };
  struct Entry {
    std::shared_ptr<DaemonTileController> controller;
    std::list<QString>::iterator liveAt;
    std::list<QString>::iterator recentAt;
    std::unique_ptr<Timer> grace;  // running while cooling
    quint64 declaredPass = 0;
  };

  void _evict(const QString& key);
  void _enforceCapacity(int capacity);
  static void _disposeInBackground(std::shared_ptr<DaemonTileController> controller);

  Factory factory_;
  std::unordered_map<QString, Entry, KeyHash> entries_;
  std::list<QString> liveOrder_;  // insertion order
  std::list<QString> recency_;    // least recently declared first; moves cost O(1)
  quint64 pass_ = 0;
  AliveFlag alive_;
};

}  // namespace wendrake
