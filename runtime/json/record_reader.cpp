/*
 * Typed reads of one JSON object that record a failure instead of throwing. A read finds its
 * member through readable(), which gives null for an absent member and also once error_ is set, so
 * nothing more is converted after a failure. A member that is there goes through a json::
 * conversion or a type check, and a mismatch ends in failWith(). The required reads add a presence
 * check in front of the optional ones.
 */
#include "runtime/json/record_reader.h"

#include <cmath>

namespace wendrake {
namespace {

QString name(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A shared static, so object() can return a reference even when the record has no such member.
const Json& emptyObject() {
  static const Json kEmpty = Json::object();
  return kEmpty;
}

const Json& emptyList() {
  static const Json kEmpty = Json::array();
  return kEmpty;
}

// Below 2^63 with room to spare, so the truncated float always fits an int64.
constexpr double kWholeNumberLimit = 9.0e18;

}  // namespace

QString JsonRecordError::describe() const {
  if (!message.isEmpty()) return message;
  const QString at = key.isEmpty() ? QString() : key + QStringLiteral(": ");
  switch (kind) {
    case Kind::missing:
      return at + QStringLiteral("missing");
    case Kind::format:
      // Both values go in through one arg() call, so a "%1" inside the unparsed text is not itself
      // replaced.
      return at + QStringLiteral("not a %1: %2").arg(expected, text);
    case Kind::type:
      break;
  }
  if (key.isEmpty() && expected == u"object") return QStringLiteral("expected an object");
  return at + QStringLiteral("expected ") + expected;
}

// Applied once per level on the way out: "c" becomes "b.c", then "a.b.c". A message already set is
// carried along unchanged.
JsonRecordError JsonRecordError::within(std::string_view outer) const {
  JsonRecordError out = *this;
  out.key = key.isEmpty() ? name(outer) : name(outer) + QLatin1Char('.') + key;
  return out;
}

JsonRecordError JsonRecordError::wrongType(std::string_view key, std::string_view expected) {
  return {.kind = Kind::type, .key = name(key), .expected = name(expected)};
}

JsonRecordError JsonRecordError::missingKey(std::string_view key) { return {.kind = Kind::missing, .key = name(key)}; }

JsonRecordError JsonRecordError::badFormat(std::string_view key, std::string_view expected, QString text) {
  return {.kind = Kind::format, .key = name(key), .expected = name(expected), .text = std::move(text)};
}

RecordReader::RecordReader(const Json& record) : record_(record) {
  // With this error kept from the start, typed reads on a non-object give their fallbacks.
  if (!record_.is_object()) error_ = JsonRecordError::wrongType({}, "object");
}

// The first failure wins; later ones are dropped.
void RecordReader::failWith(JsonRecordError error) {
  if (!error_) error_ = std::move(error);
}

// Unlike readable(), this ignores error_, so it still finds members after a failure.
const Json* RecordReader::present(std::string_view key) const {
  const Json* value = json::member(record_, key);
  return value && !value->is_null() ? value : nullptr;
}

// The fallback also covers a member of the wrong type, but then the error is kept as well.
QString RecordReader::text(std::string_view key, const QString& fallback) {
  return optionalText(key).value_or(fallback);
}

std::optional<QString> RecordReader::optionalText(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return std::nullopt;
  auto text = json::asQString(*value);
  if (!text) failWith(JsonRecordError::wrongType(key, "text"));
  return text;
}

double RecordReader::number(std::string_view key, double fallback) {
  return optionalNumber(key).value_or(fallback);
}

std::optional<double> RecordReader::optionalNumber(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return std::nullopt;
  auto number = json::asDouble(*value);
  if (!number) failWith(JsonRecordError::wrongType(key, "number"));
  return number;
}

std::optional<std::int64_t> RecordReader::optionalInteger(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return std::nullopt;
  // 3.0 fails here, while optionalWholeNumber() reads it as 3.
  auto integer = json::asInt(*value);
  if (!integer) failWith(JsonRecordError::wrongType(key, "integer"));
  return integer;
}

std::optional<std::int64_t> RecordReader::optionalWholeNumber(std::string_view key) {
  const Json* value = readable(key);
  return value ? wholeNumber(key, *value) : std::nullopt;
}

std::optional<std::int64_t> RecordReader::wholeNumber(std::string_view key, const Json& value) {
  std::optional<std::int64_t> out;
  if (value.is_number_integer()) {
    out = json::asInt(value);
  } else if (value.is_number_float()) {
    // -2.7 gives -2. NaN and infinities pass through trunc and are stopped by the next check.
    const double whole = std::trunc(value.get<double>());
    // The range is checked before the cast because converting a float that does not fit an int64
    // is undefined; 1e19 leaves `out` empty and fails below.
    if (std::isfinite(whole) && std::fabs(whole) <= kWholeNumberLimit) out = static_cast<std::int64_t>(whole);
  }
  if (!out) failWith(JsonRecordError::wrongType(key, "number"));
  return out;
}

bool RecordReader::boolean(std::string_view key, bool fallback) { return optionalBoolean(key).value_or(fallback); }

std::optional<bool> RecordReader::optionalBoolean(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return std::nullopt;
  auto flag = json::asBool(*value);
  if (!flag) failWith(JsonRecordError::wrongType(key, "boolean"));
  return flag;
}

const Json& RecordReader::object(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return emptyObject();
  if (!value->is_object()) {
    // The caller can still walk the empty object returned here; only the kept error tells a wrong
    // type from an absent member.
    failWith(JsonRecordError::wrongType(key, "object"));
    return emptyObject();
  }
  return *value;
}

const Json& RecordReader::list(std::string_view key) {
  const Json* value = readable(key);
  if (!value) return emptyList();
  if (!value->is_array()) {
    failWith(JsonRecordError::wrongType(key, "list"));
    return emptyList();
  }
  return *value;
}

QString RecordReader::requiredText(std::string_view key) {
  // Missing has to be recorded here, since text() takes an absent member as no failure. A member
  // of the wrong type passes this check and fails inside text() instead.
  if (!present(key)) failWith(JsonRecordError::missingKey(key));
  return text(key);
}

std::int64_t RecordReader::requiredInteger(std::string_view key) {
  if (!present(key)) failWith(JsonRecordError::missingKey(key));
  // 0 may be the stored value or the result of a failure; ok() or finish() tells them apart.
  return optionalInteger(key).value_or(0);
}

std::int64_t RecordReader::requiredWholeNumber(std::string_view key) {
  if (!present(key)) failWith(JsonRecordError::missingKey(key));
  return optionalWholeNumber(key).value_or(0);
}

}  // namespace wendrake
