#pragma once
// Views of the data usage page's own: a category row (swatch, label, share of the
// range's OS total, bytes, chevron; one tap target) and the title bar's sync button,
// which shows no icon while a sync runs (its spinner sits on it then).

#include <QAbstractButton>
#include <QToolButton>

#include "app/components/themed.h"
#include "app/services/usage/data_usage_models.h"

namespace wendrake {

class UsageShareBar;

class UsageCategoryRow : public QAbstractButton, public Themed {
 public:
  UsageCategoryRow(UsageCategory category, qint64 bytes, qint64 osTotal, QWidget* parent = nullptr);
  UsageCategory category() const { return category_; }
  double share() const;
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  UsageCategory category_;
  UsageShareBar* share_;
  QColor hover_;
};

class UsageSyncButton : public QToolButton, public Themed {
 public:
  explicit UsageSyncButton(QWidget* parent = nullptr);
  void applyTheme(const ThemeData& theme) override;
  void setBusy(bool busy);

 private:
  void refresh();
  QColor color_;
  bool busy_ = false;
};

}  // namespace wendrake
