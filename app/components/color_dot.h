#pragma once
// The small coloured dot of a status, an unread pane or a bullet: a filled circle of
// a fixed diameter, optionally with a soft glow of its colour around it. It never
// takes the mouse; presses go to what lies beneath.

#include <QColor>
#include <QWidget>

namespace wendrake {

class ColorDot : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor dotColor READ color WRITE setColor)
 public:
  enum class Halo { none, glow };

  explicit ColorDot(int diameter, const QColor& color = {}, QWidget* parent = nullptr, Halo halo = Halo::none);

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  int diameter() const { return diameter_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
  QColor color_;
  Halo halo_;
};

}  // namespace wendrake
