#pragma once
// A row of segments of which one is selected; choosing one reports its index.
// Disabled, it ignores clicks and keys.

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QAbstractButton;

namespace wendrake {

struct Segment {
  QString label;
  Glyph glyph = Glyph::none;
  QString objectName;  // of the segment's button
};

class SegmentedControl : public QWidget, public Themed {
 public:
  SegmentedControl(std::vector<Segment> segments, int selected, QWidget* parent = nullptr);

  void setSelected(int index);
  int selected() const { return selected_; }
  void setLabels(const std::vector<QString>& labels);
  std::function<void(int index)> onSelected;

  void applyTheme(const ThemeData& theme) override;

 private:
  std::vector<QAbstractButton*> buttons_;
  int selected_;
};

}  // namespace wendrake
