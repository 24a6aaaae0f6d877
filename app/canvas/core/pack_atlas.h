#pragma once
// The atlas of one canvas layout: a column of project bands with their packed cards,
// and beside it one full-height space per project with its chip strip of queued
// items and its grid of staged panes. A pure function of its inputs.

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/canvas/core/canvas_item.h"
#include "app/canvas/core/pack_types.h"

namespace wendrake {

struct AtlasInputs {
  QStringList projects;  // column order
  QList<CanvasItem> items;
  QSet<QString> folded;
  std::optional<QString> heroId;
  std::function<double(const CanvasItem&)> weightOf;
  std::function<std::optional<QString>(const CanvasItem&)> foldGroupOf;
  // (id, width, proposed height) -> the card's fitting height; 0 for an unknown id.
  std::function<double(const QString& id, double width, double proposed)> fitHeight;
  // (id, width, height) -> the least height that shows the card's title; 0 for an unknown id.
  std::function<double(const QString& id, double width, double height)> titleFloor;
  PackParams params;
  double maxWidth = 0;
  double maxHeight = 0;
  QStringList spaceProjects;
  ProjectIdLists stages;
  ProjectIdLists queues;
  int paneColumns = 1;
};

// Layout constants of the column and the spaces.
inline constexpr double kMinColumnWidth = 200;
inline constexpr double kColumnShare = 0.27;
inline constexpr double kBandHeader = 48;
inline constexpr double kFoldedBandAdvance = 62;
inline constexpr double kBandGap = 14;
inline constexpr double kCellInset = 6;
inline constexpr double kColumnGutters = 18 + 12;
inline constexpr double kChipStripHeight = 58;

// The card column's width for a view width: 27 %, at least 200 but never wider than
// the view itself (a view under 200 gets its whole width).
double canvasColumnWidth(double viewWidth);

// The empty atlas for a view without width or height, or too narrow to pack in.
CanvasAtlas buildAtlas(const AtlasInputs& in);

}  // namespace wendrake
