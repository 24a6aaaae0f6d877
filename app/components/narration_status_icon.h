#pragma once
// The compact icon of a narration phase in speak buttons: idle shows the voice icon
// (a speaker with a sparkle); while a narration runs a stop square over an animated
// effect, so the same button reads as a stop button; error an error outline.

#include <optional>

#include <QColor>
#include <QWidget>

#include "app/components/themed.h"
#include "app/models/narration_phase.h"
#include "runtime/clock/clock.h"

class QPainter;

namespace wendrake {

class AnimationController;

inline constexpr Millis kNarrationFxPeriod{1'400};
inline constexpr QRgb kNarrationAmber = 0xFFF5A623;

// The opacity of the effect's disc at animation value t.
double narrationFxDiscOpacity(NarrationPhase phase, double t);
// The effect behind the glyph, in a square box.
void paintNarrationFx(QPainter& p, const QRectF& box, NarrationPhase phase, double t, const QColor& color);
// The speaker glyph with its sparkle (the sparkle overflows the square to the top right).
void paintNarrationVoiceIcon(QPainter& p, const QRectF& square, const QColor& color, const QColor& halo);
void paintNarrationSparkle(QPainter& p, const QPointF& centre, double size, const QColor& color);

class NarrationStatusIcon : public QWidget, public Themed {
  Q_OBJECT
 public:
  NarrationStatusIcon(NarrationPhase phase, double size, std::optional<QColor> color = std::nullopt,
                      std::optional<QColor> halo = std::nullopt, QWidget* parent = nullptr);
  ~NarrationStatusIcon() override;

  void setPhase(NarrationPhase phase);
  NarrationPhase phase() const { return phase_; }
  // Repeating exactly while requesting, synthesizing or speaking; at 0 otherwise.
  bool isAnimating() const;
  double animationValue() const;
  QColor effectColor() const;

  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _syncAnimation();

  NarrationPhase phase_;
  double size_;
  std::optional<QColor> color_;
  std::optional<QColor> halo_;
  QColor onSurface_ = Qt::white;
  QColor primary_ = QColor(0xFF6750A4);
  QColor error_ = QColor(0xFFB3261E);
  QColor surface_ = Qt::black;
  AnimationController* ctrl_;
};

}  // namespace wendrake
