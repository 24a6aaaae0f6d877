#pragma once
// The segmented control that switches the wall between the pane-surface profiles
// that present on a wide screen. It reads the profiles and the chosen one itself;
// with fewer than two profiles it is hidden and takes no space.

#include <QWidget>

namespace wendrake {

class Consumer;
class SegmentedControl;

class PaneSurfaceProfileSwitcher : public QWidget {
 public:
  explicit PaneSurfaceProfileSwitcher(QWidget* parent = nullptr);

  // The id of the segment shown as selected; empty while hidden.
  QString selectedId() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void bindScope();
  void rebuild();

  Consumer* consumer_ = nullptr;
  SegmentedControl* control_ = nullptr;
  QStringList ids_;
};

}  // namespace wendrake
