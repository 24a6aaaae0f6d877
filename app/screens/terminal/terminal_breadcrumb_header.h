#pragma once
// The terminal screen's breadcrumb header: recent pages, new work, the breadcrumb
// box (session @ machine over the pane's label and briefing), the bell of unread
// work items, the link control and the update button. It shows plain values and
// reports taps; the screen binds it.

#include <functional>

#include <QString>
#include <QWidget>

#include "app/components/link_control.h"
#include "app/components/pane_title_text.h"
#include "app/services/briefing/briefing_view.h"

class QLabel;
class QToolButton;

namespace wendrake {

class BriefingStrip;

inline constexpr int kBreadcrumbHeaderHeight = 54;
inline constexpr int kBreadcrumbBoxHeight = 42;
inline constexpr int kConnectionIndicatorMaxWidth = 96;

struct BreadcrumbHeaderInputs {
  QString sessionName;     // "..." when empty
  QString connectionName;  // " @ name" when not empty
  QString paneLabel;
  // The pane's title as the title rules resolve it; `paneLabel` alone when empty.
  PaneTitleLines paneTitle;
  QString briefing;        // the briefing line, or empty
  bool briefingTappable = false;
  // The pane's briefing: a non-empty one is shown as the briefing strip in place of
  // the pane row, its arrow up while the bubble is open.
  BriefingView briefingView;
  bool briefingExpanded = false;
  qsizetype unreadCount = 0;
  LinkControlInputs link;
  bool operator==(const BreadcrumbHeaderInputs& o) const {
    return sessionName == o.sessionName && connectionName == o.connectionName && paneLabel == o.paneLabel &&
           paneTitle == o.paneTitle &&
           briefing == o.briefing && briefingTappable == o.briefingTappable && briefingView == o.briefingView &&
           briefingExpanded == o.briefingExpanded && unreadCount == o.unreadCount &&
           link.state == o.link.state && link.pendingOperations == o.link.pendingOperations &&
           link.viaCloudUnexpectedly == o.link.viaCloudUnexpectedly && link.label == o.link.label;
  }
};

class BreadcrumbHeader final : public QWidget {
 public:
  // `updateButton` (may be null) is placed last and owned by the header.
  explicit BreadcrumbHeader(QWidget* parent = nullptr, QWidget* updateButton = nullptr);

  void setInputs(const BreadcrumbHeaderInputs& inputs);
  const BreadcrumbHeaderInputs& inputs() const { return inputs_; }

  // The breadcrumb's top row as shown: "main @ studio" (before eliding).
  QString breadcrumbTitle() const;
  QToolButton* recentPagesButton() const { return recent_; }
  QToolButton* bellButton() const { return bell_; }
  QLabel* bellBadge() const { return badge_; }
  LinkControl* linkControl() const { return link_; }
  PaneTitleText* paneTitle() const { return paneTitle_; }
  QLabel* briefingLabel() const { return briefing_; }
  BriefingStrip* briefingStrip() const { return strip_; }

  // A page of its own has a way back to the route under it; none hides the button.
  void setBackShown(bool shown);
  QToolButton* backButton() const { return back_; }
  // The composer's opener while the stage has no room for its floating chip.
  void setComposeShown(bool shown);
  QToolButton* composeButton() const { return compose_; }
  std::function<void()> onBack;
  std::function<void()> onCompose;
  std::function<void(QWidget* anchor)> onRecentPages;
  std::function<void()> onNewWork;
  std::function<void()> onBreadcrumb;
  std::function<void()> onBriefing;
  std::function<void()> onBell;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void placeBadge();
  void applyTitleStyle();
  void elideBriefing();

  BreadcrumbHeaderInputs inputs_;
  QToolButton* back_ = nullptr;
  QToolButton* recent_ = nullptr;
  QToolButton* newWork_ = nullptr;
  QWidget* box_ = nullptr;
  QLabel* title_ = nullptr;
  QWidget* pane_ = nullptr;  // the second row: the pane's title, then the briefing
  PaneTitleText* paneTitle_ = nullptr;
  QLabel* briefing_ = nullptr;
  BriefingStrip* strip_ = nullptr;
  QToolButton* compose_ = nullptr;
  QToolButton* bell_ = nullptr;
  QLabel* badge_ = nullptr;
  QWidget* indicator_ = nullptr;
  LinkControl* link_ = nullptr;
};

}  // namespace wendrake
