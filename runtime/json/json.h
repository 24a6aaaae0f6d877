#pragma once
// The one JSON type of wire texts and stored records: it keeps key order and tells
// integers from floats ("1" and "1.0" stay apart). The readers never throw: a missing
// key or a wrong type gives none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace wendrake {

using Json = nlohmann::ordered_json;

namespace json {

// The deepest nesting of arrays and objects parse() accepts (the root counts as 1).
inline constexpr std::size_t kMaxNesting = 64;

// Parses text in time linear in its length; none for invalid JSON (never throws),
// or for containers nested deeper than kMaxNesting, with the parser's message in
// `error` when one is given. A repeated key keeps its first place and takes the last
// value.
std::optional<Json> parse(std::string_view text, std::string* error = nullptr);
std::optional<Json> parse(const QByteArray& text, std::string* error = nullptr);
// Compact text, keys in their order; invalid UTF-8 is replaced, never thrown.
std::string dump(const Json& value);
QByteArray dumpBytes(const Json& value);

// Values. asInt takes integers only (a float such as 1.0 is none); asDouble takes
// any number; asString takes strings only.
std::optional<std::int64_t> asInt(const Json& value);
std::optional<double> asDouble(const Json& value);
std::optional<bool> asBool(const Json& value);
std::optional<std::string> asString(const Json& value);
std::optional<QString> asQString(const Json& value);
std::optional<QStringList> asStringList(const Json& value);  // none unless every element is a string
// The string elements of a list, the others skipped; empty for anything but a list.
QStringList textItems(const Json& value);
// A string as it is; any other value (number, boolean, list, map, null) as compact JSON.
QString textForm(const Json& value);

// Members of an object; none when the value is not an object, the key is missing
// or the member has the wrong type.
const Json* member(const Json& object, std::string_view key);
std::optional<std::int64_t> readInt(const Json& object, std::string_view key);
std::optional<double> readDouble(const Json& object, std::string_view key);
std::optional<bool> readBool(const Json& object, std::string_view key);
std::optional<std::string> readString(const Json& object, std::string_view key);
std::optional<QString> readQString(const Json& object, std::string_view key);
std::optional<QStringList> readStringList(const Json& object, std::string_view key);
const Json* readObject(const Json& object, std::string_view key);
const Json* readArray(const Json& object, std::string_view key);

// Fills an object member by member in linear time overall; Json's own operator[]
// searches the members one by one, which makes building a large object quadratic.
// A repeated key keeps its first place and takes the later value, as operator[]
// does. The object must outlive the builder and change only through it meanwhile.
class ObjectBuilder {
 public:
  // Makes `object` an empty object; room is reserved for `expectedMembers`.
  explicit ObjectBuilder(Json& object, std::size_t expectedMembers = 0);
  ~ObjectBuilder();
  ObjectBuilder(ObjectBuilder&&) noexcept;
  ObjectBuilder& operator=(ObjectBuilder&&) = delete;

  // The value under `key`: a new null member when the key is new.
  Json& slot(std::string key);

 private:
  struct Index;
  Json::object_t* members_;
  std::unique_ptr<Index> index_;  // made once the object is large enough to need it
};

// QString bridges.
inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString toQString(const std::string& text) { return QString::fromStdString(text); }
Json fromStringList(const QStringList& list);
// The text as a JSON string, or null when there is none.
Json textOrNull(const std::optional<QString>& text);

}  // namespace json
}  // namespace wendrake
