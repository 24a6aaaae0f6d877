#pragma once
// The client's pending requests: one table per request kind, each with its own id
// counter for the client's whole life (ids from 1), completed by the inbound answer of
// the same id, by the requester's time-out, or all at once by a teardown.

#include <map>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_records.h"
#include "runtime/async/await_within.h"
#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

template <class T>
class PendingRequests {
 public:
  // The next id of this kind.
  qint64 nextId() { return ++lastId_; }
  qint64 lastId() const { return lastId_; }

  // Registers a waiter under id (an earlier one of the same id is failed as replaced).
  Future<DaemonResult<T>> add(qint64 id) {
    Completer<DaemonResult<T>> completer;
    auto [it, fresh] = pending_.try_emplace(id, completer);
    if (!fresh) {
      it->second.complete(wendrake::fail(DaemonError::stateError(QStringLiteral("request replaced"))));
      it->second = completer;
    }
    return completer.future();
  }
  bool contains(qint64 id) const { return pending_.count(id) > 0; }
  std::size_t size() const { return pending_.size(); }

  // Each removes the entry; false when no entry of that id was pending.
  bool complete(qint64 id, T value) { return finish(id, DaemonResult<T>(std::move(value))); }
  bool fail(qint64 id, DaemonError error) { return finish(id, DaemonResult<T>(wendrake::fail(std::move(error)))); }
  bool remove(qint64 id) { return pending_.erase(id) > 0; }

  void failAll(const DaemonError& error) {
    auto taken = std::exchange(pending_, {});
    for (auto& [id, completer] : taken) completer.complete(wendrake::fail(error));
  }
  void completeAll(const T& value) {
    auto taken = std::exchange(pending_, {});
    for (auto& [id, completer] : taken) completer.complete(DaemonResult<T>(value));
  }

 private:
  bool finish(qint64 id, DaemonResult<T> result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    Completer<DaemonResult<T>> completer = it->second;
    pending_.erase(it);
    completer.complete(std::move(result));
    return true;
  }

  qint64 lastId_ = 0;
  std::map<qint64, Completer<DaemonResult<T>>> pending_;
};

// One table per request kind. Ping waiters are keyed by the keepalive's sequence
// numbers, so their own counter stays unused.
struct DaemonRequestTables {
  PendingRequests<bool> pings;
  PendingRequests<QString> trees;
  PendingRequests<DaemonCommandResult> tmuxCommands;
  PendingRequests<DaemonScrollbackChunk> scrollbacks;
  PendingRequests<DaemonViewportSlice> viewportSlices;
  PendingRequests<DaemonViewportResizeResult> resizes;
  PendingRequests<bool> viewportReleases;
  PendingRequests<std::vector<Json>> resumeLists;
  // All file kinds share one counter; a waiter gets the decoded answer.
  PendingRequests<daemon::InboundMessage> files;

  // The link went away: every waiter but the resume lists' (which keep their own
  // time-out) completes now, failures with `gone`.
  void completeForDisconnect(const DaemonError& gone) {
    trees.failAll(gone);
    tmuxCommands.failAll(gone);
    scrollbacks.failAll(gone);
    viewportSlices.failAll(gone);
    files.failAll(gone);
    resizes.completeAll(DaemonViewportResizeResult::notApplied(gone.message));
    viewportReleases.completeAll(false);
  }
};

}  // namespace wendrake
