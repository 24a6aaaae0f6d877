// The file service over the shared daemon client; a broken file channel is recovered
// through the session service.

#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/session/session_service.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<std::shared_ptr<DaemonFileService>> daemonFileServiceProvider(
    "daemonFileService",
    [](Ref& ref) -> std::shared_ptr<DaemonFileService> {
      std::shared_ptr<DaemonClient> client = ref.watch(daemonClientProvider);
      if (!client) return nullptr;
      ProviderContainer* c = &ref.container();
      return std::make_shared<DaemonFileService>(client, [c] {
        return c->read(sessionServiceProvider).recoverDaemonTransportWithResult(QStringLiteral("file-channel"));
      });
    },
    Lifetime::keepAlive);

}  // namespace wendrake
