#pragma once
// The geometry phase of a wall tile: still connecting, asserting its size on the
// pane, or applied.

namespace wendrake {

enum class WallGeometryPhase { connecting, asserting, applied };

}  // namespace wendrake
