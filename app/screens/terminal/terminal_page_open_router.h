#pragma once
// Opens a pane by pushing its terminal screen as a page of its own: the deep-link
// page of the pane-open router, and the router itself until the Work tab's canvas
// shows staged panes.

#include "app/screens/terminal/pane_switch/pane_open_router.h"

namespace wendrake {

struct PaneOpenRequest;
struct TerminalScreenParams;

class TerminalPageOpenRouter final : public PaneOpenRouter {
 public:
  // Pushes on the navigator of `context` (with the context's container); completes
  // once the page is pushed. Dropped, with a console line, without a navigator.
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override;
  // Pushes (or replaces the top page) and completes when the page is closed.
  QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container, const QString& connectionId,
                                      PaneOpenOptions request) override;

  static TerminalScreenParams paramsFor(const QString& connectionId, const PaneOpenOptions& request);
};

// The route layer's request in the router's terms.
PaneOpenOptions paneOpenOptionsOf(const PaneOpenRequest& request);

// Starts opening `request` through the container's pane-open router; not awaited.
// What the route hooks of the running app call.
void openPaneThroughRouter(Navigator& navigator, ProviderContainer& container, const PaneOpenRequest& request);
// Opens `request` through the router of `context`'s container; completes once opened.
QCoro::Task<void> openPaneInContextThroughRouter(QWidget* context, PaneOpenRequest request);

}  // namespace wendrake
