// Requests about the machine's tmux server and agent conversations: the tree
// listing, one tmux command, the resumable conversations, and recording off. Each
// kind has its own id counter and pending table; the dispatcher completes them.

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_message_encoder.h"

namespace wendrake {
namespace session_requests {

constexpr Millis kResumeListTimeout{6000};

DaemonError notConnected() { return DaemonError::stateError(QStringLiteral("daemon is not connected")); }

}  // namespace session_requests

QCoro::Task<DaemonResult<QString>> DaemonClient::listTree(Millis timeout) {
  DaemonClientImpl* d = impl_.get();
  if (d->state != DaemonConnectionState::authenticated) co_return fail(session_requests::notConnected());
  std::optional<DaemonResult<QString>> outcome = co_await awaitDaemonAnswer(
      *d, d->requests.trees, timeout, [d](qint64 id) { d->send.sendMessage(daemon::encode(daemon::ListTree{id})); });
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon listTree timeout"), timeout));
}

QCoro::Task<DaemonResult<DaemonCommandResult>> DaemonClient::tmuxCommand(QString command, Millis timeout) {
  DaemonClientImpl* d = impl_.get();
  if (d->state != DaemonConnectionState::authenticated) co_return fail(session_requests::notConnected());
  std::optional<DaemonResult<DaemonCommandResult>> outcome =
      co_await awaitDaemonAnswer(*d, d->requests.tmuxCommands, timeout, [d, &command](qint64 id) {
        d->send.sendMessage(daemon::encode(daemon::TmuxCommand{id, command}));
      });
  if (outcome) co_return *outcome;
  co_return fail(DaemonError::timeoutError(QStringLiteral("daemon tmuxCommand timeout"), timeout));
}

QCoro::Task<std::vector<Json>> DaemonClient::resumeList() {
  DaemonClientImpl* d = impl_.get();
  if (d->state != DaemonConnectionState::authenticated) co_return std::vector<Json>{};
  std::optional<DaemonResult<std::vector<Json>>> outcome =
      co_await awaitDaemonAnswer(*d, d->requests.resumeLists, session_requests::kResumeListTimeout,
                                 [d](qint64 id) { d->send.sendMessage(daemon::encode(daemon::ResumeList{id})); });
  if (outcome && outcome->ok()) co_return outcome->value();
  co_return std::vector<Json>{};
}

void DaemonClient::setRecording() { impl_->send.sendMessage(daemon::encode(daemon::Recording{})); }

}  // namespace wendrake
