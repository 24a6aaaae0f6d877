/*
 * Turns an age into a short text in its largest whole unit. Every route ends in the overload that
 * takes elapsed seconds: the one with two times reduces them to seconds, and formatWorkAge first
 * turns its dates into milliseconds and picks the work preset.
 */
#include "app/utils/relative_age.h"

#include <QDateTime>

namespace wendrake {

QString formatRelativeAge(qint64 nowMs, qint64 thenMs, const RelativeAgeFormat& format) {
  if (format.emptyForEpoch && thenMs <= 0) return QString();
  return formatRelativeAge(nowMs > thenMs ? (nowMs - thenMs) / 1000 : 0, format);
}

QString formatRelativeAge(qint64 elapsedSeconds, const RelativeAgeFormat& format) {
  const qint64 seconds = elapsedSeconds > 0 ? elapsedSeconds : 0;
  const QString ago = format.agoSuffix ? QStringLiteral(" ago") : QString();
  if (seconds < 60) {
    if (format.seconds) return QString::number(seconds) + QLatin1Char('s') + ago;
    return format.justNow ? QStringLiteral("just now") : QStringLiteral("now");
  }
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QLatin1Char('m') + ago;
  const qint64 hours = minutes / 60;
  if (hours < 24) return QString::number(hours) + QLatin1Char('h') + ago;
  const qint64 days = hours / 24;
  // Tested before weeks, so months win when both are on: 65 days give 65 / 30 = 2, "2mo", while 29
  // days fall through.
  if (format.months && days >= 30) return QString::number(days / 30) + QStringLiteral("mo") + ago;
  if (!format.weeks || days <= 6) return QString::number(days) + QLatin1Char('d') + ago;
  return QString::number(days / 7) + QLatin1Char('w') + ago;
}

QString formatWorkAge(const QDateTime& time) { return formatWorkAge(time, QDateTime::currentDateTime()); }

QString formatWorkAge(const QDateTime& time, const QDateTime& now) {
  // An invalid time becomes 0, which the work preset's emptyForEpoch turns into an empty text.
  const qint64 then = time.isValid() ? time.toMSecsSinceEpoch() : 0;
  return formatRelativeAge(now.toMSecsSinceEpoch(), then, kRelativeAgeWork);
}

}  // namespace wendrake
