#pragma once
// Scroll anchors of the terminal screen: whether it follows the pane's tail or holds
// the user's position (one offset in rows from the live bottom, an attached flag per
// pane), the viewport-scroll sync that keeps the daemon told (coalesced to one per
// 150 ms, repeats dropped), who owns the wheel for a view, and remote scrolling by
// mouse-wheel input. Owned by the screen state.

#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/scroll_to_bottom_button.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class TerminalScreenState;
class Timer;
struct TerminalViewData;

inline constexpr Millis kViewportScrollSyncInterval{150};
inline constexpr int kMaxRemoteRowsFromBottom = 9999;

struct ViewportScrollSyncOptions {
  bool force = false;
  bool immediate = false;
  std::optional<Millis> minInterval;
  QString reason = QStringLiteral("viewport-scroll");
  bool requestSnapshot = true;
};

class TerminalScrollSync {
 public:
  explicit TerminalScrollSync(TerminalScreenState& state);
  ~TerminalScrollSync();
  TerminalScrollSync(const TerminalScrollSync&) = delete;
  TerminalScrollSync& operator=(const TerminalScrollSync&) = delete;

  // Listens to the view's scroll position and takes the stage's scroll-to-bottom
  // button (after the stage is built).
  void init();
  // Cancels the sync timer and the listener.
  void dispose();

  // ---- Normal scrolling ----
  void onTerminalScroll();
  void handleTailFollowAnimatingChanged(bool animating);
  // Rows from a pixel position, then a sync of them.
  void scheduleViewportScrollSync(double position, double maxExtent, const QString& paneId);

  // ---- Attach keys: connection id + ":" + pane id; absent counts as attached ----
  QString paneAttachKey(const QString& paneId) const;
  std::optional<QString> currentPaneAttachKey() const;
  bool isPaneAttached(const QString& paneId) const;
  void markPaneAttachedToBottom(const QString& paneId, const QString& cause, bool requestSnapshot = true,
                                bool sync = true);
  // 100 ms later, unless the pane left the cursor or the user left the bottom.
  void scheduleAttachToBottom(const std::optional<QString>& paneId);

  // ---- The daemon's view of the offset ----
  void scheduleViewportRowsFromBottomSync(const QString& paneId, int rows, ViewportScrollSyncOptions options = {});
  void flushViewportScrollSync();
  void clearPendingViewportScrollSync();
  void resyncCurrentViewportScroll(const QString& reason);

  // ---- Who owns the wheel ----
  bool isCurrentVirtualizedNormalScreen() const;
  bool appOwnsScrollForView(const TerminalViewData& view) const;
  bool prefersLocalScrollbackForView(const TerminalViewData& view) const;

  // ---- Remote scrolling (wheel input to the pane's program) ----
  QCoro::Task<void> handleRemoteScroll(int lines, std::optional<int> col = std::nullopt,
                                       std::optional<int> row = std::nullopt);
  QCoro::Task<void> remoteScrollToBottom();

  // ---- The scroll-to-bottom button, through its key: nothing while it is not mounted ----
  // Shown emphasised for 3 s, then faint until hidden.
  void showScrollToBottomButton();
  // Emphasised until hidden: the alternate screen and tmux copy mode.
  void showScrollToBottomButtonPersistently();
  void hideScrollToBottomButton();
  bool scrollToBottomButtonVisible() const;
  // The button's action: leaves tmux copy mode, then brings the view's newest line
  // back: the virtualised surface, the pane's own scrolling, or the local view.
  QCoro::Task<void> scrollToBottomPressed();
  // A tap on the text that opened no link and sent no click.
  void handleViewTap();

  ScrollToBottomButtonKey _scrollToBottomKey;

  // ---- Fields (read by the frame intake, the cadence and the virtualised render) ----
  // The rows of the view's box last resolved; kept while a slightly short stage still holds them.
  std::optional<int> _surfacePreferredRows;
  std::map<QString, bool> paneAttachedToBottom;
  bool attachToBottomOnFirstContent = false;
  bool tailFollowAnimating = false;
  bool programmaticScroll = false;
  qint64 lastViewportScrollSyncAtMs = 0;
  std::optional<QString> pendingPaneId;
  std::optional<int> pendingRows;
  std::optional<QString> pendingReason;
  bool pendingRequestSnapshot = true;
  std::optional<QString> syncedPaneId;
  std::optional<int> syncedRows;
  qint64 lastScrollRecordAtMs = 0;
  std::optional<bool> lastScrollRecordAttached;

 private:
  bool _daemonSyncsScroll() const;
  bool _remoteWheelDeliverable() const;
  // Nothing to scroll back to: the offset is 0 and the view shows its newest line.
  bool _viewAtBottom() const;
  void _recordScroll(qint64 offset, bool attached, const QString& paneId);

  TerminalScreenState& s_;
  std::unique_ptr<Timer> syncTimer_;
  std::unique_ptr<Timer> attachTimer_;
  Subscription scrollSub_;
  AliveFlag alive_;
};

}  // namespace wendrake
