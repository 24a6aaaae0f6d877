/*
 * Turns pane-surface records into JSON and back by walking a tuple of Field rows, one row per
 * member. writeRecord passes a member to the encode overload for its type, and readRecord passes a
 * JSON value to the matching decode overload; nested records go through their own toJson and
 * fromJson. A decode error starts with an empty path and gains keys and list indexes on its way
 * out. The overloads must stand above the templates that call them, since argument-dependent
 * lookup does not search this namespace for the model, Qt and standard types.
 */
#pragma once
// The JSON of the pane-surface records, written from one table per record: each row
// names the JSON key, the member and when it is written. Writing and reading both
// walk the same table, so every record follows the same rules:
// - a std::optional member is written only when set, and reads as none when absent;
// - `whenNotEmpty` lists, sets, maps and objects are left out when empty;
// - `whenTrue` flags are left out when false;
// - absent or null members keep their default, except `required` ones;
// - a member of the wrong type fails the record (`lenient` pane keys that are not
//   objects read as absent instead);
// - sets are written sorted, enums by name, refs as their canonical text.
// Included only by the .cpp files of the pane surfaces.

#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/insertion_map.h"
#include "app/services/pane_surface/surface_contracts.h"
#include "app/services/workspace/workspace_store.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"
#include "runtime/json/record_reader.h"

namespace wendrake::surface_json {

// required matters only to readField; whenNotEmpty and whenTrue matter only to writeField. Neither
// writing rule touches a std::optional member, where being set alone decides.
enum class Presence { always, required, whenNotEmpty, whenTrue };

// One row of a record's table. The key is kept as a bare pointer, so its text must outlive the
// table, as a string literal does.
template <class R, class M>
struct Field {
  const char* key;
  M R::*member;
  Presence presence = Presence::always;
  // Only writing applies the limit; a longer text or list is read in full.
  int limit = 0;         // texts: UTF-16 units written; lists: elements written; 0: all
  bool lenient = false;  // a value that is not an object reads as absent
};

template <class R, class M>
constexpr Field<R, M> field(const char* key, M R::*member, Presence presence = Presence::always, int limit = 0,
                            bool lenient = false) {
  return Field<R, M>{key, member, presence, limit, lenient};
}

using Error = std::optional<JsonRecordError>;

// The path is empty because a decoder does not know where its value sits; callers add that with
// within.
inline JsonRecordError wrongType(std::string_view expected) { return JsonRecordError::wrongType({}, expected); }

// --- enums -----------------------------------------------------------------

template <class E>
struct EnumValues;
// decode accepts only the names of the values listed here, while encode does not consult the list.
// An enumerator added to an enum must be added here too, or it can be written but not read back.
template <>
struct EnumValues<ComponentRole> {
  static constexpr std::array values = {ComponentRole::composition, ComponentRole::navigation, ComponentRole::layout};
};
template <>
struct EnumValues<ExecutorKind> {
  static constexpr std::array values = {ExecutorKind::declarative};
};
template <>
struct EnumValues<DescriptorOrigin> {
  static constexpr std::array values = {DescriptorOrigin::compiled};
};
template <>
struct EnumValues<FormFactor> {
  static constexpr std::array values = {FormFactor::phone, FormFactor::wide};
};
template <>
struct EnumValues<ResourceTier> {
  static constexpr std::array values = {ResourceTier::live, ResourceTier::warm, ResourceTier::snapshot,
                                        ResourceTier::digest};
};
template <>
struct EnumValues<CollectionShape> {
  static constexpr std::array values = {CollectionShape::finite, CollectionShape::cursorPaged};
};
template <>
struct EnumValues<HistoryEffect> {
  static constexpr std::array values = {HistoryEffect::replace};
};
template <>
struct EnumValues<NavIntentKind> {
  static constexpr std::array values = {NavIntentKind::none};
};

template <class T>
concept SurfaceEnum = std::is_enum_v<T> && requires { EnumValues<T>::values; };

template <class T>
concept Record = requires(const T& value, const Json& json) {
  { value.toJson() } -> std::same_as<Json>;
  T::fromJson(json);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// --- writing ---------------------------------------------------------------

inline Json encode(const QString& value, int limit) { return json::toStd(limit > 0 ? cutUtf16(value, limit) : value); }
// The overloads for plain values take a limit only so that writeField can call them all alike;
// they ignore it.
inline Json encode(bool value, int) { return value; }
inline Json encode(int value, int) { return value; }
inline Json encode(qint64 value, int) { return value; }
inline Json encode(double value, int) { return value; }
inline Json encode(const Json& value, int) { return value; }
inline Json encode(const WorkspacePaneKey& value, int) { return workspacePaneKeyToJson(value); }
inline Json encode(const VersionedRef& value, int) { return json::toStd(value.canonical()); }
// Position alone gives the four numbers their meaning, so the order must match the CardRect
// decode: x 0, y 0.5, width 1, height 0.25 becomes [0.0, 0.5, 1.0, 0.25].
inline Json encode(const CardRect& value, int) { return Json::array({value.x, value.y, value.width, value.height}); }
template <SurfaceEnum E>
Json encode(E value, int) {
  return json::toStd(surfaceName(value));
}
template <Record T>
Json encode(const T& value, int) {
  return value.toJson();
}
template <class T>
Json encode(const QList<T>& list, int limit) {
  Json out = Json::array();
  // A limit of 3 on a list of 5 writes the first 3; a list of 2 is written whole.
  const qsizetype count = limit > 0 ? std::min<qsizetype>(list.size(), limit) : list.size();
  out.get_ref<Json::array_t&>().reserve(static_cast<size_t>(count));
  // The row's limit counts elements, so it is not passed on: texts inside the list are written
  // uncut.
  for (qsizetype i = 0; i < count; ++i) out.push_back(encode(list[i], 0));
  return out;
}
// Components are written as a map from role name to the component, in role order;
// a role's second component and later ones go under the name, "#" and the count.
Json encode(const QList<ComponentRef>& components, int);
template <class T>
Json encode(const std::set<T>& set, int) {
  QStringList names;
  for (const T& value : set) {
    if constexpr (std::is_same_v<T, QString>) {
      names << value;
    } else {
      names << surfaceName(value);
    }
  }
  // A set of enums iterates in enumerator order, so its names need this sort to make the output
  // independent of that order. A set of QString is sorted already.
  names.sort();
  Json out = Json::array();
  for (const QString& name : names) out.push_back(json::toStd(name));
  return out;
}
template <class V>
Json encode(const std::map<QString, V>& map, int) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[json::toStd(key)] = encode(value, 0);
  return out;
}
template <class V>
Json encode(const InsertionMap<QString, V>& map, int) {
  Json out = Json::object();
  {
    // The inner block ends the builder's life first, so any work its destructor does on out is
    // done before the return.
    json::ObjectBuilder builder(out, static_cast<size_t>(map.size()));
    for (const auto& [key, value] : map) builder.slot(json::toStd(key)) = encode(value, 0);
  }
  return out;
}

// Qt types answer through isEmpty, standard containers and Json through empty. A null Json counts
// as empty, just as {} does.
template <class T>
bool isEmptyValue(const T& value) {
  if constexpr (requires { value.isEmpty(); }) {
    return value.isEmpty();
  } else {
    return value.empty();
  }
}

template <class R, class M>
void writeField(json::ObjectBuilder& out, const R& record, const Field<R, M>& f) {
  const M& value = record.*(f.member);
  if constexpr (IsOptional<M>::value) {
    if (!value) return;
    // A set optional is written even when it holds false or an empty list, which keeps it distinct
    // from none when read back.
    out.slot(f.key) = encode(*value, f.limit);
  } else {
    // whenTrue is looked at only for a bool and whenNotEmpty only for types that can be empty; on
    // another type the rule has no effect and the member is written.
    if constexpr (std::is_same_v<M, bool>) {
      if (f.presence == Presence::whenTrue && !value) return;
    } else if constexpr (requires { value.isEmpty(); } || requires { value.empty(); }) {
      if (f.presence == Presence::whenNotEmpty && isEmptyValue(value)) return;
    }
    out.slot(f.key) = encode(value, f.limit);
  }
}

template <class R, class... F>
Json writeRecord(const R& record, const std::tuple<F...>& fields) {
  Json out = Json::object();
  {
    // The row count is an upper bound, since a row may write nothing.
    json::ObjectBuilder builder(out, sizeof...(F));
    // The comma fold runs the rows from left to right, so the builder receives them in table
    // order.
    std::apply([&](const auto&... f) { (writeField(builder, record, f), ...); }, fields);
  }
  return out;
}

// --- reading ---------------------------------------------------------------

inline Error decode(const Json& value, QString& out) {
  if (!value.is_string()) return wrongType("text");
  out = QString::fromStdString(value.get_ref<const std::string&>());
  return {};
}
inline Error decode(const Json& value, bool& out) {
  if (!value.is_boolean()) return wrongType("boolean");
  out = value.get<bool>();
  return {};
}
// Any number, truncated toward zero; beyond the type's range it fails.
template <std::integral I>
  requires(!std::is_same_v<I, bool>)
Error decode(const Json& value, I& out) {
  if (value.is_number_integer()) {
    const auto whole = json::asInt(value);
    // The range is tested before the cast, so 3000000000 read into an int fails instead of turning
    // into another number.
    if (!whole || *whole < std::numeric_limits<I>::min() || *whole > std::numeric_limits<I>::max())
      return wrongType("number");
    out = static_cast<I>(*whole);
    return {};
  }
  if (value.is_number_float()) {
    // Truncation comes before the range test: 3.9 reads as 3 and -3.9 as -3, and 2147483647.5
    // still fits an int.
    const double whole = std::trunc(value.get<double>());
    if (!std::isfinite(whole) || whole < static_cast<double>(std::numeric_limits<I>::min()) ||
        whole > static_cast<double>(std::numeric_limits<I>::max()))
      return wrongType("number");
    out = static_cast<I>(whole);
    return {};
  }
  return wrongType("number");
}
// Whole numbers are accepted as well: 2 reads as 2.0.
inline Error decode(const Json& value, double& out) {
  if (!value.is_number()) return wrongType("number");
  out = value.get<double>();
  return {};
}
// Objects only: profile state and component config.
inline Error decode(const Json& value, Json& out) {
  if (!value.is_object()) return wrongType("object");
  out = value;
  return {};
}
inline Error decode(const Json& value, WorkspacePaneKey& out) {
  if (!value.is_object()) return wrongType("object");
  try {
    out = workspacePaneKeyFromJson(value);
  } catch (const std::runtime_error& e) {
    // The exception becomes an ordinary record error that keeps the thrown text, so callers can
    // add the path to it as to the others.
    JsonRecordError error = wrongType("pane key");
    error.message = QString::fromUtf8(e.what());
    return error;
  }
  return {};
}
inline Error decode(const Json& value, VersionedRef& out) {
  if (!value.is_string()) return wrongType("text");
  out = VersionedRef::parse(QString::fromStdString(value.get_ref<const std::string&>()));
  return {};
}
inline Error decode(const Json& value, CardRect& out) {
  // The size is checked first so that the four indexed reads below stay in bounds.
  if (!value.is_array() || value.size() != 4) return wrongType("list of four numbers");
  for (const Json& n : value) {
    if (!n.is_number()) return wrongType("list of four numbers");
  }
  out = CardRect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
  return {};
}
template <SurfaceEnum E>
Error decode(const Json& value, E& out) {
  if (!value.is_string()) return wrongType("text");
  const QString name = QString::fromStdString(value.get_ref<const std::string&>());
  // The match is exact and case-sensitive, and an unknown name fails instead of falling back to a
  // default.
  for (E candidate : EnumValues<E>::values) {
    if (surfaceName(candidate) == name) {
      out = candidate;
      return {};
    }
  }
  return JsonRecordError::badFormat({}, "name", name);
}
template <Record T>
Error decode(const Json& value, T& out) {
  if (!value.is_object()) return wrongType("object");
  auto result = T::fromJson(value);
  if (!result) return result.error();
  // Assigned only on success, so a nested record that fails leaves out as it was.
  out = std::move(result).value();
  return {};
}
// Elements of records and pane keys that are not objects are skipped.
template <class T>
Error decode(const Json& value, QList<T>& out) {
  if (!value.is_array()) return wrongType("list");
  // A list that is read replaces the default one, so [] gives an empty list and not the default.
  out.clear();
  out.reserve(static_cast<qsizetype>(value.size()));
  for (size_t i = 0; i < value.size(); ++i) {
    const Json& element = value[i];
    if constexpr (Record<T> || std::is_same_v<T, WorkspacePaneKey>) {
      // A null element is skipped here too, whereas a null in a list of texts reaches decode and
      // fails the whole list.
      if (!element.is_object()) continue;
    }
    T item{};
    // The index is the position in the JSON, not in out: if element 0 was skipped and element 1 is
    // bad, the error says 1 although out is still empty.
    if (Error error = decode(element, item)) return error->within(std::to_string(i));
    out.push_back(std::move(item));
  }
  return {};
}
// As a plain function this wins over the QList template for component lists. It must be declared
// above readField, which would otherwise pick the template.
Error decode(const Json& value, QList<ComponentRef>& out);
template <class T>
Error decode(const Json& value, std::set<T>& out) {
  if (!value.is_array()) return wrongType("list");
  out.clear();
  for (const Json& element : value) {
    T item{};
    if (Error error = decode(element, item)) return error;
    // Duplicates collapse: ["a", "a"] gives one element.
    out.insert(std::move(item));
  }
  return {};
}
template <class V>
Error decode(const Json& value, std::map<QString, V>& out) {
  if (!value.is_object()) return wrongType("object");
  out.clear();
  for (const auto& [key, element] : value.items()) {
    V item{};
    if (Error error = decode(element, item)) return error->within(key);
    out.emplace(QString::fromStdString(key), std::move(item));
  }
  return {};
}
template <class V>
Error decode(const Json& value, InsertionMap<QString, V>& out) {
  if (!value.is_object()) return wrongType("object");
  out = {};
  for (const auto& [key, element] : value.items()) {
    V item{};
    if (Error error = decode(element, item)) return error->within(key);
    // Entries are inserted in the order items() walks the object, so that order becomes the map's.
    out.insert(QString::fromStdString(key), std::move(item));
  }
  return {};
}
// readField has already dropped null, so a value that arrives here must decode as T. It is read
// into a separate item, and a failure leaves out untouched.
template <class T>
Error decode(const Json& value, std::optional<T>& out) {
  T item{};
  if (Error error = decode(value, item)) return error;
  out = std::move(item);
  return {};
}

template <class R, class M>
void readField(const Json& object, R& record, const Field<R, M>& f, Error& error) {
  // The fold over the rows cannot stop early, so later rows do nothing once one has failed, and
  // the first error is the one reported.
  if (error) return;
  const Json* value = json::member(object, f.key);
  // null counts as absent, so a required key set to null fails as missing.
  if (!value || value->is_null()) {
    if (f.presence == Presence::required) error = JsonRecordError::missingKey(f.key);
    return;
  }
  // This comes after the required test, which is therefore met by a lenient value of the wrong
  // type; the member then keeps its default.
  if (f.lenient && !value->is_object()) return;
  // A bad element 2 in the list under "items" arrives carrying "2" and gains "items" here.
  if (Error e = decode(*value, record.*(f.member))) error = e->within(f.key);
}

// `start` holds the defaults of members the record leaves absent.
template <class R, class... F>
RecordResult<R> readRecord(const Json& value, const std::tuple<F...>& fields, R start = R{}) {
  if (!value.is_object()) return fail(wrongType("object"));
  Error error;
  // Rows decode straight into start. After an error it may be half filled, so it is dropped and
  // only the error is returned.
  std::apply([&](const auto&... f) { (readField(value, start, f, error), ...); }, fields);
  if (error) return fail(*error);
  return start;
}

}  // namespace wendrake::surface_json

// toJson and fromJson of `Type` from its table `fields`.
#define WENDRAKE_SURFACE_RECORD_JSON(Type, fields)                                          \
  Json Type::toJson() const { return ::wendrake::surface_json::writeRecord(*this, fields); } \
  RecordResult<Type> Type::fromJson(const Json& value) {                                   \
    return ::wendrake::surface_json::readRecord<Type>(value, fields);                       \
  }
