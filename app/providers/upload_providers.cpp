/*
 * Creates the long-lived objects behind file uploads: the pane's upload intent, the factory of
 * daemon upload services and the owner tied to the operation journal. The factory gets its
 * connector and throughput hook from the route planning callbacks, which read their providers when
 * called. Creating the owner also clears stale outbox folders, sparing those the journal still
 * names.
 */
#include "app/providers/upload_providers.h"

#include <QFileInfo>

#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_route_planner_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/provisioning_provider.h"
#include "app/providers/route_throughput_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/daemon/daemon_route_plan.h"
#include "app/services/session/session_service.h"
#include "app/services/session/session_service_impl.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/uploads/daemon_upload_file_service.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/services/uploads/upload_owner.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/clock/clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// The callbacks copy a container pointer and are used after this function returns, so the
// container must outlive the routing built from them.
DaemonUploadRouteDeps uploadRouteDeps(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return DaemonUploadRouteDeps{
      .auth = [c]() -> AuthNotifier& { return c->read(authProvider); },
      .connectionById = [c](const QString& id) { return c->read(connectionsProvider).getById(id); },
      .planner = [c] { return c->read(daemonRoutePlannerProvider); },
      .clientId = [c]() -> std::optional<QString> {
        // Gives nothing until the client identity is loaded, so the route code must cope without
        // an id.
        const std::optional<ClientIdentity>& identity = c->state(clientIdentityProvider);
        return identity ? std::optional<QString>(identity->clientId) : std::nullopt;
      },
      .networkMonitor = [c] { return c->read(networkMonitorProvider); },
      .throughput = [c] { return c->read(routeThroughputStoreProvider); },
      .workspaceId = [c] { return c->state(selectedWorkspaceIdProvider); },
      .tokenFor = [c](std::optional<QString> workspaceId) -> DaemonUploadRouteDeps::TokenFor {
        // The workspace id is copied into the returned function. Its route attempts therefore ask
        // for tokens of one workspace, even if the user selects another meanwhile.
        SessionServiceNotifier* session = &c->read(sessionServiceProvider);
        return [session, workspaceId](const DaemonRouteAttempt& attempt) {
          return session->members().daemonAuthTokenForRoute(attempt.daemonTarget, attempt.routeName(), workspaceId);
        };
      },
  };
}

}  // namespace

NotifierProvider<PaneUploadIntentNotifier> paneUploadIntentProvider(
    "paneUploadIntent", [](Ref&) { return std::make_unique<PaneUploadIntentNotifier>(); }, Lifetime::keepAlive);

Provider<std::shared_ptr<DaemonUploadFileServiceFactory>> daemonUploadFileServiceFactoryProvider(
    "daemonUploadFileServiceFactory",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      // Looks in the connection list at each call, so connections added or removed later are taken
      // into account.
      auto known = [c](const QString& id) { return c->read(connectionsProvider).getById(id).has_value(); };
      DaemonUploadRouting routing = routePlanUploadRouting(uploadRouteDeps(*c));
      return std::make_shared<DaemonUploadFileServiceFactory>(known, routing.connector, routing.onThroughput);
    },
    Lifetime::keepAlive);

Provider<std::shared_ptr<UploadOwner>> uploadOwnerProvider(
    "uploadOwner",
    [](Ref& ref) {
      // The journal is read and not watched; watching would build a new owner at each journal
      // change.
      OperationJournalNotifier& journal = ref.container().read(operationJournalProvider);
      // Outbox folders of batches that no operation can retry any more.
      QStringList referenced;
      // Operations count here whatever their status, so a folder is spared as long as the journal
      // lists an operation naming a file in it.
      for (const UserOperation& op : journal.state().operations) {
        const Json files = op.payload.value("outboxFiles", Json());
        if (!files.is_array()) continue;
        for (const Json& f : files) {
          const Json path = f.is_object() ? f.value("path", Json()) : Json();
          // The folder is what gets spared, so the file name is cut off:
          // /data/upload-outbox/b1/a.txt adds /data/upload-outbox/b1.
          if (path.is_string()) referenced << QFileInfo(QString::fromStdString(path.get<std::string>())).absolutePath();
        }
      }
      // This must run before the owner exists: a batch begun after the list was gathered would
      // have a folder the list does not name.
      reapStaleUploadOutboxes(AppFolders::applicationSupport() + QStringLiteral("/upload-outbox"), referenced,
                              Clock::current().wallMillis());
      return std::make_shared<UploadOwner>(journal);
    },
    Lifetime::keepAlive);

}  // namespace wendrake
