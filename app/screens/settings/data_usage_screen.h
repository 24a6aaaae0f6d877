#pragma once
// The data usage page: how many bytes the application received and sent over a
// chosen range and network, split by traffic category, with a bar chart per step;
// a category row opens its detail sheet. Every number comes from the usage service;
// the page keeps only its selection and the result line of its last sync, follows
// the service's changes, and checks after every wait that it is still shown.

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/services/usage/data_usage_models.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"

class QToolButton;
class QVBoxLayout;

namespace wendrake {

class DataUsageService;
class SegmentedControl;
class UsageChartBox;
class ProgressSpinner;

class DataUsageScreen : public ScopedView<> {
 public:
  explicit DataUsageScreen(QWidget* parent = nullptr);
  ~DataUsageScreen() override;

  UsageRange range() const { return range_; }
  const std::optional<UsageNetwork>& network() const { return network_; }
  const std::optional<QString>& statusMessage() const { return statusMessage_; }
  bool syncing() const { return syncing_; }
  // Rebuilds of the body so far (tests).
  int buildCount() const { return builds_; }

  void selectRange(UsageRange range);
  void selectNetwork(std::optional<UsageNetwork> network);
  // The sync button's action; does nothing while one runs.
  QCoro::Task<void> _sync();
  void _openCategoryDetail(UsageCategory category);

 protected:
  void render(Consumer& c) override;

 private:
  QCoro::Task<void> _openingRefresh(DataUsageService* service);
  QCoro::Task<void> _refreshAfterRangeChange(DataUsageService* service, UsageRange range);
  void requestRebuild();
  void buildBody(Consumer& c, DataUsageService& service);
  void showSyncing();
  DataUsageService* service();

  UsageRange range_ = UsageRange::week;
  std::optional<UsageNetwork> network_ = UsageNetwork::mobile;
  Subscription changes_;
  std::optional<QString> statusMessage_;
  bool syncing_ = false;

  bool opened_ = false;
  bool rebuildQueued_ = false;
  int builds_ = 0;
  QToolButton* syncButton_ = nullptr;
  ProgressSpinner* syncSpinner_ = nullptr;
  SegmentedControl* networkSelector_ = nullptr;
  SegmentedControl* rangeSelector_ = nullptr;
  UsageChartBox* chart_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> totals_;
  QPointer<QWidget> rows_;
  AliveFlag alive_;
};

// Object names, for tests.
inline constexpr const char* kUsageSyncButtonName = "dataUsageSync";
inline constexpr const char* kUsageChartName = "dataUsageChart";
inline constexpr const char* kUsageNoteName = "dataUsageNote";
inline constexpr const char* kUsageTotalsName = "dataUsageTotals";
inline constexpr const char* kUsageCategoryRowName = "dataUsageCategoryRow";

}  // namespace wendrake
