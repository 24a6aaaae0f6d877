#include "runtime/json/json.h"

#include <limits>

namespace wendrake::json {

std::optional<Json> parse(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> parse(const QByteArray& text) {
  return parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpBytes(const Json& value) { return QByteArray::fromStdString(dump(value)); }

std::optional<std::int64_t> asInt(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> asDouble(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<bool> asBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::nullopt;
}

std::optional<std::string> asString(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

std::optional<QString> asQString(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<QStringList> asStringList(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  QStringList out;
  out.reserve(static_cast<qsizetype>(value.size()));
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(QString::fromStdString(element.get_ref<const std::string&>()));
  }
  return out;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> readInt(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asInt(*m) : std::nullopt;
}
std::optional<double> readDouble(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asDouble(*m) : std::nullopt;
}
std::optional<bool> readBool(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asBool(*m) : std::nullopt;
}
std::optional<std::string> readString(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asString(*m) : std::nullopt;
}
std::optional<QString> readQString(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asQString(*m) : std::nullopt;
}
std::optional<QStringList> readStringList(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m ? asStringList(*m) : std::nullopt;
}
const Json* readObject(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m && m->is_object() ? m : nullptr;
}
const Json* readArray(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m && m->is_array() ? m : nullptr;
}

Json fromStringList(const QStringList& list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back(s.toStdString());
  return out;
}

Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

}  // namespace wendrake::json
