#pragma once
// The work graph: the unified work list (live panes and resumable conversations)
// filtered by an omnibox and facet chips and shown as a sectioned table ("Graph"),
// a grid canvas ("Map") or, for one focused row, its radial neighbourhood. Rows open
// their pane, their conversation's page or their place; a row's work can be renamed,
// closed or its resume command copied. Nothing of the view state outlives the screen.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/components/work_graph/work_graph_view.h"
#include "app/models/pane_ref.h"
#include "app/services/work_list/work_graph.h"
#include "app/services/work_list/work_list_query.h"
#include "app/services/work_list/work_rows_store.h"

class QLineEdit;
class QStackedWidget;
class QToolButton;
class QAbstractButton;

namespace wendrake {

class Consumer;
class ProviderContainer;
class SegmentedControl;
class WorkGraphCanvas;
class WorkGraphRadial;
class WorkGraphView;
struct ViewportFocus;

inline constexpr const char* kWorkGraphRouteName = "work-graph";
inline constexpr const char* kWorkGraphBackName = "work-graph-back";
// Under this width the lens bar shows icons only.
inline constexpr int kWorkGraphNarrowWidth = 340;

enum class WorkGraphLens : std::uint8_t { dag, canvas };

// Whether `row` holds `facet` in the graph's own sense (closed: closed or unreachable).
bool workGraphMatchesFacet(WorkListFacet facet, const WorkListItem& row);
// Empty when `name` may be sent as a new session name; else why not.
QString workGraphRenameRefusal(const QString& name);

class WorkGraphBody : public ScopedView<> {
  Q_OBJECT
 public:
  explicit WorkGraphBody(QWidget* parent = nullptr);
  ~WorkGraphBody() override;

  static WorkListQuery initialQuery();
  // The rows that pass the query's text and facets, in their order.
  static std::vector<WorkListItem> _applyQuery(const std::vector<WorkListItem>& rows, const WorkListQuery& query);
  static WorkGraphAnchorFn _anchorForGroupBy(WorkListGroupBy groupBy);
  // The row the user is on: the viewport focus, the focused pane of the pane set,
  // the selected conversation, else the first focused row.
  static std::optional<QString> _currentItemIdFrom(const WorkRows& rows, const ViewportFocus& viewport,
                                                   const std::optional<PaneAddress>& paneSetFocus,
                                                   const std::optional<QString>& selectedItemId);

  std::optional<WorkListTarget> _targetFor(const WorkRows& rows, const WorkListItem& row) const;
  std::vector<WorkGraphRowAction> _rowActions(const WorkRows& rows, const WorkListItem& row);
  QCoro::Task<void> _attach(WorkListItem row);
  QCoro::Task<void> _showRenameDialog(WorkListTarget target);
  QCoro::Task<void> _showKillDialog(WorkListItem row, WorkListTarget target);

  WorkGraphLens lens() const { return lens_; }
  void setLens(WorkGraphLens lens);
  const WorkListQuery& query() const { return query_; }
  void setQuery(WorkListQuery query);
  const std::optional<QString>& focusedNodeId() const { return focusedId_; }
  void setFocusedNodeId(std::optional<QString> id);
  bool narrow() const { return narrow_; }
  const WorkGraph& graph() const { return graph_; }

  QLineEdit* searchField() const { return search_; }
  WorkGraphView* tableView() const { return table_; }
  WorkGraphCanvas* canvas() const { return canvas_; }
  WorkGraphRadial* radial() const { return radial_; }
  QAbstractButton* facetChip(WorkListFacet facet) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildChrome();
  void render(Consumer& c) override;
  void bound(Consumer& c) override;
  void applyNarrow();
  // Touches nothing of the body: flows call it after awaits the body may not survive.
  static void showMessage(const QPointer<QWidget>& messenger, const QString& text);

  WorkGraphLens lens_ = WorkGraphLens::dag;
  WorkListQuery query_;
  std::optional<QString> focusedId_;
  bool narrow_ = false;
  bool feedMounted_ = false;  // counted as a screen that shows the work feed
  WorkGraph graph_;
  ProviderContainer* container_ = nullptr;
  QWidget* top_ = nullptr;
  QWidget* focusBar_ = nullptr;
  QLineEdit* search_ = nullptr;
  SegmentedControl* lenses_ = nullptr;
  QToolButton* table_button_ = nullptr;
  std::vector<std::pair<WorkListFacet, QAbstractButton*>> facets_;
  QStackedWidget* stack_ = nullptr;
  WorkGraphView* table_ = nullptr;
  WorkGraphCanvas* canvas_ = nullptr;
  WorkGraphRadial* radial_ = nullptr;
};

// The page the terminal's session selector pushes: the body in the safe area.
class WorkGraphScreen : public QWidget {
  Q_OBJECT
 public:
  explicit WorkGraphScreen(QWidget* parent = nullptr);
  WorkGraphBody* body() const { return body_; }

 private:
  WorkGraphBody* body_ = nullptr;
};

// Pushes the page on `context`'s navigator under "work-graph".
void openWorkGraphScreen(QWidget* context);

}  // namespace wendrake
