#include "runtime/channels/messenger.h"

#include <coroutine>
#include <exception>

#include <QPointer>

#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"

namespace wendrake {
namespace {

// Resumes the awaiting coroutine on a later turn, so a handler never runs inside
// the call that invoked it.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { scheduleMicrotask([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

MethodResult handlerThrew(const std::exception_ptr& error) {
  return MethodResult::failure(QStringLiteral("error"), QString::fromUtf8(describeException(error)));
}

}  // namespace

Messenger::Messenger(QObject* parent) : QObject(parent) {}

Messenger::~Messenger() = default;

void Messenger::setMethodHandler(const QString& channel, Handler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

bool Messenger::hasMethodHandler(const QString& channel) const { return handlers_.count(channel) != 0; }

QCoro::Task<MethodResult> Messenger::invokeMethod(QString channel, MethodCall call) {
  QPointer<Messenger> self(this);
  co_await NextTurn{};
  if (!self) co_return MethodResult::notImplemented();
  auto it = self->handlers_.find(channel);
  if (it == self->handlers_.end()) co_return MethodResult::notImplemented();
  // A copy in this frame: a lambda handler's captures must outlive its coroutine,
  // even when the channel's handler is replaced while the call is running.
  Handler handler = it->second;
  std::exception_ptr error;
  try {
    // Kept out of one co_await expression: g++ 12 mishandles temporaries there.
    QCoro::Task<MethodResult> pending = handler(std::move(call));
    MethodResult result = co_await std::move(pending);
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  co_return handlerThrew(error);
}

void Messenger::send(QString channel, MethodCall call) {
  spawn(invokeMethod(std::move(channel), std::move(call)), "messenger send");
}

}  // namespace wendrake
