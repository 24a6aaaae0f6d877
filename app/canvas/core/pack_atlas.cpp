/*
 * Builds the column first and the spaces second. Each unfolded project is packed twice: the first
 * pass finds the card widths, the second lets the cards answer with heights for those widths. The
 * spaces then reuse the ids collected per project on the way, so a project without items in the
 * column gets no space either.
 */
#include "app/canvas/core/pack_atlas.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/core/pack_rows.h"

namespace wendrake {

double canvasColumnWidth(double viewWidth) {
  // A view of 1000 gives 270, one of 600 gives 200 instead of 162, and one of 150 gives 150.
  return std::min(viewWidth, std::max(kMinColumnWidth, kColumnShare * viewWidth));
}

std::optional<PackRect> CanvasAtlas::paneOrChip(const QString& id) const {
  if (auto it = panes.constFind(id); it != panes.constEnd()) return *it;
  if (auto it = chips.constFind(id); it != chips.constEnd()) return *it;
  return std::nullopt;
}

double CanvasAtlas::paneScrollFor(const std::optional<QString>& project) const {
  if (!project) return 0;
  const PackRect* space = spaces.find(*project);
  return space ? space->y : 0;
}

namespace {

struct AtlasNotedCell {
  double width = 0;
  double titleFloor = 0;
};

void atlasPlaceSpaces(const AtlasInputs& in, const QHash<QString, QSet<QString>>& members, double spaceWidth,
                 CanvasAtlas& atlas) {
  double s = 0;
  for (const QString& project : in.spaceProjects) {
    const auto memberIt = members.constFind(project);
    // A repeated project is skipped, so it neither takes a second space nor moves the first.
    if (memberIt == members.constEnd() || atlas.spaces.contains(project)) continue;
    atlas.spaces.insert(project, {0, s, spaceWidth, in.maxHeight});
    const QStringList* queued = in.queues.find(project);
    const double strip = queued && !queued->isEmpty() ? kChipStripHeight : 0;
    atlas.chipStrips.insert(project, {0, s, spaceWidth, strip});
    if (queued) {
      for (qsizetype j = 0; j < queued->size(); ++j) {
        // Chips run in queue order, 82 apart: x 92, 174, 256. They are 44 high and start 7 down,
        // which leaves 7 below them in the 58 strip.
        atlas.chips.insert(queued->at(j), {92.0 + 82.0 * static_cast<double>(j), s + 7, 76, 44});
      }
    }
    QStringList staged;
    if (const QStringList* ids = in.stages.find(project)) {
      for (const QString& id : *ids) {
        if (memberIt->contains(id)) staged.append(id);
      }
    }
    const qsizetype n = staged.size();
    if (n >= 1) {
      // Never more columns than panes, and at least one even if the setting is 0. Five panes with
      // a setting of 2 give 2 columns and 3 rows, the last row half filled.
      const qsizetype columns = std::clamp<qsizetype>(std::min<qsizetype>(n, in.paneColumns), 1, n);
      const qsizetype rows = (n + columns - 1) / columns;
      const double paneWidth = spaceWidth / static_cast<double>(columns);
      const double paneHeight = (in.maxHeight - strip) / static_cast<double>(rows);
      for (qsizetype i = 0; i < n; ++i) {
        const double column = static_cast<double>(i % columns);
        const double row = static_cast<double>(i / columns);
        atlas.panes.insert(staged[i], {column * paneWidth, s + strip + row * paneHeight, paneWidth, paneHeight});
      }
    }
    s += in.maxHeight;
  }
  atlas.spacesHeight = s;
}

}  // namespace

CanvasAtlas buildAtlas(const AtlasInputs& in) {
  CanvasAtlas atlas;
  // The negated comparisons also turn away NaN, which a plain `<= 0` would let through.
  if (!(in.maxWidth > 0) || !(in.maxHeight > 0)) return atlas;
  const double columnWidth = canvasColumnWidth(in.maxWidth);
  const double spaceWidth = in.maxWidth - columnWidth;
  const double packWidth = columnWidth - kColumnGutters;
  if (!(packWidth > 0)) return atlas;
  const double unit = in.params.minCell * 1.15;
  const double heroShare = in.params.maxPerRow < 2 ? 1.0 : 0.5;
  atlas.columnWidth = columnWidth;

  // Items by project once, so each project takes its own in feed order.
  QHash<QString, QList<const CanvasItem*>> byProject;
  // The pointers refer into `in.items`, which stays unchanged for the whole call.
  for (const CanvasItem& item : in.items) byProject[item.project].append(&item);

  QHash<QString, QSet<QString>> members;
  double y = 0;
  for (const QString& project : in.projects) {
    const auto it = byProject.constFind(project);
    if (it == byProject.constEnd() || it->isEmpty() || members.contains(project)) continue;
    const QList<const CanvasItem*>& own = *it;
    // Filled before the folded check, so a folded project still gets its space and panes.
    QSet<QString>& ids = members[project];
    ids.reserve(own.size());
    for (const CanvasItem* item : own) ids.insert(item->id);

    if (in.folded.contains(project)) {
      atlas.bands.insert(project, {0, y, columnWidth, kBandHeader});
      atlas.cells.insert(project, {});
      y += kFoldedBandAdvance;
      continue;
    }

    QList<PackItem> packItems;
    packItems.reserve(own.size());
    for (const CanvasItem* item : own) {
      packItems.append({item->id, in.weightOf ? in.weightOf(*item) : item->weight(),
                        in.foldGroupOf ? in.foldGroupOf(*item) : std::nullopt});
    }
    // Row breaks and widths come from weights alone, never from heights, so the widths noted here
    // also hold in the second pass.
    const PackedColumn first = packColumn(packItems, in.params, {}, in.heroId, {}, packWidth, unit, heroShare);
    QHash<QString, AtlasNotedCell> noted;
    noted.reserve(first.cells.size());
    for (const PackedCell& cell : first.cells) {
      // Aggregates are not noted. They answer 0 below, which keeps the proposed height for their
      // row and adds no title floor.
      if (!cell.members.isEmpty()) continue;
      noted.insert(cell.id, {cell.rect.width, in.titleFloor ? in.titleFloor(cell.id, cell.rect.width, cell.rect.height) : 0});
    }
    const RowHeightFor rowHeightFor = [&noted, &in](const QString& id, double proposed) -> double {
      const auto n = noted.constFind(id);
      if (n == noted.constEnd() || !in.fitHeight) return 0;
      return in.fitHeight(id, n->width, proposed);
    };
    const MinHeightFor minHeightFor = [&noted](const QString& id) -> double {
      const auto n = noted.constFind(id);
      return n == noted.constEnd() ? 0 : n->titleFloor;
    };
    PackedColumn second = packColumn(packItems, in.params, rowHeightFor, in.heroId, minHeightFor, packWidth, unit,
                                     heroShare);
    const PackRect band{0, y, columnWidth, second.height + kBandHeader};
    atlas.bands.insert(project, band);
    for (PackedCell& cell : second.cells) {
      // Packed cells start at 0,0; this moves them into column coordinates, inside the gutters and
      // below the band header.
      cell.rect.x += kCellInset;
      cell.rect.y += y + kBandHeader;
      atlas.cellRects.insert(cell.id, cell.rect);
      // Folded members share the aggregate's rectangle, so a lookup by a member's own id finds the
      // card that holds it.
      for (const QString& member : cell.members) atlas.cellRects.insert(member, cell.rect);
    }
    atlas.cells.insert(project, std::move(second.cells));
    // Rows totalling 200 give a band of 248 and an advance of 262. The gap also follows the last
    // band, so it counts in the column height.
    y += band.height + kBandGap;
  }
  atlas.columnHeight = y;
  atlasPlaceSpaces(in, members, spaceWidth, atlas);
  return atlas;
}

}  // namespace wendrake
