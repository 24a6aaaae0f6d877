#pragma once
// The terminal screen's header and link indicators: the breadcrumb header in its
// placement (inline above the stage, hoisted over the host, or none), the link state
// the screen publishes while presented, the reconnecting strip after 3 s of
// reconnecting, the out-of-sync border animation and the freshness timer that
// rebuilds when the last frame turns stale. One per screen state; every timer and
// post-frame step checks the state is still usable.

#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>

#include "app/screens/terminal/terminal_breadcrumb_header.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_chrome.h"
#include "runtime/async/alive.h"
#include "runtime/async/stream.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

class BriefingOverlay;
class LinkStateNotifier;
class ReconnectingStrip;
class TerminalScreenState;
enum class DaemonConnectionState;
struct MachineState;
struct SessionState;
struct TerminalDisplayProof;

inline constexpr Millis kReconnectingStripDelay{3000};
// How long the out-of-sync sheen and the reconnecting strip's spinner move before they
// stand still; the strip then says the machine is not answering and offers Retry.
inline constexpr Millis kOutOfSyncMotionLimit{20'000};
inline constexpr Millis kFreshnessExpirySlack{250};

// The placement: the screen's parameter, else hoisted when embedded, else inline.
PaneHeaderPlacement terminalHeaderPlacement(const TerminalScreenParams& params);

// What the header shows of one machine for the shown pane.
BreadcrumbHeaderInputs breadcrumbHeaderInputsFor(const MachineState* machine, const std::optional<QString>& shownPaneId,
                                                 const QString& connectionName,
                                                 const std::optional<QString>& paneViewLabel, qsizetype unread);

class TerminalHeaderChrome {
 public:
  explicit TerminalHeaderChrome(TerminalScreenState& state);
  ~TerminalHeaderChrome();
  TerminalHeaderChrome(const TerminalHeaderChrome&) = delete;
  TerminalHeaderChrome& operator=(const TerminalHeaderChrome&) = delete;

  // Puts the header slot above the stage and the strip and border over it; listens
  // to what the link state and the header follow.
  void attach(ProviderContainer& container);
  // The per-build routines: strip window, freshness timer, link state, border; then
  // the header. Does nothing while the screen is not presented.
  void build();
  // The screen stopped being presented: the link state goes back to its start after
  // the frame, if this screen wrote it.
  void onPresentationLeave();
  void dispose();

  void _publishLinkState(DaemonConnectionState daemonLink, const TerminalDisplayProof& proof,
                         const SessionState& session);
  void _armDisplayFreshnessExpiry(const std::optional<QDateTime>& lastFrameAt);
  void _syncReconnectingStripWindow(bool reconnecting);
  void _syncOutOfSyncBorderAnimation(bool animate);
  PaneHeaderPlacement _headerPlacement() const;

  // What the stage shows: the strip only over content, outside a warm hand-off.
  bool reconnectingStripShown() const;
  BreadcrumbHeader* inlineHeader() const { return inlineHeader_; }
  BreadcrumbHeader* hoistedHeader() const { return hoistedHeader_; }
  ReconnectingStrip* strip() const { return strip_; }
  TerminalOutOfSyncBorder* border() const { return border_; }

  bool _reconnectingStripVisible = false;
  std::optional<qint64> _reconnectingSince;
  Timer _reconnectingStripTimer;
  Timer _outOfSyncMotionTimer;
  bool _outOfSyncMotionSpent = false;
  void _armOutOfSyncMotionLimit();
  void _retryFromStrip();
  bool _outOfSyncBorderAnimating = false;
  Timer _displayFreshnessTimer;
  LinkStateNotifier* _publishedLinkStateNotifier = nullptr;
  bool displayReconnecting_ = false;

  // The header from the current state, and the briefing bubble under it.
  void renderHeader();
  BriefingOverlay* briefingOverlay() const;
  void _renderBriefingOverlay(const std::optional<BriefingView>& view, const QString& paneId);

 private:
  void renderStrip();
  void syncHoistedHeader();
  BreadcrumbHeader* makeHeader(QWidget* parent);
  DaemonConnectionState daemonLinkState() const;

  TerminalScreenState& state_;
  ProviderContainer* container_ = nullptr;
  AliveFlag alive_;
  QPointer<BreadcrumbHeader> inlineHeader_;
  QPointer<BreadcrumbHeader> hoistedHeader_;
  QPointer<ReconnectingStrip> strip_;
  QPointer<TerminalOutOfSyncBorder> border_;
  QPointer<BriefingOverlay> briefingOverlay_;
  std::vector<ProviderSubscription> providerSubs_;
  std::vector<Subscription> streamSubs_;
  bool building_ = false;
  bool disposed_ = false;
  bool listensToTranslations_ = false;
};

}  // namespace wendrake
