/*
 * Turns player calls into method-channel messages and waits for each reply, keeping only whether
 * an utterance is active and what to call when it ends. start() opens the utterance, feed() and
 * end() send nothing unless it is active, and stop() or an incoming "onComplete" closes it. A
 * failed start is raised to the caller, failed feeds and ends are logged, and the reply to a stop
 * is ignored. The recording class answers the same channel from the other side, so the exchange
 * can run without an audio device.
 */
#include "app/services/narration/narration_player.h"

#include "runtime/channels/messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

const QString kPlayerTag = QStringLiteral("NarrationPlayer");

// Call this only for a result that is not a success, since it reads the error. The code stands in
// when the message is empty.
QString describePlayerResult(const MethodResult& r) {
  if (r.isNotImplemented()) return QStringLiteral("no handler for ") + QString::fromLatin1(kNarrationAudioChannel);
  return r.error().message.isEmpty() ? r.error().code : r.error().message;
}

}  // namespace

NarrationPlayer::NarrationPlayer(Messenger* messenger)
    : channel_(std::make_unique<MethodChannel>(QString::fromLatin1(kNarrationAudioChannel), messenger)),
      events_(std::make_unique<MethodChannel>(QString::fromLatin1(kNarrationAudioEvents), messenger)) {}

NarrationPlayer::~NarrationPlayer() {
  // A call that arrives later finds no handler rather than a dead player.
  if (events_->messenger()) events_->setMethodCallHandler(nullptr);
}

QCoro::Task<void> NarrationPlayer::start(int sampleRate, std::function<void()> onComplete) {
  onComplete_ = std::move(onComplete);
  // Set before the reply is awaited, so blocks fed meanwhile are sent; a failed start clears it
  // again below.
  active_ = true;
  if (events_->messenger()) {
    // The handler captures this, so it first checks a weak reference that expires together with
    // the player.
    std::weak_ptr<bool> alive = alive_;
    events_->setMethodCallHandler([this, alive](MethodCall call) -> QCoro::Task<MethodResult> {
      if (!alive.expired() && call.method == u"onComplete") _handleComplete();
      co_return MethodResult::success();
    });
  }
  ChannelValue::Map args{{ChannelValue("sampleRate"), ChannelValue(sampleRate)}};
  auto pending16 = channel_->invokeMethod(QStringLiteral("start"), ChannelValue(std::move(args)));
  const MethodResult r = co_await std::move(pending16);
  if (!r.isSuccess()) {
    const QString why = describePlayerResult(r);
    consoleLog(kPlayerTag, QStringLiteral("narration start failed: ") + why, LogLevel::warn);
    active_ = false;
    throw NarrationPlaybackError(why.toStdString());
  }
}

QCoro::Task<void> NarrationPlayer::feed(QByteArray pcm) {
  if (!active_ || pcm.isEmpty()) co_return;
  ChannelValue::Map args{{ChannelValue("pcm"), ChannelValue(std::move(pcm))}};
  auto pending17 = channel_->invokeMethod(QStringLiteral("feed"), ChannelValue(std::move(args)));
  const MethodResult r = co_await std::move(pending17);
  // A failed block leaves the player active, so later blocks are still sent.
  if (!r.isSuccess()) consoleLog(kPlayerTag, QStringLiteral("narration feed failed: ") + describePlayerResult(r), LogLevel::warn);
}

QCoro::Task<void> NarrationPlayer::end() {
  // The player stays active after this call: playback goes on past the last block, and
  // "onComplete" closes the utterance.
  if (!active_) co_return;
  auto pending18 = channel_->invokeMethod(QStringLiteral("end"));
  const MethodResult r = co_await std::move(pending18);
  if (!r.isSuccess()) consoleLog(kPlayerTag, QStringLiteral("narration end failed: ") + describePlayerResult(r), LogLevel::warn);
}

QCoro::Task<void> NarrationPlayer::stop() {
  // Cleared before the await, so a feed() made while the stop is pending sends nothing. The stop
  // itself is sent even when the player is inactive.
  active_ = false;
  onComplete_ = nullptr;
  auto pending19 = channel_->invokeMethod(QStringLiteral("stop"));
  (void)co_await std::move(pending19);
}

void NarrationPlayer::_handleComplete() {
  active_ = false;
  // The member is emptied before the call, so a callback that starts the player again keeps its
  // new callback, and a second "onComplete" does nothing.
  if (auto done = std::exchange(onComplete_, nullptr)) done();
}

RecordingNarrationAudio::RecordingNarrationAudio(Messenger& messenger) : messenger_(messenger) {
  messenger_.setMethodHandler(QString::fromLatin1(kNarrationAudioChannel), [this](MethodCall call) -> QCoro::Task<MethodResult> {
    Call c{call.method, 0, {}};
    if (const ChannelValue* rate = call.arguments.find(ChannelValue("sampleRate"))) c.sampleRate = int(rate->integer().value_or(0));
    if (const ChannelValue* pcm = call.arguments.find(ChannelValue("pcm")); pcm && pcm->bytes()) c.pcm = *pcm->bytes();
    // Recorded before the answer is chosen, so a start that is made to fail shows up in calls() as
    // well.
    calls_.push_back(c);
    if (call.method == u"start" && !startFailure_.isEmpty()) co_return MethodResult::failure(QStringLiteral("unavailable"), startFailure_);
    co_return MethodResult::success();
  });
}

RecordingNarrationAudio::~RecordingNarrationAudio() {
  messenger_.setMethodHandler(QString::fromLatin1(kNarrationAudioChannel), nullptr);
}

std::vector<QString> RecordingNarrationAudio::methods() const {
  std::vector<QString> out;
  for (const Call& c : calls_) out.push_back(c.method);
  return out;
}

QByteArray RecordingNarrationAudio::utterance() const {
  QByteArray out;
  for (const Call& c : calls_) {
    if (c.method == u"start") out.clear();
    if (c.method == u"feed") out += c.pcm;
  }
  return out;
}

void RecordingNarrationAudio::complete() {
  messenger_.send(QString::fromLatin1(kNarrationAudioEvents), MethodCall{QStringLiteral("onComplete"), {}});
}

}  // namespace wendrake
