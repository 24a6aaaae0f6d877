#include "app/components/project_plugins/plugin_action_strip.h"

#include <QAbstractButton>
#include <QPointer>

#include "app/components/chip_flow.h"
#include "app/components/project_plugins/plugin_action_invoker.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

PluginActionStrip* PluginActionPhases::shown() const {
  PluginActionStrip* alive = nullptr;
  for (auto it = strips.rbegin(); it != strips.rend(); ++it) {
    if (!*it) continue;
    if ((*it)->isVisible()) return it->data();
    if (!alive) alive = it->data();
  }
  return alive;
}

PluginActionStrip::PluginActionStrip(ProviderContainer& container, PluginProjectKey key, QString slot,
                                     std::shared_ptr<PluginActionPhases> phases, QWidget* parent)
    : ScopedView(container, parent),
      container_(container),
      key_(std::move(key)),
      slot_(std::move(slot)),
      phases_(phases ? std::move(phases) : std::make_shared<PluginActionPhases>()) {
  setObjectName(QStringLiteral("plugin-action-strip"));
  std::erase_if(phases_->strips, [](const QPointer<PluginActionStrip>& s) { return s.isNull(); });
  phases_->strips.emplace_back(this);
  new ChipFlow(this);
  keepOwnLook();
  bindScope();
}

PluginActionPhase PluginActionStrip::phaseOf(const QString& contributionId) const {
  auto it = phases_->byContribution.find(contributionId);
  return it == phases_->byContribution.end() ? PluginActionPhase::idle : it->second;
}

void PluginActionStrip::invoke(const ResolvedContribution& contribution) {
  if (!contribution.action || !shown_) return;
  const PluginReportRef* report = shown_->reports.find(contribution.pluginId);
  if (!report) return;
  const QString id = contribution.contributionId;
  std::shared_ptr<PluginActionPhases> phases = phases_;
  // The host may have put another strip in this one's place by the time the user
  // answers or the hub does.
  auto onPhase = [phases, id](PluginActionPhase phase) {
    phases->byContribution[id] = phase;
    for (const QPointer<PluginActionStrip>& strip : phases->strips)
      if (strip) strip->rerender();
  };
  auto context = [phases]() -> QWidget* { return phases->shown(); };
  // No open-surface handler: a "files" destination does nothing from a strip.
  spawn(invokePluginAction(context, container_, *contribution.action, key_, *report, onPhase), "plugins.strip");
}

void PluginActionStrip::render(Consumer& consumer) {
  ++builds_;
  auto* flow = static_cast<ChipFlow*>(layout());
  QList<QWidget*> old;
  for (int i = 0; i < flow->count(); ++i)
    if (QWidget* w = flow->itemAt(i)->widget()) old << w;
  flow->setChips({});
  for (QWidget* w : old) {
    // Out of the tree at once: a button may be mid-click.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  shown_.reset();

  const bool any = !key_.machine.isEmpty() && !key_.projectRoot.isEmpty() &&
                   !ProjectPluginCatalog::current().enabled().empty();
  QList<QWidget*> buttons;
  if (any) {
    const std::optional<QString> selection = consumer.watch(pluginSelectionProvider(key_.selectionId()));
    const auto& value = consumer.watch(projectPluginContributionsProvider(key_.withSelection(selection)));
    if (value.latest()) shown_ = *value.latest();
  }
  if (shown_) {
    const ThemeData theme = container_.read(appThemeProvider);
    for (const ResolvedContribution& c : shown_->contributions.forSlot(slot_)) {
      if (!c.action) continue;
      QPointer<PluginActionStrip> self(this);
      ResolvedContribution copy = c;
      auto onPressed = [self, copy] {
        if (self) self->invoke(copy);
      };
      if (QAbstractButton* b = makePluginActionButton(c, phaseOf(c.contributionId), onPressed, theme, this))
        buttons << b;
    }
  }
  flow->setChips(buttons);
  showButtons(!buttons.isEmpty());
  updateGeometry();
}

// A host makes the strip before it puts it in place (the terminal's rail makes a new
// one on each rebuild). Shown then, it would open as a window of its own for a moment,
// and that closes whatever menu the user has open; so it shows once it is placed.
void PluginActionStrip::showButtons(bool any) {
  showWhenPlaced_ = any && isWindow();
  if (!showWhenPlaced_) setVisible(any);
}

bool PluginActionStrip::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && showWhenPlaced_ && !isWindow()) {
    showWhenPlaced_ = false;
    show();
  }
  return ScopedView::event(event);
}

}  // namespace wendrake
