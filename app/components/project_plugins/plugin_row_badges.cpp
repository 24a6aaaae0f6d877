/*
 * Shows a project's plugin contributions as badges in a work row and as chips in a section. Both
 * views follow the same course: render empties the layout, resets its count, hides the view if
 * there is nothing to ask for, then watches the contributions provider and rebuilds from its
 * latest value. The badges also follow the project's current selection, while the section uses its
 * key unchanged. makeWorkItemPluginSection stacks such a section on an action strip.
 */
#include "app/components/project_plugins/plugin_row_badges.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/components/layout_emptying.h"
#include "app/components/project_plugins/plugin_action_strip.h"
#include "app/components/project_plugins/plugin_contribution_view.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kRowBadgeGap = 6;

}  // namespace

PluginRowBadges::PluginRowBadges(ProviderContainer& container, std::optional<QString> machine,
                                 std::optional<QString> projectRoot, std::optional<QString> paneId, QWidget* parent)
    : ScopedView(container, parent),
      container_(container),
      machine_(machine.value_or(QString())),
      projectRoot_(projectRoot.value_or(QString())),
      paneId_(std::move(paneId)) {
  setObjectName(QStringLiteral("plugin-row-badges"));
  // render works on layout(), so the row has to be installed before bindScope. It must stay a
  // horizontal box, because render casts it to QHBoxLayout.
  edgeRow(this, 0);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  keepOwnLook();
  bindScope();
}

void PluginRowBadges::render(Consumer& consumer) {
  emptyLayout(layout(), LeavingWidgets::deletedLater);
  badges_ = 0;
  // A missing machine or root was stored as an empty string by the constructor, so one test covers
  // both absent and empty.
  if (machine_.isEmpty() || projectRoot_.isEmpty() || ProjectPluginCatalog::current().enabled().empty()) {
    hide();
    return;
  }
  const QString selectionId = pluginSelectionId(machine_, paneId_, projectRoot_);
  const std::optional<QString> selection = consumer.watch(pluginSelectionProvider(selectionId));
  // The selection is part of the key, so choosing another one in a popup makes this view watch a
  // different contributions entry.
  const PluginProjectKey key = PluginProjectKey::forProject(machine_, projectRoot_, paneId_).withSelection(selection);
  const auto& value = consumer.watch(projectPluginContributionsProvider(key));
  // Nothing has been resolved yet for this key; the row stays hidden instead of showing a
  // placeholder.
  if (!value.latest()) {
    hide();
    return;
  }
  const ThemeData theme = container_.read(appThemeProvider);
  for (const ResolvedContribution& c : value.latest()->contributions.forSlot(QString::fromLatin1(kPluginSlotWorkRowBadges))) {
    if (!c.decoration) continue;
    // Added ahead of each badge, the first included, which also sets the badges off from what
    // stands to their left: two badges bring 12 px of gaps.
    static_cast<QHBoxLayout*>(layout())->addSpacing(kRowBadgeGap);
    auto* badge = new PluginInlineDecoration(c, theme, font(), this);
    badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout()->addWidget(badge);
    ++badges_;
  }
  // Contributions without a decoration are skipped above, so the slot can be filled and the row
  // still be empty.
  setVisible(badges_ > 0);
}

PluginContributionsSection::PluginContributionsSection(ProviderContainer& container, PluginProjectKey key,
                                                       QStringList slotNames, QWidget* parent)
    : ScopedView(container, parent),
      container_(container),
      key_(std::move(key)),
      slots_(std::move(slotNames)) {
  setObjectName(QStringLiteral("plugin-contributions-section"));
  edgeColumn(this);
  keepOwnLook();
  bindScope();
}

void PluginContributionsSection::render(Consumer& consumer) {
  emptyLayout(layout(), LeavingWidgets::deletedLater);
  // The old row has just left the layout, so the pointer is dropped before any early return can
  // leave it stale.
  row_ = nullptr;
  chips_ = 0;
  if (key_.machine.isEmpty() || key_.projectRoot.isEmpty() || ProjectPluginCatalog::current().enabled().empty()) {
    hide();
    return;
  }
  const auto& value = consumer.watch(projectPluginContributionsProvider(key_));
  if (!value.latest() || value.latest()->contributions.empty()) {
    hide();
    return;
  }
  std::vector<ResolvedContribution> shown;
  // Chips follow the order of the slot names first and the order within a slot second. A slot
  // named twice would show its chips twice.
  for (const QString& slot : slots_)
    for (const ResolvedContribution& c : value.latest()->contributions.forSlot(slot))
      if (c.decoration) shown.push_back(c);
  chips_ = static_cast<int>(shown.size());
  row_ = makePluginDecorationRow(shown, container_.read(appThemeProvider));
  // The row is made without a parent; adding it to the layout gives it to this widget.
  if (row_) layout()->addWidget(row_);
  setVisible(row_ != nullptr);
}

QWidget* makeWorkItemPluginSection(ProviderContainer& container, const QString& machine, const QString& folder,
                                   const std::optional<QString>& paneId, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("work-item-plugins"));
  auto* column = edgeColumn(box);
  // Section and strip share this key, which carries no selection.
  const PluginProjectKey key = PluginProjectKey::forProject(machine, folder, paneId);
  column->addWidget(new PluginContributionsSection(container, key, {QString::fromLatin1(kPluginSlotProjectSummary)}, box));
  column->addWidget(new PluginActionStrip(container, key, QString::fromLatin1(kPluginSlotWorkDetailActions), {}, box));
  return box;
}

}  // namespace wendrake
