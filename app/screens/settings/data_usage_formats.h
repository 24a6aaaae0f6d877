#pragma once
// How the data usage page and its category sheet write and colour what the usage
// accounting answers: byte, count and step-time formats, the network and range
// labels, and the fixed label and colour of every traffic category and overhead kind.

#include <optional>

#include <QColor>
#include <QString>

#include "app/components/glyph.h"
#include "app/services/usage/data_usage_models.h"

namespace wendrake {

// 1 KB = 1024 B: "1023 B", "1.5 KB", "10 KB", "1.0 MB", "1.00 GB", "10.0 GB".
QString _formatBytes(qint64 bytes);
// 1 K = 1000: "999", "1.0K", "10K", "1000K", "1.0M".
QString _formatCount(qint64 count);
// The step start in local time: "09:05" for the minute ranges, "09:00" for a day,
// "3/7" (month/day) for a week or a month.
QString _formatPointTime(qint64 startMs, UsageRange range);
QString _pad2(int value);
// "Mobile", "Wi-Fi", "Ethernet", "VPN", "Unknown"; "All networks" for none.
QString _networkLabel(const std::optional<UsageNetwork>& network);
// "1 minute", "10 minutes", "Hour", "Day", "Week", "Month".
QString _rangePillLabel(UsageRange range);

struct UsageCategoryLook {
  const char* label;
  QRgb color;
};
const UsageCategoryLook& usageCategoryLook(UsageCategory category);
inline QString usageCategoryLabel(UsageCategory category) { return QString::fromLatin1(usageCategoryLook(category).label); }
inline QColor usageCategoryColor(UsageCategory category) { return QColor::fromRgb(usageCategoryLook(category).color); }

struct UsageOverheadLook {
  const char* label;
  Glyph glyph;
  QRgb color;
  const char* confidence;
  const char* advice;
};
const UsageOverheadLook& usageOverheadLook(UsageOverheadKind kind);

// The chart's neutral grey, and the colour of sent bytes in the category chart.
inline constexpr QRgb kUsageNeutralGrey = 0x77807F;
inline constexpr QRgb kUsageSentOrange = 0xF2994A;

}  // namespace wendrake
