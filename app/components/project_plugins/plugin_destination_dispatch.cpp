/*
 * Decides where a plugin action leads: a list in a bottom sheet, an HTML page, or a surface that
 * the hosting screen opens through args.openSurface. The destination's surface name picks the
 * branch, and the page branch drops back to the list when the action has no HTML. Footer actions
 * and their handler are put together first and moved into the sheet or page. A row chosen in a
 * list ends up in the selection provider for args.selectionId.
 */
#include "app/components/project_plugins/plugin_destination_dispatch.h"

#include "app/components/project_plugins/plugin_popup_list.h"
#include "app/components/project_plugins/plugin_web_page.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// Takes the action by reference because the caller awaits this task while holding the action in
// its own coroutine frame; a detached start with a temporary would leave it dangling.
QCoro::Task<void> showPopupAndSelect(PluginActionContext context, ProviderContainer& container,
                                     const PluginAction& action, QString projectRoot, QString selectionId,
                                     std::vector<PluginAction> footer, PluginFooterHandler handler) {
  if (!action.popup) co_return;
  bool selects = false;
  for (const PluginPopupRow& row : action.popup->rows) selects = selects || row.select.has_value();
  // The clearing row is offered only when some row can make a selection.
  const std::optional<QString> clearLabel =
      selects ? std::optional<QString>(QStringLiteral("None — clear the association")) : std::nullopt;
  auto showing = showPluginPopupList(context(), *action.popup, clearLabel, std::move(footer), std::move(handler));
  const std::optional<PluginPopupRow> chosen = co_await std::move(showing);
  // The context is asked again after the wait, since its widget may have gone while the sheet was
  // open. A dismissed sheet leaves the selection as it was.
  if (!chosen || !context()) co_return;
  container.read(pluginSelectionProvider(selectionId)).select(pluginSelectionAfterChoice(projectRoot, *chosen));
}

}  // namespace

std::optional<QString> pluginSelectionAfterChoice(const QString& projectRoot, const PluginPopupRow& row) {
  if (!row.select || row.select->isEmpty()) return std::nullopt;
  // Root "/srv/app" with the value "docs" gives "/srv/app/docs".
  return projectRoot + u'/' + *row.select;
}

QCoro::Task<bool> dispatchPluginDestination(QWidget* context, ProviderContainer& container, PluginAction action,
                                            PluginDestinationArgs args) {
  return dispatchPluginDestination(pluginActionContextOf(context), container, std::move(action), std::move(args));
}

QCoro::Task<bool> dispatchPluginDestination(PluginActionContext context, ProviderContainer& container,
                                            PluginAction action, PluginDestinationArgs args) {
  if (!action.destination || !action.destination->isRegistered()) co_return false;
  std::vector<PluginAction> footer;
  PluginFooterHandler handler;
  if (!action.footerActions.empty() && args.report) {
    footer = action.footerActions;
    const PluginProjectKey footerKey = PluginProjectKey::forProject(args.machine, args.projectRoot, args.paneId);
    // The handler keeps a bare pointer, so the container has to outlive the sheet; key, report and
    // opener are captured by value.
    ProviderContainer* c = &container;
    // Not a coroutine itself: the task takes copies, so the handler may go first.
    handler = [c, footerKey, report = *args.report, open = args.openSurface](QWidget* bar, PluginAction chosen) {
      return invokePluginAction(bar, *c, std::move(chosen), footerKey, report, {}, open);
    };
  }
  const QString surface = action.destination->surface;
  if (surface == QLatin1String("extension.popup")) {
    auto showing = showPopupAndSelect(context, container, action, args.projectRoot, args.selectionId,
                                      std::move(footer), std::move(handler));
    co_await std::move(showing);
    // True even when the list was dismissed or the action had no popup to show.
    co_return true;
  }
  if (surface == QLatin1String("extension.web")) {
    if (action.webHtml) {
      auto page = showPluginWebPage(context(), std::move(footer), *action.webHtml, std::move(handler), action.label);
      co_await std::move(page);
    } else {
      auto showing = showPopupAndSelect(context, container, action, args.projectRoot, args.selectionId,
                                        std::move(footer), std::move(handler));
      co_await std::move(showing);
    }
    co_return true;
  }
  if (!args.openSurface) co_return false;
  auto opening = args.openSurface(surface, action.destination->view);
  co_await std::move(opening);
  co_return true;
}

}  // namespace wendrake
