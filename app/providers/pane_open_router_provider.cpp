#include "app/providers/pane_open_router_provider.h"

#include "app/canvas/core/canvas_item.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/pane_focus_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/shared_upload_intent_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/session/active_terminal.h"
#include "app/services/session/pane_focus.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace {

constexpr auto kRouterTag = u"PaneOpenRouter";
constexpr int kWorkTab = 0;

QString routerPaneText(const std::optional<QString>& paneId) { return paneId.value_or(QStringLiteral("-")); }

}  // namespace

QCoro::Task<void> PaneOpenRouter::open(QWidget* context, const QString& connectionId, PaneOpenOptions request) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!navigator || !container) {
    consoleLog(kRouterTag,
               QStringLiteral("no navigator to open %1:%2; nothing opened").arg(connectionId, routerPaneText(request.paneId)));
    co_return;
  }
  // Named locals: the arguments of an awaited call must not be temporaries.
  const QString connection = connectionId;
  auto opening = openWithContainer(*navigator, *container, connection, std::move(request));
  co_await std::move(opening);
}

QCoro::Task<void> PaneOpenRouter::openWithContainer(Navigator& navigator, ProviderContainer& container,
                                                    const QString& connectionId, PaneOpenOptions request) {
  if (request.sharedUpload) container.read(sharedUploadIntentProvider).request();
  if (request.pendingHandoff) container.read(pendingHandoffIntentProvider).request(*request.pendingHandoff);
  const bool hasPane = request.paneId && !request.paneId->isEmpty();
  if (hasPane) container.read(paneFocusProvider).focus(request.reason, connectionId, *request.paneId);

  // A deep link names a window or a pane index; a pane with no canvas on screen to
  // hold it (none mounted yet, or no pane to stage) would open nowhere: both get the
  // full terminal page when there is one.
  const bool nowhereToStage = !hasPane || !container.read(workFeedProvider).screenMounted();
  if (request.deepLinkWindowName || request.deepLinkPaneIndex || (fullScreen_ && nowhereToStage)) {
    if (!fullScreen_) {
      consoleLog(kRouterTag, QStringLiteral("no terminal page for the deep link to %1:%2; nothing opened")
                                 .arg(connectionId, routerPaneText(request.paneId)));
      co_return;
    }
    const QString connection = connectionId;
    auto page = fullScreen_->openWithContainer(navigator, container, connection, std::move(request));
    co_await std::move(page);
    co_return;
  }

  container.read(meshStateProvider).touchSession(connectionId, request.sessionName.value_or(QString()));
  container.read(currentTabProvider).setTab(kWorkTab);
  CanvasStageNotifier& stage = container.read(canvasStageProvider);
  stage.setDeviceClass(canvas::CanvasDeviceClass::desktop);

  const CanvasFeed& feed = container.read(canvasFeedProvider);
  std::optional<QString> machine = request.machine;
  if (!machine) {
    if (const auto saved = container.read(connectionsProvider).getById(connectionId)) machine = saved->nodeKey();
  }
  const CanvasItem* item = resolvePaneItem(feed.items, machine, request.paneId);
  // Only a card of the feed or a real pane is staged: a stand-in id would sit on
  // the stage as a card of nothing and could push a real staged pane into the queue.
  std::optional<QString> stagedId;
  QString project = unsortedProject();
  if (item) {
    stagedId = item->id;
    project = item->project;
  } else if (machine && hasPane) {
    stagedId = *machine + QLatin1Char('/') + *request.paneId;
  }
  if (stagedId) {
    stage.eject(project, *stagedId, kStageCapacity, request.reason);
    // The pane is the place now, from the moment it is asked for: the tab's save above
    // stored home, and a run that ends before the pane's session starts (its machine
    // away) would otherwise forget it.
    if (hasPane) {
      const std::optional<qint64> window =
          request.windowIndex ? std::optional<qint64>(*request.windowIndex) : std::nullopt;
      (void)container.read(routeRestorationProvider)
          .saveTerminalRoute(connectionId, request.sessionName, window, request.paneId);
    }
  } else {
    consoleLog(kRouterTag, QStringLiteral("no card or pane to stage for %1:%2").arg(connectionId, routerPaneText(request.paneId)));
  }
  navigator.popUntilFirst();
  co_return;
}

bool PaneOpenRouter::tiledActive(ProviderContainer& container) {
  return container.state(splitViewSettingsProvider).effectiveMaxPanes(DeviceClass::desktop) > 1;
}

}  // namespace wendrake
