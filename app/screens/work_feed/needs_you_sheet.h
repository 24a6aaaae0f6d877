#pragma once
// The live panes whose agents wait for the user, grouped by project, with those
// handled within the read window folded under "Recently handled". A row's tap closes
// the sheet and opens its pane; the view controls change the list for the life of
// the sheet only.

#include <vector>

#include <QPointer>
#include <QVariant>

#include "app/components/scoped_view.h"
#include "app/components/work_list/work_list_widget.h"
#include "app/services/work_list/work_list_engine.h"
#include "runtime/async/completer.h"

class QLabel;

namespace wendrake {

class Consumer;
class WorkSectionList;
class WorkListEmptyState;

inline constexpr double kNeedsYouSheetHeight = 0.85;

// Opens the sheet over the window of `context`; completes when it closes.
Future<QVariant> showNeedsYouSheet(QWidget* context);

// The rows waiting for the user. A custom grouping's container rolls its members'
// attention up, but only the members count: one waiting pane is one.
int needsYouCount(const std::vector<WorkListItem>& items);

class NeedsYouView : public ScopedView<WorkListWidget> {
  Q_OBJECT
 public:
  explicit NeedsYouView(QWidget* parent = nullptr);
  ~NeedsYouView() override;

  // Kinds strand and pane, grouped by project then handled, sorted by attention and
  // presence, facets needs-you and read (any), quiet rows folded, a one-day window.
  static WorkListQuery startingQuery();
  // Under the two groupings that have one, the group keyed "read".
  static bool _isHandledGroup(const WorkListQuery& query, const WorkListGroup& group);
  // Not handled, with at least one row, all rows and quiet rows of one non-blank project.
  static bool _colonyGroup(const WorkListQuery& query, const WorkListGroup& group);

  const WorkListQuery& query() const { return query_; }
  void setQuery(WorkListQuery query);
  int count() const { return count_; }
  QString titleText() const;
  bool somethingToActOn() const { return actionable_; }
  WorkSectionList* list() const { return list_; }
  // Opens the view controls over this sheet.
  void openControls();
  // Closes the sheet and opens the row's pane; nothing without a target.
  void _open(const WorkListItem& row);
  // The widget that opened the sheet: the pane opens on its navigator (the sheet
  // itself lies over the window, outside every navigator).
  void setOpener(QWidget* opener) { opener_ = opener; }

 protected:
  void themeChanged() override;

 private:
  void render(Consumer& c) override;

  WorkListQuery query_;
  QPointer<QWidget> opener_;
  QLabel* title_ = nullptr;
  WorkSectionList* list_ = nullptr;
  int count_ = 0;
  bool actionable_ = false;
  bool emptyShown_ = false;
};

}  // namespace wendrake
