#pragma once
// MessagePack for the daemon codec, over msgpack-cxx. Only the codec's own sources
// include this header.

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <QByteArray>
#include <QString>

#include "runtime/json/json.h"

namespace wendrake::daemon {

// The smallest form of each value; JSON binary values as bin.
QByteArray packMessagePack(const Json& value);

// Decodes exactly one value spanning the whole buffer, within limits that keep a
// hostile payload from reserving more than its own size or nesting without bound.
// Throws msgpack's errors for anything else.
msgpack::object_handle unpackOne(const char* data, std::size_t size);

// The value as JSON: map keys in their text form, bin (and ext) as JSON binary.
Json toJson(const msgpack::object& value);
// A map key's text form: a string as it is, a number in decimal.
std::string keyText(const msgpack::object& key);

inline constexpr std::size_t kMaxNesting = 64;

}  // namespace wendrake::daemon
