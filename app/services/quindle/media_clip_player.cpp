#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QtEndian>

#include "app/services/quindle/quindle_notifier.h"

namespace wendrake {
namespace {

struct WavClip {
  int rate = 0;
  int channels = 0;
  QByteArray pcm;
};

// 16-bit PCM WAV: the "fmt " and "data" chunks, whatever comes between them.
std::optional<WavClip> readWavClip(const QByteArray& bytes) {
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
  WavClip clip;
  int bits = 0;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    const qsizetype body = at + 8;
    if (size < 0 || body + size > bytes.size()) {
      if (id != "data") return std::nullopt;
    }
    if (id == "fmt " && size >= 16) {
      if (qFromLittleEndian<quint16>(bytes.constData() + body) != 1) return std::nullopt;
      clip.channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
      clip.rate = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
      bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
    } else if (id == "data") {
      clip.pcm = bytes.mid(body, std::min(size, bytes.size() - body));
      break;
    }
    at = body + size + (size & 1);
  }
  if (bits != 16 || clip.rate <= 0 || clip.channels < 1 || clip.pcm.isEmpty()) return std::nullopt;
  return clip;
}

// Voice alert clips on the default output. The media player of this Qt release
// crashes while it is being created where its back end lacks pieces, so the clips
// (16-bit PCM WAV) go to an audio sink, made only when a clip plays.
class SinkClipPlayer final : public ClipPlayerPort {
 public:
  ~SinkClipPlayer() override { stop(); }

  bool play(const QByteArray& bytes, double volume) override {
    stop();
    const std::optional<WavClip> clip = readWavClip(bytes);
    if (!clip) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(clip->rate);
    format.setChannelCount(clip->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return false;
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(clip->pcm);
    if (!buffer_->open(QIODevice::ReadOnly)) return false;
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setVolume(volume);
    sink_->start(buffer_.get());
    return sink_->error() == QAudio::NoError;
  }

  void stop() override {
    if (sink_) sink_->stop();
    sink_.reset();  // before the buffer it reads
    buffer_.reset();
  }

 private:
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QAudioSink> sink_;
};

}  // namespace

std::unique_ptr<ClipPlayerPort> makeMediaClipPlayer() { return std::make_unique<SinkClipPlayer>(); }

}  // namespace wendrake
