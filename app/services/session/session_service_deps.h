#pragma once
// What the session service needs of the other holders, handed over by the provider
// that creates it. Getters are asked at the moment of use, so a holder is created
// when the service first needs it, not when the service is built. A `listen` keeps
// the holder alive and tells of each record it publishes until the subscription goes.

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/models/scrollback_mode.h"
#include "app/services/hub/hub_state.h"
#include "app/services/session/pane_focus.h"
#include "runtime/async/stream.h"

namespace wendrake {

class AuthNotifier;
class DaemonClient;
class DaemonDirectReachabilityProbe;
class DaemonRoutePlanner;
class NetworkMonitor;
class OperationConfirmationNotifier;
class OperationJournalNotifier;
class PreferenceStore;
class TerminalPollingNotifier;
struct TerminalContent;
struct DaemonRouteHistoryState;
struct SessionState;
struct TmuxCursor;
struct TmuxPane;
struct TmuxSession;
struct ViewportFocusFields;
enum class HubInputKind;

struct SessionServiceDeps {
  // The fleet state: machines, their tmux trees and cursors.
  struct Fleet {
    std::function<const MeshState&()> state;
    std::function<Subscription(std::function<void(const MeshState&)>)> listen;
    std::function<void(const QString& connectionId)> initMachine;
    std::function<void(const QString& connectionId, const QList<TmuxSession>& sessions, bool daemonUp)> updateTree;
    std::function<void(const QString& connectionId, const TmuxCursor& cursor)> setCursor;
    std::function<void(const QString& connectionId, const QString& paneId, const QString& sessionName,
                       int windowIndex, int paneIndex)>
        setActive;
    std::function<void(const QString& connectionId)> clearCursor;
    // Whether the last connect to the machine's daemon found a route that answered.
    std::function<void(const QString& connectionId, bool answering)> setDaemonAnswering;
    std::function<void(const QString& connectionId, const QString& paneId)> setActivePane;
    std::function<void(const QString& connectionId, int windowIndex)> setActiveWindow;
    std::function<void(const QString& connectionId, const QString& sessionName)> setActiveSession;
    std::function<void(const QString& connectionId, const QString& paneId, const QString& sessionName,
                       int windowIndex)>
        updateLastPane;
  };
  // The hub link and what it knows of the network.
  struct Hub {
    std::function<const HubState&()> state;
    std::function<Subscription(std::function<void(const HubState&)>)> listen;
    std::function<std::optional<QString>()> workspaceId;
    // The hub's address as configured.
    std::function<QString()> url;
    std::function<void(const QString& nodeKey, const QString& paneId, const QString& connectionId)>
        subscribeTerminal;
    std::function<QCoro::Task<bool>(QString nodeKey, QString paneId, QString data, HubInputKind kind)>
        sendTerminalInput;
    std::function<void(const ViewportFocusFields& fields)> publishViewportFocus;
    // Null when there is no monitor.
    std::function<NetworkMonitor*()> networkMonitor;
  };
  // Which pane the user looks at, per connection.
  struct Focus {
    std::function<PaneFocusNotifier&()> notifier;
    std::function<Subscription(std::function<void(const PaneFocusMap&)>)> listen;
  };

  Fleet fleet;
  Hub hub;
  Focus focus;
  std::function<AuthNotifier&()> auth;
  std::function<std::optional<Connection>(const QString& connectionId)> connectionById;
  // The shared daemon client; null when the application has none.
  std::function<std::shared_ptr<DaemonClient>()> daemonClient;
  std::function<std::shared_ptr<DaemonRoutePlanner>()> routePlanner;
  // Null means the default probe.
  std::function<std::shared_ptr<const DaemonDirectReachabilityProbe>()> directProbe;
  std::function<const DaemonRouteHistoryState&()> routeHistory;
  // Holds the route history for the service's life, so every authenticated route is
  // recorded while a session may need it.
  std::function<Subscription()> keepRouteHistory;
  std::function<ScrollbackMode()> scrollbackMode;
  std::function<TerminalPollingNotifier&()> polling;
  // The terminal display's pane, after a selection moved it.
  std::function<void(const TmuxPane& pane)> showPane;
  std::function<OperationJournalNotifier&()> journal;
  std::function<OperationConfirmationNotifier&()> confirmations;
  std::function<PreferenceStore*()> preferences;
  // The connection preloader keeps the last seen screen of each pane (a pane opened
  // later shows it at once); none leaves it out.
  std::function<void(const QString& connectionId, const QString& paneId, const TerminalContent& content, int viewCols,
                     int viewRows)>
      preloadContent;
  // Hands each session record on to those that must not watch the service itself.
  std::function<void(const SessionState& state)> publishSessionState;
};

}  // namespace wendrake
