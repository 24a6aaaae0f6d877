#pragma once
// The one way the application opens a pane. The router focuses the pane, marks its
// session as used, shows the Work tab, stages the pane's work card on the canvas
// and returns to the root page. A deep link that names a window or a pane index, a
// request without a pane, and one made while no canvas is on screen push the
// full-screen terminal instead. It never touches the wall.
//
// Callers reach it through paneOpenRouterProvider; a screen test overrides it with
// a recording router.

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/pending_handoff_intent.h"
#include "app/services/pane_plan/work_launch_intent.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

struct CanvasItem;
struct TerminalContent;

class Navigator;
class ProviderContainer;

// Named apart from the route layer's PaneOpenRequest: one name for two layouts would
// break the one-definition rule.
struct PaneOpenOptions {
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  std::optional<QString> paneId;
  std::shared_ptr<const TerminalContent> initialContent;  // painted until the first frame
  bool replace = false;  // the opened terminal replaces the current route
  std::optional<QString> machine;  // the saved connection's node key
  // The cause given to the pane focus; one it admits while the machine holds a focus.
  QString reason = QStringLiteral("router");
  // A deep link names the tmux window by name and the pane by its index.
  std::optional<QString> deepLinkWindowName;
  std::optional<int> deepLinkPaneIndex;
  std::optional<SharedUploadIntent> sharedUpload;      // posted as a pulse before opening
  std::optional<PendingHandoffIntent> pendingHandoff;  // posted before opening
};

class PaneOpenRouter {
 public:
  // What the canvas stage holds per project when the router stages a pane.
  static constexpr int kStageCapacity = 6;

  // `fullScreen` pushes the terminal page of a deep link and must outlive the router;
  // without one a deep link is logged and dropped.
  explicit PaneOpenRouter(PaneOpenRouter* fullScreen = nullptr) : fullScreen_(fullScreen) {}
  virtual ~PaneOpenRouter() = default;
  PaneOpenRouter(const PaneOpenRouter&) = delete;
  PaneOpenRouter& operator=(const PaneOpenRouter&) = delete;

  // On the navigator and container of `context`; completes as openWithContainer does.
  // Dropped, with a console line, when the context has neither.
  virtual QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request);
  // Staging completes at once; a deep link completes once its terminal page is closed.
  // Failures of the services it calls reach the caller; it raises nothing of its own.
  virtual QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container,
                                              const QString& connectionId, PaneOpenOptions request);

  // The desktop split view shows more than one pane; read once, not watched.
  static bool tiledActive(ProviderContainer& container);

 private:
  PaneOpenRouter* fullScreen_;
};

// The card that stands for a pane: with a machine, the first item of that pane on that
// machine; without one, the only item of that pane. Null when there is none, when
// the pane id is none, or when the pane alone matches more than one item.
const CanvasItem* resolvePaneItem(const QList<CanvasItem>& items, const std::optional<QString>& machine,
                                  const std::optional<QString>& paneId);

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
