// Where the terminal screen jumps to: an entry of the navigation history, another
// machine's pane (always through the pane-open router, which closes this screen), a
// pane with inputs pending elsewhere, or back to the terminals home.
#include "app/navigation/wendrake_location.h"
#include "app/providers/connection_preloader_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/route_restoration_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/navigation_history_popup.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/terminal/pane_switch/terminal_pane_navigator.h"
#include "app/screens/terminal/terminal_pane_switching.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/session/active_terminal.h"
#include "app/services/session/session_service.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/theme/app_theme.h"
#include "runtime/async/completer.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace terminal_navigation_links_detail {

const QString kNotAvailable = QStringLiteral("This history item is not available yet");

// A missing preloader and a failed lookup both count as no cached content, so the jump goes on
// without it.
std::optional<TerminalContent> linksPreloaded(ProviderContainer& c, const QString& connectionId, const QString& paneId) {
  try {
    if (auto preloader = c.read(connectionPreloaderProvider)) return preloader->getContent(connectionId, paneId);
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace terminal_navigation_links_detail

using terminal_navigation_links_detail::kNotAvailable;

// The entry is taken by value, as are the arguments of the other coroutines here: a reference
// could dangle once the coroutine is suspended and the caller has moved on.
QCoro::Task<void> TerminalScreenState::_openNavigationHistoryEntry(NavigationHistoryEntry entry) {
  WendrakeLocation location = entry.location;
  auto task = _openNavigationLocation(std::move(location));
  co_await std::move(task);
}

// Sends each kind of location to its own way of opening. Settings and files go through optional
// seams, sessions and panes have their own coroutines, and the terminals home unwinds the
// navigator. A kind not handled here ends in the same message as an empty seam.
QCoro::Task<void> TerminalScreenState::_openNavigationLocation(WendrakeLocation location) {
  const TerminalNavigationSeams& seams = switching_->seams;
  if (location.as<SettingsLocation>()) {
    if (seams.openSettings) {
      seams.openSettings(&screen_);
    } else {
      _showTopSnackBar(kNotAvailable);
    }
  } else if (location.as<FilesLocation>()) {
    if (seams.openFiles) {
      seams.openFiles(&screen_, params_.connectionId);
    } else {
      _showTopSnackBar(kNotAvailable);
    }
  } else if (const auto* session = location.as<TerminalSessionLocation>()) {
    const QString conn = session->connection;
    const QString name = session->session;
    auto task = _openTerminalSessionLocation(conn, name);
    co_await std::move(task);
  } else if (const auto* pane = location.as<TerminalPaneLocation>()) {
    PaneAddress address = pane->address;
    auto task = _openTerminalPaneAddress(std::move(address));
    co_await std::move(task);
  } else if (location.as<TerminalsHomeLocation>()) {
    // Navigator and alive token are taken before the wait, because the screen may be destroyed
    // during it and could not be asked afterwards.
    QPointer<Navigator> navigator = Navigator::of(&screen_);
    const AliveToken alive = alive_.token();
    ProviderContainer& c = *container_;
    c.read(sessionServiceProvider).blurCurrentPane(QStringLiteral("history-home"));
    Future<void> cleared = c.read(routeRestorationProvider).clearTerminalRoute();
    // The pop waits until the stored terminal route has been cleared.
    co_await cleared;
    // The token is tested first, as it is a local that can be read even when the screen is gone;
    // mounted() would already touch the screen.
    if (alive && mounted() && navigator) navigator->popUntilFirst();
  } else {
    _showTopSnackBar(kNotAvailable);
  }
}

QCoro::Task<void> TerminalScreenState::_openTerminalSessionLocation(QString connectionId, QString sessionName) {
  if (connectionId == params_.connectionId) {
    // Set before the selection starts, so that it is in place while the selection runs. The jump
    // itself comes from the history.
    switching_->_skipNextNavigationRecord = true;
    auto task = _selectSession(sessionName);
    co_await std::move(task);
    co_return;
  }
  // This clears the cursor of the machine being left, not of the one being opened.
  container_->read(meshStateProvider).clearCursor(params_.connectionId);
  switching_->_skipNextNavigationRecord = true;
  const std::optional<QString> session = sessionName;
  // Only the session is known here, so pane, window and initial content go to the router unset.
  auto task = _switchToPane(connectionId, session, std::nullopt, std::nullopt, std::nullopt);
  co_await std::move(task);
}

QCoro::Task<void> TerminalScreenState::_openTerminalPaneAddress(PaneAddress address) {
  ProviderContainer& c = *container_;
  // Looked up under the address's own connection before the branch, so both ways can use it: on
  // this machine it feeds _resetForNewPane, on another it travels with the router call.
  std::optional<TerminalContent> cached =
      terminal_navigation_links_detail::linksPreloaded(c, address.connectionId(), address.paneId());
  const QString pane = address.paneId();
  const QString session = address.session;
  const int window = address.window;
  if (address.connectionId() == params_.connectionId) {
    const AliveToken alive = alive_.token();
    switching_->_skipNextNavigationRecord = true;
    // The order is reset, window, pane. The view is switched to the new pane with its cached
    // content first, and the pane is selected only after the window selection has finished.
    _resetForNewPane(pane, QStringLiteral("history-back"), std::move(cached));
    {
      auto selecting = _selectWindow(session, window);
      co_await std::move(selecting);
    }
    // The screen can close while the window is being selected, so it is checked again before the
    // pane selection touches it.
    if (!alive || !_refUsable()) co_return;
    const QString via = QStringLiteral("history");
    auto switching = _selectPane(pane, via);
    co_await std::move(switching);
    co_return;
  }
  // Both steps concern the pane being left and have to come before _switchToPane, because the
  // router closes this screen.
  c.read(sessionServiceProvider).blurCurrentPane(QStringLiteral("history-cross-machine"));
  c.read(meshStateProvider).clearCursor(params_.connectionId);
  const QString conn = address.connectionId();
  const std::optional<QString> targetPane = pane;
  const std::optional<QString> targetSession = session;
  const std::optional<int> targetWindow = window;
  auto task = _switchToPane(conn, targetSession, targetPane, targetWindow, std::move(cached));
  co_await std::move(task);
}

// The common way to another machine. An unset pane, session or window is passed on unset, and
// without a router the call ends with nothing opened.
QCoro::Task<void> TerminalScreenState::_switchToPane(QString connectionId, std::optional<QString> sessionName,
                                                     std::optional<QString> paneId, std::optional<int> windowIndex,
                                                     std::optional<TerminalContent> initialContent) {
  PaneOpenRouter* router = container_->read(paneOpenRouterProvider);
  if (!router) co_return;
  // The navigator lives in this coroutine's frame, so it stays valid until routeTo has finished.
  TerminalPaneNavigator navigator(*router);
  // A null pointer stands for no initial content. The content is shared, so whoever keeps the
  // pointer does not depend on this frame.
  std::shared_ptr<const TerminalContent> content =
      initialContent ? std::make_shared<const TerminalContent>(*initialContent) : nullptr;
  // The router closes this screen: nothing of it is read after the wait.
  auto task = navigator.routeTo(&screen_, connectionId, std::move(content), paneId, sessionName, windowIndex);
  co_await std::move(task);
}

QCoro::Task<void> TerminalScreenState::_navigateToPendingGroup(ElsewherePendingGroup group) {
  const QString pane = group.pane.pane;
  const QString via = QStringLiteral("queue-dock");
  if (group.pane.connection == params_.connectionId) {
    // The reset comes before either kind of selection, here without cached content.
    _resetForNewPane(pane, QStringLiteral("queue-dock"));
    // A full address needs both session and window. A group with session "main" but no window is
    // therefore selected by its pane id alone.
    if (!group.sessionName || !group.windowIndex) {
      auto task = _selectPane(pane, via);
      co_await std::move(task);
    } else {
      const QString session = *group.sessionName;
      auto task = _selectPaneAddress(pane, session, via, *group.windowIndex);
      co_await std::move(task);
    }
    co_return;
  }
  if (!mounted()) co_return;
  const QString conn = group.pane.connection;
  const std::optional<QString> session = group.sessionName;
  const std::optional<int> window = group.windowIndex;
  const std::optional<QString> target = pane;
  auto task = _switchToPane(conn, session, target, window, std::nullopt);
  co_await std::move(task);
}

void TerminalScreenState::_showSessionSelector() {
  if (switching_->seams.openWorkGraph) switching_->seams.openWorkGraph(&screen_);
}

QCoro::Task<void> TerminalScreenState::_showNavigationHistoryMenu(QWidget* anchor) {
  // The popup needs an overlay to sit in and a visible anchor to sit at; lacking either, the menu
  // does not open.
  OverlayHost* overlay = anchor ? OverlayHost::of(anchor) : nullptr;
  if (!anchor || !overlay || !anchor->isVisible()) co_return;
  ProviderContainer& c = *container_;
  // A copy, so the `current` pointer taken from it below does not depend on later changes of the
  // history.
  const NavigationHistoryState history = c.state(navigationHistoryProvider);
  // Newest first, one row per place; brief visits fold under "Quick jumps".
  const NavigationHistoryRecentPages recent = history.recentPages(NavigationHistoryPopup::kMaxRows);
  // An entry without a title shows its stable key instead. The same key is what the popup gives
  // back, so it identifies the picked row.
  auto toRows = [](const std::vector<NavigationHistoryEntry>& entries) {
    std::vector<NavigationHistoryPopupRow> out;
    for (const NavigationHistoryEntry& e : entries)
      out.push_back({e.stableKey(), e.title.isEmpty() ? e.stableKey() : e.title, e.subtitle});
    return out;
  };
  std::vector<NavigationHistoryPopupRow> rows = toRows(recent.pages);
  std::vector<NavigationHistoryPopupRow> folded = toRows(recent.brief);
  // Stays unset when the history has no current entry, and then no row is named as the current
  // one.
  std::optional<QString> currentKey;
  if (const NavigationHistoryEntry* current = history.current()) currentKey = current->stableKey();
  const ThemeData theme = c.read(appThemeProvider);
  // Taken before the popup opens, since the screen may close while the menu is still up.
  const AliveToken alive = alive_.token();
  Future<QVariant> shown = showNavigationHistoryPopup(
      *overlay, *anchor, std::move(rows), std::move(folded), std::move(currentKey),
      {theme.colors.surface, theme.textColor, theme.mutedText, theme.colors.outlineVariant, theme.colors.primary});
  const QVariant picked = co_await shown;
  // An invalid variant means that nothing was picked.
  if (!alive || !mounted() || !picked.isValid()) co_return;
  const QString key = picked.toString();
  // The home row has a fixed key and is opened directly, without looking for an entry in the
  // history.
  if (key == QLatin1String(kTerminalsHomeHistoryKey)) {
    WendrakeLocation home = TerminalsHomeLocation{};
    auto task = _openNavigationLocation(std::move(home));
    co_await std::move(task);
    co_return;
  }
  // The key is resolved against the live history and not the copy the rows came from, as the
  // history may have changed while the menu was open. If no entry is found for it, nothing
  // happens.
  const std::optional<NavigationHistoryEntry> entry = c.read(navigationHistoryProvider).jumpToStableKey(key);
  if (!entry) co_return;
  NavigationHistoryEntry chosen = *entry;
  auto task = _openNavigationHistoryEntry(std::move(chosen));
  co_await std::move(task);
}

}  // namespace wendrake
