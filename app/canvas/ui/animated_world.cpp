/*
 * Keeps one on-screen rectangle per entity in rects_ and moves it toward the newest target frame
 * by frame. update() takes a layout pass: it shifts what is held by the camera change, drops stale
 * content, lets sync() admit newcomers and send off departures, then starts the ticker. tick()
 * blends rectangles and calls onChanged, after which the view asks build() what to show. A
 * departing entity goes from rects_ alone to leaving_, then to fading_, and forget() erases it at
 * the end, while retired_ remembers its last place for a few generations.
 */
#include "app/canvas/ui/animated_world.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/canvas/core/layout_world.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {
namespace {

const QString kPanePrefix = QStringLiteral("pane:");

// The largest difference among x, y, width and height, so a move of 40 px with a width change of
// 100 counts as 100.
double gapOf(const PackRect& r, const PackRect& target) {
  return std::max({std::abs(r.x - target.x), std::abs(r.y - target.y), std::abs(r.width - target.width),
                   std::abs(r.height - target.height)});
}

PackRect blend(const PackRect& a, const PackRect& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
          a.height + (b.height - a.height) * t};
}

// The share of the remaining gap to close in dtMs. With tau 92 a 16 ms frame closes about 16 %,
// and two 8 ms frames together close the same share, so the speed does not depend on the frame
// rate.
double factor(double dtMs, double tauMs) { return std::clamp(1.0 - std::exp(-dtMs / tauMs), 0.0, 1.0); }

// Paint order follows the declaration order of Rung, so reordering that enum changes what is drawn
// on top.
int rungOrder(Rung rung) { return static_cast<int>(rung); }

// Whether an entity moves with the cell column: asked of every held rectangle on
// every camera frame, so the five characters are compared directly.
bool isCellKey(const QString& key) {
  return key.size() >= 5 && key[0] == u'c' && key[1] == u'e' && key[2] == u'l' && key[3] == u'l' && key[4] == u':';
}

}  // namespace

AnimatedWorld::AnimatedWorld() = default;

AnimatedWorld::~AnimatedWorld() { dispose(); }

bool AnimatedWorld::settled(const PackRect& a, const PackRect& b) {
  return std::abs(a.x - b.x) < 0.3 && std::abs(a.y - b.y) < 0.3 && std::abs(a.width - b.width) < 0.3 &&
         std::abs(a.height - b.height) < 0.3;
}

std::optional<PackRect> AnimatedWorld::rectOf(const QString& key) const {
  auto it = rects_.constFind(key);
  if (it == rects_.constEnd()) return std::nullopt;
  return *it;
}

void AnimatedWorld::update(AnimatedWorldInputs inputs) {
  if (disposed_) return;
  const bool first = !hasInputs_;
  const double cellDelta = first ? 0 : inputs.cellOrigin - in_.cellOrigin;
  const double paneDelta = first ? 0 : inputs.paneOrigin - in_.paneOrigin;
  const bool resized = !first && inputs.surface != in_.surface;
  in_ = std::move(inputs);
  hasInputs_ = true;
  // Held rectangles shift before sync() compares them with the new targets; otherwise a mere
  // camera move would look like a layout change and set everything gliding.
  if (cellDelta != 0 || paneDelta != 0) repin(cellDelta, paneDelta);
  if (in_.signature) {
    for (const Placement& p : std::as_const(in_.placements)) {
      // An unshown entity holds no content; its signature is taken when it is built.
      if (!p.visible) {
        built_.remove(p.key);
        continue;
      }
      const QString sig = in_.signature(p);
      auto it = signatures_.find(p.key);
      if (it == signatures_.end()) {
        // A signature seen for the first time is just recorded; a later difference is what drops
        // the content.
        signatures_.insert(p.key, sig);
      } else if (*it != sig) {
        *it = sig;
        built_.remove(p.key);
      }
    }
  }
  if (!in_.signature) {
    for (const Placement& p : std::as_const(in_.placements)) {
      if (!p.visible) built_.remove(p.key);
    }
  }
  sync();
  // This follows sync() so that newcomers already have a rectangle to snap, and precedes
  // collectUnsettled() so that snapped entities are not queued for motion. Leaving and fading
  // entities are not among the placements and keep their course.
  if (resized) snapToTargets();
  collectUnsettled();
  // The ticker starts even when nothing has to move; the first frame without motion stops it
  // again.
  kick();
}

void AnimatedWorld::collectUnsettled() {
  indexOf_.clear();
  indexOf_.reserve(in_.placements.size());
  unsettled_.clear();
  for (qsizetype i = 0; i < in_.placements.size(); ++i) {
    const Placement& p = in_.placements[i];
    indexOf_.insert(p.key, i);
    auto it = rects_.constFind(p.key);
    // The comparison is exact, not settled(), so a gap under 0.3 px is still queued and tick()
    // closes it to the precise target.
    if (it != rects_.constEnd() && !(*it == p.rect)) unsettled_.insert(p.key);
  }
}

void AnimatedWorld::pan(double cellOrigin, double paneOrigin) {
  if (disposed_ || !hasInputs_) return;
  const double cellDelta = cellOrigin - in_.cellOrigin;
  const double paneDelta = paneOrigin - in_.paneOrigin;
  if (cellDelta == 0 && paneDelta == 0) return;
  in_.cellOrigin = cellOrigin;
  in_.paneOrigin = paneOrigin;
  // Held rectangles and targets move by the same amount, so what was settled stays
  // settled and a glide in progress goes on undisturbed.
  repin(cellDelta, paneDelta);
  const double viewHeight = in_.surface.height();
  for (Placement& p : in_.placements) {
    const bool cell = p.rung == Rung::cell;
    // The sign matches repin(): when the cell origin goes from 100 to 130, the cell targets and
    // the held cell rectangles both go up by 30.
    p.rect.y -= cell ? cellDelta : paneDelta;
    if (!cell) continue;
    const bool visible = cellInView(p.rect.y, p.rect.height, viewHeight);
    if (visible == p.visible) continue;
    p.visible = visible;
    // Dropping the mark makes build() ask for the content again when the cell scrolls back into
    // view.
    if (!visible) built_.remove(p.key);
  }
}

void AnimatedWorld::repin(double cellDelta, double paneDelta) {
  for (auto it = rects_.begin(); it != rects_.end(); ++it) {
    it->y -= isCellKey(it.key()) ? cellDelta : paneDelta;
  }
  for (auto it = retired_.begin(); it != retired_.end(); ++it) {
    it->rect.y -= isCellKey(it.key()) ? cellDelta : paneDelta;
  }
  // An exit rectangle is a place on screen that scrolls with its column too.
  for (const QString& key : leaving_.keys()) {
    const qsizetype i = leaving_.indexOf(key);
    leaving_.valueAt(i).rect.y -= isCellKey(key) ? cellDelta : paneDelta;
  }
  for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
    if (*it) (*it)->y -= isCellKey(it.key()) ? cellDelta : paneDelta;
  }
}

// Looks for a start under the item's other rungs, first among held rectangles, which include
// leaving and fading ones, then among retired ones, and last asks enterFrom. A retired entry is
// erased once used, so it seeds one entity at most. An empty result means the entity starts at its
// target.
std::optional<PackRect> AnimatedWorld::seed(const Placement& p) {
  for (Rung rung : {Rung::chip, Rung::pane, Rung::cell}) {
    const QString other = rungName(rung) + u':' + p.id;
    if (other == p.key) continue;
    if (auto it = rects_.constFind(other); it != rects_.constEnd()) return *it;
  }
  for (Rung rung : {Rung::chip, Rung::pane, Rung::cell}) {
    const QString other = rungName(rung) + u':' + p.id;
    if (other == p.key) continue;
    auto it = retired_.find(other);
    if (it != retired_.end() && generation_ - it->generation <= kWorldRetiredGenerations) {
      const PackRect r = it->rect;
      retired_.erase(it);
      return r;
    }
  }
  if (in_.enterFrom) {
    if (auto r = in_.enterFrom(p)) return r;
  }
  return std::nullopt;
}

void AnimatedWorld::sync() {
  ++generation_;
  // Expired entries go before any seeding. One retired in generation 5 is still usable in
  // generation 8 and is erased in generation 9.
  for (auto it = retired_.begin(); it != retired_.end();) {
    if (generation_ - it->generation > kWorldRetiredGenerations) {
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
  live_.clear();
  for (const Placement& p : std::as_const(in_.placements)) {
    live_.insert(p.key);
    placements_.insert(p.key, p);
    // A known entity keeps its current rectangle, which is what makes it glide to the new target
    // instead of jumping.
    if (rects_.contains(p.key)) continue;
    PackRect start = p.rect;
    // The first sync places everything at its target, so the opening layout does not fly in.
    if (primed_ && !in_.reducedMotion) start = seed(p).value_or(p.rect);
    rects_.insert(p.key, start);
    if (!settled(start, p.rect)) inFlight_.insert(p.key, start);
  }
  primed_ = true;
  for (const QString& key : live_) {
    leaving_.remove(key);
    if (fading_.remove(key)) {
      // Revived within its fade: the pending removal must not forget a live entity.
      fadeTimers_.erase(key);
    }
  }

  // Keys are collected first because forget() removes from rects_, which must not change while it
  // is being iterated.
  QStringList departed;
  for (auto it = rects_.constBegin(); it != rects_.constEnd(); ++it) {
    if (!live_.contains(it.key()) && !leaving_.contains(it.key()) && !fading_.contains(it.key())) {
      departed.append(it.key());
    }
  }
  for (const QString& key : departed) {
    // The rectangle is saved here because forget() below may erase it.
    retired_.insert(key, {generation_, rects_.value(key)});
    const auto old = placements_.constFind(key);
    bool now = old == placements_.constEnd();
    std::optional<PackRect> exit;
    // When "pane:7" departs while "chip:7" is live, the pane vanishes at once: a chip that entered
    // in this sync was already seeded from its rectangle, and an exit flight would show the item
    // twice. Cells skip this test and may fly out beside their pane or chip.
    if (!now && old->rung != Rung::cell) {
      for (Rung rung : {Rung::pane, Rung::chip}) {
        const QString other = rungName(rung) + u':' + old->id;
        if (other != key && live_.contains(other)) now = true;
      }
    }
    if (!now) {
      exit = in_.leaveTo ? in_.leaveTo(*old) : std::nullopt;
      now = !exit.has_value();
    }
    if (now) {
      forget(key);
      continue;
    }
    Placement leavingAs = *old;
    leavingAs.rect = *exit;
    leavingAs.visible = true;
    leaving_.insert(key, leavingAs);
  }
}

void AnimatedWorld::forget(const QString& key) {
  rects_.remove(key);
  placements_.remove(key);
  built_.remove(key);
  signatures_.remove(key);
  inFlight_.remove(key);
  leaving_.remove(key);
  fading_.remove(key);
  fadeTimers_.erase(key);
}

void AnimatedWorld::snapToTargets() {
  for (const Placement& p : std::as_const(in_.placements)) {
    if (rects_.contains(p.key)) rects_.insert(p.key, p.rect);
    inFlight_.remove(p.key);
  }
}

void AnimatedWorld::kick() {
  if (running_ || disposed_) return;
  if (!ticker_) ticker_ = FrameScheduler::instance().createTicker([this](Millis elapsed) { tick(elapsed); });
  running_ = true;
  // Elapsed time counts from the ticker's start, so a value from an earlier run must not enter the
  // first step; tick() assumes 16 ms instead.
  lastTick_.reset();
  ticker_->start();
}

void AnimatedWorld::changed() {
  if (onChanged) onChanged();
}

void AnimatedWorld::removeFaded(const QString& key) {
  fadeTimers_.erase(key);
  // Only a key still fading goes; one that came back to life keeps its holder.
  if (disposed_ || !fading_.contains(key)) return;
  fading_.remove(key);
  // Overwrites the entry made at departure with the exit position and the current generation, so
  // the time in which it can seed another rung starts anew.
  retired_.insert(key, {generation_, rects_.value(key, PackRect{})});
  forget(key);
  changed();
}

void AnimatedWorld::tick(Millis elapsed) {
  if (disposed_) return;
  double dt = 16;
  if (lastTick_) dt = static_cast<double>((elapsed - *lastTick_).count());
  if (lastTick_ && dt <= 0) return;
  lastTick_ = elapsed;
  const double kCell = factor(dt, in_.cellTauMs);
  const double kPane = factor(dt, in_.paneTauMs);
  // Chips share the cell time constant; the pane prefix alone selects the other one.
  const auto kOf = [&](const QString& key) { return key.startsWith(kPanePrefix) ? kPane : kCell; };

  bool moved = false;
  bool rebuild = false;
  QStringList arrivedLeaving;
  for (const auto& [key, exit] : leaving_) {
    auto it = rects_.find(key);
    if (it == rects_.end() || settled(*it, exit.rect)) {
      arrivedLeaving.append(key);
      continue;
    }
    *it = blend(*it, exit.rect, kOf(key));
    moved = true;
  }
  for (const QString& key : arrivedLeaving) {
    Placement p = *leaving_.find(key);
    leaving_.remove(key);
    fading_.insert(key, p);
    rebuild = true;
    auto timer = std::make_unique<Timer>();
    // The fade runs on its own timer, so it ends on time even if the ticker has stopped by then.
    timer->start(kWorldFadeMs, [this, key] { removeFaded(key); });
    fadeTimers_[key] = std::move(timer);
  }

  // Only entities away from their target or on an entry flight move; the rest of
  // a large world costs nothing per frame.
  QStringList work = unsettled_.values();
  for (auto f = inFlight_.constBegin(); f != inFlight_.constEnd(); ++f) {
    if (!unsettled_.contains(f.key())) work.append(f.key());
  }
  QStringList arrived;
  for (const QString& key : work) {
    // The index stays valid between updates because pan() edits placements in place without
    // reordering them.
    const qsizetype index = indexOf_.value(key, -1);
    auto it = rects_.find(key);
    if (index < 0 || it == rects_.end()) {
      unsettled_.remove(key);
      continue;
    }
    const Placement& p = in_.placements[index];
    const bool flying = inFlight_.contains(p.key);
    // A hidden entity jumps to its target, as nobody would see the glide.
    if (!p.visible) {
      if (!(*it == p.rect)) moved = true;
      *it = p.rect;
      unsettled_.remove(key);
      if (flying) arrived.append(p.key);
      continue;
    }
    if (settled(*it, p.rect)) {
      if (!(*it == p.rect)) moved = true;
      *it = p.rect;
      unsettled_.remove(key);
      if (flying) arrived.append(p.key);
      continue;
    }
    *it = blend(*it, p.rect, kOf(p.key));
    moved = true;
    if (flying) {
      const std::optional<PackRect>& start = inFlight_.value(p.key);
      const double startGap = start ? gapOf(*start, p.rect) : 0;
      // An entry flight counts as arrived once 8 % of its first gap is left: after a start 200 px
      // away that is 16 px, reached in about 232 ms with tau 92. The rectangle goes on gliding
      // afterwards, since unsettled_ still holds the key.
      if (!start || startGap <= 0.5 || gapOf(*it, p.rect) <= 0.08 * startGap) arrived.append(p.key);
    }
  }
  for (const QString& key : arrived) {
    inFlight_.remove(key);
    // Arrival drops the content so that build() asks for it once more, now with moving set to
    // false.
    built_.remove(key);
    rebuild = true;
  }

  // The frame that snaps the last entity still counts as motion, so the ticker stops one frame
  // later. Fading entities need no frames.
  if (!moved && ticker_) {
    ticker_->stop();
    running_ = false;
  }
  if (moved || rebuild) changed();
}

QList<WorldEntity> AnimatedWorld::build() {
  QList<WorldEntity> out;
  if (disposed_) return out;
  out.reserve(in_.placements.size() + leaving_.size() + fading_.size());
  for (const Placement& p : std::as_const(in_.placements)) {
    // An unshown entity keeps no content: update() and pan() drop it on the way out.
    if (!p.visible) continue;
    if (!rects_.contains(p.key)) continue;
    WorldEntity e{p.key, p, rects_.value(p.key), WorldPhase::live, inFlight_.contains(p.key), false};
    // The request is made once: a second call returns the same entity with build false, so a
    // caller that discards an answer loses the request.
    if (!built_.contains(p.key)) {
      e.build = true;
      built_.insert(p.key);
      if (in_.signature) signatures_.insert(p.key, in_.signature(p));
      ++builds_[p.key];
    }
    out.append(std::move(e));
  }
  for (const auto& [key, p] : leaving_) {
    if (rects_.contains(key)) out.append({key, p, rects_.value(key), WorldPhase::leaving, false, false});
  }
  for (const auto& [key, p] : fading_) {
    if (rects_.contains(key)) out.append({key, p, rects_.value(key), WorldPhase::fading, false, false});
  }
  // The sort must be stable to keep input order and the live, leaving, fading sequence within a
  // rung.
  std::stable_sort(out.begin(), out.end(), [](const WorldEntity& a, const WorldEntity& b) {
    return rungOrder(a.placement.rung) < rungOrder(b.placement.rung);
  });
  return out;
}

// May be called repeatedly, as the destructor calls it too. The flag is set first, and the other
// entry points that change state check it.
void AnimatedWorld::dispose() {
  if (disposed_) return;
  disposed_ = true;
  fadeTimers_.clear();
  ticker_.reset();
  running_ = false;
  rects_.clear();
}

}  // namespace wendrake
