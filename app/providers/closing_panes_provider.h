#pragma once
// Panes being closed, and closing a work item with the container's hub and marks.

#include "app/services/work/close_work_item.h"
#include "app/services/work/closing_panes.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;

// Kept for the application's life (not disposed when unwatched).
extern NotifierProvider<ClosingPanes> closingPanesProvider;
// Rebuilt when the marks, the fleet or the saved connections change.
extern Provider<PaneClosingView> paneClosingViewProvider;

// The container's hub, its tree and its pane key resolver.
HubPaneCalls hubPaneCalls(ProviderContainer& container);
CloseWorkItemDeps closeWorkItemDeps(ProviderContainer& container);

// closeWorkItem over the container's hub, pane key resolver and closing marks.
QCoro::Task<CloseOutcome> closeWorkItem(ProviderContainer& container, Connection connection, QString machineName,
                                        QString paneId, QString title,
                                        std::optional<QString> expectConversationId = std::nullopt);

}  // namespace wendrake
