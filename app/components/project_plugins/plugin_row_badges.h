#pragma once
// The plugin badges of a work row ("work.row.badges") and the plugin section of a
// work item page ("project.summary" chips over the "work.detail.actions" strip).
// Each watches the project's plugin state and shows nothing while it has nothing.

#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/services/project_plugins/plugin_project_state.h"

namespace wendrake {

class Consumer;
class ProviderContainer;

class PluginRowBadges : public ScopedView<> {
  Q_OBJECT
 public:
  PluginRowBadges(ProviderContainer& container, std::optional<QString> machine, std::optional<QString> projectRoot,
                  std::optional<QString> paneId, QWidget* parent = nullptr);
  int badgeCount() const { return badges_; }

 private:
  void render(Consumer& consumer) override;

  ProviderContainer& container_;
  QString machine_, projectRoot_;
  std::optional<QString> paneId_;
  int badges_ = 0;
};

class PluginContributionsSection : public ScopedView<> {
  Q_OBJECT
 public:
  // The key is watched exactly as given: no selection is applied.
  PluginContributionsSection(ProviderContainer& container, PluginProjectKey key, QStringList slotNames,
                             QWidget* parent = nullptr);
  int chipCount() const { return chips_; }

 private:
  void render(Consumer& consumer) override;

  ProviderContainer& container_;
  PluginProjectKey key_;
  QStringList slots_;
  QWidget* row_ = nullptr;
  int chips_ = 0;
};

// The work item page's plugin part: the summary chips and, below them, the strip of
// "work.detail.actions", for the item's machine, folder and pane.
QWidget* makeWorkItemPluginSection(ProviderContainer& container, const QString& machine, const QString& folder,
                                   const std::optional<QString>& paneId, QWidget* parent = nullptr);

}  // namespace wendrake
