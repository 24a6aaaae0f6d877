#pragma once
// The accent colour sheet: the eight presets and a custom colour set with hue,
// saturation and lightness sliders. Every choice applies at once through the
// settings holder, which recolours the program and stores the accent; the sheet has
// no apply button. The sliders show what the user set; the applied colour keeps
// lightness within 0.25..0.65 and saturation within 0.35..1 so text stays readable.

#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/components/scoped_view.h"
#include "app/theme/hsl_color.h"

class QSlider;

namespace wendrake {

class ProviderContainer;
struct AppAccent;

inline constexpr int kThemeSwatchSize = 48;
inline constexpr int kThemeSwatchRing = 3;
inline constexpr int kThemeSliderLabelWidth = 84;
// Slider steps: tenths of a degree of hue, thousandths of saturation and lightness.
inline constexpr int kThemeHueSteps = 3600;
inline constexpr int kThemeUnitSteps = 1000;
inline constexpr double kCustomMinLightness = 0.25;
inline constexpr double kCustomMaxLightness = 0.65;
inline constexpr double kCustomMinSaturation = 0.35;

// The accent the custom colour applies: clamped, hue and alpha kept.
AppAccent customAccentFor(const HslColor& custom);

class ThemeColorPicker : public ScopedView<> {
 public:
  explicit ThemeColorPicker(QWidget* parent = nullptr);

  const HslColor& customColor() const { return custom_; }
  bool customOpen() const { return customOpen_; }
  QSlider* hueSlider() const { return hue_; }
  QSlider* saturationSlider() const { return saturation_; }
  QSlider* lightnessSlider() const { return lightness_; }
  QWidget* sliders() const { return sliders_; }

  void _selectPreset(const AppAccent& preset);
  void _openCustom();
  void _applyCustom();

 protected:
  void render(Consumer& c) override;

 private:
  void showSliders();

  HslColor custom_;
  bool customOpen_ = false;
  bool opened_ = false;
  bool syncing_ = false;
  std::vector<QWidget*> swatches_;  // the presets in order, then the custom swatch
  QWidget* sliders_ = nullptr;
  QSlider* hue_ = nullptr;
  QSlider* saturation_ = nullptr;
  QSlider* lightness_ = nullptr;
};

// Opens the sheet over the window of `page`; completes when it is closed.
QCoro::Task<void> showThemeColorPicker(QWidget* page);

// Object names, for tests: presets are "themeSwatch-<id>".
inline constexpr const char* kThemeCustomSwatchName = "themeSwatch-custom";

}  // namespace wendrake
