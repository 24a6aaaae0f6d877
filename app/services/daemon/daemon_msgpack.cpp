#include "app/services/daemon/daemon_msgpack.h"

#include <stdexcept>

namespace wendrake::daemon {
namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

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

Json binaryOf(const char* data, std::uint32_t size) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
  return Json::binary(std::vector<std::uint8_t>(begin, begin + size));
}

}  // namespace

QByteArray packMessagePack(const Json& value) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  pack(packer, value);
  return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
}

msgpack::object_handle unpackOne(const char* data, std::size_t size) {
  // Every element takes at least one byte, so no count can honestly exceed the size.
  const std::size_t bound = std::max<std::size_t>(size, 1);
  const msgpack::unpack_limit limit(bound, bound, bound, bound, bound, kMaxNesting);
  std::size_t offset = 0;
  msgpack::object_handle handle = msgpack::unpack(data, size, offset, nullptr, nullptr, limit);
  if (offset != size) throw std::runtime_error("trailing bytes after the payload");
  return handle;
}

std::string keyText(const msgpack::object& key) {
  switch (key.type) {
    case msgpack::type::STR:
      return std::string(key.via.str.ptr, key.via.str.size);
    case msgpack::type::POSITIVE_INTEGER:
      return std::to_string(key.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
      return std::to_string(key.via.i64);
    default:
      return toJson(key).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

Json toJson(const msgpack::object& value) {
  switch (value.type) {
    case msgpack::type::NIL:
      return nullptr;
    case msgpack::type::BOOLEAN:
      return value.via.boolean;
    case msgpack::type::POSITIVE_INTEGER:
      return value.via.u64;
    case msgpack::type::NEGATIVE_INTEGER:
      return value.via.i64;
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return value.via.f64;
    case msgpack::type::STR:
      return std::string(value.via.str.ptr, value.via.str.size);
    case msgpack::type::BIN:
      return binaryOf(value.via.bin.ptr, value.via.bin.size);
    case msgpack::type::EXT: {
      Json ext = binaryOf(value.via.ext.data(), value.via.ext.size);
      ext.get_binary().set_subtype(static_cast<std::uint8_t>(value.via.ext.type()));
      return ext;
    }
    case msgpack::type::ARRAY: {
      Json out = Json::array();
      for (std::uint32_t i = 0; i < value.via.array.size; ++i) out.push_back(toJson(value.via.array.ptr[i]));
      return out;
    }
    case msgpack::type::MAP: {
      Json out = Json::object();
      for (std::uint32_t i = 0; i < value.via.map.size; ++i) {
        const msgpack::object_kv& kv = value.via.map.ptr[i];
        out[keyText(kv.key)] = toJson(kv.val);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace wendrake::daemon
