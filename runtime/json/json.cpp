/*
 * Parses JSON text into Json values, writes them out and reads typed values from them. The
 * library's event parser drives LinearDomParser, which keeps a stack of open containers and fills
 * objects through ObjectBuilder, so that a large object is not scanned for each new key. The as...
 * functions convert one value and give none when its type does not fit; the read... functions look
 * a member up first and treat a missing one the same way. Text, numbers and booleans are not
 * converted into one another.
 */
#include "runtime/json/json.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace wendrake::json {

namespace {

// Members are found by a scan while the object is small, through a hashed index of
// member positions once it is larger.
constexpr std::size_t kIndexedMembers = 16;

// Builds the document as Json's own DOM parser does, with objects filled through
// ObjectBuilder.
class LinearDomParser {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The parser calls these as it reads; returning true lets it go on, false stops the parse.
  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(number_integer_t value) { return add(value); }
  bool number_unsigned(number_unsigned_t value) { return add(value); }
  bool number_float(number_float_t value, const string_t&) { return add(value); }
  bool string(string_t& value) { return add(std::move(value)); }
  bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    if (!mayOpen()) return false;
    // The object must be in its final place before the builder is made, because the builder keeps
    // a pointer into it.
    Json* object = place(Json::object());
    open_.push_back({object, ObjectBuilder(*object)});
    return true;
  }
  bool key(string_t& key) {
    // The value that follows goes into this slot. A repeated key gets the slot it had before, so
    // {"a":1,"a":2} ends with one member, 2, in the first one's position.
    pendingMember_ = &open_.back().members->slot(std::move(key));
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!mayOpen()) return false;
    open_.push_back({place(Json::array()), std::nullopt});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  // Reached for malformed text. When mayOpen() refuses a container, the parse stops without this
  // call and keeps the message set there.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // The container pointers stay valid because just the innermost container grows: its parent
  // receives nothing more until this one is closed and popped.
  struct Open {
    Json* container;
    std::optional<ObjectBuilder> members;  // for an object
  };

  // Readers and copies of a value recurse once per level, so a deeper document
  // would overflow the stack of whoever touches it after the parse.
  bool mayOpen() {
    // Tested before the new container is pushed, so exactly kMaxNesting may be open at once and
    // the next one fails.
    if (open_.size() < kMaxNesting) return true;
    error_ = "containers nested more than " + std::to_string(kMaxNesting) + " deep";
    return false;
  }

  template <typename Value>
  bool add(Value&& value) {
    place(Json(std::forward<Value>(value)));
    return true;
  }

  // Puts a value where the document is being built and returns its address: the root when nothing
  // is open, the end of an open array, or the slot that key() chose. For {"a":[5]}, the array goes
  // into the slot of "a", and 5 then goes into the array.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = open_.back();
    if (!top.members) {
      auto& items = top.container->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *pendingMember_ = std::move(value);
    return pendingMember_;
  }

  Json root_;
  std::vector<Open> open_;
  Json* pendingMember_ = nullptr;
  std::string error_;
};

}  // namespace

// A set that stores positions instead of keys and reads the key text through the member vector.
// Positions survive a reallocation, and the transparent functors allow a search by string_view
// without building a string.
struct ObjectBuilder::Index {
  using Members = Json::object_t::Container;

  // Positions of members, looked up by key text.
  struct Hash {
    using is_transparent = void;
    // Points at the vector object and not at its buffer, so it stays valid when the buffer is
    // replaced.
    const Members* members;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    // Has to hash just as the text form does, or a search by key would miss the stored position.
    std::size_t operator()(std::size_t at) const { return (*this)(std::string_view((*members)[at].first)); }
  };
  struct Equal {
    using is_transparent = void;
    const Members* members;
    std::string_view keyOf(std::size_t at) const { return (*members)[at].first; }
    // Comparing numbers is enough, since slot() inserts a position only for a key that it did not
    // find.
    bool operator()(std::size_t a, std::size_t b) const { return a == b; }
    bool operator()(std::string_view key, std::size_t at) const { return key == keyOf(at); }
    bool operator()(std::size_t at, std::string_view key) const { return keyOf(at) == key; }
  };

  explicit Index(const Members* members) : positions(0, Hash{members}, Equal{members}) {}
  std::unordered_set<std::size_t, Hash, Equal> positions;
};

// Discards what `object` held. The builder points into the new contents, so `object` must not be
// destroyed or given another value while the builder is in use.
ObjectBuilder::ObjectBuilder(Json& object, std::size_t expectedMembers) {
  object = Json::object();
  members_ = &object.get_ref<Json::object_t&>();
  members_->reserve(expectedMembers);
}

// Defined here, after Index, because destroying or moving index_ needs its complete type.
ObjectBuilder::~ObjectBuilder() = default;
ObjectBuilder::ObjectBuilder(ObjectBuilder&&) noexcept = default;

// Returns the value stored under `key`, adding a null member if there is none. The reference holds
// until another member is added, as growth moves the values to a new buffer.
Json& ObjectBuilder::slot(std::string key) {
  // Appending through the vector itself: Json::object_t's own insertion would
  // search every member first.
  auto& members = static_cast<Json::object_t::Container&>(*members_);
  if (index_) {
    if (auto found = index_->positions.find(std::string_view(key)); found != index_->positions.end()) {
      return members[*found].second;
    }
  } else {
    for (auto& member : members) {
      if (member.first == key) return member.second;
    }
  }
  if (members.size() == members.capacity()) {
    // The vector's own growth copies each member, values and all (a pair with a const
    // key has no move that cannot throw): a list parsed before the object's next key
    // would be copied whole. Only the keys are copied here.
    Json::object_t::Container grown;
    // Doubling takes the capacity from 0 through 1, 2, 4 and 8 to 16, so the total cost of moving
    // members stays in proportion to their number.
    grown.reserve(std::max<std::size_t>(1, members.capacity() * 2));
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    // The members keep their order and the vector object stays the same, so an existing index
    // needs no update.
    members.swap(grown);
  }
  // There is spare capacity by now, so this does not trigger the vector's own growth.
  members.emplace_back(std::move(key), nullptr);
  if (index_) {
    // Comes after the append, because hashing a position reads the member's key.
    index_->positions.insert(members.size() - 1);
  } else if (members.size() >= kIndexedMembers) {
    // Adding the sixteenth member builds the index over all sixteen; from the seventeenth key on,
    // searches go through the hash.
    index_ = std::make_unique<Index>(&members);
    // Leaves room for twice the present members, or for the full capacity if that is larger, to
    // put off rehashing.
    index_->positions.reserve(std::max(members.size() * 2, members.capacity()));
    for (std::size_t at = 0; at < members.size(); ++at) index_->positions.insert(at);
  }
  return members.back().second;
}

std::optional<Json> parse(std::string_view text, std::string* error) {
  LinearDomParser dom;
  // The text must be one complete document: anything but white space after it is an error. On
  // failure the part built so far is dropped.
  if (!Json::sax_parse(text.begin(), text.end(), &dom)) {
    if (error) *error = dom.error();
    return std::nullopt;
  }
  return std::move(dom.root());
}

std::optional<Json> parse(const QByteArray& text, std::string* error) {
  return parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), error);
}

std::string dump(const Json& value) {
  // An indent of -1 writes a single line, and characters beyond ASCII are not escaped. Invalid
  // UTF-8 becomes the replacement character, where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpBytes(const Json& value) { return QByteArray::fromStdString(dump(value)); }

std::optional<std::int64_t> asInt(const Json& value) {
  // Tested first because is_number_integer() is true for unsigned values too. 9223372036854775807
  // is returned, while 9223372036854775808 gives none, as it does not fit. A float such as 1.0
  // gives none as well.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> asDouble(const Json& value) {
  // Takes integers as well; beyond 2^53 they may be rounded.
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
    // One element of another type rejects the whole list, whereas textItems() leaves it out:
    // ["a",1] gives none here and ["a"] there.
    if (!element.is_string()) return std::nullopt;
    out.push_back(QString::fromStdString(element.get_ref<const std::string&>()));
  }
  return out;
}

QStringList textItems(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    if (element.is_string()) out.push_back(QString::fromStdString(element.get_ref<const std::string&>()));
  }
  return out;
}

// A string comes back without quotes or escapes, so "5" and 5 give the same text.
QString textForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(dump(value));
}

// The pointer leads into `object` and holds only while that is unchanged. A value that is not an
// object gives null, so callers need not check the type first.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// None stands for a missing member, an explicit null and a wrong type alike; a caller that must
// tell them apart uses member().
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
// Like member(), returns a pointer into `object`, not a copy.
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

// An empty text stays an empty string; only an absent one becomes null.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStd(*text)) : Json(nullptr); }

}  // namespace wendrake::json
