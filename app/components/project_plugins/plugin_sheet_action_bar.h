#pragma once
// The footer of a plugin sheet: one button per footer action, sharing the width.
// While one runs every button is disabled and the pressed one shows progress.

#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/components/project_plugins/plugin_action_invoker.h"
#include "app/services/project_plugins/plugin_action.h"
#include "runtime/async/alive.h"

namespace wendrake {

struct ThemeData;

class PluginSheetActionBar : public QWidget {
  Q_OBJECT
 public:
  PluginSheetActionBar(std::vector<PluginAction> actions, PluginFooterHandler handler, const ThemeData& theme,
                       QWidget* parent = nullptr);

  const std::optional<QString>& runningActionId() const { return running_; }
  // Presses the action's button as a click would (false when it is disabled).
  bool press(const QString& actionId);

 private:
  void rebuild();
  QCoro::Task<void> run(PluginAction action);

  std::vector<PluginAction> actions_;
  PluginFooterHandler handler_;
  std::optional<QString> running_;
  AliveFlag alive_;
};

}  // namespace wendrake
