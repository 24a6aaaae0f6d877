#pragma once
// The Activity tab: what needs the user now (the top of the attention queue), where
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

// What "Needs attention" lists: the first items of the attention queue that still
// wait for the user. An item the user has seen was handled (the needs-you sheet
// folds its pane under "Recently handled"), so it is left out.
QList<AttentionItem> activityAttentionItems(const AttentionQueueRanker& ranker);

class ActivityScreen : public ScopedView<> {
 public:
  explicit ActivityScreen(QWidget* parent = nullptr);

  // Invalidates the navigation history; the attention list follows its own holder.
  void refresh();
  int refreshes() const { return refreshes_; }

  void _openAttentionItem(const AttentionItem& item);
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
