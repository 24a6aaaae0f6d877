/*
 * Works out which items stay on a project's stage, which wait in its queue and how many terminals
 * fit. Each CanvasStagePolicy operation copies the state, changes the copy and returns it, so the
 * state passed in stays as it was. The recency list is shared by the projects and decides who
 * leaves a full stage. CanvasSession takes the lists and the current id from a state and writes
 * them as JSON, leaving out the recency and the space.
 */
#include "app/canvas/core/canvas_stage.h"

#include <algorithm>
#include <cmath>

namespace wendrake {

namespace canvas {

QString deviceClassName(CanvasDeviceClass deviceClass) {
  switch (deviceClass) {
    case CanvasDeviceClass::phone: return QStringLiteral("phone");
    case CanvasDeviceClass::tablet: return QStringLiteral("tablet");
    case CanvasDeviceClass::desktop: return QStringLiteral("desktop");
  }
  return QStringLiteral("desktop");
}

LayoutFloors layoutFloorsOf(CanvasDeviceClass deviceClass) {
  switch (deviceClass) {
    case CanvasDeviceClass::phone: return {52, 14};
    case CanvasDeviceClass::tablet: return {72, 18};
    case CanvasDeviceClass::desktop: return {80, 20};
  }
  return {80, 20};
}

int stageCapacityCap(CanvasDeviceClass deviceClass) {
  switch (deviceClass) {
    case CanvasDeviceClass::phone: return 1;
    case CanvasDeviceClass::tablet: return 2;
    case CanvasDeviceClass::desktop: return 6;
  }
  return 6;
}

}  // namespace canvas

QStringList CanvasStageState::stageOf(const QString& project) const {
  const QStringList* ids = stages.find(project);
  return ids ? *ids : QStringList();
}

QStringList CanvasStageState::queueOf(const QString& project) const {
  const QStringList* ids = queues.find(project);
  return ids ? *ids : QStringList();
}

bool CanvasStageState::isStaged(const QString& project, const QString& id) const {
  const QStringList* ids = stages.find(project);
  return ids && ids->contains(id);
}

namespace {

void stageEvict(QStringList& stage, QStringList& queue, QStringList& recency, int capacity) {
  // A stage keeps room for one item even when the capacity is zero or negative; otherwise the loop
  // would empty it.
  const qsizetype limit = capacity > 0 ? capacity : 1;
  while (stage.size() > limit) {
    // The front of the stage is the fallback for when recency names none of the staged ids.
    QString victim = stage.front();
    for (const QString& id : recency) {
      // Recency also holds ids of other projects, so the first entry counts only if it is on this
      // stage.
      if (stage.contains(id)) {
        victim = id;
        break;
      }
    }
    stage.removeOne(victim);
    recency.removeOne(victim);
    // With capacity 2, stage a, b, c and recency b, a, c, the victim is b: the stage becomes a, c
    // and b heads the queue. Its recency entry goes too, because that list follows staged items.
    queue.prepend(victim);
  }
  while (queue.size() > kQueueLimit) queue.removeLast();
}

}  // namespace

CanvasStageState CanvasStagePolicy::focus(const CanvasStageState& state, const QString& project, const QString& id) {
  CanvasStageState next = state;
  // An item that is not staged still becomes the current one, but gets no recency entry and does
  // not move onto the stage.
  if (state.isStaged(project, id)) {
    next.recency.removeOne(id);
    next.recency.append(id);
  }
  next.space = project;
  next.currentId = id;
  return next;
}

CanvasStageState CanvasStagePolicy::eject(const CanvasStageState& state, const QString& project, const QString& id,
                                          int capacity) {
  QStringList stage = state.stageOf(project);
  QStringList queue = state.queueOf(project);
  // An id already on stage keeps its place there; only its recency changes.
  if (!stage.contains(id)) {
    queue.removeOne(id);
    stage.append(id);
  }
  CanvasStageState next = state;
  next.recency.removeOne(id);
  // The id goes to the end of recency before the eviction runs, so the search for a victim reaches
  // the other listed ids first.
  next.recency.append(id);
  stageEvict(stage, queue, next.recency, capacity);
  next.stages.insert(project, stage);
  next.queues.insert(project, queue);
  next.space = project;
  next.currentId = id;
  return next;
}

CanvasStageState CanvasStagePolicy::close(const CanvasStageState& state, const QString& project, const QString& id) {
  CanvasStageState next = state;
  // Only lists that exist are touched, so closing in an unknown project adds no entry. The space
  // and currentId stay as they are, even when the closed item was the current one; coveringPaneOf
  // copes with a current id that is no longer listed.
  if (const qsizetype at = next.stages.indexOf(project); at >= 0) next.stages.valueAt(at).removeOne(id);
  if (const qsizetype at = next.queues.indexOf(project); at >= 0) next.queues.valueAt(at).removeOne(id);
  next.recency.removeOne(id);
  return next;
}

CanvasStageState CanvasStagePolicy::closeColony(const CanvasStageState& state, const QString& project) {
  CanvasStageState next = state;
  // Reads the ids from the old state, and has to drop them from recency as well, since that list
  // is not split by project.
  for (const QString& id : state.stageOf(project)) next.recency.removeAll(id);
  for (const QString& id : state.queueOf(project)) next.recency.removeAll(id);
  if (next.stages.contains(project)) next.stages.insert(project, {});
  if (next.queues.contains(project)) next.queues.insert(project, {});
  return next;
}

std::optional<QString> coveringPaneOf(const QStringList& ids, const std::optional<QString>& currentId) {
  if (ids.isEmpty()) return std::nullopt;
  if (currentId && ids.contains(*currentId)) return currentId;
  return ids.back();
}

int computeCapacity(const canvas::LayoutFloors& floors, bool singleColumn, double height, double width) {
  const double cellWidth = floors.minCols * kFloorCellWidth;
  const double cellHeight = floors.minRows * kFloorCellHeight;
  if (cellWidth <= 0 || cellHeight <= 0) return 1;
  // The desktop floor of 80 x 20 cells is 624 x 340 units, so a 1300 x 700 area gives 2 columns
  // and 2 rows, a capacity of 4.
  const double columns = singleColumn ? 1 : std::floor(std::max(0.0, width) / cellWidth);
  const double rows = std::floor(std::max(0.0, height) / cellHeight);
  const double capacity = columns * rows;
  // Written as a negated test so that NaN, such as an infinite width times zero rows, also ends up
  // as 1.
  if (!(capacity > 0)) return 1;
  // The limit is applied before the cast, because converting a double too large for an int is
  // undefined.
  return static_cast<int>(std::min(capacity, 64.0));
}

int stageCapacity(canvas::CanvasDeviceClass deviceClass, bool singleColumn, double height, double width) {
  // The device cap comes last: an area with room for 12 floors still gives 6 on a desktop and 1 on
  // a phone.
  return std::min(computeCapacity(canvas::layoutFloorsOf(deviceClass), singleColumn, height, width),
                  canvas::stageCapacityCap(deviceClass));
}

CanvasSession CanvasSession::of(const CanvasStageState& state) {
  return {state.stages, state.queues, state.currentId};
}

namespace {
Json sessionListsJson(const ProjectIdLists& lists) {
  Json out = Json::object();
  for (const auto& [project, ids] : lists) {
    Json array = Json::array();
    for (const QString& id : ids) array.push_back(id.toStdString());
    out[project.toStdString()] = std::move(array);
  }
  return out;
}
}  // namespace

Json CanvasSession::toJson() const {
  Json out = Json::object();
  out["v"] = 1;
  out["stages"] = sessionListsJson(stages);
  out["queues"] = sessionListsJson(queues);
  out["axis"] = Json::array();
  // A missing current id is written as null, so the key is present in every stored session.
  out["currentId"] = currentId ? Json(currentId->toStdString()) : Json(nullptr);
  return out;
}

}  // namespace wendrake
