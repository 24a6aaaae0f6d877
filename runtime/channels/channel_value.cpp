/*
 * Reads and prints the variant behind a channel value. The typed readers give a result only for an
 * exact type match, so nothing is converted between integer, real and boolean. Both find() and
 * debugText() build on these readers, and debugText() calls itself for nested lists and maps.
 */
#include "runtime/channels/channel_value.h"

#include <QStringList>

namespace wendrake {

std::optional<bool> ChannelValue::boolean() const {
  if (const bool* v = std::get_if<bool>(&data_)) return *v;
  return std::nullopt;
}

std::optional<qint64> ChannelValue::integer() const {
  if (const qint64* v = std::get_if<qint64>(&data_)) return *v;
  return std::nullopt;
}

std::optional<double> ChannelValue::real() const {
  if (const double* v = std::get_if<double>(&data_)) return *v;
  return std::nullopt;
}

// Scans in stored order, so with duplicate keys the first one wins. Keys match by type as well as
// content: integer 1 does not find an entry under 1.0. The pointer refers into this value's own
// map and must not outlive it.
const ChannelValue* ChannelValue::find(const ChannelValue& key) const {
  const Map* entries = map();
  if (!entries) return nullptr;
  for (const auto& [k, v] : *entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

QString ChannelValue::debugText() const {
  // type() is the variant's index cast to the enum, so the enumerators must stay in the order of
  // the variant's alternatives; the unchecked dereferences below rely on it.
  switch (type()) {
    case Type::null:
      return QStringLiteral("null");
    case Type::boolean:
      return *boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::integer:
      return QString::number(*integer());
    case Type::real:
      // 17 significant digits tell any two different doubles apart, and the suffix separates
      // types: real 1.0 prints as 1d, integer 1 as 1.
      return QString::number(*real(), 'g', 17) + QStringLiteral("d");
    case Type::string:
      return QLatin1Char('"') + *string() + QLatin1Char('"');
    case Type::bytes:
      // Gives the full size but at most the first 16 bytes, as 32 hex digits, which keeps large
      // payloads out of logs.
      return QStringLiteral("bytes(%1:%2)")
          .arg(bytes()->size())
          .arg(QString::fromLatin1(bytes()->left(16).toHex()));
    case Type::list: {
      QStringList parts;
      for (const auto& item : *list()) parts << item.debugText();
      return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Type::map: {
      QStringList parts;
      for (const auto& [k, v] : *map()) parts << k.debugText() + QStringLiteral(": ") + v.debugText();
      return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
  }
  return {};
}

}  // namespace wendrake
