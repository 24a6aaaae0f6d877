#pragma once
// Opens a pane of another machine when an in-place switch cannot reach it: through
// the pane-open router, replacing the current route.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace wendrake {

class PaneOpenRouter;
struct TerminalContent;

class TerminalPaneNavigator {
 public:
  // `router` must outlive every routeTo.
  explicit TerminalPaneNavigator(PaneOpenRouter& router) : router_(router) {}

  QCoro::Task<void> routeTo(QWidget* context, const QString& connectionId,
                            std::shared_ptr<const TerminalContent> initialContent, const std::optional<QString>& paneId,
                            const std::optional<QString>& sessionName, const std::optional<int>& windowIndex);

 private:
  PaneOpenRouter& router_;
};

}  // namespace wendrake
