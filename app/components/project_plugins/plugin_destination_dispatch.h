#pragma once
// Opens the in-app destination of a plugin action: its popup list (whose row may
// change the project's selection), its web page, or a surface of the hosting screen.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/project_plugins/plugin_action_invoker.h"
#include "app/services/project_plugins/plugin_project_state.h"

namespace wendrake {

struct PluginDestinationArgs {
  QString machine;
  std::optional<QString> paneId;
  QString projectRoot;
  std::optional<PluginReportRef> report;  // footer actions only with one
  QString selectionId;
  PluginOpenSurface openSurface;
};

// The selection a chosen popup row makes: the project root, "/" and the row's
// "select" value; none for the clearing row and rows without a value.
std::optional<QString> pluginSelectionAfterChoice(const QString& projectRoot, const PluginPopupRow& row);

// True when it handled the destination; false for none, an unregistered one, or a
// screen surface without a handler.
QCoro::Task<bool> dispatchPluginDestination(QWidget* context, ProviderContainer& container, PluginAction action,
                                            PluginDestinationArgs args);
QCoro::Task<bool> dispatchPluginDestination(PluginActionContext context, ProviderContainer& container,
                                            PluginAction action, PluginDestinationArgs args);

}  // namespace wendrake
