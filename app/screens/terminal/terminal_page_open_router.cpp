/*
 * Turns a request to open a pane into a TerminalScreen pushed on a navigator. The free functions
 * at the end convert a route request to the router's options and call whichever router the
 * container provides; the class is the router that opens each pane as a page. Both of its open
 * methods build the page the same way and differ in what they wait for: open() finishes after the
 * push, openWithContainer() when the page is closed.
 */
#include "app/screens/terminal/terminal_page_open_router.h"

#include "app/screens/terminal/terminal_screen.h"
#include "app/services/navigation/address_bar.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

namespace terminal_page_router_detail {

// The page carries its own scope so a container given apart from the navigator's
// window is the one the screen reads.
TerminalScreen* makeTerminalPage(ProviderContainer& container, TerminalScreenParams params) {
  auto* screen = new TerminalScreen(std::move(params));
  // Attached before the page is pushed, so the scope is already in place when the navigator takes
  // the screen.
  ProviderScope::attach(screen, &container);
  return screen;
}

Future<QVariant> pushTerminalPage(Navigator& navigator, TerminalScreen* page, bool replace) {
  const QString name = QString::fromLatin1(kTerminalScreenPageName);
  // The bottom page is never replaced: at depth 1 a replace request becomes a push, which leaves a
  // page to go back to. From depth 2 on, the top page is swapped.
  if (replace && navigator.depth() > 1) return navigator.replace(page, name);
  return navigator.push(page, name);
}

}  // namespace terminal_page_router_detail

// The request's machine and reason are not carried over. The initial content is assigned only if
// given; otherwise the params keep their default.
TerminalScreenParams TerminalPageOpenRouter::paramsFor(const QString& connectionId,
                                                       const PaneOpenOptions& request) {
  TerminalScreenParams params;
  params.connectionId = connectionId;
  params.sessionName = request.sessionName;
  params.lastWindowIndex = request.windowIndex;
  params.lastPaneId = request.paneId;
  params.deepLinkWindowName = request.deepLinkWindowName;
  params.deepLinkPaneIndex = request.deepLinkPaneIndex;
  if (request.initialContent) params.initialContent = *request.initialContent;
  return params;
}

QCoro::Task<void> TerminalPageOpenRouter::open(QWidget* context, const QString& connectionId,
                                               PaneOpenOptions request) {
  // A null context gives a null navigator and container, so it ends in the same logged refusal as
  // a context outside any navigator.
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  if (!navigator || !container) {
    consoleLog(u"PaneOpenRouter", QStringLiteral("no navigator to open %1:%2; nothing opened")
                                      .arg(connectionId, request.paneId.value_or(QStringLiteral("-"))));
    co_return;
  }
  // Created only after both lookups succeeded, so a refused request leaves no screen behind.
  TerminalScreen* page = terminal_page_router_detail::makeTerminalPage(*container, paramsFor(connectionId, request));
  (void)terminal_page_router_detail::pushTerminalPage(*navigator, page, request.replace);
  co_return;
}

// The references are used to build and push the page, before the only wait. Nothing is read
// through them after that, though the task may stay suspended for as long as the page is open.
QCoro::Task<void> TerminalPageOpenRouter::openWithContainer(Navigator& navigator, ProviderContainer& container,
                                                            const QString& connectionId,
                                                            PaneOpenOptions request) {
  TerminalScreen* page = terminal_page_router_detail::makeTerminalPage(container, paramsFor(connectionId, request));
  Future<QVariant> closed = terminal_page_router_detail::pushTerminalPage(navigator, page, request.replace);
  (void)co_await closed;
}

PaneOpenOptions paneOpenOptionsOf(const PaneOpenRequest& request) {
  PaneOpenOptions out;
  out.sessionName = request.sessionName;
  // An absent index stays absent and does not become 0, which would be a real window.
  if (request.windowIndex) out.windowIndex = static_cast<int>(*request.windowIndex);
  out.paneId = request.paneId;
  out.machine = request.machine;
  // An empty reason leaves the default of PaneOpenOptions in place.
  if (!request.reason.isEmpty()) out.reason = request.reason;
  out.deepLinkWindowName = request.deepLinkWindowName;
  if (request.deepLinkPaneIndex) out.deepLinkPaneIndex = static_cast<int>(*request.deepLinkPaneIndex);
  return out;
}

void openPaneThroughRouter(Navigator& navigator, ProviderContainer& container, const PaneOpenRequest& request) {
  PaneOpenRouter* router = container.read(paneOpenRouterProvider);
  // Named locals: the arguments of an awaited call must not be temporaries.
  const QString connectionId = request.connectionId;
  PaneOpenOptions routed = paneOpenOptionsOf(request);
  auto task = router->openWithContainer(navigator, container, connectionId, std::move(routed));
  // The task may last until the page is closed, so it is spawned and the caller returns at once.
  spawn(std::move(task), "pane-open");
}

// Takes the request by value and awaits the router, so the connection id passed by reference lives
// in this coroutine's frame until the router is done.
QCoro::Task<void> openPaneInContextThroughRouter(QWidget* context, PaneOpenRequest request) {
  ProviderContainer* container = context ? ProviderScope::of(context) : nullptr;
  // Without a context or a container there is no router to ask, and the call ends without opening
  // anything.
  if (!container) co_return;
  PaneOpenRouter* router = container->read(paneOpenRouterProvider);
  const QString connectionId = request.connectionId;
  PaneOpenOptions routed = paneOpenOptionsOf(request);
  auto task = router->open(context, connectionId, std::move(routed));
  co_await std::move(task);
}

}  // namespace wendrake
