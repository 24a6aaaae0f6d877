#pragma once
// The one way the application opens a pane. The router focuses the pane, marks its
// session as used, shows the Work tab, stages the pane's work card on the canvas
// and returns to the root page. A deep link that names a window or a pane index, a
// request without a pane, and one made while no canvas is on screen push the
// full-screen terminal instead. It never touches the wall.
//
// Callers reach it through paneOpenRouterProvider; a screen test overrides it with
// a recording router.

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/workspace/pane_open_router.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class Navigator;
class ProviderContainer;

class PaneOpenRouter : public PaneOpener {
 public:
  // What the canvas stage holds per project when the router stages a pane.
  static constexpr int kStageCapacity = 6;

  // `fullScreen` pushes the terminal page of a deep link and must outlive the router;
  // without one a deep link is logged and dropped.
  explicit PaneOpenRouter(PaneOpenRouter* fullScreen = nullptr) : fullScreen_(fullScreen) {}
  ~PaneOpenRouter() override = default;
  PaneOpenRouter(const PaneOpenRouter&) = delete;
  PaneOpenRouter& operator=(const PaneOpenRouter&) = delete;

  // On the navigator and container of `context`; completes as openWithContainer does.
  // Dropped, with a console line, when the context has neither.
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override;
  // Staging completes at once; a deep link completes once its terminal page is closed.
  // Failures of the services it calls reach the caller; it raises nothing of its own.
  virtual QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container,
                                              const QString& connectionId, PaneOpenOptions request);

  // The desktop split view shows more than one pane; read once, not watched.
  static bool tiledActive(ProviderContainer& container);

 private:
  PaneOpenRouter* fullScreen_;
};

// Logs "[PaneOpenRouter] ..." and opens nothing.
class NeutralPaneOpenRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override;
  QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container, const QString& connectionId,
                                      PaneOpenOptions request) override;
};

// Never null. Until the canvas shows staged panes on the Work tab, the router that
// pushes a terminal page.
extern Provider<PaneOpenRouter*> paneOpenRouterProvider;

}  // namespace wendrake
