#pragma once
// Reading one record from a JSON object without exceptions. A member that is missing
// or null takes its default, unless it is required; a member of the wrong JSON type
// fails the record. The reader keeps the first failure and every later read gives its
// fallback, so a parser reads straight through and ends with finish().

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <QString>

#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

// Why a record could not be read.
struct JsonRecordError {
  enum class Kind {
    type,     // a member of the wrong JSON type, or a record that is not an object
    missing,  // a required member is missing or null
    format,   // a text that does not parse as what it must be (a date-time, ...)
  };
  Kind kind = Kind::type;
  QString key;       // the member at fault, "outer.inner" inside a nested record; empty: the record
  QString expected;  // "text", "number", "integer", "boolean", "object", "list", or a format name
  QString text;      // format: the text that did not parse
  QString message;   // a reader's own words for it; empty: describe() words it from the fields

  // The message when set, else "key: expected text", "key: missing",
  // "key: not a date-time: <text>", or "expected an object" for the record itself.
  QString describe() const;
  // The same error as the record holding this one under `outer` sees it.
  JsonRecordError within(std::string_view outer) const;

  static JsonRecordError wrongType(std::string_view key, std::string_view expected);
  static JsonRecordError missingKey(std::string_view key);
  static JsonRecordError badFormat(std::string_view key, std::string_view expected, QString text);

  bool operator==(const JsonRecordError&) const = default;
};

template <class T>
using RecordResult = Result<T, JsonRecordError>;

class RecordReader {
  // What a nested reader `read` gives: a RecordResult.
  template <class Read>
  using RecordOf = std::decay_t<std::invoke_result_t<Read&, const Json&>>;

 public:
  // `record` must outlive the reader. A value that is not an object fails at once.
  explicit RecordReader(const Json& record);

  bool ok() const { return !error_; }
  const std::optional<JsonRecordError>& error() const { return error_; }
  // `value` when every read succeeded, else the first error.
  template <class T>
  RecordResult<T> finish(T value) const {
    if (error_) return wendrake::fail(*error_);
    return RecordResult<T>(std::move(value));
  }
  // Keeps `error` unless an earlier one is kept.
  void failWith(JsonRecordError error);

  // The member unless it is missing or null, whatever was read before.
  const Json* present(std::string_view key) const;

  // Optional members: missing or null gives the fallback or none.
  QString text(std::string_view key, const QString& fallback = {});
  std::optional<QString> optionalText(std::string_view key);
  // Any number, integer or float.
  double number(std::string_view key, double fallback = 0);
  std::optional<double> optionalNumber(std::string_view key);
  // Integers only: 1.0 and integers beyond the int64 range fail.
  std::optional<std::int64_t> optionalInteger(std::string_view key);
  // An integer, or a float truncated toward zero; beyond the int64 range (floats past
  // 9e18, NaN, infinities) it fails.
  std::optional<std::int64_t> optionalWholeNumber(std::string_view key);
  bool boolean(std::string_view key, bool fallback = false);
  std::optional<bool> optionalBoolean(std::string_view key);
  // The object or list under `key`, an empty one when absent; valid while the record lives.
  const Json& object(std::string_view key);
  const Json& list(std::string_view key);

  // Required members: missing or null fails as Kind::missing.
  QString requiredText(std::string_view key);
  std::int64_t requiredInteger(std::string_view key);
  std::int64_t requiredWholeNumber(std::string_view key);

  // Members a record does not keep but whose type must still be right.
  void expectText(std::string_view key) { (void)optionalText(key); }
  void expectNumber(std::string_view key) { (void)optionalNumber(key); }
  void expectBoolean(std::string_view key) { (void)optionalBoolean(key); }

  // `parse(text)` gives an optional value; none fails as Kind::format, naming what the
  // text must be. None without parsing once an error is kept.
  template <class Parse>
  auto parsed(std::string_view key, const QString& text, std::string_view expected, Parse&& parse)
      -> std::decay_t<decltype(parse(text))> {
    if (error_) return std::nullopt;
    auto value = parse(text);
    if (!value) failWith(JsonRecordError::badFormat(key, expected, text));
    return value;
  }

  // The object under `key` read by `read` (const Json& -> RecordResult<T>); none when the
  // member is absent or not an object. Its error fails this record, under `key`.
  template <class Read>
  auto nestedRecord(std::string_view key, Read&& read) -> std::optional<typename RecordOf<Read>::Value> {
    const Json* value = error_ ? nullptr : present(key);
    if (!value || !value->is_object()) return std::nullopt;
    auto result = read(*value);
    if (!result) {
      failWith(result.error().within(key));
      return std::nullopt;
    }
    return std::move(result).value();
  }

  // The object elements of the list under `key`, each read by `read`; other elements are
  // skipped. The first element that fails fails this record, under `key`.
  template <template <class...> class List = std::vector, class Read>
  auto records(std::string_view key, Read&& read) -> List<typename RecordOf<Read>::Value> {
    List<typename RecordOf<Read>::Value> out;
    for (const Json& element : list(key)) {
      if (!element.is_object()) continue;
      auto result = read(element);
      if (!result) {
        failWith(result.error().within(key));
        break;
      }
      out.push_back(std::move(result).value());
    }
    return out;
  }

 private:
  // The member for a typed read: null when it is absent or an error is kept.
  const Json* readable(std::string_view key) const { return error_ ? nullptr : present(key); }
  std::optional<std::int64_t> wholeNumber(std::string_view key, const Json& value);

  const Json& record_;
  std::optional<JsonRecordError> error_;
};

}  // namespace wendrake
