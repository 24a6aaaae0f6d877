#pragma once
// The parts every work row is made of: the row frame (WorkRowShell), the row of one
// work item (AttentionRow) and of one visited page (HistoryRow), the title block, the
// destination mark of a visited page, and the machine chip and agent badge. They
// render their arguments in the theme in force and report taps through callbacks.

#include <functional>
#include <optional>

#include <QColor>
#include <QString>

#include "app/components/work_list/work_list_widget.h"
#include "app/models/work_list_item.h"
#include "app/services/work_list/work_list_query.h"

namespace wendrake {

class Consumer;
enum class Glyph;

inline constexpr int kWorkRowMinHeight = 48;

// One line of text in a style taken from the theme in force, cut with an ellipsis.
class WorkLineText : public WorkListWidget {
  Q_OBJECT
 public:
  using Style = std::function<TextStyle(const ThemeData&)>;
  WorkLineText(QString text, Style style, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Style style_;
};

struct WorkRowShellSpec {
  QWidget* leading = nullptr;         // taken over by the row
  QString title;                      // shown when there is no title component
  QWidget* titleComponent = nullptr;  // taken over by the row
  QWidget* context = nullptr;         // the second line, taken over by the row
  QWidget* pluginBadges = nullptr;    // after the second line, taken over by the row
  std::optional<QString> age;
  std::optional<Glyph> trailingIcon;
  std::optional<QColor> identity;
  bool skinned = false;
  double strength = 1.0;
  bool selected = false;
  bool muted = false;
  WorkListDensity density = WorkListDensity::comfortable;
  std::function<void()> onTap;
};

// How a row frame is drawn: its background and, when skinned with an identity
// colour, the identity card instead of the plain background with a left border.
struct WorkRowShellLook {
  QColor background;  // transparent when none
  bool card = false;
  QColor leftBorder;  // transparent without an identity colour
};
WorkRowShellLook workRowShellLook(const WorkRowShellSpec& spec, const ThemeData& theme);

class WorkRowShell : public WorkListWidget {
  Q_OBJECT
 public:
  WorkRowShell(WorkRowShellSpec spec, QWidget* parent = nullptr);
  const WorkRowShellSpec& spec() const { return spec_; }
  WorkRowShellLook look() const { return workRowShellLook(spec_, theme()); }
  // The gap under the title line: 2 comfortable, 1 compact.
  int titleGap() const;
  QWidget* ageLabel() const { return age_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  WorkRowShellSpec spec_;
  QWidget* age_ = nullptr;
  bool hovered_ = false;
};

// The title (translated into the primary language inside a provider scope), the
// original under it when it differs, and the title's emoji in a square before both.
class WorkRowTitle : public ScopedView<WorkListWidget> {
  Q_OBJECT
 public:
  WorkRowTitle(QString title, std::optional<QString> titleOriginal, std::optional<QString> titleEmoji,
               QWidget* parent = nullptr);
  const QString& shown() const { return shown_; }
  const std::optional<QString>& originalLine() const { return under_; }
  bool hasEmoji() const { return !emoji_.isEmpty(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(Consumer& c) override;

  QString title_;
  std::optional<QString> original_;
  QString emoji_;
  QString shown_;
  std::optional<QString> under_;
};

class WorkDestinationGlyph : public WorkListWidget {
  Q_OBJECT
 public:
  WorkDestinationGlyph(Glyph icon, bool current, QWidget* parent = nullptr);
  bool current() const { return current_; }
  QSize sizeHint() const override { return {24, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph icon_;
  bool current_;
};

class WorkMachineChip : public WorkListWidget {
  Q_OBJECT
 public:
  WorkMachineChip(QString machine, bool reachable, std::optional<QColor> colour, QWidget* parent = nullptr);
  // "● " or "○ " and the machine name.
  QString text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString machine_;
  bool reachable_;
  std::optional<QColor> colour_;
};

class WorkAgentBadge : public WorkListWidget {
  Q_OBJECT
 public:
  WorkAgentBadge(QString agent, std::optional<QColor> colour, QWidget* parent = nullptr);
  QString text() const { return agent_.toUpper(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TextStyle style() const;
  QString agent_;
  std::optional<QColor> colour_;
};

// The row of one work item: status glyph in the project colour, the title block, the
// machine chip and snippet (skinned) or the context line, plugin badges and the age
// of the last activity (or of the last read with `useReadTime`). Reads the project
// colour through the nearest project accent scope above `parent`.
class AttentionRow : public WorkRowShell {
  Q_OBJECT
 public:
  AttentionRow(const WorkListItem& item, bool useReadTime, std::function<void()> onTap, bool skinned,
               QWidget* parent);
  const WorkListItem& item() const { return item_; }

 private:
  WorkListItem item_;
};

// The row of one visited page, compact; the current page is shown selected.
class HistoryRow : public WorkRowShell {
  Q_OBJECT
 public:
  HistoryRow(Glyph icon, QString title, QWidget* liveTitle, QString subtitle, QString age, bool current, bool muted,
             std::function<void()> onTap, QWidget* parent = nullptr);
};

// The age a work row shows: of its last read when asked and known, else of its last
// activity; "" for a time never recorded. `nowMillis` defaults to the runtime clock.
QString attentionRowAge(const WorkListItem& item, bool useReadTime, std::optional<qint64> nowMillis = std::nullopt);

}  // namespace wendrake
