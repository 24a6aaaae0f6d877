#pragma once
// A plugin's list in a bottom sheet: title, summary and progress, its rows (tapping
// one closes the sheet with it), the note of a truncated list, an optional row that
// clears the selection and the footer actions.

#include <optional>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/project_plugins/plugin_action_invoker.h"
#include "app/services/project_plugins/plugin_action.h"

namespace wendrake {

struct ThemeData;

inline constexpr const char* kPluginPopupEmptyText = "Nothing to show";

class PluginPopupList : public QWidget {
  Q_OBJECT
 public:
  PluginPopupList(const PluginPopup& popup, std::optional<QString> clearLabel, std::vector<PluginAction> footerActions,
                  PluginFooterHandler footerHandler, const ThemeData& theme, QWidget* parent = nullptr);

  // What a row tap reports: the row's index, or -1 for the clearing row.
  std::function<void(int index)> onChosen;

 private:
  void choose(int index);
};

// The clearing row: no primary text and no selection.
PluginPopupRow pluginClearingRow();

// Opens the list in a modal sheet with a drag handle; the chosen row, or none when
// the sheet was dismissed.
QCoro::Task<std::optional<PluginPopupRow>> showPluginPopupList(QWidget* context, PluginPopup popup,
                                                               std::optional<QString> clearLabel,
                                                               std::vector<PluginAction> footerActions,
                                                               PluginFooterHandler footerHandler);

}  // namespace wendrake
