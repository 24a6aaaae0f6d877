#pragma once
// The recognition protocol's bytes: binary audio frames, the 44-byte WAV header, the
// client's control texts and the classification of the server's messages.

#include <cstdint>
#include <optional>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "runtime/json/json.h"

namespace wendrake::asr {

inline constexpr int kSampleRate = 16000;
inline constexpr int kBytesPerSecond = 32000;
inline constexpr int kAudioFrameHeaderBytes = 16;
inline constexpr int kWavHeaderBytes = 44;

// Milliseconds of 16 kHz mono 16-bit audio in `bytes`, truncated.
inline qint64 audioMillis(qint64 bytes) { return bytes * 1000 / kBytesPerSecond; }

enum class AsrInboundKind { ignored, handshake, ack, stopExpired, partial, final, done, malformed };

struct AsrInboundMessage {
  AsrInboundKind kind = AsrInboundKind::ignored;
  QString type;  // as sent, empty when absent
  Json body;     // the decoded object (null for a malformed text)
  QString error;  // why a malformed message was dropped
};

struct AsrWireProtocol {
  // "WASR", 1, 1, 0, 0, the sequence number big-endian, the PCM bytes.
  static QByteArray audioFrame(std::uint64_t seq, const QByteArray& pcm);
  // Writes the 16 header bytes of a frame for `seq` into `out`.
  static void writeFrameHeader(std::uint64_t seq, char* out);
  static QByteArray wavHeader(std::uint64_t dataBytes);

  // "start" or "resume"; "context" only when non-empty.
  static QByteArray startMessage(bool resume, const QString& sessionId, const QString& context);
  static QByteArray stopMessage(int control, const QString& sessionId, const QString& stopId,
                                std::uint64_t finalCapturedSeq);

  // Integers read leniently: an integer as it is, another number truncated toward
  // zero, a decimal text parsed; anything else (or an unparsable text) is none.
  static std::optional<std::int64_t> lenientInt(const Json& object, std::string_view key);

  // Classification in the protocol's order; a partial text that is not text, a final
  // without text, or a text that is not a JSON object is malformed.
  static AsrInboundMessage classify(const QString& text);
};

}  // namespace wendrake::asr
