#pragma once
// Why a record could not be read from JSON: a value of the wrong JSON type (or a
// required key missing), or a text that does not parse (a date-time).

#include <QString>

namespace wendrake {

struct JsonReadError {
  enum class Kind { type, format };
  Kind kind = Kind::type;
  QString message;
  bool operator==(const JsonReadError&) const = default;

  static JsonReadError type(QString message) { return {Kind::type, std::move(message)}; }
  static JsonReadError format(QString message) { return {Kind::format, std::move(message)}; }
};

}  // namespace wendrake
