#pragma once
// What is asked of the pane-open router (app/providers/pane_open_router_provider.h):
// the pane and how to open it, the card that stands for it, and the opener that
// code below the router is handed.

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/pending_handoff_intent.h"
#include "app/services/pane_plan/work_launch_intent.h"

class QWidget;

namespace wendrake {

struct CanvasItem;
struct TerminalContent;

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

// What code that ends in an open pane needs of the router: opening in the context of
// a widget (its navigator and provider scope).
class PaneOpener {
 public:
  virtual ~PaneOpener() = default;
  virtual QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) = 0;
};

// The card that stands for a pane: with a machine, the first item of that pane on that
// machine; without one, the only item of that pane. Null when there is none, when
// the pane id is none, or when the pane alone matches more than one item.
const CanvasItem* resolvePaneItem(const QList<CanvasItem>& items, const std::optional<QString>& machine,
                                  const std::optional<QString>& paneId);

}  // namespace wendrake
