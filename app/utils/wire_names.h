#pragma once
// An enum's wire names as one table of (value, name) pairs, read both ways, so that
// writing a value and reading it back cannot drift apart.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include <QString>

namespace wendrake {

template <class Enum, std::size_t N>
using WireNames = std::array<std::pair<Enum, const char*>, N>;

// The value named `wire`; `fallback` for none or a name the table lacks.
template <class Enum, std::size_t N>
Enum fromWireName(const std::optional<QString>& wire, const WireNames<Enum, N>& names, Enum fallback) {
  if (!wire) return fallback;
  for (const auto& [value, name] : names) {
    if (*wire == QLatin1String(name)) return value;
  }
  return fallback;
}

// The name of `value`; `fallback` for a value the table lacks.
template <class Enum, std::size_t N>
QString wireNameOf(Enum value, const WireNames<Enum, N>& names, const char* fallback) {
  for (const auto& [v, name] : names) {
    if (v == value) return QString::fromLatin1(name);
  }
  return QString::fromLatin1(fallback);
}

}  // namespace wendrake
