#pragma once
// The sticky profile's own state: per scene the panes that belong to it, the wall
// slot each has an affinity for, pinned and ended marks, their order, an archive
// and the focused pane. Derived from the wall's workspace store, so that the wall's
// slots and piles can run through the profile.

#include <optional>

#include <QList>
#include <QString>

#include "app/models/insertion_map.h"
#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

struct WorkspaceState;
struct WorkspaceStore;

struct SceneMember {
  WorkspacePaneKey pane;
  std::optional<QString> affinitySlotId;
  bool pinned = false;
  bool tombstoned = false;  // the pane has ended
  int order = 0;            // position in the scene

  Json toJson() const;
  static RecordResult<SceneMember> fromJson(const Json& value);
  bool operator==(const SceneMember&) const = default;
};

struct SceneRecord {
  QString sceneId;
  QList<SceneMember> members;
  QList<SceneMember> archive;
  std::optional<WorkspacePaneKey> focusedPane;

  Json toJson() const;
  static RecordResult<SceneRecord> fromJson(const Json& value);
  bool operator==(const SceneRecord&) const = default;
};

struct StickySceneState {
  // The scene the profile works on: the id of the wall's default workspace.
  static constexpr const char* kSceneId = "everything";

  InsertionMap<QString, SceneRecord> scenes;

  // The scene "everything", or null.
  const SceneRecord* scene() const;

  Json toJson() const;  // {"scenes": {id: record}}
  static RecordResult<StickySceneState> fromJson(const Json& value);
  bool operator==(const StickySceneState&) const = default;

  // The state a snapshot carries under its profile state's "scenes"; none when it
  // carries none or it does not read. Never throws.
  static std::optional<StickySceneState> ofSnapshot(const SurfaceSnapshot& snapshot);
};

struct LegacySceneMigrator {
  // Slots in slot-id text order, each pile from the top, then the archive, one
  // running order; the focused pane is the top of the focused slot.
  static SceneRecord fromWorkspace(const WorkspaceState& workspace);
  // One scene per workspace, keyed by workspace id, in the store's order.
  static StickySceneState fromWorkspaceStore(const WorkspaceStore& store);
};

}  // namespace wendrake
