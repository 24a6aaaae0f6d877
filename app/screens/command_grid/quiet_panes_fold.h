#pragma once
// The grey line under a project that folds away its quiet panes: "1 quiet pane" or
// "N quiet panes" with a chevron and a moon. The rows are built only once the fold
// opens.

#include <functional>

#include <QList>
#include <QWidget>

#include "app/components/themed.h"

class QVBoxLayout;

namespace wendrake {

class QuietPanesFold : public QWidget, public Themed {
  Q_OBJECT
 public:
  QuietPanesFold(int count, std::function<QList<QWidget*>()> buildRows, QWidget* parent = nullptr);

  bool isOpen() const { return open_; }
  void setOpen(bool open);
  int count() const { return count_; }
  QString label() const;
  void applyTheme(const ThemeData& theme) override;

 private:
  class Line;
  int count_;
  std::function<QList<QWidget*>()> buildRows_;
  bool open_ = false;
  Line* line_;
  QWidget* rows_ = nullptr;
  QVBoxLayout* column_;
  QColor grey_ = Qt::gray;
};

}  // namespace wendrake
