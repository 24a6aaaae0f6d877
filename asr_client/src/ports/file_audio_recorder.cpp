/*
 * Replays the samples of a WAV file as if a microphone produced them. Starting reads and checks
 * the whole file, then a periodic timer cuts one chunk per tick and delivers it to the current
 * stream. The stream ends through one common path, whether the data runs out, a chunk limit is
 * reached, or the recorder is stopped, restarted or disposed.
 */
#include "asr_client/src/ports/file_audio_recorder.h"

#include <QFile>
#include <QtEndian>
#include <stdexcept>

#include "asr_client/src/asr_wire_protocol.h"

namespace wendrake::asr {

FileAudioRecorder::FileAudioRecorder(QString wavPath, Options options)
    : path_(std::move(wavPath)), options_(options) {
  // Two bytes are one sample; a size of zero would never advance the offset.
  options_.chunkBytes = std::max(options_.chunkBytes, 2);
}

// Walks the RIFF chunks, skipping unknown ones, until it meets "data"; a valid "fmt " chunk must
// come before it.
QByteArray FileAudioRecorder::readSpeechWav(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the audio file");
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
    throw std::runtime_error("not a WAV file");
  }
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
  bool formatOk = false;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const qint64 size = u32(at + 4);
    const qsizetype body = at + 8;
    // Checked before the body is read, so the reads below stay within the file.
    if (size > bytes.size() - body) throw std::runtime_error("WAV chunk runs past the end of the file");
    if (id == "fmt ") {
      if (size < 16) throw std::runtime_error("WAV format chunk too short");
      formatOk = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == quint32(kSampleRate) &&
                 u16(body + 14) == 16;
      if (!formatOk) throw std::runtime_error("WAV is not 16 kHz mono 16-bit PCM");
    } else if (id == "data") {
      if (!formatOk) throw std::runtime_error("WAV data before its format");
      return bytes.mid(body, qsizetype(size));
    }
    // RIFF pads odd chunks to an even length: a body at 20 with size 5 puts the next header at 26.
    at = body + qsizetype(size) + (size & 1);
  }
  throw std::runtime_error("WAV without data");
}

QCoro::Task<bool> FileAudioRecorder::hasPermission() { co_return options_.permission; }

QCoro::Task<std::shared_ptr<PcmStream>> FileAudioRecorder::startStream() {
  ++starts_;
  // Ends a stream left from an earlier start and cancels its delayed end, which would otherwise
  // cut off the new stream.
  finish();
  if (options_.failOnStart) throw std::runtime_error("recorder refused to start");
  pcm_ = readSpeechWav(path_);
  offset_ = 0;
  delivered_ = 0;
  stream_ = std::make_shared<PcmStream>();
  // At 32000 bytes per second, 3200 bytes last 100 ms; a chunk shorter than a millisecond is
  // raised to 1 ms.
  const Millis interval{std::max<qint64>(1, audioMillis(options_.chunkBytes))};
  timer_.startPeriodic(interval, [this] { tick(); });
  // A copy: co_return would move from the member.
  std::shared_ptr<PcmStream> out = stream_;
  co_return out;
}

// The end comes one tick after the last chunk: 8000 bytes in chunks of 3200 give 3200, 3200 and
// 1600, and the fourth tick ends the stream.
void FileAudioRecorder::tick() {
  const bool early = options_.endAfterChunks && delivered_ >= *options_.endAfterChunks;
  if (!stream_ || early || offset_ >= pcm_.size()) {
    finish();
    return;
  }
  const QByteArray chunk = pcm_.mid(offset_, options_.chunkBytes);
  offset_ += chunk.size();
  ++delivered_;
  // The stream may be stopped from inside the delivery.
  std::shared_ptr<PcmStream> stream = stream_;
  stream->deliver(chunk);
}

void FileAudioRecorder::finish() {
  timer_.stop();
  ending_.stop();
  // The member is emptied before end() runs, so a listener that calls stop from there finds no
  // stream and cannot end it twice.
  if (auto s = std::exchange(stream_, nullptr)) s->end();
}

QCoro::Task<void> FileAudioRecorder::stop() {
  // With a delay set, chunks cease at once but the stream stays open until ending_ fires, so stop
  // returns before the stream has ended.
  if (options_.endAfterStop > Millis(0) && stream_) {
    timer_.stop();
    ending_.start(options_.endAfterStop, [this] { finish(); });
    co_return;
  }
  finish();
  co_return;
}

void FileAudioRecorder::dispose() { finish(); }

}  // namespace wendrake::asr
