#include "app/services/daemon/daemon_msgpack.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

namespace wendrake::daemon {
namespace {

// Appends to a byte array whose room was reserved up front (see packedBound), so a
// message with a large byte value is written once, where it is sent from.
struct ByteArrayStream {
  QByteArray* out;
  void write(const char* data, std::size_t size) { out->append(data, static_cast<qsizetype>(size)); }
};

using Packer = msgpack::packer<ByteArrayStream>;

// At least the packed size of `v`: every header is at most 5 bytes, a number at most 9.
std::size_t packedBound(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return 5 + v.get_ref<const std::string&>().size();
    case Json::value_t::binary:
      return 5 + v.get_binary().size();
    case Json::value_t::array: {
      std::size_t n = 5;
      for (const auto& item : v) n += packedBound(item);
      return n;
    }
    case Json::value_t::object: {
      std::size_t n = 5;
      for (const auto& [key, item] : v.items()) n += 5 + key.size() + packedBound(item);
      return n;
    }
    default:
      return 9;
  }
}

void pack(Packer& p, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      p.pack_nil();
      return;
    case Json::value_t::boolean:
      if (v.get<bool>()) {
        p.pack_true();
      } else {
        p.pack_false();
      }
      return;
    case Json::value_t::number_integer:
      p.pack_int64(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      p.pack_uint64(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      p.pack_double(v.get<double>());
      return;
    case Json::value_t::string: {
      const auto& text = v.get_ref<const std::string&>();
      p.pack_str(static_cast<std::uint32_t>(text.size()));
      p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      return;
    }
    case Json::value_t::binary: {
      const auto& bytes = v.get_binary();
      p.pack_bin(static_cast<std::uint32_t>(bytes.size()));
      p.pack_bin_body(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
      return;
    }
    case Json::value_t::array:
      p.pack_array(static_cast<std::uint32_t>(v.size()));
      for (const auto& item : v) pack(p, item);
      return;
    case Json::value_t::object:
      p.pack_map(static_cast<std::uint32_t>(v.size()));
      for (const auto& [key, item] : v.items()) {
        p.pack_str(static_cast<std::uint32_t>(key.size()));
        p.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        pack(p, item);
      }
      return;
  }
}

// Rough sizes, in the budget's units, of what toJson builds.
constexpr std::uint64_t kArrayItemCost = 1;   // one JSON value
constexpr std::uint64_t kObjectMemberCost = 4;  // key, value and the index entry
constexpr std::uint64_t kHeapValueCost = 2;   // a container, text or byte buffer behind a value

[[noreturn]] void malformed(const char* what) { throw std::runtime_error(std::string("malformed MessagePack: ") + what); }

template <typename T>
T bigEndian(const char* at) {
  T out = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) out = static_cast<T>((out << 8) | static_cast<unsigned char>(at[i]));
  return out;
}

// Reads the header of the value at `at` and moves past it (and past the body of a
// text, binary or extension). `children` is the number of values nested directly
// inside: elements of an array, keys and values of a map.
MsgpackValue readHead(const char*& at, const char* end, std::uint64_t& children) {
  using Kind = MsgpackValue::Kind;
  if (at >= end) malformed("truncated value");
  const auto need = [&](std::size_t n) {
    if (static_cast<std::size_t>(end - at) < n) malformed("truncated value");
  };
  // The big-endian number of type T that follows, read and stepped over.
  const auto take = [&]<typename T>(std::type_identity<T>) {
    need(sizeof(T));
    const T value = bigEndian<T>(at);
    at += sizeof(T);
    return value;
  };
  const auto lengthOf = [&](std::size_t width) -> std::uint32_t {
    if (width == 1) return take(std::type_identity<std::uint8_t>{});
    if (width == 2) return take(std::type_identity<std::uint16_t>{});
    return take(std::type_identity<std::uint32_t>{});
  };
  const auto body = [&](MsgpackValue v, std::uint32_t size) {
    need(size);
    v.data = at;
    v.size = size;
    at += size;
    return v;
  };
  const auto container = [&](Kind kind, std::uint32_t count) {
    // Every nested value takes at least one byte, so no honest count exceeds the
    // bytes that are left.
    const std::uint64_t nested = kind == Kind::map ? std::uint64_t(count) * 2 : count;
    if (nested > static_cast<std::uint64_t>(end - at)) malformed("count beyond the payload");
    children = nested;
    MsgpackValue v{.kind = kind};
    v.data = at;
    v.size = count;
    return v;
  };
  const auto ext = [&](std::uint32_t size) {
    need(1);
    MsgpackValue v{.kind = Kind::ext};
    v.extType = static_cast<std::int8_t>(*at++);
    return body(v, size);
  };
  const auto integer = [](std::int64_t value) {
    if (value >= 0) return MsgpackValue{.kind = Kind::positive, .u64 = static_cast<std::uint64_t>(value)};
    return MsgpackValue{.kind = Kind::negative, .i64 = value};
  };

  children = 0;
  const auto byte = static_cast<unsigned char>(*at++);
  if (byte <= 0x7f) return MsgpackValue{.kind = Kind::positive, .u64 = byte};
  if (byte >= 0xe0) return MsgpackValue{.kind = Kind::negative, .i64 = static_cast<std::int8_t>(byte)};
  if (byte <= 0x8f) return container(Kind::map, byte & 0x0f);
  if (byte <= 0x9f) return container(Kind::array, byte & 0x0f);
  if (byte <= 0xbf) return body(MsgpackValue{.kind = Kind::str}, byte & 0x1f);
  switch (byte) {
    case 0xc0:
      return MsgpackValue{.kind = Kind::nil};
    case 0xc2:
    case 0xc3:
      return MsgpackValue{.kind = Kind::boolean, .boolean = byte == 0xc3};
    case 0xc4:
    case 0xc5:
    case 0xc6:
      return body(MsgpackValue{.kind = Kind::bin}, lengthOf(std::size_t(1) << (byte - 0xc4)));
    case 0xc7:
    case 0xc8:
    case 0xc9:
      return ext(lengthOf(std::size_t(1) << (byte - 0xc7)));
    case 0xca:
      return MsgpackValue{.kind = Kind::float32, .f64 = std::bit_cast<float>(take(std::type_identity<std::uint32_t>{}))};
    case 0xcb:
      return MsgpackValue{.kind = Kind::float64, .f64 = std::bit_cast<double>(take(std::type_identity<std::uint64_t>{}))};
    case 0xcc:
      return MsgpackValue{.kind = Kind::positive, .u64 = take(std::type_identity<std::uint8_t>{})};
    case 0xcd:
      return MsgpackValue{.kind = Kind::positive, .u64 = take(std::type_identity<std::uint16_t>{})};
    case 0xce:
      return MsgpackValue{.kind = Kind::positive, .u64 = take(std::type_identity<std::uint32_t>{})};
    case 0xcf:
      return MsgpackValue{.kind = Kind::positive, .u64 = take(std::type_identity<std::uint64_t>{})};
    case 0xd0:
      return integer(static_cast<std::int8_t>(take(std::type_identity<std::uint8_t>{})));
    case 0xd1:
      return integer(static_cast<std::int16_t>(take(std::type_identity<std::uint16_t>{})));
    case 0xd2:
      return integer(static_cast<std::int32_t>(take(std::type_identity<std::uint32_t>{})));
    case 0xd3:
      return integer(static_cast<std::int64_t>(take(std::type_identity<std::uint64_t>{})));
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8:
      return ext(std::uint32_t(1) << (byte - 0xd4));
    case 0xd9:
    case 0xda:
    case 0xdb:
      return body(MsgpackValue{.kind = Kind::str}, lengthOf(std::size_t(1) << (byte - 0xd9)));
    case 0xdc:
      return container(Kind::array, lengthOf(2));
    case 0xdd:
      return container(Kind::array, lengthOf(4));
    case 0xde:
      return container(Kind::map, lengthOf(2));
    case 0xdf:
      return container(Kind::map, lengthOf(4));
    default:
      malformed("reserved type byte");
  }
}

// How to step over a value, by its first byte.
struct HeadShape {
  enum Kind : std::uint8_t { scalar, array, map, reserved };
  Kind kind = reserved;
  std::uint8_t lengthWidth = 0;  // bytes of a length or count after the type byte
  std::uint8_t fixed = 0;        // bytes that follow (after the length, when there is one)
  std::uint8_t count = 0;        // fixarray and fixmap: the items in the type byte
};

constexpr std::array<HeadShape, 256> headShapes() {
  std::array<HeadShape, 256> shapes{};
  const auto set = [&](int byte, HeadShape::Kind kind, int width, int fixed, int count = 0) {
    shapes[byte] = {kind, std::uint8_t(width), std::uint8_t(fixed), std::uint8_t(count)};
  };
  for (int b = 0x00; b <= 0x7f; ++b) set(b, HeadShape::scalar, 0, 0);
  for (int b = 0xe0; b <= 0xff; ++b) set(b, HeadShape::scalar, 0, 0);
  for (int b = 0x80; b <= 0x8f; ++b) set(b, HeadShape::map, 0, 0, b & 0x0f);
  for (int b = 0x90; b <= 0x9f; ++b) set(b, HeadShape::array, 0, 0, b & 0x0f);
  for (int b = 0xa0; b <= 0xbf; ++b) set(b, HeadShape::scalar, 0, b & 0x1f);
  set(0xc0, HeadShape::scalar, 0, 0);
  set(0xc2, HeadShape::scalar, 0, 0);
  set(0xc3, HeadShape::scalar, 0, 0);
  // Each family's members take 1, 2, 4 (and 8) bytes, in the order of their type bytes.
  for (int i = 0; i < 3; ++i) {
    set(0xc4 + i, HeadShape::scalar, 1 << i, 0);  // bin8, 16, 32
    set(0xc7 + i, HeadShape::scalar, 1 << i, 1);  // ext8, 16, 32: the length, then the type
    set(0xd9 + i, HeadShape::scalar, 1 << i, 0);  // str8, 16, 32
  }
  set(0xca, HeadShape::scalar, 0, 4);  // float32, float64
  set(0xcb, HeadShape::scalar, 0, 8);
  for (int i = 0; i < 4; ++i) {
    set(0xcc + i, HeadShape::scalar, 0, 1 << i);  // uint8 .. uint64
    set(0xd0 + i, HeadShape::scalar, 0, 1 << i);  // int8 .. int64
  }
  for (int b = 0xd4; b <= 0xd8; ++b) set(b, HeadShape::scalar, 0, 1 + (1 << (b - 0xd4)));  // fixext
  set(0xdc, HeadShape::array, 2, 0);
  set(0xdd, HeadShape::array, 4, 0);
  set(0xde, HeadShape::map, 2, 0);
  set(0xdf, HeadShape::map, 4, 0);
  return shapes;
}

constexpr std::array<HeadShape, 256> kHeadShapes = headShapes();

// Moves past the value at `at` without reading it: its header and any body. Returns
// the number of values nested directly inside; `container` tells an array or map.
inline std::uint64_t skipHead(const char*& at, const char* end, bool& container) {
  if (at >= end) malformed("truncated value");
  const HeadShape& shape = kHeadShapes[static_cast<unsigned char>(*at++)];
  std::uint64_t length = shape.count;
  if (shape.lengthWidth > 0) {
    if (static_cast<std::size_t>(end - at) < shape.lengthWidth) malformed("truncated value");
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    length = 0;
    for (std::uint8_t i = 0; i < shape.lengthWidth; ++i) length = (length << 8) | p[i];
    at += shape.lengthWidth;
  }
  switch (shape.kind) {
    case HeadShape::scalar: {
      const std::uint64_t body = (shape.lengthWidth > 0 ? length : 0) + shape.fixed;
      if (static_cast<std::uint64_t>(end - at) < body) malformed("truncated value");
      at += body;
      container = false;
      return 0;
    }
    case HeadShape::array:
    case HeadShape::map: {
      const std::uint64_t nested = shape.kind == HeadShape::map ? length * 2 : length;
      // Every nested value takes at least one byte.
      if (nested > static_cast<std::uint64_t>(end - at)) malformed("count beyond the payload");
      container = true;
      return nested;
    }
    case HeadShape::reserved:
      break;
  }
  malformed("reserved type byte");
}

// Moves past `pending` values nested inside `level` containers, and everything in
// them.
void skipNested(const char*& at, const char* end, std::uint64_t pending, std::size_t level) {
  // Scalars, the common case, need no bookkeeping.
  while (pending > 0) {
    const char* start = at;
    bool container = false;
    (void)skipHead(at, end, container);
    if (container) {
      at = start;
      break;
    }
    --pending;
  }
  if (pending == 0) return;
  // Values still to pass in each open container, the outermost first.
  std::array<std::uint64_t, kMaxNesting + 1> open;
  std::size_t depth = 0;
  open[0] = pending;
  for (;;) {
    bool container = false;
    const std::uint64_t children = skipHead(at, end, container);
    --open[depth];
    if (container) {
      if (level + depth >= kMaxNesting) malformed("nested too deep");
      if (children > 0) open[++depth] = children;
    }
    while (open[depth] == 0) {
      if (depth == 0) return;
      --depth;
    }
  }
}

Json binaryOf(const char* data, std::uint32_t size) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
  return Json::binary(std::vector<std::uint8_t>(begin, begin + size));
}

}  // namespace

std::string keyText(const MsgpackValue& key, DecodeBudget& budget) {
  switch (key.kind) {
    case MsgpackValue::Kind::str:
      return std::string(key.data, key.size);
    case MsgpackValue::Kind::positive:
      return std::to_string(key.u64);
    case MsgpackValue::Kind::negative:
      return std::to_string(key.i64);
    default:
      return toJson(key, budget).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

Json toJson(const MsgpackValue& value, DecodeBudget& budget) {
  using Kind = MsgpackValue::Kind;
  switch (value.kind) {
    case Kind::nil:
      return nullptr;
    case Kind::boolean:
      return value.boolean;
    case Kind::positive:
      return value.u64;
    case Kind::negative:
      return value.i64;
    case Kind::float32:
    case Kind::float64:
      return value.f64;
    case Kind::str:
      budget.take(kHeapValueCost);
      return std::string(value.data, value.size);
    case Kind::bin:
      budget.take(kHeapValueCost);
      return binaryOf(value.data, value.size);
    case Kind::ext: {
      budget.take(kHeapValueCost);
      Json out = binaryOf(value.data, value.size);
      out.get_binary().set_subtype(static_cast<std::uint8_t>(value.extType));
      return out;
    }
    case Kind::array: {
      // The whole list is taken from the budget before anything is built, so a
      // list too long to build costs nothing.
      budget.take(kHeapValueCost + std::uint64_t(value.size) * kArrayItemCost);
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(value.size);
      MsgpackCursor cursor = MsgpackCursor::itemsOf(value);
      for (std::uint32_t i = 0; i < value.size; ++i) items.push_back(toJson(cursor.next(), budget));
      return out;
    }
    case Kind::map: {
      budget.take(kHeapValueCost + std::uint64_t(value.size) * kObjectMemberCost);
      Json out = Json::object();
      json::ObjectBuilder members(out, value.size);
      MsgpackCursor cursor = MsgpackCursor::itemsOf(value);
      for (std::uint32_t i = 0; i < value.size; ++i) {
        std::string key = keyText(cursor.next(), budget);
        members.slot(std::move(key)) = toJson(cursor.next(), budget);
      }
      return out;
    }
  }
  return nullptr;
}

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define WENDRAKE_WIDE_TEXT 1

// Texts shorter than this gain nothing from the widest path.
constexpr std::size_t kWidestTextMinBytes = 64;

// Widens the ASCII bytes at the start of data[0, size) into `out`, 64 at a time;
// returns how many it took (it stops at a block that holds any other byte).
__attribute__((target("avx2"))) std::size_t widenAsciiAvx2(const char* data, std::size_t size, char16_t* out) {
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0) break;
    auto* to = reinterpret_cast<__m256i*>(out + i);
    _mm256_storeu_si256(to, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
    _mm256_storeu_si256(to + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
    _mm256_storeu_si256(to + 2, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
    _mm256_storeu_si256(to + 3, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
  }
  return i;
}

bool widestTextAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

}  // namespace

std::size_t widenAscii(const char* data, std::size_t size, char16_t* out) {
  std::size_t i = 0;
#if defined(WENDRAKE_WIDE_TEXT)
  if (size >= kWidestTextMinBytes && widestTextAvailable()) i = widenAsciiAvx2(data, size, out);
  // SSE2 is always there on these processors.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte >= 0x80) break;
    out[i] = byte;
  }
  return i;
}
#undef WENDRAKE_WIDE_TEXT

QString textFromUtf8(const char* data, std::size_t size) {
  if (size == 0) return QString::fromUtf8(data, 0);
  QString out(static_cast<qsizetype>(size), Qt::Uninitialized);
  auto* units = reinterpret_cast<char16_t*>(out.data());
  const std::size_t ascii = widenAscii(data, size, units);
  if (ascii == size) return out;
  if (ascii == 0) return QString::fromUtf8(data, static_cast<qsizetype>(size));
  // The rest goes through Qt from the last ASCII byte on: a text Qt starts on would
  // lose a leading byte order mark, which in the middle is a character.
  const std::size_t from = ascii - 1;
  const QString rest = QString::fromUtf8(data + from, static_cast<qsizetype>(size - from));
  // UTF-8 never gives more units than bytes, so the rest fits where it lands.
  std::memcpy(units + from, rest.utf16(), static_cast<std::size_t>(rest.size()) * sizeof(char16_t));
  out.truncate(static_cast<qsizetype>(from) + rest.size());
  return out;
}

QByteArray packMessagePack(const Json& value) {
  QByteArray out;
  appendMessagePack(out, value);
  return out;
}

void appendMessagePack(QByteArray& out, const Json& value) {
  out.reserve(out.size() + static_cast<qsizetype>(packedBound(value)));
  ByteArrayStream stream{&out};
  Packer packer(stream);
  pack(packer, value);
}

void appendMessagePack(QByteArray& out, const Json& map, std::string_view binaryKey, QByteArrayView binary) {
  if (!map.is_object()) return appendMessagePack(out, map);
  out.reserve(out.size() + static_cast<qsizetype>(packedBound(map) + 5 + std::size_t(binary.size())));
  ByteArrayStream stream{&out};
  Packer packer(stream);
  packer.pack_map(static_cast<std::uint32_t>(map.size()));
  for (const auto& [key, item] : map.items()) {
    packer.pack_str(static_cast<std::uint32_t>(key.size()));
    packer.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
    if (key == binaryKey) {
      packer.pack_bin(static_cast<std::uint32_t>(binary.size()));
      packer.pack_bin_body(binary.data(), static_cast<std::uint32_t>(binary.size()));
    } else {
      pack(packer, item);
    }
  }
}

MsgpackValue MsgpackCursor::head() {
  std::uint64_t nested = 0;
  MsgpackValue value = readHead(at_, end_, nested);
  const bool container = value.kind == MsgpackValue::Kind::array || value.kind == MsgpackValue::Kind::map;
  if (container && level_ >= kMaxNesting) malformed("nested too deep");
  value.level = static_cast<std::uint8_t>(level_);
  value.end = end_;
  return value;
}

MsgpackValue MsgpackCursor::nextInGeneral() {
  const char* start = at_;
  MsgpackValue value = head();
  if (value.kind == MsgpackValue::Kind::array || value.kind == MsgpackValue::Kind::map) {
    at_ = start;
    skip();
  }
  return value;
}

bool MsgpackCursor::nextTextInGeneral(std::string_view& text) {
  if (at_ >= end_) return false;
  const auto byte = static_cast<unsigned char>(*at_);
  if ((byte < 0xa0 || byte > 0xbf) && (byte < 0xd9 || byte > 0xdb)) return false;
  const MsgpackValue value = head();
  text = std::string_view(value.data, value.size);
  return true;
}

void MsgpackCursor::skip(std::size_t count) { skipNested(at_, end_, count, level_); }

DecodeBudget::DecodeBudget(std::size_t payloadBytes)
    : limit_(kFloor + payloadBytes / kPayloadBytesPerUnit), left_(limit_) {}

void DecodeBudget::take(std::uint64_t units) {
  if (units > left_) throw std::runtime_error("payload too large to decode: it would build more than " +
                                              std::to_string(limit_ * 16 / 1024) + " KiB");
  left_ -= units;
}


}  // namespace wendrake::daemon
