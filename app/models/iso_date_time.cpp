#include "app/models/iso_date_time.h"

#include <QRegularExpression>

#include "runtime/clock/clock.h"

namespace wendrake {

QString toIso8601(const QDateTime& value) {
  const bool utc = value.timeSpec() == Qt::UTC;
  const QDateTime shown = utc ? value : value.toLocalTime();
  QString text = shown.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (utc) text += QLatin1Char('Z');
  return text;
}

std::optional<QDateTime> parseIso8601(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const auto m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  int millis = 0;
  if (!m.captured(7).isEmpty()) {
    // Fractions beyond milliseconds are dropped, as the records keep milliseconds.
    const QString ms = (m.captured(7) + QStringLiteral("00")).left(3);
    millis = ms.toInt();
  }
  const QTime time(hour, minute, second, millis);
  if (!time.isValid()) return std::nullopt;
  if (m.captured(8).isEmpty()) return QDateTime(date, time, Qt::LocalTime);
  QDateTime utc(date, time, Qt::UTC);
  if (!m.captured(9).isEmpty()) {
    const int sign = m.captured(9) == QStringLiteral("-") ? -1 : 1;
    const int offsetMinutes = m.captured(10).toInt() * 60 + (m.captured(11).isEmpty() ? 0 : m.captured(11).toInt());
    utc = utc.addSecs(-sign * offsetMinutes * 60);
  }
  return utc;
}

QDateTime localNow() { return QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis()); }

}  // namespace wendrake
