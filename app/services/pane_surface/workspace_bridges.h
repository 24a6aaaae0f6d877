#pragma once
// Between the wall's workspace model and the pane surfaces: a workspace becomes a
// surface snapshot, and the wall's slots run through the surface host with the
// sticky profile.

#include <QList>
#include <QString>

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

class ComponentRegistry;
struct WorkspaceState;

struct WorkspaceSnapshotBridge {
  // Each slot's pile from the top (the top offered as live), then the archive; the
  // first occurrence of a pane wins. The focus is the top of the focused slot.
  static SurfaceSnapshot fromWorkspace(const WorkspaceState& workspace, qint64 nowEpochMs, const QString& profileId,
                                       qint64 revision);
};

struct StickyWallBridge {
  static constexpr double kWallAspectRatio = 1.6;

  // The workspace, migrated into its scene, through the "sticky-workspace" profile
  // (as both the chosen and the fallback one) at the given capacity.
  static ReconciledSurface reconcile(const WorkspaceState& workspace, int capacity, const ComponentRegistry& registry);
  // The panes of the surface's layout items by item order.
  static QList<WorkspacePaneKey> visiblePanes(const ReconciledSurface& surface);
  // The ids of the slots the wall shows of its first `count`: the slots whose top
  // panes the surface shows, when that names the same slots in the same order;
  // else, and for a surface that fell back, the first `count` slots themselves.
  static QList<QString> visibleSlotIds(const WorkspaceState& workspace, int count, const ReconciledSurface& surface);
};

}  // namespace wendrake
