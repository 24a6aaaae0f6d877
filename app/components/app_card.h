#pragma once
// A bordered card in the theme's card colours; rows go into body().

#include <QWidget>

#include "app/components/themed.h"

class QVBoxLayout;

namespace wendrake {

inline constexpr int kCardPadding = 12;

class AppCard : public QWidget, public Themed {
 public:
  explicit AppCard(QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* body_;
  QColor fill_, border_;
  double radius_ = 4;
};

}  // namespace wendrake
