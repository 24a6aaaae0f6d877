#include "app/models/local_micros.h"

#include <QDateTime>
#include <QRegularExpression>

#include "app/models/iso_date_time.h"
#include "runtime/clock/clock.h"

namespace wendrake {
namespace {

qint64 localMicrosFloorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

LocalMicros LocalMicros::now() { return LocalMicros{Clock::current().wallMicros()}; }

qint64 LocalMicros::toMillis() const { return localMicrosFloorDiv(sinceEpoch, 1000); }

QString LocalMicros::toIso() const {
  const qint64 millis = toMillis();
  const qint64 subMillis = sinceEpoch - millis * 1000;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (subMillis != 0) text += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
  return text;
}

std::optional<LocalMicros> LocalMicros::parse(const QString& text) {
  // The fraction is read here, to the microsecond; the rest goes to the shared parser.
  static const QRegularExpression fraction(QStringLiteral(R"((\d\d:?\d\d:?\d\d)[.,](\d+))"));
  QString rest = text;
  qint64 fractionMicros = 0;
  const auto m = fraction.match(text);
  if (m.hasMatch()) {
    const QString digits = (m.captured(2) + QStringLiteral("000000")).left(6);
    fractionMicros = digits.toLongLong();
    rest = text.left(m.capturedStart(0)) + m.captured(1) + text.mid(m.capturedEnd(0));
  }
  const auto parsed = parseIso8601(rest);
  if (!parsed) return std::nullopt;
  return LocalMicros{parsed->toMSecsSinceEpoch() * 1000 + fractionMicros};
}

}  // namespace wendrake
