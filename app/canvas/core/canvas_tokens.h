#pragma once
// The fixed palette every canvas piece draws with, one table per theme brightness.

#include <QColor>

#include "app/theme/app_theme.h"

class QWidget;

namespace wendrake {

struct CanvasTokens {
  Brightness brightness = Brightness::dark;
  QColor background;
  QColor surface;
  QColor cardSurface;
  QColor line;
  QColor lineStrong;
  QColor divider;
  QColor ink;
  QColor inkMuted;
  QColor inkFaint;
  QColor accent;
  QColor alert;
  QColor shadow;

  static CanvasTokens from(const ThemeData& theme);
  // The tokens of the theme whose palette the widget carries.
  static CanvasTokens of(const QWidget* context);
  bool operator==(const CanvasTokens&) const = default;
};

}  // namespace wendrake
