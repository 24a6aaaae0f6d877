#pragma once
// The compositions and layouts of the two built-in profiles (their navigations are
// in history_navigations.h). In all of them a pane's key is its canonical text,
// the profile id in provenance is the snapshot's, and every plan echoes the
// snapshot's revision.

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

// "sticky-context" 1.0: the members of the scene "everything" that are still
// candidates, in scene order, then every other candidate in candidate order.
class StickyContextComposition final : public CompositionComponent {
 public:
  VersionedRef ref() const override;
  CollectionPlan compose(const SurfaceSnapshot& snapshot) const override;
};

// "stable-grid-piles" 1.0: one cell per wall slot when the scene knows the slots,
// else a plain grid of the members; 1..32 cells in 1 to 4 columns.
class StableGridLayout final : public LayoutComponent {
 public:
  static constexpr int kMaxCells = 32;
  static constexpr int kPrefetchSlots = 4;

  VersionedRef ref() const override;
  bool accepts(CollectionShape shape) const override { return shape == CollectionShape::finite; }
  LayoutPlan layout(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                    const SemanticLocation& location, const Viewport& viewport,
                    const ComponentRef& componentRef) const override;
  // n itself up to 2, 3 up to 6, else 4.
  static int columnsFor(int cells);
};

// "context-ranked-feed" 1.0: the candidates newest activity first, one page of 24
// from the profile state's "cursor".
class ContextRankedFeedComposition final : public CompositionComponent {
 public:
  static constexpr int kPageSize = 24;

  VersionedRef ref() const override;
  CollectionPlan compose(const SurfaceSnapshot& snapshot) const override;
};

// "masonry" 1.0: cards into the lowest of 2 to 4 columns, 32 placed plus the
// focus, the next ones up to 40 prefetched.
class MasonryLayout final : public LayoutComponent {
 public:
  static constexpr int kPlaced = 32;
  static constexpr int kPrefetchUntil = 40;

  VersionedRef ref() const override;
  bool accepts(CollectionShape) const override { return true; }
  LayoutPlan layout(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                    const SemanticLocation& location, const Viewport& viewport,
                    const ComponentRef& componentRef) const override;
  // 4 from 2.0, 3 from 1.3, else 2.
  static int columnsFor(double aspectRatio);
  // 0.5, 0.75 or 1.0 by a 32-bit FNV-1a of the key's UTF-16 units, mod 3: the same
  // in every run, so a card keeps its height across rebuilds and restarts.
  static double cardHeightOf(const QString& canonicalKey);
};

}  // namespace wendrake
