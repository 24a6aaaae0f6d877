#pragma once
// What QString's == answers, without its general compare: the journal's views compare
// ids of a few units by the hundred on every journal change, and == goes through an
// out-of-line ordering compare for every pair of equal size.

#include <cstdint>
#include <cstring>
#include <optional>

#include <QString>

namespace wendrake {

// Equal texts, unit for unit. Up to eight units are read as two overlapping loads
// that never pass the texts' ends; longer texts are compared in full.
inline bool sameUnits(const QString& a, const QString& b) noexcept {
  const qsizetype n = a.size();
  if (n != b.size()) return false;
  const QChar* x = a.constData();
  const QChar* y = b.constData();
  if (n >= 4 && n <= 8) {
    std::uint64_t xh, yh, xt, yt;
    std::memcpy(&xh, x, 8);
    std::memcpy(&yh, y, 8);
    std::memcpy(&xt, x + n - 4, 8);
    std::memcpy(&yt, y + n - 4, 8);
    return ((xh ^ yh) | (xt ^ yt)) == 0;
  }
  if (n >= 2 && n <= 3) {
    std::uint32_t xh, yh, xt, yt;
    std::memcpy(&xh, x, 4);
    std::memcpy(&yh, y, 4);
    std::memcpy(&xt, x + n - 2, 4);
    std::memcpy(&yt, y + n - 2, 4);
    return ((xh ^ yh) | (xt ^ yt)) == 0;
  }
  if (n <= 1) return n == 0 || *x == *y;
  return x == y || std::memcmp(x, y, std::size_t(n) * sizeof(QChar)) == 0;
}

inline bool sameUnits(const std::optional<QString>& a, const QString& b) noexcept { return a && sameUnits(*a, b); }

}  // namespace wendrake
