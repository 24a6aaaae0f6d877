/*
 * Builds short display texts from raw numbers and enum values. Amounts are divided by their base
 * until the quotient falls below it, then scaledAmount picks the decimals and appends the unit.
 * Clock texts go through _pad2 so that each part has at least two digits. No function keeps state,
 * so calls can come in any order.
 */
#include "app/screens/settings/data_usage_formats.h"

#include <QDateTime>

namespace wendrake {
namespace {

// One step of a scaled amount: the decimals are chosen on the unrounded value.
QString scaledAmount(double value, int decimalsBelowTen, int decimalsAbove, const char* unit) {
  // With one decimal below ten and none above, 9.96 gives "10.0" while 10.2 gives "10".
  return QString::number(value, 'f', value < 10 ? decimalsBelowTen : decimalsAbove) + QLatin1String(unit);
}

}  // namespace

// Each limit is tested before rounding: 1536 gives "1.5 KB", but 1048575, one byte short of 1 MB,
// gives "1024 KB". GB is the last unit, so 2048 GB reads "2048.0 GB".
QString _formatBytes(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  const double k = static_cast<double>(bytes) / 1024.0;
  if (k < 1024) return scaledAmount(k, 1, 0, " KB");
  const double m = k / 1024.0;
  if (m < 1024) return scaledAmount(m, 1, 0, " MB");
  return scaledAmount(m / 1024.0, 2, 1, " GB");
}

// 2500000 becomes 2500 K, then "2.5M"; larger counts stay in M.
QString _formatCount(qint64 count) {
  if (count < 1000) return QString::number(count);
  const double k = static_cast<double>(count) / 1000.0;
  if (k < 1000) return scaledAmount(k, 1, 0, "K");
  return scaledAmount(k / 1000.0, 1, 0, "M");
}

QString _pad2(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString _formatPointTime(qint64 startMs, UsageRange range) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(startMs);
  switch (range) {
    case UsageRange::oneMinute:
    case UsageRange::tenMinutes:
    case UsageRange::hour:
      return _pad2(at.time().hour()) + u':' + _pad2(at.time().minute());
    case UsageRange::day:
      // The minutes are dropped: a step starting at 14:37 reads "14:00".
      return _pad2(at.time().hour()) + QStringLiteral(":00");
    case UsageRange::week:
    case UsageRange::month:
      return QString::number(at.date().month()) + u'/' + QString::number(at.date().day());
  }
  // Reached only by a value outside the cases above; the text is then empty.
  return {};
}

QString _networkLabel(const std::optional<UsageNetwork>& network) {
  if (!network) return QStringLiteral("All networks");
  switch (*network) {
    case UsageNetwork::mobile:
      return QStringLiteral("Mobile");
    case UsageNetwork::wifi:
      return QStringLiteral("Wi-Fi");
    case UsageNetwork::ethernet:
      return QStringLiteral("Ethernet");
    case UsageNetwork::vpn:
      return QStringLiteral("VPN");
    case UsageNetwork::unknown:
      return QStringLiteral("Unknown");
  }
  return QStringLiteral("Unknown");
}

QString _rangePillLabel(UsageRange range) {
  switch (range) {
    case UsageRange::oneMinute:
      return QStringLiteral("1 minute");
    case UsageRange::tenMinutes:
      return QStringLiteral("10 minutes");
    case UsageRange::hour:
      return QStringLiteral("Hour");
    case UsageRange::day:
      return QStringLiteral("Day");
    case UsageRange::week:
      return QStringLiteral("Week");
    case UsageRange::month:
      return QStringLiteral("Month");
  }
  return {};
}

}  // namespace wendrake
