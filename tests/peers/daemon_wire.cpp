/*
 * Turns JSON maps into length-prefixed frames and back, and builds the maps that answer a login.
 * Writing goes straight into the frame's own buffer, with the length filled in once the payload is
 * known. Both readers share one header check and differ only in how they take the payload. The
 * handshake check builds on the ordinary reader, and it only returns the map: marking the
 * connection as admitted is left to the caller.
 */
#include "tests/peers/daemon_wire.h"

#include "tests/peers/daemon_msgpack.h"
#include "tests/peers/test_daemon.h"

namespace wendrake::peers {
namespace {

constexpr std::uint8_t kDaemonFrameVersion = 1;
constexpr qsizetype kDaemonHeaderBytes = 5;

void putFrameLength(QByteArray& out, std::uint32_t n) {
  out.append(static_cast<char>((n >> 24) & 0xFF));
  out.append(static_cast<char>((n >> 16) & 0xFF));
  out.append(static_cast<char>((n >> 8) & 0xFF));
  out.append(static_cast<char>(n & 0xFF));
}

// nlohmann's MessagePack writer appending to the frame itself: a file read's answer
// is copied once, not into a vector first and then into the frame.
class FrameAppender : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  // Keeps a reference, so the byte array must outlive the appender.
  explicit FrameAppender(QByteArray& out) : out_(out) {}
  void write_character(char c) override { out_.append(c); }
  void write_characters(const char* s, std::size_t n) override { out_.append(s, static_cast<qsizetype>(n)); }

 private:
  QByteArray& out_;
};

// Starts at index 1, past the version byte, so the caller must have checked that all five header
// bytes are there. The bytes 00 00 01 02 give 258. The cast through unsigned char stops a byte
// such as 0x80 from being sign-extended over the higher ones.
std::uint32_t readFrameLength(const QByteArray& bytes) {
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return (byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4);
}

}  // namespace

QByteArray buildDaemonFrame(const Json& map, const DaemonFaults* faults) {
  QByteArray out;
  out.reserve(256);
  out.append(static_cast<char>(faults ? faults->versionByte.value_or(kDaemonFrameVersion) : kDaemonFrameVersion));
  // Holds the place of the length, which is unknown until the payload has been written behind it.
  putFrameLength(out, 0);
  nlohmann::detail::binary_writer<Json, char>(std::make_shared<FrameAppender>(out)).write_msgpack(map);
  // With 10 payload bytes the frame is 15 long and the length 10. A declaredLength fault changes
  // the header alone, never the payload.
  const auto length = static_cast<std::uint32_t>(out.size() - kDaemonHeaderBytes);
  QByteArray header;
  putFrameLength(header, faults ? faults->declaredLength.value_or(length) : length);
  std::copy(header.cbegin(), header.cend(), out.begin() + 1);
  // Cutting comes last, so the header still declares the length from before the cut. A negative
  // size, or one not below the frame's own, leaves the frame whole.
  if (faults && faults->truncateTo && *faults->truncateTo >= 0 && *faults->truncateTo < out.size()) {
    out.truncate(*faults->truncateTo);
  }
  return out;
}

namespace {

// The frame's map, read by `read` from its payload once the header checks out.
template <class Read>
std::optional<Json> readFrameWith(const QByteArray& frame, QString* why, Read&& read) {
  const auto reject = [why](QString reason) -> std::optional<Json> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // Has to precede the reads of the version and length bytes below.
  if (frame.size() < kDaemonHeaderBytes) return reject(QStringLiteral("shorter than the header"));
  const auto version = static_cast<unsigned char>(frame[0]);
  if (version != kDaemonFrameVersion) return reject(QStringLiteral("version %1").arg(version));
  const std::uint32_t length = readFrameLength(frame);
  // The length must match exactly, so both a cut frame and one with extra bytes behind it are
  // rejected.
  if (static_cast<qint64>(length) != frame.size() - kDaemonHeaderBytes) {
    return reject(
        QStringLiteral("length %1 for %2 payload bytes").arg(length).arg(frame.size() - kDaemonHeaderBytes));
  }
  const auto* begin = reinterpret_cast<const std::uint8_t*>(frame.constData()) + kDaemonHeaderBytes;
  std::optional<Json> map = read(begin, std::size_t(length));
  if (!map) return reject(QStringLiteral("not MessagePack"));
  // A bare number or array is valid MessagePack too, but callers look up members by name.
  if (!map->is_object()) return reject(QStringLiteral("payload is not a map"));
  return map;
}

}  // namespace

std::optional<Json> readDaemonFrame(const QByteArray& frame, QString* why) {
  return readFrameWith(frame, why, [](const std::uint8_t* p, std::size_t n) { return readDaemonMsgpack(p, n); });
}

std::optional<Json> readDaemonFrameViewingData(const QByteArray& frame, QByteArrayView& data) {
  DaemonMsgpackBytes bytes;
  std::optional<Json> map =
      readFrameWith(frame, nullptr, [&](const std::uint8_t* p, std::size_t n) { return readDaemonMsgpack(p, n, "data", bytes); });
  // The view points into the frame's buffer and is good only while that stays alive and unchanged.
  // An empty binary gives a non-null view of size 0. If the payload holds an extension value, the
  // view is null and a binary "data" stays in the map.
  data = map && bytes.found ? QByteArrayView(reinterpret_cast<const char*>(bytes.data), qsizetype(bytes.size))
                            : QByteArrayView();
  return map;
}

std::optional<Json> DaemonAuthGate::handshake(const QByteArray& frame) {
  // Checked before any parsing, so an oversized frame costs no decoding; exactly
  // kMaxHandshakeBytes is still accepted.
  if (frame.size() > kMaxHandshakeBytes) return std::nullopt;
  std::optional<Json> map = readDaemonFrame(frame);
  if (!map || json::readString(*map, "type") != std::optional<std::string>("Auth")) return std::nullopt;
  return map;
}

// A field that is not set leaves its key out instead of sending null.
Json daemonAuthOkMap(const DaemonAuthOk& authOk) {
  Json map{{"type", "AuthOk"}};
  if (authOk.host) map["host"] = authOk.host->toStdString();
  if (authOk.capabilities) map["capabilities"] = json::fromStringList(*authOk.capabilities);
  if (authOk.protocolVersion) map["protocol_version"] = *authOk.protocolVersion;
  if (authOk.daemonVersion) map["daemon_version"] = authOk.daemonVersion->toStdString();
  if (authOk.daemonBuild) map["daemon_build"] = *authOk.daemonBuild;
  return map;
}

Json daemonAuthFailMap(const std::optional<QString>& reason) {
  Json refusal{{"type", "AuthFail"}};
  if (reason) refusal["reason"] = reason->toStdString();
  return refusal;
}

}  // namespace wendrake::peers
