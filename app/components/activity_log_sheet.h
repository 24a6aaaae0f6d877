#pragma once
// The bottom sheet that shows the activity log live: a title, filter chips for
// sources and levels, a "Sync logs" button and the matching events newest first,
// each expandable to its message and context. Reads the activity log through
// activityLogProvider of the enclosing provider scope.

#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QVariant>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/services/activity/activity_event.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"

class QLabel;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace wendrake {

class ActivityLogService;
class Consumer;

// Opens the sheet at 88% of the window's height (dragged between 55% and 96%);
// completes when it closes.
Future<QVariant> showActivityLogSheet(QWidget* context, const ActivityQuery& query, const QString& title);

// "14:03:07": the local time of a millisecond timestamp.
QString activityClockText(qint64 ms);
// The level colours: grey, the primary design colour, amber, red.
QColor activityLevelColor(ActivityLevel level);
// The wire name with "_" read as a blank ("terminal stream").
QString activitySourceLabel(ActivitySource source);

class ActivityLogSheet : public ScopedView<> {
 public:
  static constexpr double kInitialHeight = 0.88;
  static constexpr double kMinHeight = 0.55;
  static constexpr double kMaxHeight = 0.96;

  ActivityLogSheet(ActivityQuery query, QString title, QWidget* parent = nullptr);
  ~ActivityLogSheet() override;

  const std::set<ActivitySource>& selectedSources() const { return sources_; }
  const std::set<ActivityLevel>& selectedLevels() const { return levels_; }
  ActivityQuery currentQuery() const;
  bool syncRunning() const { return syncing_; }
  const std::optional<QString>& syncStatus() const { return status_; }
  // The events shown, newest first.
  const std::vector<ActivityEvent>& shownEvents() const { return events_; }

  void toggleSource(ActivitySource source);
  void toggleLevel(ActivityLevel level);
  void clearFilters();
  void syncNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void bound(Consumer& c) override;
  void render(Consumer& c) override;
  void requery();
  void rebuildRail();
  void rebuildList();
  void applyLook();
  void fitTitle();
  QString text(const char* key, const char* fallback) const;

  ActivityQuery start_;
  QString title_;
  std::set<ActivitySource> sources_;
  std::set<ActivityLevel> levels_;
  bool syncing_ = false;
  std::optional<QString> status_;
  std::vector<ActivityEvent> events_;
  bool dark_ = true;

  ActivityLogService* service_ = nullptr;
  Subscription watch_;

  QLabel* titleLabel_ = nullptr;
  QToolButton* syncButton_ = nullptr;
  QWidget* syncProgress_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QWidget* sourceRow_ = nullptr;
  QWidget* levelRow_ = nullptr;
  QWidget* listBody_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
