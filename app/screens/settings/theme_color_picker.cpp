/*
 * Lets the user pick an accent colour from preset swatches or from three sliders, and applies it
 * through the settings provider at once. The picker's first render() builds the widgets; later
 * ones only move the selection ring, driven by the watched accent. custom_ holds the colour as the
 * user set it, and customAccentFor limits a copy on the way to the settings. A slider move updates
 * custom_, then showSliders() brings positions and tints into line, then _applyCustom() sends the
 * accent. showThemeColorPicker puts the picker in a bottom sheet and waits for it to close.
 */
#include "app/screens/settings/theme_color_picker.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/themed_text.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/theme/app_accent.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kSwatchSpacing = 12;
constexpr int kSheetPadding = 20;

// Whether white reads better than black on `color` (its estimated brightness is dark).
bool isDarkColor(const QColor& color) {
  // Green weighs most and blue least. Pure green gives 0.587 and counts as dark, so its check mark
  // is white; yellow gives 0.886 and gets a black one.
  const double luminance = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
  return luminance < 0.6;
}

// A round colour button with a selection ring. A preset shows its colour, and a check mark only
// when selected; the custom one shows a colour wheel and carries a mark in both states.
class Swatch : public QAbstractButton, public Themed {
 public:
  Swatch(QColor color, bool custom, QWidget* parent) : QAbstractButton(parent), color_(std::move(color)), custom_(custom) {
    // Room for the disc plus the ring on both sides: 48 + 2 * 3 = 54 pixels.
    setFixedSize(kThemeSwatchSize + 2 * kThemeSwatchRing, kThemeSwatchSize + 2 * kThemeSwatchRing);
    setCursor(Qt::PointingHandCursor);
  }
  void setSelected(bool selected) {
    selected_ = selected;
    // Also publishes the state as a dynamic property, readable without knowing this file-local
    // class.
    setProperty("selected", selected);
    update();
  }
  void applyTheme(const ThemeData& theme) override {
    ring_ = theme.textColor;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its outline, so insetting by half the ring's width (1.5) keeps the full
    // 3 pixel stroke inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(kThemeSwatchRing / 2.0, kThemeSwatchRing / 2.0, -kThemeSwatchRing / 2.0,
                                                 -kThemeSwatchRing / 2.0);
    // The ring is always there, only invisible when unselected, so nothing moves.
    p.setPen(QPen(selected_ ? ring_ : Qt::transparent, kThemeSwatchRing));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(outer);
    const QRectF disc = QRectF(rect()).adjusted(kThemeSwatchRing, kThemeSwatchRing, -kThemeSwatchRing, -kThemeSwatchRing);
    p.setPen(Qt::NoPen);
    if (custom_) {
      QConicalGradient sweep(disc.center(), 0);
      // Red stands at both ends so the sweep closes without a seam; dividing by 6 spreads the
      // seven stops evenly from 0 to 1.
      const QColor stops[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta, Qt::red};
      for (int i = 0; i < 7; ++i) sweep.setColorAt(i / 6.0, stops[i]);
      p.setBrush(sweep);
    } else {
      p.setBrush(color_);
    }
    // Two more pixels on each side leave a gap between ring and colour, so the disc is 44 pixels
    // wide.
    p.drawEllipse(disc.adjusted(2, 2, -2, -2));
    const QRectF mark(disc.center() - QPointF(12, 12), QSizeF(24, 24));
    if (custom_) {
      paintGlyph(p, selected_ ? Glyph::check : Glyph::tune, Qt::white, mark);
    } else if (selected_) {
      paintGlyph(p, Glyph::check, isDarkColor(color_) ? Qt::white : Qt::black, mark);
    }
  }

 private:
  QColor color_;
  bool custom_;
  bool selected_ = false;
  QColor ring_;
};

QSlider* labeledSlider(QVBoxLayout* column, QWidget* parent, const QString& label, int maximum, const char* name) {
  auto* row = new QHBoxLayout;
  auto* text = new ThemedLabel(label, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::text, parent);
  // A fixed label width makes the slider tracks start at the same place in their rows.
  text->setFixedWidth(kThemeSliderLabelWidth);
  row->addWidget(text);
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setRange(0, maximum);
  row->addWidget(slider, 1);
  column->addLayout(row);
  return slider;
}

void tintSlider(QSlider* slider, const QColor& tint) {
  // Starts from the slider's current palette, so roles other than these two keep their colours.
  QPalette pal = slider->palette();
  pal.setColor(QPalette::Highlight, tint);
  pal.setColor(QPalette::Button, tint);
  slider->setPalette(pal);
}

QString pickerText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace

AppAccent customAccentFor(const HslColor& custom) {
  // Limits a copy, leaving the caller's values alone. Saturation 0.1 with lightness 0.9 is applied
  // as 0.35 and 0.65, while the sliders stay where the user put them.
  HslColor applied = custom;
  applied.lightness = std::clamp(custom.lightness, kCustomMinLightness, kCustomMaxLightness);
  applied.saturation = std::clamp(custom.saturation, kCustomMinSaturation, 1.0);
  return AppAccent::fromBase(applied.toColor());
}

ThemeColorPicker::ThemeColorPicker(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("themeColorPicker"));
  bindScope();
}

void ThemeColorPicker::render(Consumer& c) {
  const AppAccent& accent = c.watch(settingsProvider).accent;
  // The widgets are built on the first render rather than in the constructor, because their texts
  // and starting colour come from the consumer. The flag keeps later renders from building them
  // again.
  if (!opened_) {
    opened_ = true;
    // The sliders start from the accent in force, even when it is a preset, and are shown at once
    // only if that accent is the custom one.
    custom_ = HslColor::fromColor(accent.primary);
    customOpen_ = accent.id == QLatin1String(AppAccent::kCustomId);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSheetPadding, 8, kSheetPadding, kSheetPadding);
    column->setSpacing(10);
    auto* handle = new QWidget(this);
    handle->setFixedSize(36, 4);
    handle->setObjectName(QStringLiteral("themeSheetHandle"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(new ThemedLabel(pickerText(c, "settingsThemeColorTitle", "Theme color"),
                                      sizedRole(AppTheme::dark().text.titleLarge, 18, true), ColorRole::text, this));
    column->addWidget(new ThemedLabel(pickerText(c, "settingsThemeColorSubtitle", "Pick the accent color used across the app."),
                                      sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, this));
    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(kSwatchSpacing);
    for (const AppAccent& preset : AppAccent::presets()) {
      auto* s = new Swatch(preset.primary, false, this);
      s->setObjectName(QStringLiteral("themeSwatch-") + preset.id);
      s->setToolTip(preset.label);
      // The preset is captured by value, so the handler does not depend on the loop's reference.
      connect(s, &QAbstractButton::clicked, this, [this, preset] { _selectPreset(preset); });
      swatchRow->addWidget(s);
      swatches_.push_back(s);
    }
    auto* custom = new Swatch(QColor(), true, this);
    custom->setObjectName(QString::fromLatin1(kThemeCustomSwatchName));
    custom->setToolTip(pickerText(c, "settingsThemeColorCustom", "Custom"));
    connect(custom, &QAbstractButton::clicked, this, [this] { _openCustom(); });
    swatchRow->addWidget(custom);
    swatchRow->addStretch(1);
    // The custom swatch must go in last: the selection code below matches presets by index and
    // takes back() as the custom one.
    swatches_.push_back(custom);
    column->addLayout(swatchRow);
    sliders_ = new QWidget(this);
    sliders_->setObjectName(QStringLiteral("themeCustomSliders"));
    auto* sliderColumn = new QVBoxLayout(sliders_);
    sliderColumn->setContentsMargins(0, 8, 0, 0);
    hue_ = labeledSlider(sliderColumn, sliders_, pickerText(c, "settingsThemeColorHue", "Hue"), kThemeHueSteps, "themeHue");
    saturation_ = labeledSlider(sliderColumn, sliders_, pickerText(c, "settingsThemeColorSaturation", "Saturation"), kThemeUnitSteps,
                                "themeSaturation");
    lightness_ = labeledSlider(sliderColumn, sliders_, pickerText(c, "settingsThemeColorLightness", "Lightness"), kThemeUnitSteps,
                               "themeLightness");
    // Makes a handler for one component: the member pointer says which field to write, and scale
    // turns slider steps into its unit. Hue has 3600 / 360 = 10 steps a degree, so 1200 means 120
    // degrees; saturation 500 / 1000 means 0.5.
    auto onSlide = [this](double HslColor::*field, double scale) {
      return [this, field, scale](int v) {
        // Ignores changes made by showSliders(), which are not the user's.
        if (syncing_) return;
        custom_.*field = v / scale;
        showSliders();
        _applyCustom();
      };
    };
    connect(hue_, &QSlider::valueChanged, this, onSlide(&HslColor::hue, kThemeHueSteps / 360.0));
    connect(saturation_, &QSlider::valueChanged, this, onSlide(&HslColor::saturation, kThemeUnitSteps));
    connect(lightness_, &QSlider::valueChanged, this, onSlide(&HslColor::lightness, kThemeUnitSteps));
    column->addWidget(sliders_);
    column->addStretch(1);
    // The handlers are already connected here, but showSliders() raises syncing_, so setting the
    // starting positions does not apply an accent.
    showSliders();
  }
  const bool isCustom = accent.id == QLatin1String(AppAccent::kCustomId);
  const auto& presets = AppAccent::presets();
  // The unchecked cast holds because only Swatch objects are put in swatches_. A custom accent
  // clears the ring from the presets.
  for (std::size_t i = 0; i < presets.size(); ++i) static_cast<Swatch*>(swatches_[i])->setSelected(!isCustom && accent.id == presets[i].id);
  static_cast<Swatch*>(swatches_.back())->setSelected(isCustom);
}

void ThemeColorPicker::showSliders() {
  sliders_->setVisible(customOpen_);
  // setValue() emits valueChanged synchronously. Without this flag the handler would write the
  // rounded step back into custom_ and apply the accent again from inside this function.
  syncing_ = true;
  // Clamps before scaling so the value fits the slider, then rounds to the nearest step: hue
  // 123.44 becomes 1234.
  hue_->setValue(static_cast<int>(std::lround(std::clamp(custom_.hue, 0.0, 360.0) * kThemeHueSteps / 360.0)));
  saturation_->setValue(static_cast<int>(std::lround(std::clamp(custom_.saturation, 0.0, 1.0) * kThemeUnitSteps)));
  lightness_->setValue(static_cast<int>(std::lround(std::clamp(custom_.lightness, 0.0, 1.0) * kThemeUnitSteps)));
  syncing_ = false;
  // The hue slider shows the pure hue at full saturation and half lightness, so it stays
  // recognisable when the custom colour is nearly grey or black. The other two show the custom
  // colour before limiting.
  tintSlider(hue_, HslColor{custom_.hue, 1.0, 0.5, 1.0}.toColor());
  tintSlider(saturation_, custom_.toColor());
  tintSlider(lightness_, custom_.toColor());
}

void ThemeColorPicker::_selectPreset(const AppAccent& preset) {
  if (Consumer* c = consumer()) spawn(c->read(settingsProvider).setAccent(preset), "accent preset");
  // Only hides the sliders; custom_ is kept, so choosing the custom swatch later brings back the
  // same colour.
  customOpen_ = false;
  showSliders();
}

void ThemeColorPicker::_openCustom() {
  customOpen_ = true;
  showSliders();
  // Opening the sliders already selects the custom accent, before one of them is moved.
  _applyCustom();
}

void ThemeColorPicker::_applyCustom() {
  // Saving is handed to spawn() because this function is not a coroutine and cannot await the
  // task. With no consumer nothing is applied.
  if (Consumer* c = consumer()) spawn(c->read(settingsProvider).setAccent(customAccentFor(custom_)), "accent custom");
}

QCoro::Task<void> showThemeColorPicker(QWidget* page) {
  if (!page || !page->window()) co_return;
  OverlayHost* host = OverlayHost::of(page);
  // Uses the overlay host found for the page, or creates one on its window.
  if (!host) host = new OverlayHost(page->window());
  ProviderContainer* container = ProviderScope::of(page);
  if (!container) co_return;
  auto* sheet = edgeScrollArea();
  sheet->setObjectName(QStringLiteral("themeColorSheet"));
  sheet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The sheet gets the page's own container, so the picker inside it reads and changes the same
  // settings.
  ProviderScope::attach(sheet, container);
  auto* picker = new ThemeColorPicker;
  sheet->setWidget(picker);
  // Asks for the content's height plus 8, up to nine tenths of the host: in an 800 pixel host, at
  // most 720. Multiplying before dividing matters, as 9 / 10 alone is 0 in integers.
  sheet->setMinimumHeight(std::min(picker->sizeHint().height() + 8, host->height() * 9 / 10));
  auto shown = host->showModalBottomSheet(sheet);
  (void)co_await std::move(shown);
}

}  // namespace wendrake
