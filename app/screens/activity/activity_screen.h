#pragma once
// The Activity tab: what needs the user now (the panes the bell counts), where
// the user was recently (the recent pages of the navigation history) and the way
// into recovering recorded project layouts. Tapping an item or a recent terminal
// page opens its pane through the pane router. Pulling the list down past its top
// (or the refresh button) builds the navigation history again from its stored form.

#include <QList>
#include <QString>

#include "app/components/scoped_view.h"
#include "runtime/clock/clock.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

struct AttentionItem;
struct NavigationHistoryEntry;

inline constexpr int kActivityAttentionLimit = 6;
inline constexpr int kActivityRecentLimit = 6;
inline constexpr Millis kActivityMessageDuration{4'000};
// How far past the top a drag or the wheel must pull before the list refreshes.
inline constexpr int kActivityPullDistance = 80;
inline constexpr const char* kActivityPastLayoutsRowName = "activityPastLayoutsRow";

class AttentionQueueRanker;
struct WorkListSourceData;

// The first items of the attention queue that still wait for the user, at most
// `limit` (a negative one: all). An item the user has seen was handled, so it is left out.
QList<AttentionItem> activityAttentionItems(const AttentionQueueRanker& ranker, int limit = kActivityAttentionLimit);

// A line of "Needs attention": a pane that waits for the user and where it opens.
struct ActivityWaitingPane {
  QString title;
  QString subtitle;
  bool busy = false;
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
};

// What "Needs attention" lists: the panes the bell counts (the source's needs-you
// rows), at most six. Those the queue holds an unseen item for come first, in queue
// order and titled by their item; the others follow in list order.
QList<ActivityWaitingPane> activityWaitingPanes(const WorkListSourceData& source, const AttentionQueueRanker& ranker);

class ActivityScreen : public ScopedView<> {
 public:
  explicit ActivityScreen(QWidget* parent = nullptr);

  // Invalidates the navigation history; the attention list follows its own holder.
  void refresh();
  int refreshes() const { return refreshes_; }

  void _openAttentionItem(const ActivityWaitingPane& pane);
  void _openRecent(const NavigationHistoryEntry& entry);

 protected:
  void render(Consumer& c) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  int pull_ = 0;
  int dragStartY_ = -1;
  bool dragAtTop_ = false;
  int refreshes_ = 0;
};

}  // namespace wendrake
