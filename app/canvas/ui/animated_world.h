#pragma once
// The motion of the canvas world: every placement of a layout pass is one entity,
// keyed "cell:", "pane:" or "chip:" + id, that glides exponentially from where it is
// to where the newest layout puts it. New entities start from a sensible seed (the
// same item under another rung, a recently retired one, or the enter-from
// rectangle), departing ones fly to their exit rectangle and fade for 170 ms.
// Content is built once per entity and rebuilt only when its signature changes or
// it arrives; the view asks `build()` which entities to show and which to build.
// Time comes from the frame ticker and the runtime clock.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QHash>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>

#include "app/canvas/core/pack_types.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class Ticker;
class Timer;

inline constexpr double kWorldCellTauMs = 92;
inline constexpr double kWorldPaneTauMs = 110;
inline constexpr Millis kWorldFadeMs{170};
inline constexpr int kWorldRetiredGenerations = 3;

enum class WorldPhase { live, leaving, fading };

// One entity to show, in paint order.
struct WorldEntity {
  QString key;
  Placement placement;  // a leaving one's rectangle is its exit rectangle
  PackRect rect;        // where it is now, on screen
  WorldPhase phase = WorldPhase::live;
  bool moving = false;  // still on its entry flight
  bool build = false;   // its content must be (re)built before it is shown
};

struct AnimatedWorldInputs {
  QList<Placement> placements;
  // Where a new entity starts when nothing else says; none: at its target.
  std::function<std::optional<PackRect>(const Placement&)> enterFrom;
  // Where a departing entity flies before it fades; none: it vanishes at once.
  std::function<std::optional<PackRect>(const Placement&)> leaveTo;
  // Compared by equality; a change rebuilds the entity's content.
  std::function<QString(const Placement&)> signature;
  double cellTauMs = kWorldCellTauMs;
  double paneTauMs = kWorldPaneTauMs;
  double cellOrigin = 0;  // camera offset of the cell column
  double paneOrigin = 0;  // offset of the pane column
  bool reducedMotion = false;
  QSizeF surface;
};

class AnimatedWorld {
 public:
  AnimatedWorld();
  ~AnimatedWorld();
  AnimatedWorld(const AnimatedWorld&) = delete;
  AnimatedWorld& operator=(const AnimatedWorld&) = delete;

  // Called when what `build()` answers changed (motion, arrival, a fade's start or end).
  std::function<void()> onChanged;

  // Re-pins by the origins' change, compares signatures, syncs, snaps on a new
  // surface size and starts the ticker.
  void update(AnimatedWorldInputs inputs);
  // A camera-only move: the same placements seen from new origins. Shifts what is
  // held, re-culls the cells for the view height and leaves everything else as the
  // last update set it (no sync, no signatures, no new generation).
  void pan(double cellOrigin, double paneOrigin);
  // The placements as last updated or panned, on screen.
  const QList<Placement>& placements() const { return in_.placements; }
  // Visible live entities in input order, then leaving, then fading ones, ordered
  // by rung (cells under panes under chips). Marks the content of the live ones it
  // asks to build as built.
  QList<WorldEntity> build();
  // One frame at `elapsed` since the ticker started; public for tests and benchmarks.
  void tick(Millis elapsed);
  // Stops the ticker and every pending removal; nothing is called afterwards.
  void dispose();

  bool running() const { return running_; }
  int generation() const { return generation_; }
  std::optional<PackRect> rectOf(const QString& key) const;
  bool isLeaving(const QString& key) const { return leaving_.contains(key); }
  bool isFading(const QString& key) const { return fading_.contains(key); }
  bool inFlight(const QString& key) const { return inFlight_.contains(key); }
  bool hasEntity(const QString& key) const { return rects_.contains(key); }
  // How often each key's content was asked for; tests only.
  int buildCount(const QString& key) const { return builds_.value(key); }

  static bool settled(const PackRect& a, const PackRect& b);

 private:
  struct Retired {
    int generation = 0;
    PackRect rect;
  };

  void sync();
  void collectUnsettled();
  void repin(double cellDelta, double paneDelta);
  void snapToTargets();
  void kick();
  void forget(const QString& key);
  void removeFaded(const QString& key);
  std::optional<PackRect> seed(const Placement& p);
  void changed();

  AnimatedWorldInputs in_;
  bool hasInputs_ = false;
  int generation_ = 0;
  bool primed_ = false;
  bool running_ = false;
  std::optional<Millis> lastTick_;
  bool disposed_ = false;

  QHash<QString, PackRect> rects_;          // one per entity with a holder
  QHash<QString, Placement> placements_;    // as last synced
  QSet<QString> live_;
  InsertionMap<QString, Placement> leaving_;  // exit rectangles, in departure order
  InsertionMap<QString, Placement> fading_;
  QHash<QString, Retired> retired_;
  QHash<QString, std::optional<PackRect>> inFlight_;  // start rectangle
  QSet<QString> built_;                      // content cache
  QHash<QString, QString> signatures_;
  QHash<QString, int> builds_;
  QHash<QString, qsizetype> indexOf_;       // key -> index in in_.placements
  QSet<QString> unsettled_;                  // live entities not yet at their target
  std::map<QString, std::unique_ptr<Timer>> fadeTimers_;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace wendrake
