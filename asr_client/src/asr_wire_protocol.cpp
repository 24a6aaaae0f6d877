/*
 * Builds the audio frames, WAV header and JSON control texts the client sends, and sorts a
 * received text into a kind with its decoded body. The functions keep no state, so a result
 * depends on the arguments alone and no call order is needed. Two byte orders meet here: the
 * frame's sequence number goes out big-endian, while the WAV size and format fields are
 * little-endian and go through putLe16 and putLe32.
 */
#include "asr_client/src/asr_wire_protocol.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace wendrake::asr {
namespace {

void putLe32(char* out, std::uint32_t v) {
  // Shifting, rather than copying memory, gives little-endian output on any host: 36 becomes 24 00
  // 00 00 in hex.
  for (int i = 0; i < 4; ++i) out[i] = char((v >> (8 * i)) & 0xff);
}
void putLe16(char* out, std::uint16_t v) {
  out[0] = char(v & 0xff);
  out[1] = char(v >> 8);
}

}  // namespace

void AsrWireProtocol::writeFrameHeader(std::uint64_t seq, char* out) {
  out[0] = 'W';
  out[1] = 'A';
  out[2] = 'S';
  out[3] = 'R';
  out[4] = 0x01;
  out[5] = 0x01;
  out[6] = 0x00;
  out[7] = 0x00;
  // The highest byte goes first: i = 0 shifts by 56 and i = 7 by 0, so sequence number 258 ends in
  // the bytes 01 02.
  for (int i = 0; i < 8; ++i) out[8 + i] = char((seq >> (8 * (7 - i))) & 0xff);
}

QByteArray AsrWireProtocol::audioFrame(std::uint64_t seq, const QByteArray& pcm) {
  // The buffer starts uninitialized, so the header and the copy below must together fill it
  // completely. Empty PCM gives a frame of just the 16 header bytes.
  QByteArray frame(kAudioFrameHeaderBytes + pcm.size(), Qt::Uninitialized);
  writeFrameHeader(seq, frame.data());
  if (!pcm.isEmpty()) std::memcpy(frame.data() + kAudioFrameHeaderBytes, pcm.constData(), size_t(pcm.size()));
  return frame;
}

QByteArray AsrWireProtocol::wavHeader(std::uint64_t dataBytes) {
  QByteArray h(kWavHeaderBytes, '\0');
  char* p = h.data();
  // WAV size fields are 32 bits wide, so larger counts would lose their high bits; a spool's 16
  // MiB ceiling stays far below that.
  const auto d = std::uint32_t(dataBytes);
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data, so 32000 bytes of
  // audio give 32036.
  putLe32(p + 4, d + 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  putLe32(p + 16, 16);
  putLe16(p + 20, 1);
  putLe16(p + 22, 1);
  putLe32(p + 24, kSampleRate);
  putLe32(p + 28, kBytesPerSecond);
  // One mono 16-bit sample takes 2 bytes, which must agree with kBytesPerSecond: 16000 * 2 =
  // 32000.
  putLe16(p + 32, 2);
  putLe16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  putLe32(p + 40, d);
  return h;
}

QByteArray AsrWireProtocol::startMessage(bool resume, const QString& sessionId, const QString& context) {
  Json m = Json::object();
  m["type"] = resume ? "resume" : "start";
  m["protocol"] = 1;
  m["control"] = 2;
  m["sessionId"] = sessionId.toStdString();
  m["sampleRate"] = kSampleRate;
  m["channels"] = 1;
  m["encoding"] = "pcm16le";
  if (!context.isEmpty()) m["context"] = context.toStdString();
  return json::dumpBytes(m);
}

QByteArray AsrWireProtocol::stopMessage(int control, const QString& sessionId, const QString& stopId,
                                        std::uint64_t finalCapturedSeq) {
  Json m = Json::object();
  m["type"] = "stop";
  m["protocol"] = 1;
  m["control"] = control;
  m["sessionId"] = sessionId.toStdString();
  m["stopId"] = stopId.toStdString();
  m["finalCapturedSeq"] = finalCapturedSeq;
  return json::dumpBytes(m);
}

std::optional<std::int64_t> AsrWireProtocol::lenientInt(const Json& object, std::string_view key) {
  const Json* v = json::member(object, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      // An unsigned value above the signed range is clamped to the maximum, since a plain cast
      // would turn it negative.
      return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                          : std::int64_t(u);
    }
    return v->get<std::int64_t>();
  }
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    // The bounds lie just inside the 64-bit range of about 9.22e18, so the cast below is defined;
    // NaN and infinity are refused too. 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return std::int64_t(d);
  }
  if (v->is_string()) {
    bool ok = false;
    // Surrounding spaces are accepted, so " 42 " gives 42, but "4.5" does not parse and ends as
    // none.
    const qint64 parsed = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok, 10);
    if (ok) return parsed;
  }
  return std::nullopt;
}

AsrInboundMessage AsrWireProtocol::classify(const QString& text) {
  AsrInboundMessage out;
  std::optional<Json> parsed = json::parse(text.toUtf8());
  if (!parsed || !parsed->is_object()) {
    out.kind = AsrInboundKind::malformed;
    out.error = QStringLiteral("speech message is not a JSON object");
    return out;
  }
  out.body = std::move(*parsed);
  out.type = json::readQString(out.body, "type").value_or(QString());
  const QString& type = out.type;
  // The order of the tests matters, because some match on a key as well as on the type. An untyped
  // object with both "partial" and "final" is taken as a partial.
  if (type == u"started" || type == u"resumed") {
    out.kind = AsrInboundKind::handshake;
  } else if (type == u"ack") {
    out.kind = AsrInboundKind::ack;
  } else if (type == u"stopExpired") {
    out.kind = AsrInboundKind::stopExpired;
  } else if (type == u"partial" || out.body.contains("partial")) {
    out.kind = AsrInboundKind::partial;
    if (!json::readString(out.body, "partial")) {
      out.kind = AsrInboundKind::malformed;
      out.error = QStringLiteral("partial without text");
    }
  } else if (type == u"final" || out.body.contains("final")) {
    out.kind = AsrInboundKind::final;
    // The text may stand under either key; one readable string is enough.
    if (!json::readString(out.body, "final") && !json::readString(out.body, "text")) {
      out.kind = AsrInboundKind::malformed;
      out.error = QStringLiteral("final without text");
    }
  } else if (type == u"done" || json::readBool(out.body, "done") == true) {
    out.kind = AsrInboundKind::done;
  }
  return out;
}

}  // namespace wendrake::asr
