#pragma once
// What the three files of the wall share: its screen state and the slot views.

#include <map>
#include <memory>
#include <optional>

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "app/models/connection.h"
#include "app/screens/workspace/workspace_wall.h"
#include "app/services/workspace/wall_layout.h"
#include "app/services/workspace/workspace_state.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class AnimationController;
class Consumer;
class LauncherKeepoutNotifier;
class MasonryStreamView;
class PaneConnectionRegistry;
class PaneSurfaceProfileSwitcher;
class ProviderContainer;
struct MeshState;
struct PaneDemand;
struct WallDebugSnapshot;

// One slot of the wall: its content (tile, focused terminal, tombstone or notice)
// under a 1.5 px border; a long press anywhere on it reports onLongPress.
class WallSlot : public QWidget {
 public:
  static constexpr int kSwitchMs = 180;
  static constexpr double kSwitchLift = 0.06;  // of the slot's height

  WallSlot(QString key, QString slotId, QWidget* parent);
  ~WallSlot() override;

  const QString& key() const { return key_; }
  const QString& slotId() const { return slotId_; }
  const QString& kind() const { return kind_; }
  QWidget* content() const { return content_; }
  // Takes `content` (replacing one of another kind).
  void setContent(const QString& kind, QWidget* content);
  void setFocusedLook(bool focused, const QColor& primary);
  // The pile badge over the focused terminal (a tile draws its own): shown for a
  // pile of two or more or a pinned slot; a tap reports onTap.
  void setPileBadge(bool shown, int depth, bool pinned, bool needsAttention, std::function<void()> onTap);
  // Where the slot goes; while it fades in it slides there.
  void place(const QRect& rect);
  // A new pane in this slot: this view fades in sliding up from below its place
  // while `replaced` fades out sliding down and then deletes itself. With reduced
  // motion the old view goes at once.
  void switchFrom(WallSlot* replaced);
  bool isLeaving() const { return leaving_; }
  std::function<void()> onLongPress;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void watchTree(QWidget* root);

  void leave();

  QString key_;
  QString slotId_;
  QString kind_;
  QPointer<QWidget> content_;
  QWidget* border_ = nullptr;
  QWidget* badge_ = nullptr;
  QRect place_;
  AnimationController* motion_ = nullptr;  // the running fade, in or out
  bool leaving_ = false;
  Timer press_;
  QPoint pressAt_;
};

struct WorkspaceWall::Impl {
  WorkspaceWallArgs args;
  // The wall's own consumer once it is bound, which also tells that it is mounted.
  Consumer* consumer = nullptr;
  std::shared_ptr<PaneConnectionRegistry> registry;

  // Screen state.
  Timer shrinkTimer;
  std::optional<int> appliedCapacity;
  std::optional<int> pendingShrink;  // the capacity the shrink timer will apply
  std::optional<QString> lastFocusBriefing;
  std::optional<QString> lastFocusClaim;  // the canonical key of the pane last focused
  QSet<QString> pendingTombstoneChecks;
  std::optional<QString> focusedPaneKey;
  int layoutPasses = 0;

  // Views.
  QWidget* tiles = nullptr;  // holds the slot views
  QHash<QString, QPointer<WallSlot>> slotViews;  // by "slot-" key
  QPointer<QWidget> empty;
  QWidget* actions = nullptr;
  PaneSurfaceProfileSwitcher* switcher = nullptr;
  QPointer<MasonryStreamView> masonry;
  QPointer<QWidget> guardedPage;  // the page whose back the wall holds back
  QString actionsSignature;
  // Each declared pane's controller: a change of its state lays the wall out again
  // (coalesced), so the debug snapshot follows the connections.
  std::map<QString, std::pair<std::weak_ptr<void>, Subscription>> controllerWatch;
  bool relayoutQueued = false;
  // The bottom keep-out the wall reported for the assistant's launcher, while shown.
  LauncherKeepoutNotifier* keepout = nullptr;
  double reportedBottom = 0;

  AliveFlag alive;
};

namespace wall_parts {

// The layout pass's inputs for one build.
struct Pass {
  WorkspaceState workspace;
  wall::TermCellMetrics cell;
  int capacity = 1;
  int n = 0;
  double width = 0;
  double height = 0;
  QHash<QString, wall::TileGeometry> geometries;  // by tile id
};

}  // namespace wall_parts

namespace wall {
// The grid of a slot's pane; for the focused slot's top pane, with the rows its
// embedded terminal reported.
PaneGrid focusedAwareGrid(ProviderContainer& c, const wall_parts::Pass& pass, const TileGeometry& geometry,
                          const WorkspacePaneKey& pane);
}  // namespace wall

namespace wall_parts {

const Connection* machineFor(const QList<Connection>& connections, const QString& connectionId);
// connection/session/window/pane of the slot's top, as the registry keys it.
QString keyText(const WorkspacePaneKey& key);

// Grid and demands (workspace_wall.cpp).
QList<QString> visibleSlots(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspaceState& workspace, int n,
                            int capacity);
std::vector<PaneDemand> demandsFor(ProviderContainer& c, const WorkspaceWall::Impl& impl, const Pass& pass);

// Slot contents (workspace_wall_slots.cpp).
// Every entry whose pane now lives in another session or window of an online
// machine (a renamed session) is re-keyed there, buried and archived ones too, so
// that a later push of the pane finds it.
void followMovedPanes(ProviderContainer& c, const MeshState& fleet, const WorkspaceState& workspace);
void maybeCheckTombstone(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const MeshState& fleet,
                         const PileEntry& top);
WallSlot* positionedTile(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass,
                         const SlotState& slot, const wall::TileGeometry& geometry);
bool paneNeedsAttention(ProviderContainer& c, const WorkspacePaneKey& key);

// Chrome (workspace_wall_chrome.cpp).
void publishCapacity(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspaceState& workspace,
                     int capacity);
void publishWallDebug(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass);
WallDebugSnapshot wallDebugSnapshot(ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass);
void focusBriefing(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspacePaneKey& key);
// Gives the focused slot's pane the focus of its machine, once per change of the focused pane.
void claimPaneFocus(ProviderContainer& c, WorkspaceWall::Impl& impl, const WorkspacePaneKey& key);
void pickAndPush(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity);
void showHistory(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity);
void layoutActions(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity, bool hasSlots);
QWidget* emptyWall(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, int capacity);
void installBackUndo(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl);
// Reports the height of the wall's buttons along the window's bottom edge (the
// actions at the lower right, the profile switcher at the lower left) as the
// launcher's bottom keep-out; releases it while the wall is out of view.
void reportLauncherKeepout(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl);
void releaseLauncherKeepout(WorkspaceWall::Impl& impl);
void mount(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl);
void unmount(QWidget* wall, WorkspaceWall::Impl& impl);

}  // namespace wall_parts

}  // namespace wendrake
