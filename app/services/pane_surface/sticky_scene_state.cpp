/*
 * Turns the wall's workspaces into the sticky profile's scenes and reads such scenes back from a
 * snapshot. The migrator flattens slots, piles and archive into member lists that share one
 * running order, and the field tables give the JSON form of the result. Reading from a snapshot
 * answers nothing instead of an error, so callers have to handle the absent state.
 */
#include "app/services/pane_surface/sticky_scene_state.h"

#include <algorithm>

#include "app/services/pane_surface/surface_record_json.h"
#include "app/services/workspace/workspace_state.h"

namespace wendrake {

namespace {

using surface_json::field;
using surface_json::Presence;

constexpr auto kSceneMemberFields = std::make_tuple(
    field("pane", &SceneMember::pane, Presence::required), field("affinitySlotId", &SceneMember::affinitySlotId),
    field("pinned", &SceneMember::pinned, Presence::whenTrue),
    field("tombstoned", &SceneMember::tombstoned, Presence::whenTrue), field("order", &SceneMember::order));

constexpr auto kSceneRecordFields = std::make_tuple(
    field("sceneId", &SceneRecord::sceneId, Presence::required), field("members", &SceneRecord::members),
    field("archive", &SceneRecord::archive, Presence::whenNotEmpty),
    field("focusedPane", &SceneRecord::focusedPane, Presence::always, 0, /*lenient=*/true));

// ofSnapshot looks up "scenes" by this same name, so the two have to change together.
constexpr auto kSceneStateFields = std::make_tuple(field("scenes", &StickySceneState::scenes));

}  // namespace

// Supplies the toJson and fromJson that the header declares, each from its field table.
WENDRAKE_SURFACE_RECORD_JSON(SceneMember, kSceneMemberFields)
WENDRAKE_SURFACE_RECORD_JSON(SceneRecord, kSceneRecordFields)
WENDRAKE_SURFACE_RECORD_JSON(StickySceneState, kSceneStateFields)

const SceneRecord* StickySceneState::scene() const { return scenes.find(QString::fromLatin1(kSceneId)); }

std::optional<StickySceneState> StickySceneState::ofSnapshot(const SurfaceSnapshot& snapshot) {
  const Json* scenes = json::member(snapshot.profileState, "scenes");
  if (!scenes || !scenes->is_object()) return std::nullopt;
  StickySceneState out;
  // decode answers an error, so a true result means failure. Only the "scenes" value is decoded;
  // other keys of the profile state do not matter.
  if (surface_json::decode(*scenes, out.scenes)) return std::nullopt;
  return out;
}

SceneRecord LegacySceneMigrator::fromWorkspace(const WorkspaceState& workspace) {
  SceneRecord out;
  out.sceneId = workspace.workspaceId;
  // Pointers are sorted so that the workspace itself stays as it is.
  QList<const SlotState*> byId;
  byId.reserve(workspace.slotList.size());
  for (const SlotState& slot : workspace.slotList) byId.push_back(&slot);
  // Text order, not number order: "slot-10" comes before "slot-2". Slots with equal ids keep their
  // list order.
  std::stable_sort(byId.begin(), byId.end(), [](const SlotState* a, const SlotState* b) { return a->slotId < b->slotId; });
  int order = 0;
  for (const SlotState* slot : byId) {
    for (const PileEntry& entry : slot->pile) {
      // An entry without an affinity gets the slot it lies in. The pin belongs to the slot, so
      // every pane of the pile takes it over; ended panes are kept with their mark.
      out.members.push_back(SceneMember{entry.pane, entry.affinitySlotId.value_or(slot->slotId), slot->pinned,
                                        entry.tombstoned, order++});
    }
  }
  // The count goes on from the piles: after 3 piled panes the first archived one has order 3.
  // Archived panes are never pinned and may have no affinity.
  for (const PileEntry& entry : workspace.archive) {
    out.archive.push_back(SceneMember{entry.pane, entry.affinitySlotId, false, entry.tombstoned, order++});
  }
  // The focus stays empty when no slot is focused, the id matches no slot or the pile is empty.
  if (workspace.focusedSlotId) {
    if (const SlotState* focused = workspace.slotById(*workspace.focusedSlotId); focused && focused->top())
      out.focusedPane = focused->top()->pane;
  }
  return out;
}

// The key comes from the store, while the record's sceneId comes from the workspace itself.
// scene() searches by key.
StickySceneState LegacySceneMigrator::fromWorkspaceStore(const WorkspaceStore& store) {
  StickySceneState out;
  for (const auto& [id, workspace] : store.workspaces) out.scenes.insert(id, fromWorkspace(workspace));
  return out;
}

}  // namespace wendrake
