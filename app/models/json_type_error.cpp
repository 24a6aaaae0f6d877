#include "app/models/json_type_error.h"

namespace wendrake {

QString JsonTypeError::describe() const {
  if (key.isEmpty()) return QStringLiteral("type error: expected %1").arg(expected);
  return QStringLiteral("type error: \"%1\" is not a %2").arg(key, expected);
}

RecordReader::RecordReader(const Json& object) : object_(object) {
  if (!object_.is_object()) error_ = JsonTypeError{.key = {}, .expected = QStringLiteral("object")};
}

const Json* RecordReader::present(std::string_view key) const {
  const Json* value = json::member(object_, key);
  return value && !value->is_null() ? value : nullptr;
}

void RecordReader::failAt(std::string_view key, const char* expected) {
  if (error_) return;
  error_ = JsonTypeError{.key = QString::fromUtf8(key.data(), qsizetype(key.size())),
                         .expected = QString::fromLatin1(expected)};
}

QString RecordReader::text(std::string_view key, const QString& fallback) {
  return optionalText(key).value_or(fallback);
}

std::optional<QString> RecordReader::optionalText(std::string_view key) {
  if (error_) return std::nullopt;
  const Json* value = present(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    failAt(key, "text");
    return std::nullopt;
  }
  return json::asQString(*value);
}

double RecordReader::number(std::string_view key, double fallback) {
  return optionalNumber(key).value_or(fallback);
}

std::optional<double> RecordReader::optionalNumber(std::string_view key) {
  if (error_) return std::nullopt;
  const Json* value = present(key);
  if (!value) return std::nullopt;
  if (!value->is_number()) {
    failAt(key, "number");
    return std::nullopt;
  }
  return json::asDouble(*value);
}

bool RecordReader::boolean(std::string_view key, bool fallback) {
  if (error_) return fallback;
  const Json* value = present(key);
  if (!value) return fallback;
  if (!value->is_boolean()) {
    failAt(key, "bool");
    return fallback;
  }
  return value->get<bool>();
}

void RecordReader::expectBool(std::string_view key) { (void)boolean(key); }

Json RecordReader::object(std::string_view key) {
  if (error_) return Json::object();
  const Json* value = present(key);
  if (!value) return Json::object();
  if (!value->is_object()) {
    failAt(key, "object");
    return Json::object();
  }
  return *value;
}

Json RecordReader::list(std::string_view key) {
  if (error_) return Json::array();
  const Json* value = present(key);
  if (!value) return Json::array();
  if (!value->is_array()) {
    failAt(key, "list");
    return Json::array();
  }
  return *value;
}

}  // namespace wendrake
