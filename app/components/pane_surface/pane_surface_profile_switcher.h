#pragma once
// The segmented control that switches the wall between the pane-surface profiles
// that present on a wide screen. It reads the profiles and the chosen one itself;
// with fewer than two profiles it is hidden and takes no space.

#include "app/components/scoped_view.h"

namespace wendrake {

class Consumer;
class SegmentedControl;

class PaneSurfaceProfileSwitcher : public ScopedView<> {
 public:
  explicit PaneSurfaceProfileSwitcher(QWidget* parent = nullptr);

  // The id of the segment shown as selected; empty while hidden.
  QString selectedId() const;

 private:
  void render(Consumer& c) override;

  SegmentedControl* control_ = nullptr;
  QStringList ids_;
};

}  // namespace wendrake
