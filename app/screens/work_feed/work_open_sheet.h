#pragma once
// The sheet that picks up a conversation without a live pane: continue it the
// fitting way (reattach, resume in a new pane, or open its project), fork it when
// it can be, or start fresh in the same place. A machine that is not saved, offline
// or unreachable gets one short message instead of the sheet.

#include <functional>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/models/resume_item.h"

namespace wendrake {

class ProviderContainer;
class ThemedLabel;

inline constexpr const char* kWorkOpenSheetName = "work-open-sheet";

// What the sheet offers for `item`, decided when it opens.
struct WorkOpenChoices {
  bool reattachable = false;
  bool resumable = false;  // names an agent and a session id
  int rank = -1;           // in the work feed, -1 when absent
  QString stateWord() const;
  QString mainTitle() const;
  QString mainSubtitle() const;
};
WorkOpenChoices workOpenChoicesFor(ProviderContainer& container, const ResumeItem& item);
// "Start fresh here", or "Start fresh in " + the repo when it is known.
QString workStartFreshTitle(const ResumeItem& item);

// Completes when the sheet closes, or at once when it refuses.
QCoro::Task<void> showWorkOpenSheet(QWidget* context, ProviderContainer& container, ResumeItem item);

// A row of a sheet or list: a symbol (in a round primary badge with `badge`), a title
// and a subtitle on one line each, and a chevron with `chevron`. Without `onTap` it
// is a plain row; a press that leaves it is passed on to the list below.
class WorkSheetActionRow : public QWidget, public Themed {
 public:
  WorkSheetActionRow(Glyph glyph, const QString& title, const QString& subtitle, std::function<void()> onTap,
                     QWidget* parent = nullptr, bool badge = false, bool chevron = false);
  void applyTheme(const ThemeData& theme) override;
  QString title() const;
  QString subtitle() const;
  void tap() const {
    if (onTap_) onTap_();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onTap_;
  ThemedLabel* title_ = nullptr;
  ThemedLabel* subtitle_ = nullptr;
  QColor hover_;
  bool hovered_ = false;
};

}  // namespace wendrake
