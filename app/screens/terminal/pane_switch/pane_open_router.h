#pragma once
// The one way to open a pane as a terminal screen. The workspace wall provides the
// real router; until it does, the neutral one logs the request and opens nothing.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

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
  QString reason = QStringLiteral("router");
  // A deep link names the tmux window by name and the pane by its index.
  std::optional<QString> deepLinkWindowName;
  std::optional<int> deepLinkPaneIndex;
};

class PaneOpenRouter {
 public:
  virtual ~PaneOpenRouter() = default;
  // Completes once the pane's screen is opened (or the request is dropped).
  virtual QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) = 0;
  // The same on a given navigator and container; completes once the opened page is
  // closed (or the request is dropped).
  virtual QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container,
                                              const QString& connectionId, PaneOpenOptions request) = 0;
};

// Logs "[PaneOpenRouter] ..." and opens nothing.
class NeutralPaneOpenRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override;
  QCoro::Task<void> openWithContainer(Navigator& navigator, ProviderContainer& container, const QString& connectionId,
                                      PaneOpenOptions request) override;
};

// Never null; until the wall brings its own, the router that pushes a terminal page.
extern Provider<PaneOpenRouter*> paneOpenRouterProvider;

}  // namespace wendrake
