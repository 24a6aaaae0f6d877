/*
 * Turns work rows into canvas cards and answers which card or project belongs to a pane. Rows pass
 * through one long-lived adapter, which makes the feed; the stage, built over the aperture and the
 * persist port, holds the staged ids by space. The covering card comes from joining the stage with
 * the feed, and the pane lookup tries that card before it scans the feed. Watched values trigger a
 * recompute, while values fetched with read do not.
 */
#include "app/providers/canvas_workspace_provider.h"

#include "app/canvas/core/canvas_stage.h"
#include "app/models/connections_state.h"
#include "app/models/mesh_state.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/services/canvas/canvas_session_holders.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/canvas/work_feed_adapter.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/timer.h"

namespace wendrake {

Provider<QList<WorkListItem>> canvasWorkRowsProvider("canvasWorkRows", [](Ref& ref) {
  const WorkRows& rows = ref.watch(workRowsProvider(WorkRowKinds{WorkRowKind::pane, WorkRowKind::strand}));
  // Copies the rows, so the list stays valid when workRowsProvider replaces its own.
  return QList<WorkListItem>(rows.items.begin(), rows.items.end());
});

// Kept apart from the feed so that a recompute meets the same instance; a new adapter would know
// nothing of cards that have just vanished and are still in their grace time.
Provider<std::shared_ptr<WorkFeedAdapter>> canvasFeedAdapterProvider(
    "canvasFeedAdapter", [](Ref&) { return std::make_shared<WorkFeedAdapter>(); }, Lifetime::keepAlive);

Provider<CanvasFeed> canvasFeedProvider(
    "canvasFeed",
    [](Ref& ref) {
      const QList<WorkListItem>& rows = ref.watch(canvasWorkRowsProvider);
      const LocaleTarget target = ref.watch(localeTargetsProvider).primary;
      (void)ref.watch(dynamicL10nProvider);
      const std::shared_ptr<WorkFeedAdapter> adapter = ref.watch(canvasFeedAdapterProvider);
      // Watched only so that a changed pane title recomputes the feed.
      (void)ref.watch(paneTitleMapProvider);
      // The controller is read here for its lookup method; the watch above is what ties the feed
      // to new translations.
      DynamicL10nController& l10n = ref.read(dynamicL10nProvider);
      const bool translatable = target.contentTranslatable();
      const WorkFeedAdapter::Translate translate = [&l10n, &target, translatable](const QString& text) {
        // Blank text and languages without content translation skip the lookup and keep the source
        // text.
        if (!translatable || text.trimmed().isEmpty()) return text;
        return l10n.lookup(target, text, text).value_or(text);
      };
      CanvasFeed feed = adapter->reconcile(rows, translate);
      // A vanished card leaves when its grace runs out, also when nothing else changes.
      if (const std::optional<Millis> due = adapter->nextExpiryIn()) {
        // The dispose callback shares ownership of the timer. That keeps it alive after this call
        // ends and stops it with this computation, so an old deadline does not invalidate a newer
        // feed.
        auto timer = std::make_shared<Timer>();
        ProviderContainer* container = &ref.container();
        timer->start(*due, [container] { container->invalidate(canvasFeedProvider); });
        ref.onDispose([timer] { timer->stop(); });
      }
      return feed;
    },
    Lifetime::keepAlive);

NotifierProvider<CanvasApertureNotifier> canvasApertureProvider(
    "canvasAperture", [](Ref&) { return std::make_unique<CanvasApertureNotifier>(); }, Lifetime::keepAlive);

NotifierProvider<CanvasFoldedNotifier> canvasFoldedProvider(
    "canvasFolded",
    [](Ref& ref) { return std::make_unique<CanvasFoldedNotifier>(ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

Provider<std::shared_ptr<PersistPort>> canvasPersistProvider(
    "canvasPersist",
    [](Ref& ref) -> std::shared_ptr<PersistPort> {
      return std::make_shared<PrefsPersist>(ref.read(preferenceStoreProvider));
    },
    Lifetime::keepAlive);

NotifierProvider<CanvasStageNotifier> canvasStageProvider(
    "canvasStage",
    [](Ref& ref) {
      // The stage keeps this pointer, which relies on the aperture being keepAlive.
      CanvasApertureNotifier* aperture = &ref.read(canvasApertureProvider);
      return std::make_unique<CanvasStageNotifier>(aperture, ref.read(canvasPersistProvider));
    },
    Lifetime::keepAlive);

Provider<bool> canvasStageOccupiedProvider("canvasStageOccupied", [](Ref& ref) {
  const CanvasStageState& stage = ref.watch(canvasStageProvider);
  // The space is tested first because it is optional; without a current space the stage counts as
  // empty.
  return stage.space && !stage.stageOf(*stage.space).isEmpty();
});

Provider<std::optional<CanvasItem>> canvasCoveringItemProvider(
    "canvasCoveringItem", [](Ref& ref) -> std::optional<CanvasItem> {
      // This early return also guarantees that stage.space holds a value when it is dereferenced
      // below.
      if (!ref.watch(canvasStageOccupiedProvider)) return std::nullopt;
      const CanvasStageState& stage = ref.watch(canvasStageProvider);
      const CanvasFeed& feed = ref.watch(canvasFeedProvider);
      const QString& space = *stage.space;
      // Holds pointers into the watched feed, so the map must not outlive this computation. If two
      // items share an id, the later one wins.
      QHash<QString, const CanvasItem*> inSpace;
      for (const CanvasItem& item : feed.items) {
        if (item.project == space) inSpace.insert(item.id, &item);
      }
      // Keeps stage order but drops ids the feed no longer has in this space: a stage of a, b, c
      // with b gone passes a, c on. An id picked from this list therefore has an entry in the map.
      QStringList ids;
      for (const QString& id : stage.stageOf(space)) {
        if (inSpace.contains(id)) ids.append(id);
      }
      const std::optional<QString> covering = coveringPaneOf(ids, stage.currentId);
      if (!covering) return std::nullopt;
      return *inSpace.value(*covering);
    });

ProviderFamily<std::optional<CanvasItem>, PaneRef> canvasItemForPaneProvider(
    "canvasItemForPane", [](Ref& ref, const PaneRef& pane) -> std::optional<CanvasItem> {
      // Feed items name their machine, not the connection id, so the id is first turned into the
      // connection's name. An unknown connection gives no card.
      std::optional<QString> machine;
      for (const Connection& c : ref.watch(connectionsProvider).connections) {
        if (c.id == pane.connection) {
          machine = c.name;
          break;
        }
      }
      if (!machine) return std::nullopt;
      const std::optional<CanvasItem>& covering = ref.watch(canvasCoveringItemProvider);
      // The same pane id can occur on two machines, so both parts must match.
      if (covering && covering->paneId == pane.pane && covering->machine == machine) return covering;
      for (const CanvasItem& item : ref.watch(canvasFeedProvider).items) {
        if (item.paneId == pane.pane && item.machine == machine) return item;
      }
      return std::nullopt;
    });

ProviderFamily<std::optional<QString>, PaneRef> projectForPaneProvider(
    "projectForPane", [](Ref& ref, const PaneRef& pane) -> std::optional<QString> {
      const MachineState* machine = ref.watch(meshStateProvider).machine(pane.connection);
      if (!machine) return std::nullopt;
      for (const PresentedSession& session : machine->presentedSessions()) {
        for (const MeshPane& p : session.panes) {
          if (p.pane.id != pane.pane) continue;
          const QString name = session.name.trimmed();
          // A blank session name ends the search: the pane has been found, and it has no project
          // to report.
          if (name.isEmpty()) return std::nullopt;
          return name;
        }
      }
      return std::nullopt;
    });

}  // namespace wendrake
