#pragma once
// The plugin chips of the terminal header: the decorations of "terminal.header.badges"
// for the project of the active pane. A chip opens its action's destination when
// tapped and offers the plugin's settings from its context menu; building them also
// tells extension discovery which plugins reported, once the frame is drawn. An
// unchanged state hands back the chips already built.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/services/project_plugins/plugin_project_state.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Consumer;
class ProviderContainer;
class Timer;

// What a set of header chips was built from; equal inputs build equal chips.
struct PluginHeaderChipsInput {
  PluginProjectKey key;
  std::vector<ResolvedContribution> badges;  // with a decoration, in slot order
  InsertionMap<QString, PluginReportRef> reports;
  bool operator==(const PluginHeaderChipsInput&) const = default;
};

// The chips' input for a state; false when it equals the last one (nothing to build).
class PluginHeaderChipsModel {
 public:
  bool update(const PluginProjectKey& key, const PluginProjectState* state);
  const std::optional<PluginHeaderChipsInput>& input() const { return input_; }

 private:
  std::optional<PluginHeaderChipsInput> input_;
};

// The page a chip's menu opens: the extensions settings, on one plugin. Empty (the
// menu opens nothing) until the settings pages fill it.
extern Provider<std::function<QWidget*(std::optional<QString> pluginId)>> extensionsScreenProvider;

// The menu entry's label for a plugin: its catalog name, or its id.
QString extensionChipMenuLabel(ProviderContainer& container, const QString& pluginId);

class PluginTerminalChips : public QObject {
  Q_OBJECT
 public:
  // One per host widget: it watches what the chips read and calls `changed` when any
  // of it changes.
  static PluginTerminalChips& of(QWidget* host, ProviderContainer& container, std::function<void()> changed);

  // The chips for the project; empty when there is nothing to show.
  std::vector<QWidget*> chipsFor(const QString& machine, const QString& projectRoot,
                                 const std::optional<QString>& paneId,
                                 std::function<void(QString surface, QString view)> openSurface);
  int builds() const { return builds_; }

 private:
  PluginTerminalChips(QWidget* host, ProviderContainer& container, std::function<void()> changed);

  ProviderContainer& container_;
  Consumer* consumer_;
  PluginHeaderChipsModel model_;
  std::vector<QPointer<QWidget>> chips_;
  int builds_ = 0;
};

// Wraps a chip with the menu of its plugin: a right click or long press offers
// "Open {name} settings".
// The custom accessibility action of a plugin chip that opens its settings.
inline constexpr const char* kExtensionChipSettingsAction = "settings";

// Wraps a plugin's chip: a secondary click opens the settings menu at the pointer, a
// long press (500 ms on the runtime clock) at the chip's top-left corner without
// running the chip's tap, and assistive technology gets the action "settings".
class ExtensionChipContextMenu : public QWidget {
  Q_OBJECT
 public:
  ExtensionChipContextMenu(ProviderContainer& container, QString pluginId, QWidget* chip, QWidget* parent = nullptr);
  ~ExtensionChipContextMenu() override;
  const QString& pluginId() const { return pluginId_; }
  QWidget* chip() const { return chip_; }
  // Opens the menu at `pos` (in this widget); false without an overlay.
  bool openMenu(QPoint pos);
  // Pushes the extension settings page of the plugin.
  void openSettings();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ProviderContainer& container_;
  QString pluginId_;
  QWidget* chip_;
  std::unique_ptr<Timer> hold_;
  QPoint pressAt_;
  bool longPressed_ = false;
  bool replaying_ = false;
};

}  // namespace wendrake
