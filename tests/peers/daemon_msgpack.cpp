#include "tests/peers/daemon_msgpack.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace wendrake::peers {
namespace {

enum class Read { ok, malformed, extension };

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
  // A binary under `key` in the top-level map is only located, not copied.
  Reader(const std::uint8_t* data, std::size_t size, std::string_view key, DaemonMsgpackBytes* bytes)
      : at_(data), end_(data + size), viewKey_(key), view_(bytes) {}

  bool atEnd() const { return at_ == end_; }

  Read value(Json& out, int depth) {
    std::uint8_t b = 0;
    if (!byte(b)) return Read::malformed;
    if (b <= 0x7F) {
      out = Json(static_cast<std::uint64_t>(b));
      return Read::ok;
    }
    if (b >= 0xE0) {
      out = Json(static_cast<std::int64_t>(static_cast<std::int8_t>(b)));
      return Read::ok;
    }
    if (b <= 0x8F) return map(b & 0x0F, out, depth);
    if (b <= 0x9F) return array(b & 0x0F, out, depth);
    if (b <= 0xBF) return string(b & 0x1F, out);
    switch (b) {
      case 0xC0: out = Json(nullptr); return Read::ok;
      case 0xC2: out = Json(false); return Read::ok;
      case 0xC3: out = Json(true); return Read::ok;
      case 0xC4: return sized<std::uint8_t>([&](std::size_t n) { return binary(n, out); });
      case 0xC5: return sized<std::uint16_t>([&](std::size_t n) { return binary(n, out); });
      case 0xC6: return sized<std::uint32_t>([&](std::size_t n) { return binary(n, out); });
      case 0xCA: {
        std::uint32_t bits = 0;
        if (!number(bits)) return Read::malformed;
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        out = Json(static_cast<double>(f));
        return Read::ok;
      }
      case 0xCB: {
        std::uint64_t bits = 0;
        if (!number(bits)) return Read::malformed;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        out = Json(d);
        return Read::ok;
      }
      case 0xCC: return integer<std::uint8_t>(out);
      case 0xCD: return integer<std::uint16_t>(out);
      case 0xCE: return integer<std::uint32_t>(out);
      case 0xCF: return integer<std::uint64_t>(out);
      case 0xD0: return integer<std::int8_t>(out);
      case 0xD1: return integer<std::int16_t>(out);
      case 0xD2: return integer<std::int32_t>(out);
      case 0xD3: return integer<std::int64_t>(out);
      case 0xD9: return sized<std::uint8_t>([&](std::size_t n) { return string(n, out); });
      case 0xDA: return sized<std::uint16_t>([&](std::size_t n) { return string(n, out); });
      case 0xDB: return sized<std::uint32_t>([&](std::size_t n) { return string(n, out); });
      case 0xDC: return sized<std::uint16_t>([&](std::size_t n) { return array(n, out, depth); });
      case 0xDD: return sized<std::uint32_t>([&](std::size_t n) { return array(n, out, depth); });
      case 0xDE: return sized<std::uint16_t>([&](std::size_t n) { return map(n, out, depth); });
      case 0xDF: return sized<std::uint32_t>([&](std::size_t n) { return map(n, out, depth); });
      case 0xC7: case 0xC8: case 0xC9:
      case 0xD4: case 0xD5: case 0xD6: case 0xD7: case 0xD8:
        return Read::extension;
      default:  // 0xC1 is never used
        return Read::malformed;
    }
  }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  bool byte(std::uint8_t& out) {
    if (at_ == end_) return false;
    out = *at_++;
    return true;
  }

  // A big-endian number of T's width.
  template <class T>
  bool number(T& out) {
    if (left() < sizeof(T)) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = (v << 8) | at_[i];
    at_ += sizeof(T);
    out = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
    return true;
  }

  // An integer of T's width, kept as nlohmann keeps it: 64 bits of T's signedness.
  template <class T>
  Read integer(Json& out) {
    T v = 0;
    if (!number(v)) return Read::malformed;
    out = Json(static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(v));
    return Read::ok;
  }

  // A length of Width's bytes, then what `then` reads with it.
  template <class Width, class Then>
  Read sized(Then&& then) {
    Width n = 0;
    if (!number(n)) return Read::malformed;
    return then(static_cast<std::size_t>(n));
  }

  bool bytes(std::size_t n, const std::uint8_t*& from) {
    if (left() < n) return false;
    from = at_;
    at_ += n;
    return true;
  }

  Read string(std::size_t n, Json& out) {
    std::string text;
    if (!stringBytes(n, text)) return Read::malformed;
    out = Json(std::move(text));
    return Read::ok;
  }

  bool stringBytes(std::size_t n, std::string& out) {
    const std::uint8_t* from = nullptr;
    if (!bytes(n, from)) return false;
    out.assign(reinterpret_cast<const char*>(from), n);
    return true;
  }

  Read binary(std::size_t n, Json& out) {
    const std::uint8_t* from = nullptr;
    if (!bytes(n, from)) return Read::malformed;
    out = Json::binary(Json::binary_t::container_type(from, from + n));
    return Read::ok;
  }

  // Every element takes at least one byte, so a count beyond what is left is refused
  // before anything is reserved for it.
  Read array(std::size_t n, Json& out, int depth) {
    if (depth >= kDaemonMsgpackMaxDepth || n > left()) return Read::malformed;
    out = Json::array();
    Json::array_t& items = out.get_ref<Json::array_t&>();
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      Json& item = items.emplace_back();
      if (const Read r = value(item, depth + 1); r != Read::ok) return r;
    }
    return Read::ok;
  }

  // Keys are strings, as nlohmann's reader takes them; a repeated key keeps its first
  // place and the later value.
  Read map(std::size_t n, Json& out, int depth) {
    if (depth >= kDaemonMsgpackMaxDepth || n > left() / 2) return Read::malformed;
    json::ObjectBuilder members(out, n);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return Read::malformed;
      std::size_t length = 0;
      if (b >= 0xA0 && b <= 0xBF) {
        length = b & 0x1F;
      } else if (b == 0xD9) {
        std::uint8_t w = 0;
        if (!number(w)) return Read::malformed;
        length = w;
      } else if (b == 0xDA) {
        std::uint16_t w = 0;
        if (!number(w)) return Read::malformed;
        length = w;
      } else if (b == 0xDB) {
        std::uint32_t w = 0;
        if (!number(w)) return Read::malformed;
        length = w;
      } else {
        return Read::malformed;
      }
      std::string key;
      if (!stringBytes(length, key)) return Read::malformed;
      const bool viewed = view_ && depth == 0 && key == viewKey_;
      Json& slot = members.slot(std::move(key));
      if (viewed) {
        *view_ = {};  // a repeated key's later value is the one that counts
        if (located(slot)) continue;
      }
      if (const Read r = value(slot, depth + 1); r != Read::ok) return r;
    }
    return Read::ok;
  }

  // A binary at the read position, passed over and recorded in view_ (the slot left
  // null); false, reading nothing, for any other value.
  bool located(Json& slot) {
    if (at_ == end_ || *at_ < 0xC4 || *at_ > 0xC6) return false;
    const std::uint8_t* start = at_;
    ++at_;
    std::size_t n = 0;
    bool ok = false;
    if (*start == 0xC4) {
      std::uint8_t w = 0;
      ok = number(w);
      n = w;
    } else if (*start == 0xC5) {
      std::uint16_t w = 0;
      ok = number(w);
      n = w;
    } else {
      std::uint32_t w = 0;
      ok = number(w);
      n = w;
    }
    const std::uint8_t* from = nullptr;
    if (!ok || !bytes(n, from)) {
      at_ = start;  // read again the ordinary way, which refuses it
      return false;
    }
    slot = Json(nullptr);
    *view_ = {.data = from, .size = n, .found = true};
    return true;
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::string_view viewKey_;
  DaemonMsgpackBytes* view_ = nullptr;
};

// `slow` is set when nlohmann's reader made the value.
std::optional<Json> readWith(Reader& reader, const std::uint8_t* data, std::size_t size, bool& slow) {
  Json out;
  const Read r = reader.value(out, 0);
  if (r == Read::ok) {
    if (!reader.atEnd()) return std::nullopt;
    return out;
  }
  if (r == Read::malformed) return std::nullopt;
  slow = true;
  // Extensions are rare enough on this wire to be read the slow way.
  Json whole = Json::from_msgpack(data, data + size, /*strict=*/true, /*allow_exceptions=*/false);
  if (whole.is_discarded()) return std::nullopt;
  return whole;
}

}  // namespace

std::optional<Json> readDaemonMsgpack(const std::uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  bool slow = false;
  return readWith(reader, data, size, slow);
}

std::optional<Json> readDaemonMsgpack(const std::uint8_t* data, std::size_t size, std::string_view key,
                                      DaemonMsgpackBytes& bytes) {
  bytes = {};
  Reader reader(data, size, key, &bytes);
  bool slow = false;
  std::optional<Json> out = readWith(reader, data, size, slow);
  // nlohmann's reader (or a refusal) keeps nothing pointing into the payload.
  if (!out || slow) bytes = {};
  return out;
}

}  // namespace wendrake::peers
