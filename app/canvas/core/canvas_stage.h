#pragma once
// The stage: per project the items whose live panes are shown beside their cards,
// and per project a queue of items pushed off it, with the current project and
// item. The rules are a pure policy over a value; the holder applies them.

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

#include "app/canvas/core/pack_types.h"
#include "runtime/json/json.h"

namespace wendrake {

namespace canvas {

// The canvas's own device class; the wall's DeviceClass is another type.
enum class CanvasDeviceClass : std::uint8_t { phone, tablet, desktop };
QString deviceClassName(CanvasDeviceClass deviceClass);

// The smallest terminal a staged pane must hold (not the wall's record of this name).
struct LayoutFloors {
  int minCols = 0;
  int minRows = 0;
  bool operator==(const LayoutFloors&) const = default;
};

LayoutFloors layoutFloorsOf(CanvasDeviceClass deviceClass);
int stageCapacityCap(CanvasDeviceClass deviceClass);

}  // namespace canvas

inline constexpr int kQueueLimit = 8;
inline constexpr double kFloorCellWidth = 7.8;
inline constexpr double kFloorCellHeight = 17;

struct CanvasStageState {
  ProjectIdLists stages;  // stage order
  ProjectIdLists queues;  // newest first, at most 8 per project
  QStringList recency;    // least recently touched first
  std::optional<QString> space;
  std::optional<QString> currentId;

  QStringList stageOf(const QString& project) const;
  QStringList queueOf(const QString& project) const;
  bool isStaged(const QString& project, const QString& id) const;
  bool operator==(const CanvasStageState&) const = default;
};

// Every operation returns the next state.
struct CanvasStagePolicy {
  static CanvasStageState focus(const CanvasStageState& state, const QString& project, const QString& id);
  // Stages the id (from the queue when it waits there); past the capacity (0 counts
  // as 1) the least recently touched staged item moves to the front of the queue.
  static CanvasStageState eject(const CanvasStageState& state, const QString& project, const QString& id,
                                int capacity);
  static CanvasStageState close(const CanvasStageState& state, const QString& project, const QString& id);
  static CanvasStageState closeColony(const CanvasStageState& state, const QString& project);
};

// The id whose pane covers a space: the current id when listed, else the last.
std::optional<QString> coveringPaneOf(const QStringList& ids, const std::optional<QString>& currentId);

// Columns x rows of floor-sized terminals, 1..64.
int computeCapacity(const canvas::LayoutFloors& floors, bool singleColumn, double height, double width);
int stageCapacity(canvas::CanvasDeviceClass deviceClass, bool singleColumn, double height, double width);

// The stage as stored after every change: {"v": 1, "stages", "queues", "axis": [],
// "currentId"}. Item ids only.
struct CanvasSession {
  ProjectIdLists stages;
  ProjectIdLists queues;
  std::optional<QString> currentId;

  static CanvasSession of(const CanvasStageState& state);
  Json toJson() const;
};

}  // namespace wendrake
