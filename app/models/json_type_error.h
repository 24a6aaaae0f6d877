#pragma once
// Reading hub records: a key that is missing or null takes its default, a key that
// holds a value of the wrong JSON type fails the whole record.

#include <optional>
#include <string_view>

#include <QString>

#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

struct JsonTypeError {
  QString key;       // empty when the record itself is not an object
  QString expected;  // "text", "number", "bool", "object", "list"
  QString describe() const;
  bool operator==(const JsonTypeError&) const = default;
};

template <class T>
using RecordResult = Result<T, JsonTypeError>;

// Reads one JSON object and remembers the first type error; every reader gives its
// fallback once an error is found, so a record parser reads straight through and
// checks error() at the end.
class RecordReader {
 public:
  explicit RecordReader(const Json& object);

  const std::optional<JsonTypeError>& error() const { return error_; }
  const Json& object() const { return object_; }

  // The value under `key` unless it is missing or null.
  const Json* present(std::string_view key) const;

  QString text(std::string_view key, const QString& fallback = {});
  std::optional<QString> optionalText(std::string_view key);
  double number(std::string_view key, double fallback = 0);
  std::optional<double> optionalNumber(std::string_view key);
  bool boolean(std::string_view key, bool fallback = false);
  // A copy of the object under `key`, an empty object when absent.
  Json object(std::string_view key);
  // The list under `key`, an empty list when absent.
  Json list(std::string_view key);

  // Keys a record does not keep but whose type must still be right.
  void expectText(std::string_view key) { (void)optionalText(key); }
  void expectNumber(std::string_view key) { (void)optionalNumber(key); }
  void expectBool(std::string_view key);

 private:
  void failAt(std::string_view key, const char* expected);

  const Json& object_;
  std::optional<JsonTypeError> error_;
};

}  // namespace wendrake
