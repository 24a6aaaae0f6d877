/*
 * Decides when the canvas must be packed again and keeps the resulting atlas between frames.
 * update rebuilds the indexes from new inputs and raises the pack revision when something relevant
 * changed; layout then compares a key holding that revision with the cached one and packs on a
 * difference. Weights are held from pack to pack, so a card keeps its size until retake drops
 * them. An update judged harmless arms a self-check, which later packs anyway and compares
 * digests. Call update before layout with the same inputs, because the packing callbacks look
 * items up in the index.
 */
#include "app/canvas/ui/canvas_layout_pass.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/card_budget.h"
#include "app/canvas/core/pack_atlas.h"
#include "runtime/clock/clock.h"

namespace wendrake {
namespace {

// The running hash feeds into each step, so the same values in another order give another result.
quint64 mix(quint64 h, quint64 v) { return (h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2))) * 1099511628211ULL; }

quint64 mixDouble(quint64 h, double d) {
  // Whole hundredths: equal layouts agree even when a value went through arithmetic.
  return mix(h, static_cast<quint64>(static_cast<qint64>(std::llround(d * 100))));
}

bool sameOptional(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

}  // namespace

const CanvasItem* CanvasLayoutPass::byId(const QString& id) const { return byId_.value(id, nullptr); }

// Covers only the count, the ids and their order, so a changed status or weight does not show
// here. The modulus keeps the value below 2^29, which fits an int.
int CanvasLayoutPass::itemStructure(const QList<CanvasItem>& items) {
  quint64 h = static_cast<quint64>(items.size());
  for (const CanvasItem& item : items) h = (h * 31 + qHash(item.id)) % (1ULL << 29);
  return static_cast<int>(h);
}

// With equal sizes, finding each project of `a` in `b` is enough. The order of projects is
// ignored, but the order of ids within one matters.
bool CanvasLayoutPass::stageEquals(const ProjectIdLists& a, const ProjectIdLists& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [project, ids] : a) {
    const QStringList* old = b.find(project);
    if (!old || *old != ids) return false;
  }
  return true;
}

// Returns at the first difference, so a change in several fields is reported under the earliest
// test. Fields not compared here, such as an item's status, cause no repack by themselves.
std::optional<QString> CanvasLayoutPass::invalidatedBy(const DishInputs& next, const DishInputs& prev) {
  if (next.layoutRevision != prev.layoutRevision) return QStringLiteral("feed");
  if (itemStructure(next.items) != itemStructure(prev.items)) return QStringLiteral("items");
  if (next.viewRevision != prev.viewRevision) return QStringLiteral("view");
  if (!sameOptional(next.heroId, prev.heroId)) return QStringLiteral("hero");
  if (next.paneColumns != prev.paneColumns) return QStringLiteral("paneColumns");
  if (next.projects != prev.projects) return QStringLiteral("projects");
  if (next.folded != prev.folded) return QStringLiteral("folded");
  if (!stageEquals(next.stages, prev.stages)) return QStringLiteral("stages");
  if (!stageEquals(next.queues, prev.queues)) return QStringLiteral("queues");
  return std::nullopt;
}

PackParams CanvasLayoutPass::paramsFor(double w) {
  const bool wide = w >= 620;
  PackParams p;
  p.minCell = wide ? 136 : 118;
  // One more card per row for each full 400 of width, held between 2 and 4: 1300 gives 3, 620
  // would give 1 and is raised to 2, 2000 would give 5 and is cut to 4.
  p.maxPerRow = wide ? std::clamp(static_cast<int>(std::floor(w / 400)), 2, 4) : 2;
  p.singleAspect = wide ? 6 : 4.2;
  p.rowAspect = wide ? 5 : 3;
  p.aggregateCap = 1.2;
  return p;
}

quint64 CanvasLayoutPass::atlasDigest(const CanvasAtlas& atlas) {
  quint64 h = 1469598103934665603ULL;
  h = mixDouble(h, atlas.columnHeight);
  for (const auto& [project, cells] : atlas.cells) {
    h = mix(h, qHash(project));
    for (const PackedCell& cell : cells) {
      h = mix(h, qHash(cell.id));
      h = mixDouble(h, cell.rect.x);
      h = mixDouble(h, cell.rect.y);
      h = mixDouble(h, cell.rect.width);
      h = mixDouble(h, cell.rect.height);
    }
  }
  return h;
}

void CanvasLayoutPass::update(const DishInputs& next, const DishInputs* previous) {
  // The index stores pointers into next.items, so that list must stay alive and unmodified until
  // the next update. If an id occurs twice, the later item wins in the index while both are
  // counted.
  byId_.clear();
  countByProject_.clear();
  attentionByProject_.clear();
  byId_.reserve(next.items.size());
  for (const CanvasItem& item : next.items) {
    byId_.insert(item.id, &item);
    ++countByProject_[item.project];
    if (item.status == CellStatus::needsYou) ++attentionByProject_[item.project];
  }
  // The hero's project is left out of the folded set, so the hero is not hidden inside a folded
  // project.
  effectiveFolded_ = next.folded;
  if (!next.folded.isEmpty() && next.heroId) {
    if (const CanvasItem* hero = byId(*next.heroId); hero && next.folded.contains(hero->project)) {
      effectiveFolded_.remove(hero->project);
    }
  }
  if (!previous) return;

  CanvasPackProbe::instance().noteRebuild();
  if (const std::optional<QString> reason = invalidatedBy(next, *previous)) {
    CanvasPackProbe::instance().noteInvalidation(*reason);
    ++packRevision_;
  } else {
    // Only a skipped repack is worth checking, so the check is armed on this branch alone.
    selfCheckArmed_ = true;
  }
  // The held weights include the hero's budget, so they must be taken again when the hero changes.
  // The revision may rise twice in one update, which is harmless because the key only tests for
  // equality.
  if (next.heroId != previous->heroId) retake();
  if (next.viewRevision != previous->viewRevision) retake();

  // Ids that left a project's stage in the same update that staged a new one there.
  QSet<QString> displaced;
  QStringList projects = next.stages.keys();
  for (const QString& p : previous->stages.keys()) {
    if (!projects.contains(p)) projects.append(p);
  }
  for (const QString& project : projects) {
    const QStringList* now = next.stages.find(project);
    const QStringList* before = previous->stages.find(project);
    bool added = false;
    if (now) {
      for (const QString& id : *now) {
        if (!before || !before->contains(id)) added = true;
      }
    }
    // An id counts as displaced only if its project also gained one: going from [a, b] to [b, c]
    // displaces a, while going from [a, b] to [b] displaces nothing.
    if (!added || !before) continue;
    for (const QString& id : *before) {
      if (!now || !now->contains(id)) displaced.insert(id);
    }
  }
  displaced_ = std::move(displaced);
}

// Both steps are needed: without the higher revision, layout would keep returning the atlas packed
// with the old weights.
void CanvasLayoutPass::retake() {
  stickyWeights_.reset();
  ++packRevision_;
}

void CanvasLayoutPass::expand(const QStringList& ids) {
  for (const QString& id : ids) expanded_.insert(id);
  retake();
}

// The factors multiply, so an expanded hero gets 1.8 * 4 = 7.2 times its own weight.
double CanvasLayoutPass::budget(const CanvasItem& item, const DishInputs& in) const {
  const double hero = in.heroId && *in.heroId == item.id ? kHeroBudget : 1.0;
  return hero * (expanded_.contains(item.id) ? kExpandedBudget : 1.0);
}

// A held weight wins over the item's present one, so weight and budget changes stay without effect
// until retake.
double CanvasLayoutPass::packWeight(const CanvasItem& item, const DishInputs& in) const {
  if (stickyWeights_) {
    if (auto it = stickyWeights_->constFind(item.id); it != stickyWeights_->constEnd()) return *it;
  }
  return item.weight() * budget(item, in);
}

std::optional<double> CanvasLayoutPass::stickyWeight(const QString& id) const {
  if (!stickyWeights_) return std::nullopt;
  auto it = stickyWeights_->constFind(id);
  if (it == stickyWeights_->constEnd()) return std::nullopt;
  return *it;
}

// Unreachable items on the same machine share a group key. An expanded id gets no key and so stays
// a card of its own.
std::optional<QString> CanvasLayoutPass::foldGroup(const CanvasItem& item) const {
  if (item.status == CellStatus::unreachable && item.machine && !expanded_.contains(item.id)) {
    return QStringLiteral("unreachable:") + *item.machine;
  }
  return std::nullopt;
}

void CanvasLayoutPass::holdPack(const DishInputs& in) {
  if (!stickyWeights_) stickyWeights_.emplace();
  QHash<QString, double>& weights = *stickyWeights_;
  for (const CanvasItem& item : in.items) {
    // Only ids without a held weight are added, so new cards join without resizing the weights of
    // the others.
    if (!weights.contains(item.id)) weights.insert(item.id, item.weight() * budget(item, in));
  }
  // Every current item has a weight by now, so a larger table must hold ids that are gone. erase
  // returns the next iterator, which keeps the loop valid.
  if (weights.size() > byId_.size()) {
    for (auto it = weights.begin(); it != weights.end();) {
      it = byId_.contains(it.key()) ? std::next(it) : weights.erase(it);
    }
  }
}

bool CanvasLayoutPass::selfCheckDue(const AtlasCacheKey& key, qint64 now) {
  if (!selfCheckArmed_ || !cachedKey_ || !(*cachedKey_ == key)) return false;
  // The first eligible call only starts the clock. Starting at 1000, the check is due from 5000;
  // it then disarms itself until another update arms it again.
  if (nextSelfCheck_ == 0) {
    nextSelfCheck_ = now + kPackSelfCheckMs;
    return false;
  }
  if (now >= nextSelfCheck_) {
    nextSelfCheck_ = now + kPackSelfCheckMs;
    selfCheckArmed_ = false;
    return true;
  }
  return false;
}

CanvasAtlas CanvasLayoutPass::pack(const DishInputs& in, double width, double height, double textScale) const {
  // One memo per pack: a changed font or scale never reuses an answer.
  CardMeasureMemo memo;
  const CardTextMeasure measure(textScale, {}, &memo);
  AtlasInputs a;
  a.projects = in.projects;
  a.items = in.items;
  a.folded = effectiveFolded_;
  a.heroId = in.heroId;
  // These callbacks refer to `in`, `measure` and this object, so they must not outlive the call to
  // pack. An id absent from the index measures as 0.
  a.weightOf = [this, &in](const CanvasItem& item) { return packWeight(item, in); };
  a.foldGroupOf = [this](const CanvasItem& item) { return foldGroup(item); };
  a.fitHeight = [this, &in, &measure](const QString& id, double w, double proposed) -> double {
    const CanvasItem* item = byId(id);
    if (!item) return 0;
    return CardBudget::cellFitHeight(measure, in.heroId && *in.heroId == id, *item, w, proposed);
  };
  a.titleFloor = [this, &measure](const QString& id, double w, double h) -> double {
    const CanvasItem* item = byId(id);
    if (!item) return 0;
    return CardBudget::cellTitleFloor(measure, item->titleEmoji, item->machine.has_value(), item->title, h, w);
  };
  a.params = paramsFor(canvasColumnWidth(width));
  a.maxWidth = width;
  a.maxHeight = height;
  a.spaceProjects = in.spaceProjects;
  a.stages = in.stages;
  a.queues = in.queues;
  a.paneColumns = in.paneColumns;
  return buildAtlas(a);
}

const CanvasAtlas& CanvasLayoutPass::layout(const DishInputs& in, double width, double height, double textScale,
                                            bool rtl, qint64 frameMs) {
  // Must run before packing, so that the weights used now are the ones held for later packs.
  holdPack(in);
  const AtlasCacheKey key{rtl, height, packRevision_, 100 * textScale, width};
  CanvasPackProbe& probe = CanvasPackProbe::instance();
  bool packed = false;
  // This branch is taken only when the key still matches, that is, when the cached atlas would
  // otherwise be returned as it is.
  if (selfCheckDue(key, frameMs)) {
    CanvasAtlas fresh = pack(in, width, height, textScale);
    ++packs_;
    // Copied before the increment, so the note's misses + 1 is the number of this miss even if the
    // text is built later.
    const qint64 misses = packMisses_;
    if (atlasDigest(fresh) != atlasDigest(atlas_)) {
      ++packMisses_;
      const qint64 revision = in.layoutRevision;
      CanvasJitter::note(QStringLiteral("canvas.packmiss"), [misses, revision]() {
        return QStringLiteral("gate skipped a pack that would have moved geometry (miss #%1, layoutRevision=%2)")
            .arg(misses + 1)
            .arg(revision);
      });
    }
    // The fresh atlas replaces the cached one in either case, so a miss also corrects what is
    // shown.
    atlas_ = std::move(fresh);
    packed = true;
  } else if (!cachedKey_ || !(*cachedKey_ == key)) {
    if (cachedKey_) {
      const AtlasCacheKey& old = *cachedKey_;
      QString reason;
      // Only the first differing part is named: a new revision hides a resize that came with it.
      if (old.packRevision != key.packRevision) {
        reason = QStringLiteral("key:rev");
      } else if (old.width != key.width || old.height != key.height) {
        reason = QStringLiteral("key:box");
      } else if (old.textScale != key.textScale) {
        reason = QStringLiteral("key:textScale");
      } else {
        reason = old.rtl == key.rtl ? QStringLiteral("key:none") : QStringLiteral("key:dir");
      }
      probe.noteInvalidation(reason);
      lastKeyNote_ = reason;
    }
    atlas_ = pack(in, width, height, textScale);
    ++packs_;
    packed = true;
  }
  cachedKey_ = key;
  // The digest walks every cell, so it is computed here only when somebody records. The comparison
  // is therefore with the last recorded pack, not necessarily the last pack.
  if (packed && probe.hasSink()) {
    const quint64 digest = atlasDigest(atlas_);
    probe.notePack(static_cast<int>(atlas_.cellRects.size()), Clock::current().wallMillis(), digest == lastPackDigest_);
    lastPackDigest_ = digest;
  }
  // A column of 1500 in a view of 900 scrolls by up to 600; a column shorter than the view gives
  // 0, not a negative range.
  maxScroll_ = std::max(0.0, atlas_.columnHeight - height);
  return atlas_;
}

}  // namespace wendrake
