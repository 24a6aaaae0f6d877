#pragma once
// The view controls of a work list: a modal bottom sheet in which the user changes
// the knobs of its query (kinds, facets and how they combine, grouping, sort,
// density, layout, quiet rows, read window). Every change reaches the caller at
// once; there is no apply step. Reset returns to the list preset's defaults and
// keeps the search text.

#include <functional>

#include <QVariant>

#include "app/components/work_list/work_list_widget.h"
#include "app/services/work_list/work_list_query.h"
#include "runtime/async/completer.h"

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace wendrake {

class AppSwitch;
class WorkReadWindowControl;

using WorkListQueryChanged = std::function<void(const WorkListQuery& query)>;

// Opens the sheet over the window of `context`; completes when it closes.
Future<QVariant> showWorkListControlsSheet(QWidget* context, WorkListQueryChanged onChanged, WorkListPreset preset,
                                           WorkListQuery query);

// The small bar at the top of a bottom sheet that shows it can be dragged.
QWidget* makeSheetDragHandle(QWidget* parent);

// The sheet's content.
class WorkListControlsSheet : public WorkListWidget {
  Q_OBJECT
 public:
  WorkListControlsSheet(WorkListPreset preset, WorkListQuery query, WorkListQueryChanged onChanged,
                        QWidget* parent = nullptr);
  const WorkListQuery& query() const { return query_; }
  // Makes `query` current and reports it.
  void _set(const WorkListQuery& query);

 protected:
  void themeChanged() override;

 private:
  QWidget* section(const QString& title);
  QToolButton* chip(const QString& label, const QString& name, std::function<void()> toggle);
  void choiceRow(const QString& title, const QString& name, std::vector<std::pair<QString, int>> choices,
                 std::function<void(int)> choose);
  void switchRow(const QString& titleKey, const QString& title, const QString& subtitleKey, const QString& subtitle,
                 const QString& name, std::function<void(bool)> onToggle);
  void refresh();

  WorkListPreset preset_;
  WorkListQuery query_;
  WorkListQueryChanged onChanged_;
  QVBoxLayout* column_;
  QAbstractButton* reset_ = nullptr;
  QWidget* matchRow_ = nullptr;
  WorkReadWindowControl* readWindow_ = nullptr;
};

}  // namespace wendrake
