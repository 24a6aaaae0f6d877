/*
 * Flattens an atlas into placements in screen coordinates. Cells shift by the column origin and
 * the camera, while panes and chips shift by the space origin and their own offset, so the two
 * areas scroll separately. Mirroring runs last, over the finished list.
 */
#include "app/canvas/core/layout_world.h"

namespace wendrake {

QString PackRect::toString() const {
  return QStringLiteral("PackRect(%1,%2 %3x%4)")
      .arg(x, 0, 'f', 1)
      .arg(y, 0, 'f', 1)
      .arg(width, 0, 'f', 1)
      .arg(height, 0, 'f', 1);
}

QString rungName(Rung rung) {
  switch (rung) {
    case Rung::cell: return QStringLiteral("cell");
    case Rung::pane: return QStringLiteral("pane");
    case Rung::chip: return QStringLiteral("chip");
  }
  return QStringLiteral("cell");
}

// A band at y 1000, 200 high, under a camera at 1700 spans -700 to -500 on screen; its bottom lies
// above -400, so it is left out.
bool bandInView(const PackRect& band, double cameraOffset, double viewHeight) {
  const double y = band.y - cameraOffset;
  return !(y > viewHeight + kBandCullMargin || y + band.height < -kBandCullMargin);
}

bool cellInView(double y, double height, double viewHeight) {
  return !(viewHeight > 0 && (y > viewHeight + kCellCullMargin || y + height < -kCellCullMargin));
}

namespace {

Placement worldPlacement(const QString& id, Rung rung, const PackRect& rect, bool visible) {
  Placement p;
  p.id = id;
  p.rung = rung;
  p.rect = rect;
  if (rung != Rung::cell) p.anchorId = id;
  // The rung prefix keeps keys distinct when one item is placed both as a cell and as a pane.
  p.key = rungName(rung) + u':' + id;
  p.visible = visible;
  return p;
}

}  // namespace

QList<Placement> layoutWorld(const WorldInputs& in) {
  QList<Placement> out;
  if (!in.atlas) return out;
  const CanvasAtlas& atlas = *in.atlas;
  out.reserve(atlas.cellRects.size() + atlas.panes.size() + atlas.chips.size());

  for (const QString& project : in.projects) {
    const QList<PackedCell>* cells = atlas.cells.find(project);
    if (!cells) continue;
    for (const PackedCell& cell : *cells) {
      const double y = cell.rect.y - in.cameraOffset;
      const bool visible = cellInView(y, cell.rect.height, in.viewHeight);
      // An invisible cell is still appended, only flagged, so the list's length does not depend on
      // scrolling.
      Placement p = worldPlacement(cell.id, Rung::cell, {cell.rect.x + in.columnOriginX, y, cell.rect.width, cell.rect.height},
                           visible);
      p.members = cell.members;
      out.append(std::move(p));
    }
  }

  const auto shift = [&in](const PackRect& r) {
    return PackRect{r.x + in.spaceOriginX, r.y - in.spaceOffset, r.width, r.height};
  };
  for (const QString& project : in.projects) {
    const QStringList* staged = in.stages.find(project);
    if (!staged || staged->isEmpty()) continue;
    // With a focus project set, other projects show panes only while they are in the grace set;
    // without one, no project is held back. Chips below ignore the focus.
    if (in.focusProject && *in.focusProject != project && !in.graceProjects.contains(project)) continue;
    for (const QString& id : *staged) {
      if (auto it = atlas.panes.constFind(id); it != atlas.panes.constEnd()) {
        out.append(worldPlacement(id, Rung::pane, shift(*it), true));
      }
    }
  }
  for (const QString& project : in.projects) {
    const QStringList* queued = in.queues.find(project);
    if (!queued) continue;
    for (const QString& id : *queued) {
      if (auto it = atlas.chips.constFind(id); it != atlas.chips.constEnd()) {
        out.append(worldPlacement(id, Rung::chip, shift(*it), true));
      }
    }
  }

  if (in.rtl && in.surfaceWidth > 0) {
    // The right edge becomes the left: on a surface 1000 wide, x 10 with width 100 becomes 890.
    for (Placement& p : out) p.rect.x = in.surfaceWidth - p.rect.x - p.rect.width;
  }
  return out;
}

}  // namespace wendrake
