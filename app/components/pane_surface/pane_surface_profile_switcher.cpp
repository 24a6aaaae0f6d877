/*
 * Keeps a segmented control in step with the available profiles and the chosen profile id.
 * Rendering watches the provider, rebuilds the control only when the list of ids differs from the
 * stored one, and then sets the selection. A user's pick goes the other way, as a spawned select
 * on the same provider.
 */
#include "app/components/pane_surface/pane_surface_profile_switcher.h"

#include <QHBoxLayout>

#include "app/components/segmented_control.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_contracts.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

PaneSurfaceProfileSwitcher::PaneSurfaceProfileSwitcher(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("pane-surface-profile-switcher"));
  edgeRow(this);
  hide();
}

QString PaneSurfaceProfileSwitcher::selectedId() const {
  if (!control_ || ids_.isEmpty()) return {};
  const int index = control_->selected();
  return index >= 0 && index < ids_.size() ? ids_[index] : QString();
}

void PaneSurfaceProfileSwitcher::render(Consumer& c) {
  const QString chosen = c.watch(paneSurfaceProfileProvider);
  const QList<PaneSurfaceProfileDescriptor> profiles = availableProfiles();
  if (profiles.size() < 2) {
    // With the ids cleared, selectedId answers empty, and the next render with two or more
    // profiles sees a different list and rebuilds.
    ids_.clear();
    setFixedSize(0, 0);
    hide();
    return;
  }
  QStringList ids;
  for (const PaneSurfaceProfileDescriptor& p : profiles) ids.push_back(p.id);
  int selected = static_cast<int>(ids.indexOf(chosen));
  // A chosen id that is not in the list shows the first segment; the provider's value is left as
  // it is.
  if (selected < 0) selected = 0;
  if (ids != ids_ || !control_) {
    ids_ = ids;
    delete control_;
    std::vector<Segment> segments;
    for (const PaneSurfaceProfileDescriptor& p : profiles) {
      segments.push_back({p.displayName,
                          p.id == QLatin1String(kMasonryStreamProfileId) ? Glyph::notes : Glyph::mosaic,
                          QStringLiteral("profile-") + p.id});
    }
    control_ = new SegmentedControl(std::move(segments), selected, this);
    layout()->addWidget(control_);
    // The handler outlives this render, so it holds the container's address and not the Consumer
    // reference.
    ProviderContainer* container = &c.container();
    control_->onSelected = [this, container](int index) {
      if (index < 0 || index >= ids_.size()) return;
      spawn(container->read(paneSurfaceProfileProvider).select(ids_[index]), "pane_surface.select_profile");
    };
    applyThemeToTree(control_, container->read(appThemeProvider));
  }
  control_->setSelected(selected);
  // setFixedSize(0, 0) pinned both the minimum and the maximum, so both are released before the
  // widget can grow again.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  adjustSize();
  show();
}

}  // namespace wendrake
