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

struct PaneOpenOptions {
  std::optional<QString> sessionName;
  std::optional<int> windowIndex;
  std::optional<QString> paneId;
  std::shared_ptr<const TerminalContent> initialContent;  // painted until the first frame
  bool replace = false;  // the opened terminal replaces the current route
};

class PaneOpenRouter {
 public:
  virtual ~PaneOpenRouter() = default;
  // Completes once the pane's screen is opened (or the request is dropped).
  virtual QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) = 0;
};

// Logs "[PaneOpenRouter] ..." and opens nothing.
class NeutralPaneOpenRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget* context, const QString& connectionId, PaneOpenOptions request) override;
};

// Never null; the neutral router until the wall overrides it.
extern Provider<PaneOpenRouter*> paneOpenRouterProvider;

}  // namespace wendrake
