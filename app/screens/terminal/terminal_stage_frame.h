#pragma once
// The terminal stage's 3 px frame. Its colour says where keys go: the theme's primary
// at 60 % while another device holds the pane, amber while text is being selected
// (or tmux shows copy mode), none otherwise; a new colour eases in over 200 ms on the
// runtime clock. It paints over the stage's margin only and takes no mouse events.

#include <memory>

#include <QColor>
#include <QWidget>

namespace wendrake {

class AnimationController;

inline constexpr QRgb kTerminalStageSelectionAmber = 0xFFF59E0B;
inline constexpr int kTerminalStageFrameWidth = 3;

class TerminalStageFrame final : public QWidget {
 public:
  // Covers `stage` and follows its size.
  explicit TerminalStageFrame(QWidget* stage);
  ~TerminalStageFrame() override;

  // The colour to ease to; the same colour again changes nothing.
  void setTargetColor(const QColor& color);
  QColor targetColor() const { return to_; }
  // The colour painted now.
  QColor shownColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QColor from_ = Qt::transparent;
  QColor to_ = Qt::transparent;
  std::unique_ptr<AnimationController> fade_;
};

}  // namespace wendrake
