/*
 * Follows a method call from invokeMethod or send, through the handler set for its channel name,
 * back to a result the test can read. The cases that make calls create a FakeClock first and begin
 * each awaited call with start(), whose pointer leads to an optional that stays empty until the
 * call completes. Delivery does not happen inside the call, so clock.flush() has to run before
 * answers are compared. The equality case needs neither clock nor messenger and pins down the
 * value comparison the others rest on.
 */
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/channel_value.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must sit in the
// namespace of the value types. Inside the unnamed namespace below they would not be found, and
// failed comparisons would lose this debug text.
void PrintTo(const ChannelValue& value, std::ostream* os) { *os << value.debugText().toStdString(); }
void PrintTo(const MethodResult& result, std::ostream* os) { *os << result.debugText().toStdString(); }

namespace {

const QString kChannel = QStringLiteral("test/echo");

using testing::start;

// Taking the call by value puts it in the coroutine frame, so the arguments can be moved into the
// result whenever the body runs.
QCoro::Task<MethodResult> echo(MethodCall call) { co_return MethodResult::success(std::move(call.arguments)); }

TEST(ChannelValue, EqualityKeepsTypesAndMapOrder) {
  EXPECT_NE(ChannelValue(1), ChannelValue(1.0));
  EXPECT_NE(ChannelValue(0), ChannelValue(false));
  EXPECT_NE(ChannelValue(), ChannelValue(QString()));
  EXPECT_NE(ChannelValue(QStringLiteral("ab")), ChannelValue(QByteArray("ab")));
  EXPECT_EQ(ChannelValue("é"), ChannelValue(QStringLiteral("é")));
  const ChannelValue ab = ChannelValue::Map{{"a", 1}, {"b", 2}};
  const ChannelValue ba = ChannelValue::Map{{"b", 2}, {"a", 1}};
  EXPECT_NE(ab, ba);
  ASSERT_NE(ba.find("a"), nullptr);
  EXPECT_EQ(*ba.find("a"), ChannelValue(1));
  // An integer key that matches no entry gives null; the lookup does not fall back to position, or
  // 1 would have found "b".
  EXPECT_EQ(ab.find(1), nullptr);
  EXPECT_EQ(ab.map()->front().first, ChannelValue("a"));
}

TEST(Messenger, EveryValueTypeMakesTheRoundTrip) {
  FakeClock clock;
  Messenger messenger;
  messenger.setMethodHandler(kChannel, echo);
  // The integer is -(2^53 + 1), which a double cannot hold, so a detour through floating point
  // would change it. The byte array passes its length because it contains a zero byte, and the
  // last map has integer and list keys beside the text one.
  const std::vector<ChannelValue> rows = {
      ChannelValue(),
      true,
      false,
      qint64(-9'007'199'254'740'993),
      0.1,
      QStringLiteral("päste ✓"),
      QString(),
      QByteArray("\x89PNG\0\x01", 6),
      ChannelValue::List{1, 2.5, "three", ChannelValue::List{}, ChannelValue()},
      ChannelValue::Map{{"z", 1}, {7, "seven"}, {ChannelValue::List{1}, ChannelValue::Map{{"in", true}}}},
  };
  for (const ChannelValue& value : rows) {
    auto answer = start(messenger.invokeMethod(kChannel, MethodCall{QStringLiteral("echo"), value}));
    clock.flush();
    // Has to be an ASSERT: the next line dereferences the optional, which is empty if the call
    // never completed.
    ASSERT_TRUE(answer->has_value()) << value.debugText().toStdString();
    EXPECT_EQ(**answer, MethodResult::success(value));
  }
}

TEST(Messenger, UnhandledOrRemovedChannelAnswersNotImplemented) {
  FakeClock clock;
  Messenger messenger;
  auto none = start(messenger.invokeMethod(QStringLiteral("test/nobody"), MethodCall{QStringLiteral("x"), {}}));
  messenger.setMethodHandler(kChannel, echo);
  // Setting an empty handler removes the earlier one, so the channel then answers like one that
  // never had a handler.
  messenger.setMethodHandler(kChannel, {});
  auto removed = start(messenger.invokeMethod(kChannel, MethodCall{QStringLiteral("x"), {}}));
  clock.flush();
  EXPECT_EQ(*none, MethodResult::notImplemented());
  EXPECT_EQ(*removed, MethodResult::notImplemented());
}

TEST(Messenger, HandlerErrorsBecomeErrorResults) {
  FakeClock clock;
  Messenger messenger;
  messenger.setMethodHandler(QStringLiteral("test/throws"), [](MethodCall) -> QCoro::Task<MethodResult> {
    throw std::runtime_error("handler broke");
    // Never reached, but the co_return makes this lambda a coroutine. Without it the lambda would
    // be a plain function that throws while being called, not one whose exception travels through
    // its task.
    co_return MethodResult::success();
  });
  messenger.setMethodHandler(QStringLiteral("test/fails"), [](MethodCall) -> QCoro::Task<MethodResult> {
    co_return MethodResult::failure(QStringLiteral("denied"), QStringLiteral("no"), 3);
  });
  auto thrown = start(messenger.invokeMethod(QStringLiteral("test/throws"), MethodCall{QStringLiteral("x"), {}}));
  auto failed = start(messenger.invokeMethod(QStringLiteral("test/fails"), MethodCall{QStringLiteral("x"), {}}));
  clock.flush();
  // The exception's what() text becomes the message under the general code "error", while a
  // failure the handler returns itself keeps its own code, message and details.
  EXPECT_EQ(*thrown, MethodResult::failure(QStringLiteral("error"), QStringLiteral("handler broke")));
  EXPECT_EQ(*failed, MethodResult::failure(QStringLiteral("denied"), QStringLiteral("no"), 3));
}

TEST(Messenger, DeliversOnALaterTurnAndSendDropsTheAnswer) {
  FakeClock clock;
  Messenger messenger;
  std::vector<MethodCall> received;
  messenger.setMethodHandler(kChannel, [&received](MethodCall call) -> QCoro::Task<MethodResult> {
    received.push_back(call);
    co_return MethodResult::success();
  });
  auto answer = start(messenger.invokeMethod(kChannel, MethodCall{QStringLiteral("a"), 1}));
  messenger.send(kChannel, MethodCall{QStringLiteral("b"), 2});
  // Both checks come before the flush: the handler has not run inside invokeMethod or send.
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(answer->has_value());
  clock.flush();
  // Awaited and unawaited calls share one order, so "a" arrives before "b" although only "a" has a
  // caller waiting.
  EXPECT_EQ(received, (std::vector<MethodCall>{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));
  EXPECT_EQ(*answer, MethodResult::success());
}

TEST(Messenger, AHandlerReplacedMidCallFinishesWithItsOwnState) {
  FakeClock clock;
  Messenger messenger;
  Completer<void> gate;
  auto tag = std::make_shared<QString>(QStringLiteral("first"));
  // A coroutine lambda reads its captures from the closure object, not from its frame. The closure
  // therefore has to stay alive while the call is suspended at the gate, even after another
  // handler has taken its place.
  messenger.setMethodHandler(kChannel, [tag, gate](MethodCall) -> QCoro::Task<MethodResult> {
    co_await gate.future();
    co_return MethodResult::success(*tag);
  });
  // Drops the test's own reference, leaving the handler's capture as the owner of the string. If
  // replacing the handler destroyed that state, the resumed call would have no text to read.
  tag.reset();
  auto answer = start(messenger.invokeMethod(kChannel, MethodCall{QStringLiteral("x"), {}}));
  clock.flush();
  messenger.setMethodHandler(kChannel, echo);
  gate.complete();
  clock.flush();
  EXPECT_EQ(*answer, MethodResult::success(QStringLiteral("first")));
}

TEST(MethodChannel, CallsThroughItsMessengerAndOutlivesIt) {
  FakeClock clock;
  auto messenger = std::make_unique<Messenger>();
  MethodChannel channel(kChannel, messenger.get());
  channel.setMethodCallHandler(echo);
  EXPECT_TRUE(messenger->hasMethodHandler(kChannel));
  auto answer = start(channel.invokeMethod(QStringLiteral("echo"), "hi"));
  clock.flush();
  EXPECT_EQ(*answer, MethodResult::success("hi"));

  // This call is queued but not delivered when the messenger goes away. It still completes, with
  // notImplemented, so its caller is not left waiting.
  auto pending = start(channel.invokeMethod(QStringLiteral("echo"), "late"));
  messenger.reset();
  channel.send(QStringLiteral("echo"), "dropped");
  auto after = start(channel.invokeMethod(QStringLiteral("echo"), "after"));
  clock.flush();
  EXPECT_EQ(*pending, MethodResult::notImplemented());
  EXPECT_EQ(*after, MethodResult::notImplemented());
}

}  // namespace
}  // namespace wendrake
