#include "runtime/channels/method_channel.h"

namespace wendrake {

MethodChannel::MethodChannel(QString name, Messenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

void MethodChannel::setMethodCallHandler(Messenger::Handler handler) {
  if (messenger_) messenger_->setMethodHandler(name_, std::move(handler));
}

namespace {
QCoro::Task<MethodResult> answerNotImplemented() { co_return MethodResult::notImplemented(); }
}  // namespace

// A plain function that only picks the path: as a coroutine returning before its
// first suspension, its parameters were destroyed twice under g++ 12 with ASan.
QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, ChannelValue arguments) {
  if (!messenger_) return answerNotImplemented();
  return messenger_->invokeMethod(name_, MethodCall{std::move(method), std::move(arguments)});
}

void MethodChannel::send(QString method, ChannelValue arguments) {
  if (messenger_) messenger_->send(name_, MethodCall{std::move(method), std::move(arguments)});
}

}  // namespace wendrake
