#pragma once
// The canvas's state as providers: the work-feed adapter and the feed it makes, the
// stage with its aperture, folds and stored snapshot, and what other screens ask
// of them (the covering card, the card or project of a pane).

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "app/canvas/core/canvas_item.h"
#include "app/models/pane_ref.h"
#include "app/models/work_list_item.h"
#include "runtime/providers/provider.h"
#include "runtime/providers/provider_family.h"

namespace wendrake {

class CanvasApertureNotifier;
class CanvasFoldedNotifier;
class CanvasStageNotifier;
class PersistPort;
class WorkFeedAdapter;

// The work rows the canvas shows: the feed's panes and strands, in feed order.
extern Provider<QList<WorkListItem>> canvasWorkRowsProvider;

extern Provider<std::shared_ptr<WorkFeedAdapter>> canvasFeedAdapterProvider;  // keepAlive
// Recomputed when the rows, the content language, the hub translations or the pane
// titles change, and once more when a vanished card's grace runs out.
extern Provider<CanvasFeed> canvasFeedProvider;  // keepAlive

extern NotifierProvider<CanvasApertureNotifier> canvasApertureProvider;  // keepAlive
extern NotifierProvider<CanvasFoldedNotifier> canvasFoldedProvider;      // keepAlive
extern Provider<std::shared_ptr<PersistPort>> canvasPersistProvider;     // keepAlive
extern NotifierProvider<CanvasStageNotifier> canvasStageProvider;        // keepAlive

// The current space has staged items.
extern Provider<bool> canvasStageOccupiedProvider;
// The feed item whose pane covers the current space, or none.
extern Provider<std::optional<CanvasItem>> canvasCoveringItemProvider;
// The feed item of a pane (connection id, pane id), the covering one first.
extern ProviderFamily<std::optional<CanvasItem>, PaneRef> canvasItemForPaneProvider;
// The trimmed session name that holds the pane, or none.
extern ProviderFamily<std::optional<QString>, PaneRef> projectForPaneProvider;

}  // namespace wendrake
