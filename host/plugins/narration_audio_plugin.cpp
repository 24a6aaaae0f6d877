/*
 * Serves the narration calls from one Impl, whose mode is fixed at construction. With an output
 * file, fed bytes gather in utterance, the file is written on "end", and the playout timer stands
 * in for the playing time. Without one, they go through a PcmQueue that the audio sink pulls from,
 * and the sink's turn to idle tells when the sound has run out. A start opens an utterance, feeds
 * follow, and "end" allows completion; a new start or a stop drops the utterance without an
 * onComplete.
 */
#include "host/plugins/narration_audio_plugin.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QtEndian>
#include <deque>

#include "runtime/channels/messenger.h"

namespace wendrake {
namespace {

const QString kChannel = QStringLiteral("io.vornix.wendrake/narration_audio");
const QString kEvents = QStringLiteral("io.vornix.wendrake/narration_audio/events");

// Builds the 44-byte header of a mono 16-bit PCM WAV. At 24000 Hz the byte rate is 48000, two
// bytes for each sample. The RIFF size leaves out the first 8 bytes, hence 36 plus the data.
QByteArray wavHeader(int rate, qint64 dataBytes) {
  QByteArray h;
  auto u32 = [&h](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    h.append(b, 4);
  };
  auto u16 = [&h](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    h.append(b, 2);
  };
  h.append("RIFF", 4);
  u32(quint32(36 + dataBytes));
  h.append("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(quint32(rate));
  u32(quint32(rate * 2));
  u16(2);
  u16(16);
  h.append("data", 4);
  u32(quint32(dataBytes));
  return h;
}

// What the sink pulls: the fed bytes in order; empty reads while more may come.
class PcmQueue final : public QIODevice {
 public:
  PcmQueue() { open(QIODevice::ReadOnly); }
  void push(const QByteArray& bytes) {
    pending_.append(bytes);
    emit readyRead();
  }
  qint64 bytesAvailable() const override { return pending_.size() - read_ + QIODevice::bytesAvailable(); }
  bool isSequential() const override { return true; }
  bool drained() const { return read_ >= pending_.size(); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min<qint64>(max, pending_.size() - read_);
    // Zero means nothing for now; -1 would tell the reader that the stream is over.
    if (n <= 0) return 0;
    memcpy(data, pending_.constData() + read_, size_t(n));
    read_ += n;
    // Bytes already read are cut off only once they exceed 1 MiB, so that the rest is not moved on
    // each read.
    if (read_ > (1 << 20)) {
      pending_.remove(0, qsizetype(read_));
      read_ = 0;
    }
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray pending_;
  qint64 read_ = 0;
};

}  // namespace

struct NarrationAudioPlayerHost::Impl {
  Messenger& messenger;
  std::optional<QString> outputFile;
  // Device playback.
  std::unique_ptr<QAudioSink> sink;
  std::unique_ptr<PcmQueue> queue;
  bool ended = false;
  // File output.
  int rate = 0;
  QByteArray utterance;
  QTimer playout;

  Impl(Messenger& m, std::optional<QString> file) : messenger(m), outputFile(std::move(file)) {
    playout.setSingleShot(true);
    QObject::connect(&playout, &QTimer::timeout, &playout, [this] { complete(); });
  }

  void complete() { messenger.send(kEvents, MethodCall{QStringLiteral("onComplete"), {}}); }

  void drop() {
    playout.stop();
    utterance.clear();
    ended = false;
    if (sink) {
      // Disconnected first so that stopping cannot reach the state handler; the sink then goes
      // before the queue it reads from.
      QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
      sink->stop();
    }
    sink.reset();
    queue.reset();
  }

  MethodResult start(int sampleRate) {
    // Dropping comes before the checks, so even a start that fails ends the previous utterance.
    drop();
    if (sampleRate <= 0) return MethodResult::failure(QStringLiteral("bad_args"), QStringLiteral("no sample rate"));
    rate = sampleRate;
    if (outputFile) return MethodResult::success();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return MethodResult::failure(QStringLiteral("no_device"), QStringLiteral("No audio output device"));
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
      return MethodResult::failure(QStringLiteral("no_device"), QStringLiteral("No audio output device"));
    }
    sink = std::make_unique<QAudioSink>(device, format);
    queue = std::make_unique<PcmQueue>();
    QObject::connect(sink.get(), &QAudioSink::stateChanged, sink.get(), [this](QAudio::State state) {
      // The sink also goes idle when feeding falls behind, so idle counts as the end only once
      // "end" has come and the queue is empty.
      if (state == QAudio::IdleState && ended && queue && queue->drained()) {
        drop();
        complete();
      }
    });
    sink->start(queue.get());
    if (sink->error() != QAudio::NoError) {
      drop();
      return MethodResult::failure(QStringLiteral("no_device"), QStringLiteral("No audio output device"));
    }
    return MethodResult::success();
  }

  void feed(const QByteArray& pcm) {
    if (outputFile) {
      utterance += pcm;
    } else if (queue) {
      queue->push(pcm);
    }
  }

  void end() {
    if (outputFile) {
      QFile file(*outputFile);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(wavHeader(rate, utterance.size()));
        file.write(utterance);
      }
      // Completes after the time the audio would take to play.
      const qint64 ms = rate > 0 ? utterance.size() * 1000 / (2LL * rate) : 0;
      utterance.clear();
      // For example, 48000 bytes at 24000 Hz wait 1000 ms; the wait is capped at ten minutes.
      playout.start(int(std::min<qint64>(ms, 600'000)));
      return;
    }
    ended = true;
    // Without a sink no state change could bring the completion, so it is sent at once.
    if (!sink) {
      complete();
      return;
    }
    // If the sink had already run dry before this call, no further change to idle would come, so
    // completion happens here.
    if (queue && queue->drained() && sink->state() == QAudio::IdleState) {
      drop();
      complete();
    }
  }
};

NarrationAudioPlayerHost::NarrationAudioPlayerHost(Messenger& messenger, std::optional<QString> outputFile)
    : impl_(std::make_unique<Impl>(messenger, std::move(outputFile))) {
  Impl* impl = impl_.get();
  messenger.setMethodHandler(kChannel, [impl](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == u"start") {
      const ChannelValue* rate = call.arguments.find(ChannelValue("sampleRate"));
      // A missing or non-integer rate becomes 0, which start refuses as bad_args.
      co_return impl->start(rate ? int(rate->integer().value_or(0)) : 0);
    }
    if (call.method == u"feed") {
      const ChannelValue* pcm = call.arguments.find(ChannelValue("pcm"));
      if (pcm && pcm->bytes()) impl->feed(*pcm->bytes());
      co_return MethodResult::success();
    }
    if (call.method == u"end") {
      impl->end();
      co_return MethodResult::success();
    }
    if (call.method == u"stop") {
      impl->drop();
      co_return MethodResult::success();
    }
    co_return MethodResult::notImplemented();
  });
}

NarrationAudioPlayerHost::~NarrationAudioPlayerHost() {
  // The handler holds a bare pointer to the Impl, so it is removed before the Impl goes away.
  impl_->messenger.setMethodHandler(kChannel, nullptr);
  impl_->drop();
}

std::optional<QString> audioOutputFileArgument(const QStringList& arguments) {
  static const QString kFlag = QStringLiteral("--audio-output-file=");
  // Index 0 is the program's name. A flag with an empty value is passed over, and the first one
  // with a value wins.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i].startsWith(kFlag) && arguments[i].size() > kFlag.size()) return arguments[i].mid(kFlag.size());
  }
  return std::nullopt;
}

}  // namespace wendrake
