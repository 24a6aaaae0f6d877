#pragma once
// The atlas under the camera: cards, staged panes and queued chips placed on screen,
// cards far outside the view marked invisible, x mirrored for right-to-left text.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/canvas/core/pack_types.h"

namespace wendrake {

// How far outside the view a card still counts as visible, and how far a project
// band is still built.
inline constexpr double kCellCullMargin = 500;
inline constexpr double kBandCullMargin = 400;

struct WorldInputs {
  std::optional<QString> focusProject;
  const CanvasAtlas* atlas = nullptr;
  QStringList projects;
  ProjectIdLists queues;
  ProjectIdLists stages;
  double cameraOffset = 0;
  double columnOriginX = 0;
  double spaceOriginX = 0;
  double spaceOffset = 0;
  double viewHeight = 0;
  QSet<QString> graceProjects;
  bool rtl = false;
  double surfaceWidth = 0;
};

// Whether a cell whose top is `screenY` on a view of `viewHeight` lies within the
// cull margin; a view of no height shows everything.
bool cellInView(double screenY, double height, double viewHeight);

// Cells in project and column order, then panes, then chips.
QList<Placement> layoutWorld(const WorldInputs& in);

// Whether a band (column coordinates) is within 400 px of a view of `viewHeight`
// scrolled to `cameraOffset`; a band beyond that is not built.
bool bandInView(const PackRect& band, double cameraOffset, double viewHeight);

}  // namespace wendrake
