#pragma once
// A value of the standard method codec: null, bool, 64-bit integer, double,
// string, typed bytes, list or map. Maps keep their insertion order and take any
// value as key. Integers and doubles are distinct (1 != 1.0), as on the wire.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

namespace wendrake {

class ChannelValue {
 public:
  enum class Type { null, boolean, integer, real, string, bytes, list, map };
  using List = std::vector<ChannelValue>;
  using Map = std::vector<std::pair<ChannelValue, ChannelValue>>;

  ChannelValue() = default;
  ChannelValue(std::nullptr_t) {}                             // NOLINT: implicit by design
  ChannelValue(bool value) : data_(value) {}                  // NOLINT
  ChannelValue(int value) : data_(qint64(value)) {}           // NOLINT
  ChannelValue(long value) : data_(qint64(value)) {}          // NOLINT: std::int64_t on some systems
  ChannelValue(qint64 value) : data_(value) {}                // NOLINT
  ChannelValue(double value) : data_(value) {}                // NOLINT
  ChannelValue(QString value) : data_(std::move(value)) {}    // NOLINT
  ChannelValue(const char* utf8) : data_(QString::fromUtf8(utf8)) {}  // NOLINT: not a bool
  ChannelValue(QByteArray value) : data_(std::move(value)) {} // NOLINT
  ChannelValue(List value) : data_(std::move(value)) {}       // NOLINT
  ChannelValue(Map value) : data_(std::move(value)) {}        // NOLINT

  Type type() const { return static_cast<Type>(data_.index()); }
  bool isNull() const { return type() == Type::null; }

  // Readers give nothing (or nullptr) when the value holds another type.
  std::optional<bool> boolean() const;
  std::optional<qint64> integer() const;
  std::optional<double> real() const;
  const QString* string() const { return std::get_if<QString>(&data_); }
  const QByteArray* bytes() const { return std::get_if<QByteArray>(&data_); }
  const List* list() const { return std::get_if<List>(&data_); }
  const Map* map() const { return std::get_if<Map>(&data_); }

  // The value under `key` of a map, or nullptr.
  const ChannelValue* find(const ChannelValue& key) const;

  // Equal when of the same type and content; maps compare in order.
  bool operator==(const ChannelValue& other) const { return data_ == other.data_; }

  // A short readable form for logs and test failures.
  QString debugText() const;

 private:
  std::variant<std::monostate, bool, qint64, double, QString, QByteArray, List, Map> data_;
};

}  // namespace wendrake
