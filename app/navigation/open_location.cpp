#include "app/navigation/open_location.h"

#include <QPointer>
#include <QWidget>

#include "runtime/ui/navigator.h"

namespace wendrake {

OpenLocationHooks neutralOpenLocationHooks() {
  OpenLocationHooks hooks;
  hooks.settingsPage = [] { return new QWidget; };
  hooks.openPane = [](QWidget*, PaneOpenRequest) -> QCoro::Task<void> { co_return; };
  return hooks;
}

Provider<OpenLocationHooks> openLocationHooksProvider(
    "openLocationHooks", [](Ref&) { return neutralOpenLocationHooks(); }, Lifetime::keepAlive);

bool opensFromAnywhere(const WendrakeLocation& location) {
  return location.as<SettingsLocation>() || location.as<TerminalSessionLocation>() ||
         location.as<TerminalPaneLocation>();
}

QCoro::Task<bool> openLocationWithHooks(QWidget* context, WendrakeLocation location, OpenLocationHooks hooks) {
  const auto* settings = location.as<SettingsLocation>();
  const auto* session = location.as<TerminalSessionLocation>();
  const auto* pane = location.as<TerminalPaneLocation>();
  if (!settings && !session && !pane) co_return false;

  if (settings) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return false;
    co_await navigator->push(hooks.settingsPage(), QString::fromLatin1(kSettingsPageName));
    co_return true;
  }
  PaneOpenRequest request;
  if (session) {
    request.connectionId = session->connection;
    request.sessionName = session->session;
  } else {
    request.connectionId = pane->address.ref.connection;
    request.sessionName = pane->address.session;
    request.windowIndex = pane->address.window;
    request.paneId = pane->address.ref.pane;
  }
  co_await hooks.openPane(context, std::move(request));
  co_return true;
}

}  // namespace wendrake
