#pragma once
// Date-times of the stored records: ISO-8601 text in the extended form with
// milliseconds, "Z" only for UTC values; local times carry no offset.

#include <optional>

#include <QDateTime>
#include <QString>

namespace wendrake {

QString toIso8601(const QDateTime& value);

// Accepts the extended and basic forms, a "T" or a blank between date and time,
// fractions of any length, and "Z" or an offset (both read as UTC). None when the
// text is not a date-time.
std::optional<QDateTime> parseIso8601(const QString& text);

// The local date-time now, on the application's clock.
QDateTime localNow();

}  // namespace wendrake
