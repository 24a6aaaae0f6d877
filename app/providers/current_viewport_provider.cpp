#include "app/providers/current_viewport_provider.h"

namespace wendrake {

void ViewportFocusNotifier::setFocus(const QString& connectionId, const Optional& values) {
  ViewportFocus next = state();
  next.connectionId = connectionId;
  if (values.connectionName) next.connectionName = values.connectionName;
  if (values.nodeIp) next.nodeIp = values.nodeIp;
  if (values.paneId) next.paneId = values.paneId;
  if (values.sessionName) next.sessionName = values.sessionName;
  if (values.windowIndex) next.windowIndex = values.windowIndex;
  setState(std::move(next));
}

NotifierProvider<ViewportFocusNotifier> currentViewportFocusProvider(
    "currentViewportFocus", [](Ref&) { return std::make_unique<ViewportFocusNotifier>(); });

}  // namespace wendrake
