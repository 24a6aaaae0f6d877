#include "app/services/files/daemon_file_service.h"

#include <algorithm>

#include "app/providers/session_service_provider.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/tmux/tmux_commands.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace daemon_file_service_detail {

DaemonError fileServiceError(const QString& message) {
  return DaemonError{DaemonError::Kind::state, message};
}

// Runs `op` up to kFileOpAttempts times, pausing between failures; the last error wins.
// A disposed client is not retried: nothing answers it again, and a pause would keep
// the caller waiting on a clock that may never move again.
template <class T, class Op>
QCoro::Task<DaemonResult<T>> retryFileOp(std::shared_ptr<DaemonClient> client, Op op) {
  DaemonResult<T> last = fail(fileServiceError(QStringLiteral("file operation not attempted")));
  for (int attempt = 1; attempt <= kFileOpAttempts; ++attempt) {
    auto task = op();
    last = co_await std::move(task);
    if (last.ok() || client->isDisposed()) co_return last;
    if (attempt < kFileOpAttempts) co_await delay(DaemonFileService::retryBackoff(attempt));
  }
  co_return last;
}

}  // namespace daemon_file_service_detail

DaemonFileService::DaemonFileService(std::shared_ptr<DaemonClient> client, std::function<void()> reconnect)
    : client_(std::move(client)), reconnect_(std::move(reconnect)) {}

bool DaemonFileService::isAvailable() const {
  return client_ && client_->state() == DaemonConnectionState::authenticated;
}

Millis DaemonFileService::retryBackoff(int attempt) { return Millis(150LL << std::clamp(attempt - 1, 0, 6)); }

QCoro::Task<bool> DaemonFileService::ensureAvailable(Millis timeout) {
  if (!client_) co_return false;
  if (isAvailable()) co_return true;
  std::shared_ptr<DaemonClient> client = client_;
  struct Wait {
    Completer<bool> done;
    Timer timer;
    Subscription sub;
  };
  auto wait = std::make_shared<Wait>();
  std::weak_ptr<Wait> weak = wait;
  wait->sub = client->connectionStateStream().listen([weak](const DaemonConnectionState& s) {
    auto w = weak.lock();
    if (w && s == DaemonConnectionState::authenticated && !w->done.isCompleted()) w->done.complete(true);
  });
  wait->timer.start(timeout, [weak] {
    auto w = weak.lock();
    if (w && !w->done.isCompleted()) w->done.complete(false);
  });
  if (reconnect_) reconnect_();
  // The reconnect may have finished before we listened.
  if (client->state() == DaemonConnectionState::authenticated && !wait->done.isCompleted()) wait->done.complete(true);
  const bool ok = co_await wait->done.future();
  wait->timer.stop();
  wait->sub.cancel();
  co_return ok;
}

QCoro::Task<DaemonResult<DaemonFileStatResult>> DaemonFileService::stat(QString path) {
  std::shared_ptr<DaemonClient> client = client_;
  if (!client) co_return fail(daemon_file_service_detail::fileServiceError(QStringLiteral("daemon is not connected")));
  auto task = daemon_file_service_detail::retryFileOp<DaemonFileStatResult>(client, [client, path] { return client->fileStat(path); });
  co_return co_await std::move(task);
}

QCoro::Task<DaemonResult<DaemonFileListResult>> DaemonFileService::list(QString path) {
  std::shared_ptr<DaemonClient> client = client_;
  if (!client) co_return fail(daemon_file_service_detail::fileServiceError(QStringLiteral("daemon is not connected")));
  auto task = daemon_file_service_detail::retryFileOp<DaemonFileListResult>(client, [client, path] { return client->fileList(path); });
  co_return co_await std::move(task);
}

QCoro::Task<DaemonResult<QString>> DaemonFileService::paneCurrentPath(QString tmuxTarget) {
  std::shared_ptr<DaemonClient> client = client_;
  if (!client) co_return fail(daemon_file_service_detail::fileServiceError(QStringLiteral("daemon is not connected")));
  const std::optional<QString> command = TmuxCommands::getPaneCurrentPath(tmuxTarget);
  if (!command) co_return fail(daemon_file_service_detail::fileServiceError(QStringLiteral("invalid tmux target")));
  const QString line = *command;
  auto task = daemon_file_service_detail::retryFileOp<QString>(client, [client, line]() -> QCoro::Task<DaemonResult<QString>> {
    auto run = client->tmuxCommand(line, kPaneCurrentPathTimeout);
    DaemonResult<DaemonCommandResult> r = co_await std::move(run);
    if (!r.ok()) co_return fail(r.error());
    if (!r.value().ok) {
      const QString why = r.value().error.isEmpty() ? QStringLiteral("tmux command failed") : r.value().error;
      co_return fail(daemon_file_service_detail::fileServiceError(why));
    }
    co_return r.value().output.trimmed();
  });
  co_return co_await std::move(task);
}

Provider<std::shared_ptr<DaemonFileService>> daemonFileServiceProvider(
    "daemonFileService",
    [](Ref& ref) -> std::shared_ptr<DaemonFileService> {
      std::shared_ptr<DaemonClient> client = ref.watch(daemonClientProvider);
      if (!client) return nullptr;
      ProviderContainer* c = &ref.container();
      return std::make_shared<DaemonFileService>(client, [c] {
        spawn(c->read(sessionServiceProvider).recoverDaemonTransportWithResult(QStringLiteral("file-service")),
              "files.reconnect");
      });
    },
    Lifetime::keepAlive);

}  // namespace wendrake
