/*
 * Decides whether a failed file operation is worth repeating, how long to pause first, and when
 * the daemon connection is usable again. Callers classify the error, sleep for the computed
 * backoff in cancellable slices, then wait for an authenticated client before the next try. The
 * backoff draws on one jitter generator shared by the whole process.
 */
#include "app/services/files/file_retry_policy.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QRegularExpression>

#include "app/services/daemon/daemon_client.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

std::mt19937_64& jitterEngine() {
  static std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

}  // namespace

// Searches the message for "os error N" and looks N up in a fixed list: "os error 28" is
// permanent, "os error 5" is not. Text without such a code, or with a number too large for int,
// counts as worth retrying.
bool isPermanentFileError(const QString& text) {
  static const QRegularExpression osErrorPattern(QStringLiteral("os error (\\d+)"));
  const QRegularExpressionMatch match = osErrorPattern.match(text);
  if (!match.hasMatch()) return false;
  bool ok = false;
  const int code = match.captured(1).toInt(&ok);
  if (!ok) return false;
  static constexpr int kPermanent[] = {1, 13, 20, 21, 22, 28, 30, 36, 122};
  return std::find(std::begin(kPermanent), std::end(kPermanent), code) != std::end(kPermanent);
}

bool isPermanentFileError(const DaemonError& error) { return isPermanentFileError(error.message); }

double fileRetryJitter() { return std::uniform_real_distribution<double>(0.0, 1.0)(jitterEngine()); }

// Restarts the shared generator, so the same seed gives the same sequence of backoffs.
void seedFileRetryJitter(quint64 seed) { jitterEngine().seed(seed); }

Millis fileRetryBackoff(Millis base, Millis cap, int attempt) {
  // The clamp keeps the shift between 0 and 20: attempt 0 behaves like attempt 1, and a high
  // attempt number cannot shift the value out of range.
  const int exponent = std::clamp(attempt - 1, 0, 20);
  const qint64 value = std::clamp<qint64>(base.count() << exponent, 0, cap.count());
  // Up to a quarter is added after the cap, so the result may exceed it. With base 500 and cap
  // 30000, attempt 3 gives 2000 to 2500 ms, and attempt 8 gives 30000 to 37500 ms.
  const qint64 jitter = std::llround(static_cast<double>(value) * 0.25 * fileRetryJitter());
  return Millis(value + jitter);
}

QCoro::Task<DaemonResult<void>> delayUnlessCancelled(Millis duration, FileCancel shouldCancel) {
  Millis left = duration;
  while (left > Millis(0)) {
    if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
    // Sleeping in short slices bounds how long a cancellation goes unnoticed.
    const Millis slice = std::min(kFileSleepSlice, left);
    auto call1 = delay(slice);
    co_await std::move(call1);
    left -= slice;
  }
  if (fileCancelled(shouldCancel)) co_return fail(DaemonError::cancelledError());
  co_return DaemonResult<void>();
}

QCoro::Task<DaemonResult<void>> waitForConnected(std::shared_ptr<DaemonClient> client, FileReconnect reconnect,
                                                 FileCancel shouldCancel, Millis timeout) {
  const auto cancelled = [&] { return fileCancelled(shouldCancel); };
  if (cancelled()) co_return fail(DaemonError::cancelledError());
  if (!client) co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  if (client->state() == DaemonConnectionState::authenticated) co_return DaemonResult<void>();
  bool back = false;
  if (reconnect) {
    // Not bounded by the time-out: a dedicated connection may walk its whole plan here.
    auto asking = reconnect();
    back = co_await std::move(asking);
  }
  if (cancelled()) co_return fail(DaemonError::cancelledError());
  // A disposed client never comes back: waiting would only hold the caller.
  if (client->isDisposed()) co_return fail(DaemonError::stateError(QStringLiteral("daemon is not connected")));
  // The reconnect's answer alone is not enough; the state must confirm it, or the wait begins.
  if (!back || client->state() != DaemonConnectionState::authenticated) {
    // Owns the timer and the subscription, whose callbacks hold only weak pointers to it; strong
    // ones would form a cycle that keeps it alive.
    struct Wait {
      Completer<int> done;  // 0 authenticated, 1 timed out, 2 cancelled
      Timer timer;
      Subscription sub;
    };
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weak = wait;
    wait->sub = client->connectionStateStream().listen([weak, shouldCancel](const DaemonConnectionState& s) {
      auto w = weak.lock();
      // The first outcome wins, since the timer and a state change may both arrive.
      if (!w || w->done.isCompleted()) return;
      if (fileCancelled(shouldCancel)) {
        w->done.complete(2);
      } else if (s == DaemonConnectionState::authenticated) {
        w->done.complete(0);
      }
    });
    wait->timer.start(timeout, [weak] {
      auto w = weak.lock();
      if (w && !w->done.isCompleted()) w->done.complete(1);
    });
    // The state is looked at once more after subscribing: a client that came up
    // while the reconnect answered would otherwise wait out the whole time-out.
    if (client->state() == DaemonConnectionState::authenticated) wait->done.complete(0);
    const int how = co_await wait->done.future();
    wait->timer.stop();
    wait->sub.cancel();
    if (how == 2) co_return fail(DaemonError::cancelledError());
    if (how == 1) co_return fail(DaemonError::timeoutError(QStringLiteral("daemon connection timeout"), timeout));
  }
  if (cancelled()) co_return fail(DaemonError::cancelledError());
  co_return DaemonResult<void>();
}

}  // namespace wendrake
