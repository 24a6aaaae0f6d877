#pragma once
// The canvas view's layout pass: indexes over the inputs, why an update must
// repack, the sticky pack weights that keep card sizes while only status or age
// changes, fold groups, pack parameters for the view width, the atlas cache keyed
// by pack revision, view box and text scale, and a self-check at most every 4 s of
// frame time that repacks and counts a miss when the cache was wrong.

#include <cstdint>
#include <optional>

#include <QHash>
#include <QSet>
#include <QString>

#include "app/canvas/core/pack_types.h"
#include "app/canvas/ui/dish_inputs.h"

namespace wendrake {

inline constexpr qint64 kPackSelfCheckMs = 4000;
inline constexpr double kHeroBudget = 1.8;
inline constexpr double kExpandedBudget = 4;

struct AtlasCacheKey {
  bool rtl = false;
  double height = 0;
  qint64 packRevision = 0;
  double textScale = 100;  // the scaled size of 100 logical pixels
  double width = 0;
  bool operator==(const AtlasCacheKey&) const = default;
};

class CanvasLayoutPass {
 public:
  // An update: indexes, the invalidation reason, retakes, the stage delta.
  // `previous` is null for the first inputs.
  void update(const DishInputs& next, const DishInputs* previous);

  // The atlas for a view of W x H; packs only when the key changed or the self-check
  // is due. `frameMs` is the frame time the self-check counts in.
  const CanvasAtlas& layout(const DishInputs& in, double width, double height, double textScale, bool rtl,
                            qint64 frameMs);

  // Drops the sticky weights (the next pass re-takes them) and raises the revision.
  void retake();
  // Members lifted out of an aggregate pack as separate cards from now on.
  void expand(const QStringList& ids);

  const CanvasItem* byId(const QString& id) const;
  int countOf(const QString& project) const { return countByProject_.value(project); }
  int attentionOf(const QString& project) const { return attentionByProject_.value(project); }
  const QSet<QString>& effectiveFolded() const { return effectiveFolded_; }
  const QSet<QString>& displaced() const { return displaced_; }
  const QSet<QString>& expanded() const { return expanded_; }

  double budget(const CanvasItem& item, const DishInputs& in) const;
  double packWeight(const CanvasItem& item, const DishInputs& in) const;
  std::optional<QString> foldGroup(const CanvasItem& item) const;
  std::optional<double> stickyWeight(const QString& id) const;

  const CanvasAtlas& atlas() const { return atlas_; }
  bool hasAtlas() const { return cachedKey_.has_value(); }
  double maxScroll() const { return maxScroll_; }
  qint64 packRevision() const { return packRevision_; }
  int packMisses() const { return packMisses_; }
  // Packs done by this pass since creation (the probe counts only while recording).
  int packs() const { return packs_; }
  bool selfCheckArmed() const { return selfCheckArmed_; }
  // Whether a layout at `frameMs` would run or schedule the self-check; a camera
  // frame that skips the pass asks this so the check keeps its clock.
  bool selfCheckPending(qint64 frameMs) const {
    return selfCheckArmed_ && cachedKey_ && (nextSelfCheck_ == 0 || frameMs >= nextSelfCheck_);
  }
  // The reason the last key change noted ("key:rev", "key:box", ...); tests read it.
  const QString& lastKeyNote() const { return lastKeyNote_; }

  // The first reason, in a fixed order, why the new inputs must repack.
  static std::optional<QString> invalidatedBy(const DishInputs& next, const DishInputs& previous);
  static int itemStructure(const QList<CanvasItem>& items);
  static bool stageEquals(const ProjectIdLists& a, const ProjectIdLists& b);
  static PackParams paramsFor(double columnWidth);
  // Equal layouts give equal digests within one run.
  static quint64 atlasDigest(const CanvasAtlas& atlas);

 private:
  void holdPack(const DishInputs& in);
  bool selfCheckDue(const AtlasCacheKey& key, qint64 frameMs);
  CanvasAtlas pack(const DishInputs& in, double width, double height, double textScale) const;

  QHash<QString, const CanvasItem*> byId_;  // into the inputs the view holds
  QHash<QString, int> countByProject_;
  QHash<QString, int> attentionByProject_;
  QSet<QString> effectiveFolded_;
  QSet<QString> displaced_;

  std::optional<QHash<QString, double>> stickyWeights_;
  QSet<QString> expanded_;
  qint64 packRevision_ = 0;
  std::optional<AtlasCacheKey> cachedKey_;
  CanvasAtlas atlas_;
  bool selfCheckArmed_ = false;
  qint64 nextSelfCheck_ = 0;
  int packMisses_ = 0;
  quint64 lastPackDigest_ = 0;
  double maxScroll_ = 0;
  int packs_ = 0;
  QString lastKeyNote_;
};

}  // namespace wendrake
