#pragma once
// The sheet a category row of the data usage page opens: one category over the
// page's range and network, its totals, a chart of received and sent bytes per step,
// the steps as rows (newest first) and, for the unattributed category, where its
// bytes most likely come from. It shows the detail computed at the tap and follows
// nothing afterwards; it calls no service. It paints its own surface: open it with
// the panel's background off.

#include <memory>
#include <optional>

#include <QWidget>

#include "app/components/themed.h"
#include "app/services/usage/data_usage_models.h"

namespace wendrake {

class Consumer;

class CategoryDetailSheet : public QWidget, public Themed {
 public:
  // `c` looks the texts up while the sheet is built.
  CategoryDetailSheet(Consumer& c, UsageCategoryDetail detail, UsageRange range, std::optional<UsageNetwork> network,
                      QWidget* parent = nullptr);
  const UsageCategoryDetail& detail() const { return *detail_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const UsageCategoryDetail> detail_;
  QColor handle_;
  // The sheet draws its own surface from the theme it is given, so the panel always
  // matches the texts on it.
  QColor surface_;
  double topRadius_ = 0;
};

// Object names, for tests.
inline constexpr const char* kUsageSheetCloseName = "usageSheetClose";
inline constexpr const char* kUsageSheetPillName = "usageSheetPill";
inline constexpr const char* kUsageSheetChartName = "usageSheetChart";
inline constexpr const char* kUsageBucketRowName = "usageBucketRow";
inline constexpr const char* kUsageOverheadRowName = "usageOverheadRow";
inline constexpr const char* kUsageLikelySourcesName = "usageLikelySources";
inline constexpr const char* kUsageNoBucketsName = "usageNoBuckets";

}  // namespace wendrake
