#pragma once
// MessagePack for the daemon codec. Only the codec's own sources include this header.
//
// Reading works in place over the payload: a value is a view of its bytes, and
// nothing is copied or allocated until a caller asks for a field. Skipping a value
// of any size costs one pass over its bytes and no memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "runtime/json/json.h"

namespace wendrake::daemon {

// The smallest form of each value; JSON binary values as bin.
QByteArray packMessagePack(const Json& value);
// The same bytes appended to `out`, its room reserved once.
void appendMessagePack(QByteArray& out, const Json& value);
// The same for a map whose `binaryKey` member (present, with any value) holds the
// bin of `binary`: large bytes go into `out` once, never through a JSON value.
void appendMessagePack(QByteArray& out, const Json& map, std::string_view binaryKey, QByteArrayView binary);

// A text value as a QString, equal to QString::fromUtf8 of the same bytes; long
// runs of ASCII (most of a screen) are widened many bytes at a time.
QString textFromUtf8(const char* data, std::size_t size);
// Widens the leading ASCII bytes of data[0, size) into `out`, many at a time;
// returns how many there were.
std::size_t widenAscii(const char* data, std::size_t size, char16_t* out);

inline constexpr std::size_t kMaxNesting = 64;

// One value as it stands in the payload.
struct MsgpackValue {
  enum class Kind : std::uint8_t { nil, boolean, positive, negative, float32, float64, str, bin, ext, array, map };

  Kind kind = Kind::nil;
  bool boolean = false;
  std::int8_t extType = 0;
  std::uint8_t level = 0;  // containers around the value
  std::uint32_t size = 0;
  std::uint64_t u64 = 0;  // positive
  std::int64_t i64 = 0;   // negative
  double f64 = 0;         // float32, float64
  // str, bin, ext: the body, `size` bytes. array: the first element, `size` of
  // them; map: the first key, `size` entries.
  const char* data = nullptr;
  const char* end = nullptr;  // the end of the payload the value stands in

  bool isNil() const { return kind == Kind::nil; }
  bool isInteger() const { return kind == Kind::positive || kind == Kind::negative; }
  bool isNumber() const { return isInteger() || kind == Kind::float32 || kind == Kind::float64; }
};

// Steps through consecutive values. Every value stepped through, read or skipped,
// is checked whole: a value cut short, a reserved type byte, a count beyond the
// bytes left or containers nested more than kMaxNesting deep throw
// std::runtime_error.
class MsgpackCursor {
 public:
  // Values at `at`, inside `level` containers.
  MsgpackCursor(const char* at, const char* end, std::size_t level = 0) : at_(at), end_(end), level_(level) {}
  // The items of an array or the keys and values of a map, in turn.
  static MsgpackCursor itemsOf(const MsgpackValue& container);

  // The next value; the cursor then stands after the whole of it.
  MsgpackValue next();
  // The same, written into `value`.
  void nextInto(MsgpackValue& value);
  // Only the header of the next value; for a container the cursor then stands at
  // its first item, which must be read through itemsOf.
  MsgpackValue head();
  // Reads the next value when it is a text; otherwise gives false and leaves the
  // cursor where it is.
  bool nextText(std::string_view& text);
  // Steps over the next `count` values.
  void skip(std::size_t count = 1);

  const char* position() const { return at_; }
  std::size_t level() const { return level_; }

 private:
  // The small texts, integers and constants that make up most of a frame are read
  // here, inline; anything else (and anything cut short) goes the general way.
  bool nextSmall(MsgpackValue& value);
  MsgpackValue nextInGeneral();
  bool nextTextInGeneral(std::string_view& text);

  const char* at_;
  const char* end_;
  std::size_t level_;
};

inline bool MsgpackCursor::nextSmall(MsgpackValue& value) {
  using Kind = MsgpackValue::Kind;
  if (at_ >= end_) return false;
  const auto byte = static_cast<unsigned char>(*at_);
  const auto left = static_cast<std::size_t>(end_ - at_) - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(at_);
  // Every member is written in place: a value built elsewhere and copied in would
  // be read back wider than it was written, which stalls the processor.
  const auto put = [&](Kind kind, std::uint64_t u64, std::uint32_t size = 0, const char* data = nullptr) {
    value.kind = kind;
    value.boolean = false;
    value.extType = 0;
    value.level = static_cast<std::uint8_t>(level_);
    value.size = size;
    value.u64 = u64;
    value.i64 = 0;
    value.f64 = 0;
    value.data = data;
    value.end = end_;
  };
  if (byte <= 0x7f) {
    put(Kind::positive, byte);
    at_ += 1;
  } else if (byte >= 0xa0 && byte <= 0xbf) {
    const std::size_t size = byte & 0x1f;
    if (left < size) return false;
    put(Kind::str, 0, static_cast<std::uint32_t>(size), at_ + 1);
    at_ += 1 + size;
  } else if (byte == 0xd9) {
    if (left < 1 || left - 1 < bytes[1]) return false;
    put(Kind::str, 0, bytes[1], at_ + 2);
    at_ += 2 + bytes[1];
  } else if (byte == 0xcc) {
    if (left < 1) return false;
    put(Kind::positive, bytes[1]);
    at_ += 2;
  } else if (byte == 0xcd) {
    if (left < 2) return false;
    put(Kind::positive, std::uint64_t(bytes[1]) << 8 | bytes[2]);
    at_ += 3;
  } else if (byte == 0xc2 || byte == 0xc3) {
    put(Kind::boolean, 0);
    value.boolean = byte == 0xc3;
    at_ += 1;
  } else if (byte == 0xc0) {
    put(Kind::nil, 0);
    at_ += 1;
  } else {
    return false;
  }
  return true;
}

inline void MsgpackCursor::nextInto(MsgpackValue& value) {
  if (!nextSmall(value)) value = nextInGeneral();
}

inline MsgpackValue MsgpackCursor::next() {
  MsgpackValue value;
  nextInto(value);
  return value;
}

inline MsgpackCursor MsgpackCursor::itemsOf(const MsgpackValue& container) {
  return MsgpackCursor(container.data, container.end, std::size_t(container.level) + 1);
}

inline bool MsgpackCursor::nextText(std::string_view& text) {
  if (at_ < end_) {
    const auto byte = static_cast<unsigned char>(*at_);
    const std::size_t size = byte & 0x1f;
    if (byte >= 0xa0 && byte <= 0xbf && static_cast<std::size_t>(end_ - at_) > size) {
      text = std::string_view(at_ + 1, size);
      at_ += 1 + size;
      return true;
    }
  }
  return nextTextInGeneral(text);
}

// What a decoder builds from one payload (JSON values, records, list items), in
// units of about 16 bytes of memory. A payload that would build more than about
// eight times its own size (beyond a small floor) is refused; a list takes its whole
// length before its first item is built, so a list too long costs nothing.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t payloadBytes);
  // Throws std::runtime_error when `units` more would pass the limit.
  void take(std::uint64_t units);
  std::uint64_t limit() const { return limit_; }

  // Units allowed for any payload, and one more per this many payload bytes.
  static constexpr std::uint64_t kFloor = 4096;
  static constexpr std::uint64_t kPayloadBytesPerUnit = 2;

 private:
  std::uint64_t limit_;
  std::uint64_t left_;
};

// The value as JSON: map keys in their text form (a repeated key keeps its first
// place and takes the last value), bin (and ext) as JSON binary. Every value built
// is taken from the budget.
Json toJson(const MsgpackValue& value, DecodeBudget& budget);
// A map key's text form: a string as it is, an integer in decimal, anything else
// as its JSON text.
std::string keyText(const MsgpackValue& key, DecodeBudget& budget);

}  // namespace wendrake::daemon
