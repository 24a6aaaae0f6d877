#pragma once
// The small painted pieces of the new work sheet: the choice card, the choice chip,
// the tinted card (plan summary, review, YOLO tile), the wizard's progress bar and
// the pane row of the context section. They take plain values and report taps
// through callbacks.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/components/work_list/work_list_widget.h"
#include "app/models/work_list_item.h"

class QVBoxLayout;

namespace wendrake {

inline constexpr int kStartSheetCorner = 6;

// A card of the choice list: a radio mark, an icon, a title and a subtitle, and a
// body under the header while given.
class StartChoiceCard : public WorkListWidget {
  Q_OBJECT
 public:
  StartChoiceCard(bool selected, Glyph icon, ColorRole iconRole, QString title, std::optional<QString> subtitle,
                  QWidget* body, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  std::function<void()> onTap;  // none: the card does not react

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool selected_;
};

// A rounded chip, filled while chosen; disabled chips are drawn faint.
class StartChip : public QAbstractButton {
  Q_OBJECT
 public:
  StartChip(QString label, bool chosen, std::optional<Glyph> icon = std::nullopt, QWidget* parent = nullptr);
  bool chosen() const { return chosen_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool chosen_;
  std::optional<Glyph> icon_;
};

// A card tinted with one colour role: a light fill and a stronger border.
class StartTintedCard : public WorkListWidget {
  Q_OBJECT
 public:
  StartTintedCard(ColorRole role, double fillAlpha, double borderAlpha, QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ColorRole role_;
  double fillAlpha_;
  double borderAlpha_;
  QVBoxLayout* body_;
};

// Three segments; those up to the step in the primary colour.
class StartWizardProgress : public WorkListWidget {
  Q_OBJECT
 public:
  explicit StartWizardProgress(int step, QWidget* parent = nullptr);
  int step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int step_;
};

// A pane shown as a work row: status glyph, title, machine chip, agent badge and
// project key; a check mark while selected.
class ContextPaneRow : public QWidget {
  Q_OBJECT
 public:
  ContextPaneRow(const WorkListItem& item, bool selected, std::function<void()> onTap, QMargins padding,
                 QWidget* parent = nullptr);
  bool selected() const { return selected_; }

 private:
  bool selected_;
};

}  // namespace wendrake
