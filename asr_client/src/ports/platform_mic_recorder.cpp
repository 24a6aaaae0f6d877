/*
 * Turns the default audio input into a PcmStream: a start tears down any earlier capture, opens a
 * QAudioSource in the speech format and forwards what its device reads as chunks. The stream ends
 * either when the source reports that it has stopped or through stopNow(), the teardown shared by
 * restart, stop, dispose and the destructor. Starts that fail throw and leave no source behind.
 */
#include "asr_client/src/ports/platform_mic_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <stdexcept>

namespace wendrake::asr {
namespace {

QAudioFormat speechFormat() {
  QAudioFormat format;
  format.setSampleRate(16000);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

// The default input when there is one that records the speech format.
std::optional<QAudioDevice> usableInput() {
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull() || !device.isFormatSupported(speechFormat())) return std::nullopt;
  return device;
}

}  // namespace

const char* const PlatformMicRecorder::kNoMicrophone = "No microphone available";

PlatformMicRecorder::PlatformMicRecorder() = default;

PlatformMicRecorder::~PlatformMicRecorder() { stopNow(); }

QCoro::Task<bool> PlatformMicRecorder::hasPermission() { co_return usableInput().has_value(); }

QCoro::Task<std::shared_ptr<PcmStream>> PlatformMicRecorder::startStream() {
  stopNow();
  const std::optional<QAudioDevice> device = usableInput();
  if (!device) throw std::runtime_error(kNoMicrophone);
  source_ = std::make_unique<QAudioSource>(*device, speechFormat());
  QIODevice* io = source_->start();
  // A source can hand back a device and still carry an error, so both are checked before any
  // stream exists.
  if (!io || source_->error() != QAudio::NoError) {
    source_.reset();
    throw std::runtime_error(kNoMicrophone);
  }
  auto stream = std::make_shared<PcmStream>();
  stream_ = stream;
  std::weak_ptr<PcmStream> weak = stream;
  // The source is the context object, so the connection goes with it and the raw device pointer is
  // not used after its owner.
  QObject::connect(io, &QIODevice::readyRead, source_.get(), [io, weak] {
    auto s = weak.lock();
    if (!s) return;
    const QByteArray chunk = io->readAll();
    if (!chunk.isEmpty()) s->deliver(chunk);
  });
  QObject::connect(source_.get(), &QAudioSource::stateChanged, source_.get(), [weak](QAudio::State state) {
    if (state != QAudio::StoppedState) return;
    if (auto s = weak.lock()) s->end();
  });
  co_return stream;
}

void PlatformMicRecorder::stopNow() {
  if (source_) {
    // Disconnecting first keeps the StoppedState caused by stop() from reaching the handler; the
    // stream is ended below instead.
    QObject::disconnect(source_.get(), nullptr, nullptr, nullptr);
    source_->stop();
    source_.reset();
  }
  if (auto s = std::exchange(stream_, nullptr)) s->end();
}

QCoro::Task<void> PlatformMicRecorder::stop() {
  stopNow();
  co_return;
}

void PlatformMicRecorder::dispose() { stopNow(); }

}  // namespace wendrake::asr
