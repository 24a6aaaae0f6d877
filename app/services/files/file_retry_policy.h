#pragma once
// The one retry policy of remote file operations: wait for the connection (outside
// the attempt), run the request, retry transient failures up to five times with
// jittered exponential back-off, never retry a cancellation or a permanent
// operating-system error. Sleeps go in 100 ms slices on the runtime clock, polling
// the caller's cancellation predicate. Included by the file service's sources only.

#include <functional>
#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "app/services/daemon/daemon_client.h"
#include "runtime/clock/clock.h"

namespace wendrake {

using FileCancel = std::function<bool()>;
// Asks the owner to bring the transport back; true when it is back.
using FileReconnect = std::function<QCoro::Task<bool>()>;
using FileRetryNotice = std::function<void(int attempt, const DaemonError& error)>;

inline constexpr int kFileOpAttempts = 5;
inline constexpr Millis kFileRetryBase{300};
inline constexpr Millis kFileRetryCap{5000};
inline constexpr Millis kFileConnectWait{8000};
inline constexpr Millis kFileSleepSlice{100};

// True when the first "os error N" in the text names one of 1, 13, 20, 21, 22, 28,
// 30, 36, 122 (permission, not a folder, is a folder, invalid, no space, read-only,
// name too long, quota): retrying cannot help.
bool isPermanentFileError(const QString& text);
bool isPermanentFileError(const DaemonError& error);

// The back-off random source: uniform in [0, 1). One per process, shared by every
// service; tests seed it (or replace it) to make delays exact.
double fileRetryJitter();
void seedFileRetryJitter(quint64 seed);

// base x 2^(attempt-1) clamped to the cap, plus up to a quarter of that as jitter.
Millis fileRetryBackoff(Millis base, Millis cap, int attempt);

// Sleeps `duration` in slices of at most 100 ms; a cancellation error as soon as the
// predicate answers true (also once more at the end).
QCoro::Task<DaemonResult<void>> delayUnlessCancelled(Millis duration, FileCancel shouldCancel);

// Returns once the client is authenticated: asks `reconnect` when it is not, then
// waits for the authenticated state up to `timeout`. A time-out error or the
// cancellation otherwise.
QCoro::Task<DaemonResult<void>> waitForConnected(std::shared_ptr<DaemonClient> client, FileReconnect reconnect,
                                                 FileCancel shouldCancel, Millis timeout = kFileConnectWait);

inline bool fileCancelled(const FileCancel& shouldCancel) { return shouldCancel && shouldCancel(); }

// The policy over one request. `op(client)` makes a fresh request task per attempt;
// it runs only once the client is there and authenticated.
template <class T, class Op>
QCoro::Task<DaemonResult<T>> retryFileOp(std::shared_ptr<DaemonClient> client, FileReconnect reconnect, Op op,
                                         FileCancel shouldCancel = {}, FileRetryNotice onRetry = {}) {
  for (int attempt = 1;; ++attempt) {
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    // The wait is outside the attempt: its failure ends the operation unretried.
    auto waiting = waitForConnected(client, reconnect, shouldCancel);
    DaemonResult<void> connected = co_await std::move(waiting);
    if (!connected.ok()) co_return fail(connected.error());
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    auto task = op(*client);
    DaemonResult<T> result = co_await std::move(task);
    if (result.ok()) co_return result;
    // A caller that went away may also have taken the client with it.
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    const DaemonError error = result.error();
    if (error.isCancelled() || isPermanentFileError(error) || attempt >= kFileOpAttempts) co_return result;
    // A disposed client is never answered again; pausing would only keep the caller.
    if (client && client->isDisposed()) co_return result;
    if (onRetry) onRetry(attempt, error);
    auto sleeping = delayUnlessCancelled(fileRetryBackoff(kFileRetryBase, kFileRetryCap, attempt), shouldCancel);
    DaemonResult<void> slept = co_await std::move(sleeping);
    if (!slept.ok()) co_return fail(slept.error());
  }
}

}  // namespace wendrake
