#pragma once
// An on/off switch: a rounded track with a sliding thumb, in the theme's primary
// colour when on. Checkable; a disabled switch takes no clicks.

#include <QAbstractButton>
#include <QColor>

#include "app/components/themed.h"

namespace wendrake {

inline constexpr int kAppSwitchWidth = 44;
inline constexpr int kAppSwitchHeight = 24;

class AppSwitch : public QAbstractButton, public Themed {
 public:
  explicit AppSwitch(QWidget* parent = nullptr);
  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override { return {kAppSwitchWidth, kAppSwitchHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor on_, onThumb_, off_, offThumb_;
};

}  // namespace wendrake
