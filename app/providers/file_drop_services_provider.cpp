/*
 * Assembles the services that take shared or picked files and drop them on a machine. The
 * execution service is given the hub client, the journal, the staging of shared items and a way to
 * bring the session onto the target machine. The file service, daemon client and route are looked
 * up at each use, so a connection made after it was built is seen.
 */
#include "app/providers/file_drop_services_provider.h"

#include "app/providers/file_drop_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/device/file_picker.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/session/session_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

QCoro::Task<void> ensureSessionOnMachine(ProviderContainer& container, QString machineId) {
  SessionServiceNotifier& session = container.read(sessionServiceProvider);
  const SessionState& state = session.state();
  // All three conditions are needed to skip the setup. A session on the right machine that is
  // unfinished or in another mode is set up again without being cleared; one on machine A asked
  // for B is first cleared for B, then set up.
  if (state.connectionId == machineId && state.isSetupComplete && state.ioMode == TerminalIOMode::daemon) co_return;
  // The setup only runs for the connection the session holds: a session that is on
  // no machine yet (or another one) is claimed for this one first.
  if (state.connectionId != machineId) session.clearForTransition(machineId);
  auto setting = session.connectAndSetup(machineId);
  co_await std::move(setting);
}

Provider<std::shared_ptr<ShareIntentService>> shareIntentServiceProvider(
    "shareIntentServiceProvider",
    [](Ref& ref) {
      auto service = std::make_shared<ShareIntentService>(ref.read(platformChannelsProvider).messenger);
      // Initialized before it is handed out, so no reader gets the service earlier; being kept
      // alive, it is set up once.
      service->initialize();
      return service;
    },
    Lifetime::keepAlive);

Provider<std::shared_ptr<InAppFileDropPicker>> inAppFileDropPickerProvider(
    "inAppFileDropPickerProvider",
    [](Ref& ref) { return std::make_shared<InAppFileDropPicker>(ref.read(filePickerProvider)); }, Lifetime::keepAlive);

Provider<std::shared_ptr<FileDropExecutionService>> fileDropExecutionServiceProvider(
    "fileDropExecutionServiceProvider", [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      FileDropExecutionDeps deps = fileDropFolders();
      deps.hub = &ref.read(fileDropSettingsProvider);
      deps.journal = &ref.read(operationJournalProvider);
      std::shared_ptr<ShareIntentService> shares = ref.read(shareIntentServiceProvider);
      // The callable shares ownership of the service, so staging works for as long as the
      // execution service holds it.
      deps.stage = [shares](SharedDropItem item) { return shares->stageItem(std::move(item)); };
      deps.ensureSession = [c](QString machineId) { return ensureSessionOnMachine(*c, std::move(machineId)); };
      deps.fileService = [c] { return c->read(daemonFileServiceProvider); };
      deps.connectedRoute = [c]() -> std::optional<QString> {
        const std::shared_ptr<DaemonClient> client = c->read(daemonClientProvider);
        if (!client) return std::nullopt;
        const std::optional<DaemonRouteAttemptStatus> attempt = client->routeStatus().connectedAttempt();
        // Gives none both without a client and when no route attempt has connected.
        return attempt ? std::optional<QString>(attempt->route) : std::nullopt;
      };
      return std::make_shared<FileDropExecutionService>(std::move(deps));
    });

}  // namespace wendrake
