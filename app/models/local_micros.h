#pragma once
// A point in time with microsecond resolution, shown as local time. QDateTime keeps
// only milliseconds, and the operation records compare and store microseconds.

#include <compare>
#include <optional>

#include <QString>

namespace wendrake {

struct LocalMicros {
  qint64 sinceEpoch = 0;  // microseconds since the Unix epoch

  // Now, on the application's clock.
  static LocalMicros now();
  static LocalMicros fromMillis(qint64 millis) { return LocalMicros{millis * 1000}; }

  qint64 toMillis() const;  // rounded down
  // Local time in ISO 8601 extended form without a zone: three fraction digits, six
  // when the part below a millisecond is not zero ("2025-03-04T09:15:02.123").
  QString toIso() const;
  // Extended and basic forms with any number of fraction digits (microseconds kept);
  // a "Z" or an offset reads as that instant, no zone as local time. None when the
  // text is not a date-time.
  static std::optional<LocalMicros> parse(const QString& text);

  LocalMicros plusMicros(qint64 micros) const { return LocalMicros{sinceEpoch + micros}; }
  qint64 microsSince(LocalMicros earlier) const { return sinceEpoch - earlier.sinceEpoch; }

  auto operator<=>(const LocalMicros&) const = default;
};

}  // namespace wendrake
