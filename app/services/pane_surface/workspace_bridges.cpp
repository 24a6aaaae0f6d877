/*
 * Builds a surface snapshot from a workspace, runs it through the surface host and reads the
 * answer back as panes and slot ids. StickyWallBridge::reconcile takes the candidates from
 * fromWorkspace and adds the migrated scenes as profile state before calling the host.
 * visibleSlotIds then matches the resulting panes to slots by canonical pane key. No state is kept
 * between calls.
 */
#include "app/services/pane_surface/workspace_bridges.h"

#include <algorithm>

#include <QHash>
#include <QSet>

#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/pane_surface/surface_host.h"
#include "app/services/workspace/workspace_state.h"

namespace wendrake {

SurfaceSnapshot WorkspaceSnapshotBridge::fromWorkspace(const WorkspaceState& workspace, qint64 nowEpochMs,
                                                       const QString& profileId, qint64 revision) {
  SurfaceSnapshot out;
  out.revision = revision;
  out.formFactor = FormFactor::wide;
  out.profileId = profileId;
  out.nowEpochMs = nowEpochMs;
  QSet<QString> offered;
  const auto offer = [&](const PileEntry& entry, bool live) {
    QString key = entry.pane.canonical();
    // Slots are offered in list order, so a pane lying second in slot 1 and on top of slot 2 is
    // listed once, from slot 1, as idle.
    if (offered.contains(key)) return;
    offered.insert(std::move(key));
    SurfaceCandidate candidate;
    candidate.pane = entry.pane;
    candidate.title = entry.pane.sessionName.isEmpty() ? entry.pane.paneId : entry.pane.sessionName;
    // The tombstone is tested first, so an ended pane on top of its pile is "ended" and isLive
    // below stays false.
    candidate.status = entry.tombstoned ? QStringLiteral("ended") : live ? QStringLiteral("live") : QStringLiteral("idle");
    candidate.isLive = live && !entry.tombstoned;
    candidate.lastActivityEpochMs = entry.lastFocusedAt.toMillis();
    out.candidates.push_back(std::move(candidate));
  };
  for (const SlotState& slot : workspace.slotList) {
    for (qsizetype i = 0; i < slot.pile.size(); ++i) offer(slot.pile[i], i == 0);
  }
  // The archive comes last, so a pane that is also in a slot keeps its slot entry.
  for (const PileEntry& entry : workspace.archive) offer(entry, false);
  if (workspace.focusedSlotId) {
    // A focused id that matches no slot, or a slot without a top, leaves focusedPane at its
    // default.
    if (const SlotState* focused = workspace.slotById(*workspace.focusedSlotId); focused && focused->top())
      out.focusedPane = focused->top()->pane;
  }
  return out;
}

ReconciledSurface StickyWallBridge::reconcile(const WorkspaceState& workspace, int capacity,
                                              const ComponentRegistry& registry) {
  // The migrator takes a whole store, so the workspace is wrapped in a store of its own and made
  // the active one.
  WorkspaceStore alone;
  alone.workspaces.insert(workspace.workspaceId, workspace);
  alone.activeWorkspaceId = workspace.workspaceId;
  const StickySceneState scenes = LegacySceneMigrator::fromWorkspaceStore(alone);

  // Time 0 and revision 1 are constants, so the snapshot does not depend on the clock or on
  // earlier calls.
  SurfaceSnapshot snapshot =
      WorkspaceSnapshotBridge::fromWorkspace(workspace, 0, QString::fromLatin1(kStickyWorkspaceProfileId), 1);
  Json migrated = scenes.toJson();
  Json state = Json::object();
  // Only the scenes are carried over; other keys of the migrated state are left behind.
  state["scenes"] = std::move(migrated["scenes"]);
  snapshot.profileState = std::move(state);
  return SurfaceHost::reconcile(kStickyWorkspaceDescriptor, kStickyWorkspaceDescriptor, registry, snapshot,
                                Viewport{capacity, kWallAspectRatio});
}

QList<WorkspacePaneKey> StickyWallBridge::visiblePanes(const ReconciledSurface& surface) {
  QList<const LayoutItem*> items;
  items.reserve(surface.layoutPlan.items.size());
  for (const LayoutItem& item : surface.layoutPlan.items) items.push_back(&item);
  // The sort is stable, so equal orders keep the plan's sequence: A, B, C with orders 2, 0, 0 give
  // B, C, A.
  std::stable_sort(items.begin(), items.end(), [](const LayoutItem* a, const LayoutItem* b) { return a->order < b->order; });
  QList<WorkspacePaneKey> out;
  out.reserve(items.size());
  for (const LayoutItem* item : items) out.push_back(item->pane);
  return out;
}

QList<QString> StickyWallBridge::visibleSlotIds(const WorkspaceState& workspace, int count,
                                               const ReconciledSurface& surface) {
  QList<QString> direct;
  // mid reads a length of -1 as "to the end", so a negative count is raised to 0 to select no
  // slots.
  for (const SlotState& slot : workspace.slotList.mid(0, std::max(count, 0))) direct.push_back(slot.slotId);
  if (surface.usedFallback) return direct;
  QHash<QString, QString> slotByTop;
  for (const SlotState& slot : workspace.slotList) {
    const PileEntry* top = slot.top();
    if (!top) continue;
    const QString key = top->pane.canonical();
    // When two slots have the same top pane, the first one keeps it.
    if (!slotByTop.contains(key)) slotByTop.insert(key, slot.slotId);
  }
  QList<QString> routed;
  for (const WorkspacePaneKey& pane : visiblePanes(surface)) {
    const auto it = slotByTop.constFind(pane.canonical());
    if (it != slotByTop.cend()) routed.push_back(*it);
  }
  return routed == direct ? routed : direct;
}

}  // namespace wendrake
