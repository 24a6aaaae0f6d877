#pragma once
// One result of the hub's work search that is not shown as a live pane: its title,
// its machine and folder, how alive it is, and a tap action.

#include <functional>

#include <QWidget>

#include "app/models/resume_item.h"
#include "app/components/themed.h"

class QLabel;

namespace wendrake {

class ResumeResultTile : public QWidget, public Themed {
  Q_OBJECT
 public:
  ResumeResultTile(ResumeItem item, std::function<void()> onTap, QWidget* parent = nullptr);

  const ResumeItem& item() const { return item_; }
  QString subtitle() const;
  void applyTheme(const ThemeData& theme) override;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ResumeItem item_;
  std::function<void()> onTap_;
  QLabel* title_;
  QLabel* subtitle_;
  QColor surface_;
  QColor border_;
};

}  // namespace wendrake
