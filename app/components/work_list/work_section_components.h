#pragma once
// What structures a work list between its rows: section headers, the parent header
// above a project's machine sub-sections, the fold row of quiet rows or of a whole
// group, the flag of a project colony, the empty-list message and the read-window
// chooser. Stateless apart from the fold's turning arrow; taps are reported through
// the callbacks given.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "app/components/work_list/work_list_widget.h"

namespace wendrake {

class AnimationController;

class WorkSectionHeader : public WorkListWidget {
  Q_OBJECT
 public:
  WorkSectionHeader(QString label, std::optional<QString> labelKey, std::optional<int> count, bool nested,
                    std::optional<QColor> accent, QWidget* parent = nullptr);
  // The label in upper case, then " · " and the count when it is present and not 0.
  QString text() const;
  bool nested() const { return nested_; }
  const std::optional<QColor>& accent() const { return accent_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  std::optional<QString> labelKey_;
  std::optional<int> count_;
  bool nested_;
  std::optional<QColor> accent_;
};

class WorkSectionParentHeader : public WorkListWidget {
  Q_OBJECT
 public:
  WorkSectionParentHeader(QString label, std::optional<QColor> colour, QWidget* parent = nullptr);
  QString text() const { return label_.toUpper(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  std::optional<QColor> colour_;
};

class WorkFoldedSummary : public WorkListWidget {
  Q_OBJECT
 public:
  WorkFoldedSummary(QString label, std::optional<QString> labelKey, int count, bool expanded,
                    std::function<void()> onTap, std::optional<QString> note = std::nullopt, bool emphasised = false,
                    QWidget* parent = nullptr);
  ~WorkFoldedSummary() override;
  // The label, " · " and the count (0 included).
  QString text() const;
  bool expanded() const { return expanded_; }
  bool emphasised() const { return emphasised_; }
  // Turns the arrow over 180 ms (at once under reduced motion).
  void setExpanded(bool expanded);
  void setCount(int count);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void textsChanged() override;

 private:
  QString label_;
  std::optional<QString> labelKey_;
  int count_;
  bool expanded_;
  std::function<void()> onTap_;
  std::optional<QString> note_;
  bool emphasised_;
  AnimationController* turn_;
};

class WorkColonyFlag : public WorkListWidget {
  Q_OBJECT
 public:
  // `extra` and `trailing` become children of the flag row.
  WorkColonyFlag(QString label, int count, QColor colour, QWidget* extra = nullptr, QWidget* trailing = nullptr,
                 QWidget* parent = nullptr);
  // The label in upper case, then " · " and the count when above 0.
  QString text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSizeF flagSize(double maxWidth) const;

  QString label_;
  int count_;
  QColor colour_;
  QWidget* extra_;
  QWidget* trailing_;
};

class WorkListEmptyState : public WorkListWidget {
  Q_OBJECT
 public:
  explicit WorkListEmptyState(QString message, QWidget* parent = nullptr);
  const QString& message() const { return message_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_;
};

// "24h", "7d", "30d" and "All" (no window): a chip is selected when its window is the
// current one; choosing any chip, the selected one too, reports its window.
class WorkReadWindowControl : public WorkListWidget {
  Q_OBJECT
 public:
  using Window = std::optional<std::chrono::milliseconds>;
  WorkReadWindowControl(Window current, std::function<void(Window)> onChange, QWidget* parent = nullptr);
  // The selected chip's label, or "" when the window is none of the four.
  QString selectedLabel() const;
  void setCurrent(Window current);

 protected:
  void themeChanged() override;

 private:
  void restyle();

  Window current_;
  std::function<void(Window)> onChange_;
};

// The read windows of the chooser, in order.
struct WorkReadWindowChoice {
  const char* label;
  std::optional<std::chrono::milliseconds> window;
};
const std::vector<WorkReadWindowChoice>& workReadWindowChoices();

}  // namespace wendrake
