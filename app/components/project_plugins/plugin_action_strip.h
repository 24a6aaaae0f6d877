#pragma once
// The actions one slot contributes to a project, as a wrapping row of buttons, each
// showing the phase its last run reached. Hidden while there is nothing to show.

#include <map>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/project_plugins/plugin_contribution_view.h"
#include "app/components/scoped_view.h"
#include "app/services/project_plugins/plugin_project_state.h"
#include "runtime/async/alive.h"

namespace wendrake {

class Consumer;
class ProviderContainer;

class PluginActionStrip;

// The last phase per contribution id (contributions without an id share one), and the
// strips that show them: a run answers in the one shown now, whichever strip started it.
struct PluginActionPhases {
  std::map<QString, PluginActionPhase> byContribution;
  // Oldest first. More than one lives at a time: a host makes its next strip before the
  // last one goes, and two hosts can show the same pane (the canvas and the grid), the
  // one made last not being the one that stays.
  std::vector<QPointer<PluginActionStrip>> strips;

  // The newest strip in view, else the newest still alive; null once none is.
  PluginActionStrip* shown() const;
};

class PluginActionStrip : public ScopedView<> {
  Q_OBJECT
 public:
  // `phases` lets a host that rebuilds the strip keep its phases and the runs still
  // going; without one the strip keeps its own for as long as it is shown.
  PluginActionStrip(ProviderContainer& container, PluginProjectKey key, QString slot,
                    std::shared_ptr<PluginActionPhases> phases = {}, QWidget* parent = nullptr);

  PluginActionPhase phaseOf(const QString& contributionId) const;
  int builds() const { return builds_; }
  // Runs the contribution's action as its button does.
  void invoke(const ResolvedContribution& contribution);

 protected:
  bool event(QEvent* event) override;

 private:
  void render(Consumer& consumer) override;
  void showButtons(bool any);

  ProviderContainer& container_;
  PluginProjectKey key_;
  QString slot_;
  std::shared_ptr<PluginActionPhases> phases_;
  std::optional<PluginProjectState> shown_;
  int builds_ = 0;
  // Buttons to show as soon as a host places the strip.
  bool showWhenPlaced_ = false;
  AliveFlag alive_;
};

}  // namespace wendrake
