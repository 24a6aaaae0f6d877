#pragma once
// The daemon's own reader of the MessagePack payloads it receives. It makes the same
// value Json::from_msgpack (strict) makes, but takes each string and binary in one
// copy: nlohmann's reader moves a binary byte by byte, and a file write carries its
// whole chunk as one. Extension values are left to nlohmann's reader. It is kept
// apart from the client's codec so the daemon checks the client's bytes on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/json/json.h"

namespace wendrake::peers {

// The value of a whole payload; none when it is not well-formed MessagePack, nests
// deeper than kDaemonMsgpackMaxDepth or bytes follow the value. Never reads outside
// [data, data + size).
std::optional<Json> readDaemonMsgpack(const std::uint8_t* data, std::size_t size);

// Where a binary lies inside the payload.
struct DaemonMsgpackBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool found = false;
};

// As readDaemonMsgpack, but a binary member named `key` of the top-level map is not
// copied: it stays null in the map and `bytes` points at it inside the payload, so a
// file write's chunk can go to the disk from the frame it came in.
std::optional<Json> readDaemonMsgpack(const std::uint8_t* data, std::size_t size, std::string_view key,
                                      DaemonMsgpackBytes& bytes);

inline constexpr int kDaemonMsgpackMaxDepth = 256;

}  // namespace wendrake::peers
