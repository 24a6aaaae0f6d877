#pragma once
// The work tab of the home page: a top bar with the product title, the needs-you
// bell, the transfers button and the slots other subsystems fill (the update
// button, a way into the pane grid), over the body, where the canvas host goes. The
// screen also answers the device-control request to show the wall: not here.

#include <functional>
#include <memory>

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/providers/wall_debug_provider.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Consumer;
class ProviderContainer;
struct WorkListItem;
class WorkSectionList;

// What the work feed screen shows that other subsystems build. Each has a neutral
// default; the subsystem that builds the part fills it in.
struct WorkFeedSeams {
  // The app update button of the top bar, or null for none.
  std::function<QWidget*(QWidget* parent)> makeUpdateButton;
  // The body under the top bar: the canvas host.
  std::function<QWidget*(QWidget* parent)> makeBody;
  // The plain way into the pane grid while nothing else offers one; null hides it.
  std::function<void(QWidget* context)> openPaneGrid;
};

extern Provider<WorkFeedSeams> workFeedSeamsProvider;  // keepAlive

inline constexpr const char* kWorkFeedScreenName = "work-feed-screen";
inline constexpr int kWorkFeedBarHeight = 56;
inline constexpr int kWorkFeedTransfersIcon = 22;

// The bell that opens the needs-you sheet: filled with a badge of the count while
// something waits, outlined without one otherwise.
class NeedsYouButton : public ScopedView<QToolButton> {
  Q_OBJECT
 public:
  explicit NeedsYouButton(QWidget* parent = nullptr);
  int count() const { return count_; }
  bool filled() const { return count_ > 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void render(Consumer& c) override;

  int count_ = 0;
  QColor icon_, badge_, onBadge_;
};

class WorkFeedScreen : public ScopedView<> {
  Q_OBJECT
 public:
  explicit WorkFeedScreen(QWidget* parent = nullptr);
  ~WorkFeedScreen() override;

  // Always false: the feed has no wall mode.
  static Future<bool> _debugSetWallMode(bool on);
  QWidget* body() const { return body_; }

 private:
  void render(Consumer& c) override;
  void bound(Consumer& c) override;

  QWidget* bar_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* needsYou_ = nullptr;
};

// The body until the canvas host takes over: panes and live conversations as the
// "work" list; it counts as a mounted feed screen while it exists.
class WorkFeedListBody : public ScopedView<> {
  Q_OBJECT
 public:
  explicit WorkFeedListBody(QWidget* parent = nullptr);
  ~WorkFeedListBody() override;
  WorkSectionList* list() const { return list_; }

 private:
  void render(Consumer& c) override;
  void bound(Consumer& c) override;
  void open(const WorkListItem& row);
  // The open sheet of a conversation row.
  void openSheet(const WorkListItem& row);

  WorkSectionList* list_ = nullptr;
  bool mounted_ = false;
  bool emptyShown_ = false;
  ProviderContainer* container_ = nullptr;
};

}  // namespace wendrake
