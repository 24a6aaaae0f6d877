/*
 * Turns a pane address into a router request that replaces the current route, and supplies the
 * shared router through a provider. The neutral router takes the same requests but only logs them
 * and opens nothing.
 */
#include "app/screens/terminal/pane_switch/terminal_pane_navigator.h"


#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "runtime/core/log.h"

namespace wendrake {

QCoro::Task<void> TerminalPaneNavigator::routeTo(QWidget* context, const QString& connectionId,
                                                 std::shared_ptr<const TerminalContent> initialContent,
                                                 const std::optional<QString>& paneId,
                                                 const std::optional<QString>& sessionName,
                                                 const std::optional<int>& windowIndex) {
  // Built before the co_await: GCC 12 destroys temporaries of an awaited call twice.
  PaneOpenOptions request{.sessionName = sessionName,
                          .windowIndex = windowIndex,
                          .paneId = paneId,
                          .initialContent = std::move(initialContent),
                          .replace = true};
  // A reference parameter is not copied into the coroutine frame; this local keeps the id valid
  // until open completes, even if the caller's string ends earlier.
  const QString connection = connectionId;
  co_await router_.open(context, connection, std::move(request));
}

// A request without a pane id is logged with a dash, as in "no router to open c1:-; nothing
// opened".
QCoro::Task<void> NeutralPaneOpenRouter::open(QWidget*, const QString& connectionId, PaneOpenOptions request) {
  consoleLog(u"PaneOpenRouter", QStringLiteral("no router to open %1:%2; nothing opened")
                                    .arg(connectionId, request.paneId.value_or(QStringLiteral("-"))));
  co_return;
}

QCoro::Task<void> NeutralPaneOpenRouter::openWithContainer(Navigator&, ProviderContainer&, const QString& connectionId,
                                                           PaneOpenOptions request) {
  consoleLog(u"PaneOpenRouter", QStringLiteral("no router to open %1:%2; nothing opened")
                                    .arg(connectionId, request.paneId.value_or(QStringLiteral("-"))));
  co_return;
}

Provider<PaneOpenRouter*> paneOpenRouterProvider(
    "paneOpenRouter",
    [](Ref&) -> PaneOpenRouter* {
      // Panes stage on the canvas of the Work tab; a deep link naming a window or a
      // pane index still pushes the full terminal page.
      static TerminalPageOpenRouter pusher;
      // Both statics are built on the first read. The pusher is declared first because the router
      // receives its address, and reverse destruction lets it outlive the router.
      static PaneOpenRouter router(&pusher);
      return &router;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
